/*
 * Scans, checks and escapes bytes by the scalar rules, stepping over whole UTF-8 sequences where
 * characters matter. EscapeAttribute does not go through the chosen way: it runs its loop here
 * whichever one is set.
 */
#include "kernels/Kernels.h"

namespace kernels::reference {

const char* FindLineEnd(const char* p, const char* const end, std::size_t& plain) noexcept {
  const char* const start = p;
  while (p != end && static_cast<signed char>(*p) > 0 && *p != '\n') ++p;
  plain = static_cast<std::size_t>(p - start);
  // The bytes passed hold no LF, so the search resumes at `p`; at `end` its length is zero and the
  // result null.
  const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return static_cast<const char*>(found);
}

Utf8Flaw FindUtf8Flaw(const char* const text, const std::size_t n) noexcept {
  const auto* const p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    if (p[i] == 0) return {Utf8Flaw::kNulByte, i};
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(p + i, n - i);
    // The offset is where the broken sequence starts: E2 82 41 at 0 gives 0, not 2.
    if (length == 0) return {Utf8Flaw::kInvalidUtf8, i};
    i += length;
  }
  return {};
}

const char* FindClosingQuoteFrom(const char* p, const char* end, bool& pairs) noexcept {
  return FindClosingQuote(p, end, pairs);
}

char* UndoPairsFrom(char* start, const char* end) noexcept { return UndoPairs(start, end); }

char* EscapeUtf8(char* out, const char* p, const std::size_t n) noexcept {
  // EscapeRun moves `p` by at least one byte a call, so the loop ends.
  const char* const end = p + n;
  while (p < end) out = EscapeRun<&AsciiForms::text>(out, p, end);
  return out;
}

bool IsPlainText(const char* const text, const std::size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = p + n;
  while (p < end) {
    if (*p < 0x80) {
      if (!IsPlainTextByte(*p)) return false;
      ++p;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    // U+FFFE and U+FFFF are well-formed, yet escaping replaces them.
    if (length == 0 || IsNonCharacter(p, length)) return false;
    p += length;
  }
  return true;
}

}  // namespace kernels::reference

namespace kernels {

char* EscapeAttribute(char* out, std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) out = EscapeRun<&AsciiForms::attribute>(out, p, end);
  // For example, a"b comes out as a&quot;b, 8 bytes from 3.
  return out;
}

}  // namespace kernels
