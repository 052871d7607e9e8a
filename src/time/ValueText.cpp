/*
 * Both string forms go through PutIntText, so all three give the same digits.
 */
#include "time/ValueText.h"

#include <charconv>

char* PutIntText(int32_t value, char* out) noexcept {
  // The longest text, "-2147483648", takes 11 of the 16 bytes; no terminating null is written.
  return std::to_chars(out, out + kMaxIntText, value).ptr;
}

void AppendIntText(int32_t value, std::string& out) {
  char buffer[kMaxIntText];
  const char* const end = PutIntText(value, buffer);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string IntToText(int32_t value) {
  std::string text;
  AppendIntText(value, text);
  return text;
}
