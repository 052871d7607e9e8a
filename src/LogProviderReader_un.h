// Reads a log file as a table through the record-source layer and the log
// provider, and presents the current row as an IVeskLogRecord.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeskLogRecord_un.h"
#include "platform/Exceptions.h"
#include "platform/RecordSource.h"

// The reader's own errors: an incompatible provider, or no file open.
// The message for a provider that does not offer the 23 columns.
extern const char* const IncompatibleProviderMessage;

class EVeskLogProviderReaderError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EVeskLogProviderReaderError"; }
};

// Open once, then Eof / the accessors / Next for each row, then Close. Every
// operation but Open raises EVeskLogProviderReaderError "No file open." when
// no file is open; errors of the record source pass through unchanged.
// Final, with its accessors in line, so that the writer's WriteRecordOf
// reads the values without a call each.
class TVeskLogProviderReader final : public IVeskLogRecord {
 public:
  TVeskLogProviderReader() = default;
  TVeskLogProviderReader(const TVeskLogProviderReader&) = delete;
  TVeskLogProviderReader& operator=(const TVeskLogProviderReader&) = delete;
  virtual ~TVeskLogProviderReader() = default;

  // Opens the log file at `Path` (data source: the path up to and including
  // its last '/'; table: the rest) and finds the 23 columns. On a failure
  // after connecting, the recordset and then the connection are closed
  // before the error goes on.
  void Open(const std::string& Path);
  // In line, as asked once a record (bench/README.md, "Devices in the code").
  bool Eof() {
    CheckOpen();
    return LogRecordset->Eof();
  }
  void Next() {
    CheckOpen();
    LogRecordset->MoveNext();
  }
  void Close();
  // The log file as it was opened, whatever its name stands for now;
  // nothing when no file is open.
  std::optional<rtl::FileIdentity> OpenFile() const {
    return LogRecordset ? LogRecordset->File() : std::nullopt;
  }

  // Splits a path at its last '/' into the data source (up to and including
  // it) and the table (the rest).
  static void SplitPath(const std::string& Path, std::string& DataSource, std::string& Table);
  // The connection string for a data source, its value quoted.
  static std::string MakeConnectionString(const std::string& DataSource);

  // The accessors, one a column: each reads its column's value at the
  // position found for it, with the record source's checks.
#define VESK_COLUMN(id, ...)                                         \
  ColumnValue<k##id##Column> Get##id() override {                    \
    return Convert<k##id##Column>(Value(positions_[k##id##Column])); \
  }
#include "columns/Columns.def"

  // The current row, read as the accessors read it but with one check for
  // all its values rather than one each; see CurrentWholeRow.
  class WholeRow;
  // The current row as a WholeRow when the file is open, a row is current
  // and the table has the log provider's own layout; none otherwise, and the
  // accessors then tell what is wrong. Good until the reader moves or closes.
  std::optional<WholeRow> CurrentWholeRow();

 private:
  void CheckOpen() const {
    if (!LogRecordset) ThrowNotOpen();
  }
  [[noreturn]] static void ThrowNotOpen();
  void ResolveColumns();
  // The position of the column `Name` (ASCII).
  int32_t FindColumn(std::string_view Name) const;
  // The current row's value at a column position. A value that the fields
  // serve at once is one of an open recordset's, which only an open reader
  // holds: the reader's own check is left for the other cases.
  // Saves a check a value (bench/README.md, "The record view read in line").
  const rtl::Variant& Value(int32_t Position) {
    if (!LogFields.IsCurrent(Position)) CheckOpen();
    return LogFields.Value(Position);
  }
  // A value of `column` converted to its accessor's kind; a text that is not
  // text already is converted into the column's scratch text.
  template <std::size_t column>
  [[gnu::always_inline]] ColumnValue<column> Convert(const rtl::Variant& value) {
    constexpr ColumnKind kind = kColumns[column].kind;
    if constexpr (kind == ColumnKind::kText) {
      return rtl::VarToStrView(value, text_scratch_[column]);
    } else if constexpr (kind == ColumnKind::kWideText) {
      return rtl::VarToOleStrRef(value, wide_scratch_);
    } else if constexpr (kind == ColumnKind::kBoolean) {
      return rtl::VarToBoolean(value);
    } else if constexpr (kind == ColumnKind::kInteger) {
      return rtl::VarToInteger(value);
    } else {
      static_assert(kind == ColumnKind::kDateTime);
      return rtl::VarToDouble(value);
    }
  }

  // Null after Close: kept as the platform keeps a late-bound reference.
  std::shared_ptr<rtl::Connection> LogConnection;
  std::unique_ptr<rtl::Recordset> LogRecordset;
  rtl::Fields LogFields;
  // Where the accessors put a value they had to convert to text: one text a
  // column (those of the other kinds stay empty, but for a wide text read as
  // UTF-8 by WholeRow::Utf8TextOf), one for the wide text.
  std::string text_scratch_[kColumnCount];
  std::u16string wide_scratch_;
  // The position of each column.
  int32_t positions_[kColumnCount] = {};
  // Whether every column is at its place in the whole row.
  bool usual_layout_ = false;
};

// The values of the current row, each column at its own place in the whole
// row, converted as the reader's accessors convert them, into the reader's
// scratch texts: the positions constants, and no check per value.
// Saves a check and a position a value (bench/README.md, "Whole rows, kept
// room and kept texts").
class TVeskLogProviderReader::WholeRow {
 public:
#define VESK_COLUMN(id, ...)                                        \
  [[gnu::always_inline]] ColumnValue<k##id##Column> Get##id() {     \
    return reader_->Convert<k##id##Column>(values_[k##id##Column]); \
  }
#include "columns/Columns.def"

  // The text of a column of wide text in UTF-8, as the row holds it, for a
  // writer that takes UTF-8: the accessor's text before it is widened, with
  // the accessor's errors.
  template <std::size_t column>
  [[gnu::always_inline]] std::string_view Utf8TextOf() {
    static_assert(kColumns[column].kind == ColumnKind::kWideText);
    return rtl::VarToOleStrAsUtf8(values_[column], reader_->text_scratch_[column]);
  }

 private:
  friend class TVeskLogProviderReader;
  WholeRow(const rtl::Variant* values, TVeskLogProviderReader& reader)
      : values_(values), reader_(&reader) {}

  const rtl::Variant* values_;
  TVeskLogProviderReader* reader_;
};

inline std::optional<TVeskLogProviderReader::WholeRow> TVeskLogProviderReader::CurrentWholeRow() {
  // The fields serve no row unless the file is open and a row current; a
  // row of the usual layout has every column of the 23.
  const rtl::Variant* const values = LogFields.CurrentValues();
  if (values == nullptr || !usual_layout_) return std::nullopt;
  return WholeRow(values, *this);
}
