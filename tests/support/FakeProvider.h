// A record source given by the test, put in place of the log provider.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VeskLogFormat.h"
#include "platform/DataProvider.h"
#include "platform/Variant.h"
#include "support/Variants.h"

namespace testsupport {

using rtl::Variant;

// The columns of a log without a #Fields: directive, as the log provider has them.
inline const std::vector<std::string> kStandardColumns(vesklog::kStandardColumns.begin(),
                                                       vesklog::kStandardColumns.end());

// A table given by the test, and a record of what was done to it.
struct FakeTable {
  std::vector<std::string> columns = kStandardColumns;
  std::vector<std::vector<Variant>> rows;
  std::string fail_open;   // OpenRowset fails with this description
  std::string fail_move;   // MoveNext fails with this description
  std::string fail_close;  // the rowset's Close fails with this description
  std::string fail_session_close;
  bool whole_rows = false;         // the rowset also hands out the current row at once
  std::vector<std::string> calls;  // "connect <source>", "open <table>", "close rowset", ...
};

class FakeRowset : public rtl::IRowset {
 public:
  explicit FakeRowset(FakeTable& table) : table_(table) {}
  int32_t ColumnCount() const override { return static_cast<int32_t>(table_.columns.size()); }
  std::string_view ColumnName(int32_t position) const override {
    return table_.columns.at(static_cast<std::size_t>(position));
  }
  bool AtEnd() const override { return row_ >= table_.rows.size(); }
  const Variant& Value(int32_t position) const override {
    return table_.rows.at(row_).at(static_cast<std::size_t>(position));
  }
  const Variant* RowValues() const override {
    return table_.whole_rows && !AtEnd() ? table_.rows[row_].data() : nullptr;
  }
  void MoveNext() override {
    if (!table_.fail_move.empty()) throw rtl::ProviderError(table_.fail_move);
    ++row_;
  }
  void Close() override {
    table_.calls.push_back("close rowset");
    if (!table_.fail_close.empty()) throw rtl::ProviderError(table_.fail_close);
  }

 private:
  FakeTable& table_;
  std::size_t row_ = 0;
};

class FakeSession : public rtl::ISession {
 public:
  explicit FakeSession(FakeTable& table) : table_(table) {}
  std::unique_ptr<rtl::IRowset> OpenRowset(std::string_view table) override {
    table_.calls.push_back("open " + std::string(table));
    if (!table_.fail_open.empty()) throw rtl::ProviderError(table_.fail_open);
    return std::make_unique<FakeRowset>(table_);
  }
  void Close() override {
    table_.calls.push_back("close session");
    if (!table_.fail_session_close.empty()) throw rtl::ProviderError(table_.fail_session_close);
  }

 private:
  FakeTable& table_;
};

// Registers a fake under the log provider's name while it lives, and puts the
// provider that was registered before back when it goes.
class FakeLogProvider {
 public:
  FakeLogProvider();
  ~FakeLogProvider();
  FakeLogProvider(const FakeLogProvider&) = delete;
  FakeLogProvider& operator=(const FakeLogProvider&) = delete;

  FakeTable table;

  // A row of the standard columns, each text value naming its column and line.
  static std::vector<Variant> Row(int32_t line);

 private:
  rtl::ProviderFactory saved_;
};

}  // namespace testsupport
