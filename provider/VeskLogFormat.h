// The Vesk log format over lines of text: the byte check of a line, and the
// table that turns directive and record lines into rows (field splitting and
// value parsing live inside it). Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "columns/Columns.h"
#include "platform/Variant.h"

namespace vesklog {

// The longest line accepted, its line end not counted.
inline constexpr std::size_t kMaxLineLength = 1048576;
// The texts of a line are borrowed by values whose size is 32 bits.
static_assert(kMaxLineLength <= UINT32_MAX);

// The standard layout: the columns of a log that names none with a #Fields:
// directive, in order, with their kinds (columns/Columns.def). A column of
// one of these names has its kind wherever it stands; any other is text.
// A text of kind kWideText is read and held as every other text is.
inline constexpr const auto& kStandardLayout = kColumns;
// Their names alone.
inline constexpr std::array<std::string_view, kStandardLayout.size()> kStandardColumns = [] {
  std::array<std::string_view, kStandardLayout.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kStandardLayout[i].name;
  return names;
}();

// One field of a record line, as written.
struct Field {
  enum Form : uint8_t { kDash, kBare, kQuoted } form = kBare;
  bool doubled_quotes = false;  // a quoted field holding "" pairs
  std::string_view raw;         // the text; for kQuoted between the quotes, pairs not undone
};

// Column names, kept in one text, each followed by a blank (which no name
// holds): a log may name hundreds of thousands of columns, so each costs its
// bytes and one more, and only every kStride-th name has its start noted.
class ColumnNames {
 public:
  std::size_t size() const noexcept { return count_; }
  // Name `i`, found from the start of its stride: at most kStride - 1 names
  // are skipped.
  std::string_view operator[](std::size_t i) const noexcept;
  // Takes the names of a #Fields: directive, separated by blanks, in place
  // of those held; both stores are sized once.
  void AssignFromDirective(std::string_view names);
  void Assign(const std::string_view* names, std::size_t count);

 private:
  static constexpr std::size_t kStride = 8;
  void Add(std::string_view name);

  std::string text_;
  std::vector<uint32_t> starts_;  // where names 0, kStride, 2 * kStride... start
  std::size_t count_ = 0;
};

// The date of the last date-time value read, as written, and its day number.
struct DayCache {
  char date[10];
  int64_t days = 0;
  bool known = false;
};

// Raises rtl::ProviderError "Line <line_number>: <what>", the form of every
// failure that concerns a line of the log.
[[noreturn]] void ThrowAtLine(int64_t line_number, std::string_view what);

// The values of one record, which a VeskLogTable fills and others read.
// Only the table changes them, so what it knows of them holds: while the
// row is marked, no value holds a text buffer of its own, and the standard
// way stores its texts without a look for one.
class Row {
 public:
  const rtl::Variant* data() const noexcept { return values_.data(); }
  std::size_t size() const noexcept { return values_.size(); }
  const rtl::Variant& operator[](std::size_t i) const noexcept { return values_[i]; }

 private:
  friend class VeskLogTable;
  std::vector<rtl::Variant> values_;
  bool without_buffers_ = false;
};

// The table of one log: columns fixed by the directives before the first
// record, then every line turned into nothing (blank, directive) or a row.
// Each failure is an rtl::ProviderError whose message begins "Line N: ".
class VeskLogTable {
 public:
  // Handles one line (without its line end). Returns true when it was a
  // record, whose values are then in `row` (resized to the column count).
  // The row's texts are borrowed from the line (rtl::Variant::SetStringView),
  // where a quoted text's "" pairs are undone in place: the line's bytes must
  // stay as they are for as long as the row is read.
  // The first `plain_prefix` bytes of the line are known to be ASCII other
  // than NUL, and are not looked at again by the byte check.
  bool ParseLine(std::span<char> line, int64_t line_number, Row& row, std::size_t plain_prefix = 0);

  // Fixes the columns when the input ends before any record.
  void EndOfInput();

  // The columns; only meaningful once a record was read or EndOfInput called.
  const ColumnNames& Columns() const noexcept { return columns_; }

 private:
  void ParseDirective(std::string_view line, int64_t line_number);
  void FixColumns();
  // `first`: the position of the line's first byte that is not a blank.
  void ParseRecord(std::span<char> line, std::size_t first, int64_t line_number, Row& row);
  // Stores the value of `field` of `line` for a column of `type`; false when
  // the type does not accept it (nothing is thrown, so a caller can keep
  // splitting).
  bool StoreValue(ColumnKind type, const Field& field, std::span<char> line, rtl::Variant& value);
  // Reads a record of the standard columns in their order into `values`;
  // false when the line is to be read the general way, the line unchanged.
  // In line in ParseLine (bench/README.md, "Devices in the code").
  template <std::size_t... I>
  [[gnu::always_inline]] inline bool ParseStandardRecord(std::span<char> line, std::size_t first,
                                                         rtl::Variant* values,
                                                         std::index_sequence<I...>);
  [[noreturn]] void ThrowBadValue(std::size_t column, const Field& field, int64_t line_number);

  bool fixed_ = false;
  bool seen_fields_ = false;  // a #Fields: stood before the first record
  ColumnNames pending_;       // its names
  ColumnNames columns_;
  std::vector<ColumnKind> types_;
  std::size_t fields_in_force_ = 0;  // fields a record must have
  // Each record field feeds the column of its own position, until a later
  // #Fields: reorders them; then each field feeds the column noted here.
  bool in_order_ = false;
  bool standard_types_ = false;  // the columns' kinds are the standard ones, in order
  static constexpr uint32_t kNoColumn = UINT32_MAX;  // the field feeds none
  std::vector<uint32_t> column_of_field_;
  // Columns whose field feeds an earlier column of the same name: each takes
  // a copy of that column's value.
  struct Copy {
    uint32_t column;
    uint32_t from;
  };
  std::vector<Copy> copies_;
  DayCache day_cache_;
};

}  // namespace vesklog
