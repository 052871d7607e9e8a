// The record-source layer: connections, recordsets, fields collections and
// fields over the providers found in the registry. Provider failures reach the
// caller as EOleException carrying the provider's own description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DataProvider.h"
#include "platform/Variant.h"

namespace rtl {

// `value` quoted for a connection string: in double quotes, a '"' inside
// doubled, so that ';' or quotes in it cannot change what the string says.
std::string QuoteConnectionValue(std::string_view value);

// The value of `keyword` (case-insensitive) in a connection string of
// "KEY=value;" pairs, quoted values unquoted; false when it is not there or
// a quote is left open.
bool FindConnectionValue(std::string_view connection_string, std::string_view keyword,
                         std::string& value);

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SetConnectionString(std::string connection_string);
  // Connects to the provider named by PROVIDER=, on the data source named by
  // DATA SOURCE=. An unknown provider raises EOleSysError "Provider cannot be
  // found. It may not be properly installed."; an open connection, or a
  // provider failure, raises EOleException.
  void Open();
  // Raises EOleException when the connection is not open.
  void Close();
  bool IsOpen() const noexcept;

 private:
  friend class Recordset;
  std::string connection_string_;
  std::unique_ptr<ISession> session_;
};

class Recordset;

// What a recordset shares with its fields collections: the open table, and
// what the field access path needs of it without asking the provider.
struct RecordsetState {
  std::unique_ptr<IRowset> rowset;  // null once the recordset is closed
  int32_t column_count = 0;         // fixed while the table is open
  bool at_end = true;               // no current row; follows every MoveNext
  // The current row's values as the rowset hands them out at once, or null.
  const Variant* values = nullptr;
  // column_count while `values` serves an open table's current row, else 0:
  // the whole check of the field access path's fast way.
  uint32_t readable = 0;

  // Takes the rowset's state after it opened or moved.
  void Follow() {
    values = rowset->RowValues();
    at_end = rowset->AtEnd();
    readable = values != nullptr ? static_cast<uint32_t>(column_count) : 0;
  }
  // Lets the table go; every field access then finds the recordset closed.
  std::unique_ptr<IRowset> Release() {
    values = nullptr;
    readable = 0;
    return std::move(rowset);
  }
};

// The record-source errors of the fields collection.
[[noreturn]] void ThrowObjectClosed();
[[noreturn]] void ThrowNoSuchItem();

// The field access path past its fast way: each condition looked at once,
// in the order the errors take (closed, no such column, no current row),
// then the rowset asked.
const Variant& ReadFieldValue(const RecordsetState* state, int32_t position);

// One column of the recordset's current row.
class Field {
 public:
  // The column name; raises EOleException when the recordset is closed.
  std::string_view Name() const;
  // The current row's value; raises EOleException when the recordset is
  // closed or has no current row.
  const Variant& Value() const {
    if (static_cast<uint32_t>(position_) < state_->readable) return state_->values[position_];
    return ReadFieldValue(state_, position_);
  }

 private:
  friend class Fields;
  Field(const RecordsetState* state, int32_t position) : state_(state), position_(position) {}
  const RecordsetState* state_;
  int32_t position_;
};

// The columns of a recordset; stays usable as long as it is held, and always
// serves the recordset's current row.
class Fields {
 public:
  // Fields of no table: every access finds the recordset closed.
  Fields();
  // Copied, never moved from: a collection always has a state to look at,
  // so that the field access path's fast way is one comparison.
  Fields(const Fields&) = default;
  Fields& operator=(const Fields&) = default;
  // Raises EOleException when the recordset is closed.
  int32_t Count() const { return State().column_count; }
  // Raises EOleException when the recordset is closed or `position` is not
  // one of 0 to Count() - 1.
  Field Item(int32_t position) const {
    const RecordsetState& state = State();
    if (position < 0 || position >= state.column_count) ThrowNoSuchItem();
    return Field(&state, position);
  }
  // Item(position).Value() in one step, with the same errors.
  const Variant& Value(int32_t position) const {
    if (IsCurrent(position)) return state_->values[position];
    return ReadFieldValue(state_.get(), position);
  }
  // The current row's values, one per column, when the table is open and
  // has a current row; null otherwise.
  const Variant* CurrentValues() const noexcept {
    return state_->readable != 0 ? state_->values : nullptr;
  }
  // Whether Value serves `position` at once: the table is open, has a
  // current row, and the position is one of its columns.
  bool IsCurrent(int32_t position) const noexcept {
    return static_cast<uint32_t>(position) < state_->readable;
  }

 private:
  friend class Recordset;
  explicit Fields(std::shared_ptr<const RecordsetState> state) : state_(std::move(state)) {}
  const RecordsetState& State() const {
    if (!state_->rowset) ThrowObjectClosed();
    return *state_;
  }
  std::shared_ptr<const RecordsetState> state_;  // never null
};

class Recordset {
 public:
  static constexpr int32_t adOpenForwardOnly = 0;

  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // A recordset here reads forward only, the one cursor it has: the setting
  // is taken and changes nothing.
  void SetCursorType(int32_t) noexcept {}
  // Opens the table `source` on an open connection; the first row, if any,
  // is then current. Raises EOleException when the connection is not open,
  // the recordset is open already, or the provider fails.
  void Open(std::string_view source, Connection& active_connection);
  Fields GetFields() const;
  // True when there is no current row. Raises EOleException when closed.
  // In line, as asked once a record.
  bool Eof() const {
    if (!IsOpen()) ThrowObjectClosed();
    return state_->at_end;
  }
  // Raises EOleException when closed, at the end, or when the provider fails.
  void MoveNext();
  // Raises EOleException when not open.
  void Close();
  bool IsOpen() const noexcept { return state_ && state_->rowset; }
  // The file the open table is read from, as the provider opened it;
  // nothing when it is closed or the provider reads no file.
  std::optional<FileIdentity> File() const {
    return IsOpen() ? state_->rowset->File() : std::nullopt;
  }

 private:
  std::shared_ptr<RecordsetState> state_;
};

}  // namespace rtl
