// The read-only view of one log record: the reader's current row.
#pragma once

#include "VeskLogColumns_un.h"

// Narrow text is UTF-8; the Subject alone is UTF-16. The view is borrowed for
// one call and never owned by its user. A text accessor hands out the text in
// place, where the record source holds it: it stays valid until the same
// accessor is called again or the row changes. Every accessor reads its
// column afresh and converts it: Empty gives the empty text, False or 0; Null
// or a value that cannot be converted raises EVariantTypeCastError; errors of
// the record source pass through unchanged.
class IVeskLogRecord {
 public:
  // GetVersion, GetVerbose, GetTime, ... GetMessage: one accessor a column,
  // in the table's order; GetRecipients gives the entries separated by ';'.
#define VESK_COLUMN(id, name, kind, ...) \
  virtual ColumnKindValue<ColumnKind::kind>::Type Get##id() = 0;
#include "columns/Columns.def"

 protected:
  ~IVeskLogRecord() = default;  // a view: never deleted through it
};
