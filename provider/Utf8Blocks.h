// The AVX2 ways of the byte check and of the Subject's widening, 32 bytes
// at a time also where the text is not ASCII, and of the look for a long
// quoted text's end and of undoing its "" pairs. Chosen at run time where
// rtl::kCpuHasAvx2 holds; the SSE2 and portable ways in VeskLogFormat.cpp
// give the same results everywhere else.
#pragma once

#include <cstddef>
#include <string>

#include "platform/CpuFeatures.h"

namespace vesklog {

// Widens the one character of well-formed UTF-8 at `p`, which is not ASCII
// and begins with `b` (read already), into one UTF-16 unit at `q`, or two
// for a character past U+FFFF, and moves both past it.
[[gnu::always_inline]] inline void WidenCharacter(const unsigned b, const unsigned char*& p,
                                                  char16_t*& q) noexcept {
  if (b < 0xE0) {
    *q++ = static_cast<char16_t>(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
    p += 2;
  } else if (b < 0xF0) {
    *q++ = static_cast<char16_t>(((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    p += 3;
  } else {
    const char32_t cp =
        (((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)) -
        0x10000u;
    *q++ = static_cast<char16_t>(0xD800u + (cp >> 10));
    *q++ = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
    p += 4;
  }
}

#if VESK_HAVE_AVX2_PATHS
// Checks the `n` bytes at `p` from `i` on (a character's start) 32 at a
// time while each block is well-formed UTF-8 without a NUL byte, and returns
// the start of the first character it does not vouch for: everything before
// it is well-formed and free of NUL bytes. Where the first flaw is, and what
// it is, the scalar rule decides from there; stops with fewer than 32 bytes
// left. AVX2 only.
std::size_t WellFormedUpToAvx2(const unsigned char* p, std::size_t i, std::size_t n) noexcept;

// Widens the well-formed UTF-8 from `p` to `end` into UTF-16 at `q`, 32
// bytes at a time while at least 33 are left, undoing "" pairs when `pairs`
// is set; returns where it stopped in both, in the text at a character's
// start (never between the quotes of a pair). `q` must have room for one
// unit per byte from `p` to `end`. AVX2 only.
struct Widened {
  const unsigned char* p;
  char16_t* q;
};
Widened WidenBlocksAvx2(const unsigned char* p, const unsigned char* end, char16_t* q,
                        bool pairs) noexcept;

// Sets `out` to the well-formed UTF-8 from `p` to `end` widened into UTF-16,
// undoing "" pairs when `pairs` is set: 32 bytes at a time (WidenBlocksAvx2)
// and the last few one character at a time. AVX2 only.
void AssignWidenedAvx2(const unsigned char* p, const unsigned char* end, std::u16string& out,
                       bool pairs);

// The same for a text of fewer than 64 bytes: a block or two, the last one
// ending with the text (a run of more than two quotes goes to
// AssignWidenedAvx2). AVX2 only.
void AssignShortWidenedAvx2(const unsigned char* p, const unsigned char* end, std::u16string& out,
                            bool pairs);

// Undoes the "" pairs of the text from `p` to `end` (quotes come only in
// pairs there) where it stands, and returns the end of the text left.
// AVX2 only.
char* UndoPairsAvx2(char* p, const char* end) noexcept;

// The first quote from `p` on, looked for 64 bytes at a time; `end` when
// there is none. At least 32 bytes from `p` to `end`. AVX2 only.
const char* FindQuoteAvx2(const char* p, const char* end) noexcept;

// The first LF from `p` on, looked for 32 bytes at a time, or null when
// there is none before `end`; sets `plain` to how many bytes from `p` on are
// known to be ASCII other than NUL (1 to 127): those up to the first that is
// not, or up to the LF, or up to where the blocks stopped (fewer than 32
// bytes before `end`). AVX2 only.
const char* FindLineEndAvx2(const char* p, const char* end, std::size_t& plain) noexcept;
#endif

}  // namespace vesklog
