// The standard columns of a log as one table (Columns.def), for the log
// provider and the tool alike, and what both derive from it: their numbers,
// names and value kinds in the standard order, the run of action columns,
// and the elements of an Entry with their order. Headers alone; neither side
// of the record source includes the other's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What a column's values are.
enum class ColumnKind : uint8_t {
  kText,      // text
  kWideText,  // text, which the record view hands out as UTF-16: the Subject
  kBoolean,   // 0, 1, false, true in any letter case
  kInteger,   // 32-bit signed decimal
  kDateTime,  // YYYY-MM-DDThh:mm:ss[.d{1,3}], a date-time value
};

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
  ColumnWritten written;
  std::string_view text;  // an Action element's text
};

// The columns' numbers: their places in the standard order, which are also
// their places in the provider's rows of that layout and in the reader's
// whole row.
enum Column : std::size_t {
#define VESK_COLUMN(id, ...) k##id##Column,
#include "columns/Columns.def"
  kColumnCount
};

inline constexpr std::array<ColumnRow, kColumnCount> kColumns = {{
#define VESK_COLUMN(id, name, kind, written, text) \
  {name, ColumnKind::kind, ColumnWritten::written, text},
#include "columns/Columns.def"
}};

// The names of the elements that are not named as their columns.
inline constexpr std::string_view kActionElement = "Action";
inline constexpr std::string_view kRecipientElement = "Recipient";

// The name of the elements that `column` writes.
constexpr std::string_view ElementName(const ColumnRow& column) noexcept {
  switch (column.written) {
    case ColumnWritten::kAction:
      return kActionElement;
    case ColumnWritten::kRecipients:
      return kRecipientElement;
    default:
      return column.name;
  }
}

// The columns in the order of their elements in an Entry.
inline constexpr std::array<Column, kColumnCount> kElementOrder = {
    kVersionColumn,
    kVerboseColumn,
    kClassColumn,
    kServerColumn,
    kSourceColumn,
    kTimeColumn,
    kActionRejectColumn,
    kActionTagSubjectColumn,
    kActionTagHeaderColumn,
    kActionRedirectColumn,
    kActionReplaceAttColumn,
    kActionRemoveRcptColumn,
    kActionWhitelistRcptColumn,
    kSeverityColumn,
    kFilteringPointColumn,
    kRelatedIPColumn,
    kMessageIDColumn,
    kSenderColumn,
    kRecipientsColumn,
    kHeloDomainColumn,
    kSubjectColumn,
    kMessageColumn,
    kLineNrColumn,
};
// Each column has its place there, once.
static_assert([] {
  std::array<bool, kColumnCount> placed{};
  for (const Column column : kElementOrder) {
    if (placed[column]) return false;
    placed[column] = true;
  }
  return true;
}());

// The elements of an Entry that take one element each: every column's but
// the Recipients'.
inline constexpr std::size_t kOneElementColumns = [] {
  std::size_t count = 0;
  for (const ColumnRow& column : kColumns) count += column.written != ColumnWritten::kRecipients;
  return count;
}();

// The action columns: one run in the standard order, from kFirstActionColumn.
inline constexpr std::size_t kFirstActionColumn = [] {
  std::size_t first = 0;
  while (first < kColumnCount && kColumns[first].written != ColumnWritten::kAction) ++first;
  return first;
}();
inline constexpr std::size_t kActionColumns = [] {
  std::size_t count = 0;
  for (const ColumnRow& column : kColumns) count += column.written == ColumnWritten::kAction;
  return count;
}();
// They stand in one run.
static_assert([] {
  for (std::size_t i = 0; i < kActionColumns; ++i) {
    if (kFirstActionColumn + i >= kColumnCount ||
        kColumns[kFirstActionColumn + i].written != ColumnWritten::kAction)
      return false;
  }
  return kActionColumns != 0;
}());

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
