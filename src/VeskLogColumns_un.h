// What the tool derives from the table of the standard columns
// (columns/Columns.def): the value each accessor gives, and the accessor of
// each column on any record view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "columns/Columns.h"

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
#include "columns/Columns.def"
