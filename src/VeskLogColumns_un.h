// The standard columns of a log as one table (VeskLogColumns_un.def), and
// what the record view, the reader and the writer derive from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What an accessor gives.
enum class ColumnKind : uint8_t { kText, kWideText, kBoolean, kInteger, kDateTime };

// How a column's value becomes elements of an Entry.
enum class ColumnWritten : uint8_t {
  kAlways,      // one element named as the column, holding the text
  kIfNotEmpty,  // the same, only when the text is not empty
  kTrueFalse,   // one element named as the column, "True" or "False"
  kTime,        // one element named as the column, the time's text
  kLineNr,      // one element named as the column, the number's text
  kAction,      // an Action element with the column's text, when the flag is set
  kRecipients,  // one Recipient element per piece of the ';'-separated list
};

struct ColumnRow {
  std::string_view name;
  ColumnKind kind;
  uint8_t element;  // the place of its elements in an Entry
  ColumnWritten written;
  std::string_view text;  // an Action element's text
};

// The columns' numbers, which are also their places in the whole row.
enum Column : std::size_t {
#define VESK_COLUMN(id, ...) k##id##Column,
#include "VeskLogColumns_un.def"
  kColumnCount
};

inline constexpr std::array<ColumnRow, kColumnCount> kColumns = {{
#define VESK_COLUMN(id, name, kind, element, written, text) \
  {name, ColumnKind::kind, element, ColumnWritten::written, text},
#include "VeskLogColumns_un.def"
}};

// The value type of each kind, and of each column.
template <ColumnKind kind>
struct ColumnKindValue;
template <>
struct ColumnKindValue<ColumnKind::kText> {
  using Type = std::string_view;
};
template <>
struct ColumnKindValue<ColumnKind::kWideText> {
  using Type = const std::u16string&;
};
template <>
struct ColumnKindValue<ColumnKind::kBoolean> {
  using Type = bool;
};
template <>
struct ColumnKindValue<ColumnKind::kInteger> {
  using Type = int32_t;
};
template <>
struct ColumnKindValue<ColumnKind::kDateTime> {
  using Type = double;
};
template <std::size_t column>
using ColumnValue = typename ColumnKindValue<kColumns[column].kind>::Type;

// The accessor of a column, on any record type that has the accessors.
template <std::size_t column>
struct ColumnAccessor;
#define VESK_COLUMN(id, ...)                                           \
  template <>                                                          \
  struct ColumnAccessor<k##id##Column> {                               \
    template <typename Record>                                         \
    [[gnu::always_inline]] static decltype(auto) Get(Record& record) { \
      return record.Get##id();                                         \
    }                                                                  \
  };
#include "VeskLogColumns_un.def"

// The columns in the order of their elements in an Entry: each place taken
// by exactly one column.
inline constexpr std::array<std::size_t, kColumnCount> kElementOrder = [] {
  std::array<std::size_t, kColumnCount> order{};
  std::array<bool, kColumnCount> taken{};
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    const std::size_t place = kColumns[column].element;
    if (place >= kColumnCount || taken[place]) throw "two columns at one place of an Entry";
    taken[place] = true;
    order[place] = column;
  }
  return order;
}();

// The elements of an Entry that take one element each: every column's but
// the Recipients'.
inline constexpr std::size_t kOneElementColumns = [] {
  std::size_t count = 0;
  for (const ColumnRow& column : kColumns) count += column.written != ColumnWritten::kRecipients;
  return count;
}();

// The kinds and the ways of writing fit each other.
static_assert([] {
  for (const ColumnRow& column : kColumns) {
    const bool flag = column.kind == ColumnKind::kBoolean;
    const bool text = column.kind == ColumnKind::kText || column.kind == ColumnKind::kWideText;
    switch (column.written) {
      case ColumnWritten::kAlways:
      case ColumnWritten::kIfNotEmpty:
        if (!text) return false;
        break;
      case ColumnWritten::kRecipients:
        if (column.kind != ColumnKind::kText) return false;
        break;
      case ColumnWritten::kTrueFalse:
        if (!flag) return false;
        break;
      case ColumnWritten::kAction:
        if (!flag || column.text.empty()) return false;
        break;
      case ColumnWritten::kTime:
        if (column.kind != ColumnKind::kDateTime) return false;
        break;
      case ColumnWritten::kLineNr:
        if (column.kind != ColumnKind::kInteger) return false;
        break;
    }
    if (column.written != ColumnWritten::kAction && !column.text.empty()) return false;
  }
  return true;
}());
