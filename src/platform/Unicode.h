// UTF-8 and UTF-16 conversions. Nothing here throws: what is not well-formed
// becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// Length in bytes of the well-formed UTF-8 sequence of two to four bytes at
// `s` (shortest form, no surrogate, at most U+10FFFF), of which `available`
// bytes may be read; 0 when there is none (an ASCII byte included).
inline std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t available) noexcept {
  const unsigned b0 = s[0];
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return available >= 2 && (s[1] & 0xC0u) == 0x80u ? 2 : 0;
  if (b0 < 0xF0) {
    if (available < 3) return 0;
    const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
    if (s[1] < low || s[1] > high || (s[2] & 0xC0u) != 0x80u) return 0;
    return 3;
  }
  if (b0 > 0xF4 || available < 4) return 0;
  const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
  const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
  if (s[1] < low || s[1] > high || (s[2] & 0xC0u) != 0x80u || (s[3] & 0xC0u) != 0x80u) return 0;
  return 4;
}

// Length in bytes of the well-formed UTF-8 sequence at the start of `text`
// (shortest form, no surrogates, at most U+10FFFF), or 0 when there is none.
// Decodes it into `code_point` when it is well-formed.
std::size_t DecodeUtf8(std::string_view text, char32_t& code_point) noexcept;

// True when all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

void AppendUtf8(char32_t code_point, std::string& out);

// The conversion pair. Each writes what is not well-formed (a byte of UTF-8,
// a lone surrogate of UTF-16) as U+FFFD.
void AppendUtf8ToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);
// AppendUtf8ToUtf16 into a new text.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace rtl
