/*
 * Scans ahead from an hour code, skipping quoted text, until an "a" or another "h" decides its
 * clock.
 */
#include "time/Picture.h"

namespace picture_detail {

bool AmPmFollows(std::string_view rest) noexcept {
  char quote = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 'h' || c == 'H') {
      // In "h h am/pm" the first hour stops here and stays on the 24-hour clock; the second
      // reaches the "a".
      return false;
    } else if (c == 'a' || c == 'A') {
      const std::string_view tail = rest.substr(i);
      return rtl::StartsWithText(tail, "AM/PM") || rtl::StartsWithText(tail, "A/P") ||
             rtl::StartsWithText(tail, "AMPM");
    }
  }
  return false;
}

}  // namespace picture_detail
