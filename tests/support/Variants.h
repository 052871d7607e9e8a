// Values of the kinds that no record source makes through a constructor,
// for tests that put them in a table of their own.
#pragma once

#include "platform/Variant.h"

namespace testsupport {

inline rtl::Variant NullVariant() {
  rtl::Variant v;
  v.SetNull();
  return v;
}

inline rtl::Variant DoubleVariant(double value) {
  rtl::Variant v;
  v.SetDouble(value);
  return v;
}

// A date-time value: days since 1899-12-30, the fraction the time of day.
inline rtl::Variant DateVariant(double value) {
  rtl::Variant v;
  v.SetDate(value);
  return v;
}

}  // namespace testsupport
