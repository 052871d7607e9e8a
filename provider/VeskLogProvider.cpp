#include "VeskLogProvider.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "LogLineReader.h"
#include "VeskLogFormat.h"
#include "platform/Exceptions.h"

namespace vesklog {
namespace {

// One log as a rowset. The current row is checked in full before it becomes
// current; after a failure the rowset has no current row and every further
// move repeats the failure.
class VeskLogRowset final : public rtl::IRowset {
 public:
  // `file`: the file that `source` reads, if it reads one.
  VeskLogRowset(std::unique_ptr<ByteSource> source, std::size_t block_size,
                std::optional<rtl::FileIdentity> file = std::nullopt)
      : source_(std::move(source)), reader_(*source_, block_size), file_(file) {
    Advance();
  }

  int32_t ColumnCount() const override { return static_cast<int32_t>(table_.Columns().size()); }

  std::string_view ColumnName(int32_t position) const override {
    CheckPosition(position);
    return table_.Columns()[static_cast<std::size_t>(position)];
  }

  bool AtEnd() const override { return !has_row_; }

  const rtl::Variant& Value(int32_t position) const override {
    // The current row holds exactly the columns, so one comparison checks both.
    if (static_cast<uint32_t>(position) < readable_columns_) {
      return row_[static_cast<uint32_t>(position)];
    }
    if (!has_row_) throw rtl::ProviderError(closed_ ? "The rowset is closed." : "No current row.");
    CheckPosition(position);
    return row_[static_cast<std::size_t>(position)];
  }

  const rtl::Variant* RowValues() const override { return has_row_ ? row_.data() : nullptr; }

  void MoveNext() override {
    if (closed_) rtl::Raise<rtl::ProviderError>("The rowset is closed.");
    if (!failure_.empty()) rtl::Raise<rtl::ProviderError>(failure_.c_str());
    if (!has_row_) rtl::Raise<rtl::ProviderError>("No current row.");
    Advance();
  }

  void Close() override {
    closed_ = true;
    has_row_ = false;
    readable_columns_ = 0;
    source_.reset();
  }

  std::optional<rtl::FileIdentity> File() const override { return closed_ ? std::nullopt : file_; }

 private:
  void CheckPosition(int32_t position) const {
    if (position < 0 || position >= ColumnCount()) {
      throw rtl::ProviderError("Column position " + std::to_string(position) + " is out of range.");
    }
  }

  void Advance() {
    has_row_ = false;
    readable_columns_ = 0;
    try {
      while (reader_.Next(line_)) {
        if (table_.ParseLine(line_, reader_.LineNumber(), row_, reader_.PlainPrefix())) {
          has_row_ = true;
          readable_columns_ = static_cast<uint32_t>(row_.size());
          return;
        }
      }
      table_.EndOfInput();
    } catch (const rtl::ProviderError& error) {
      failure_ = error.what();
      throw;
    }
  }

  std::unique_ptr<ByteSource> source_;
  LogLineReader reader_;
  // The line last read: a member rather than a local of Advance, whose
  // address would cost each row a stack guard (bench/README.md, "Devices in
  // the code").
  std::span<char> line_;
  std::optional<rtl::FileIdentity> file_;
  VeskLogTable table_;
  Row row_;
  bool has_row_ = false;
  // The columns of the current row, 0 without one: Value's whole check.
  uint32_t readable_columns_ = 0;
  bool closed_ = false;
  std::string failure_;
};

class VeskLogSession final : public rtl::ISession {
 public:
  explicit VeskLogSession(std::string data_source) : data_source_(std::move(data_source)) {}

  std::unique_ptr<rtl::IRowset> OpenRowset(std::string_view table) override {
    if (closed_) throw rtl::ProviderError("The session is closed.");
    std::string path = data_source_;
    path.append(table);
    auto source = std::make_unique<FileByteSource>(std::move(path));
    const rtl::FileIdentity file = source->File();
    return std::make_unique<VeskLogRowset>(std::move(source), kDefaultBlockSize, file);
  }

  void Close() override { closed_ = true; }

 private:
  std::string data_source_;
  bool closed_ = false;
};

}  // namespace
}  // namespace vesklog

std::unique_ptr<rtl::ISession> ConnectVeskLogProvider(const std::string& data_source) {
  if (!data_source.empty()) {
    struct stat info;
    int error = 0;
    if (::stat(data_source.c_str(), &info) != 0) {
      error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
      error = ENOTDIR;
    }
    if (error != 0) {
      throw rtl::ProviderError("The data source \"" + data_source + "\" cannot be used. " +
                               rtl::SysErrorMessage(error));
    }
  }
  return std::make_unique<vesklog::VeskLogSession>(data_source);
}

std::unique_ptr<rtl::IRowset> OpenVeskLogRowset(std::string_view bytes, std::size_t block_size) {
  return std::make_unique<vesklog::VeskLogRowset>(
      std::make_unique<vesklog::MemoryByteSource>(bytes), block_size);
}
