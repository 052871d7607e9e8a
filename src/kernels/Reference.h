// The reference way: each kernel as the rules of Rules.h state it, a byte at a
// time. It is the portable way (a build without a native block runs it), and
// the tests hold every other way to it. The short ones are inline, for
// the interface's use in any way. Part of Kernels.h, which includes it.
#pragma once

#include <cstddef>
#include <cstring>

namespace kernels::reference {

inline const char* FindFieldEnd(const char* p, const char* const end) noexcept {
  while (p != end && *p != ' ' && *p != '\t' && *p != '"') ++p;
  return p;
}

inline const char* FindClosingQuote(const char* p, const char* const end, bool& pairs) noexcept {
  for (;;) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    if (found == nullptr) return end;
    p = static_cast<const char*>(found);
    if (p + 1 == end || p[1] != '"') return p;
    pairs = true;
    p += 2;
  }
}

inline char* UndoPairs(char* const start, const char* const end) noexcept {
  const char* p = start;
  char* out = start;
  for (;;) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    const char* const stop = found != nullptr ? static_cast<const char*>(found) + 1 : end;
    const auto n = static_cast<std::size_t>(stop - p);
    std::memmove(out, p, n);
    out += n;
    if (found == nullptr) return out;
    p = stop + 1;  // the pair stands for one quote
  }
}

const char* FindLineEnd(const char* p, const char* end, std::size_t& plain) noexcept;
Utf8Flaw FindUtf8Flaw(const char* p, std::size_t n) noexcept;
const char* FindClosingQuoteFrom(const char* p, const char* end, bool& pairs) noexcept;
char* UndoPairsFrom(char* start, const char* end) noexcept;
char* EscapeUtf8(char* out, const char* p, std::size_t n) noexcept;
bool IsPlainText(const char* p, std::size_t n) noexcept;

}  // namespace kernels::reference
