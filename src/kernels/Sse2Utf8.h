// The SSE2 way's byte check, shared with the AVX2 way (Sse2.cpp, Avx2Text.cpp).
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/Kernels.h"

namespace kernels::sse2 {

// The first byte at or after `i` that is NUL or not ASCII; `n` when none is.
inline std::size_t SkipPlainAscii(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
  const __m128i zero = _mm_setzero_si128();
  // 32 bytes a step: a byte from 1 to 127 is the only one greater than zero
  // as a signed byte, so one comparison tells all; saves a step in two
  // (bench/README.md, "Kernel devices").
  const auto plain_at = [p, zero](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(a, zero))) |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, zero))) << 16;
  };
  while (n - i >= 32) {
    const unsigned plain = plain_at(i);
    if (plain != 0xFFFFFFFFu) return i + static_cast<std::size_t>(std::countr_one(plain));
    i += 32;
  }
  // Fewer than 32 bytes left, of a line of 32 or more: its last 32 bytes in
  // one look, those before `i` (checked already, but not always ASCII)
  // counted as plain; saves the steps of eight bytes and of one
  // (bench/README.md, "Kernel devices").
  if (i != n && n >= 32) {
    const auto behind = static_cast<unsigned>(i - (n - 32));  // 1 to 31
    const unsigned plain = plain_at(n - 32) | ((1u << behind) - 1);
    if (plain != 0xFFFFFFFFu) return n - 32 + static_cast<std::size_t>(std::countr_one(plain));
    return n;
  }
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A byte's top bit marks it as not ASCII; the comparison marks a NUL.
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t high = w & 0x8080808080808080ULL;
    const uint64_t zero_bytes = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if ((high | zero_bytes) != 0) break;
    i += 8;
  }
  while (i < n && p[i] != 0 && p[i] < 0x80) ++i;
  return i;
}

// How many of the 16 bytes at `s`, which start at a character, are whole
// well-formed characters other than NUL, counted up to the last character
// that goes past the block; 0 when the block has a flaw or no such prefix.
// It only ever accepts: what it does not vouch for is left to the scalar
// rule (Utf8SequenceLength), which also finds where a flaw is. The
// second-byte checks are made only where a three- or four-byte lead is.
// Saves the rule's steps on text outside ASCII (bench/README.md, "Kernel devices").
inline unsigned WellFormedPrefix16(const unsigned char* s) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const auto below = [&](unsigned char c) {  // among the bytes >= 0x80
    return bits(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(c))));
  };
  const auto above = [&](unsigned char c) {  // among the bytes >= 0x80
    return bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(c))));
  };
  const auto equal = [&](unsigned char c) {
    return bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))));
  };
  const unsigned high = bits(v);
  const unsigned cont = below(0xC0);          // 80..BF
  const unsigned lead = high & ~cont;         // C0..FF
  const unsigned lead3 = high & above(0xDF);  // E0..FF
  const unsigned lead4 = high & above(0xEF);  // F0..FF
  // Where the whole characters end: before the last lead byte when a
  // character goes past the block (a well-formed block has it last).
  const unsigned asked = (lead << 1) | (lead3 << 2) | (lead4 << 3);
  const unsigned cut = asked >> 16 == 0 ? 16 : 31 - static_cast<unsigned>(std::countl_zero(lead));
  const unsigned whole = (1u << cut) - 1;
  // Each lead byte asks for its continuation bytes right after it, and
  // every continuation byte is asked for.
  const unsigned asked_whole =
      ((lead & whole) << 1) | ((lead3 & whole) << 2) | ((lead4 & whole) << 3);
  unsigned flaws = (high & above(0xF4)) |  // F5..FF
                   bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                       _mm_set1_epi8(static_cast<char>(0xC0)))) |  // C0, C1
                   equal(0);                                                       // NUL
  if (lead3 != 0) {                         // the second bytes that E0, ED, F0 and F4 do not take
    const unsigned below_a0 = below(0xA0);  // 80..9F
    const unsigned below_90 = below(0x90);  // 80..8F
    flaws |= ((equal(0xE0) << 1) & below_a0) |          // overlong
             ((equal(0xED) << 1) & cont & ~below_a0) |  // a surrogate
             ((equal(0xF0) << 1) & below_90) |          // overlong
             ((equal(0xF4) << 1) & cont & ~below_90);   // past U+10FFFF
  }
  if (((flaws & whole) | (asked_whole ^ (cont & whole))) != 0) return 0;
  return cut;
}

// The first flaw of the `n` bytes at `text`, with `blocks(p, i, n)` checking
// wider blocks from the character's start `i` on where a way has them: it
// returns the start of the first character it does not vouch for.
template <typename Blocks>
[[gnu::always_inline]] inline Utf8Flaw FindUtf8FlawWith(const char* const text, const std::size_t n,
                                                        Blocks&& blocks) noexcept {
  const auto* const p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  for (;;) {
    i = SkipPlainAscii(p, i, n);
    if (i == n) return {};
    if (p[i] == 0) return {Utf8Flaw::kNulByte, i};
    const std::size_t checked = blocks(p, i, n);
    if (checked != i) {
      i = checked;
      continue;
    }
    // Text that is not ASCII tends to come in runs: check the whole run.
    do {
      if (n - i >= 16) {
        const unsigned whole = WellFormedPrefix16(p + i);
        if (whole != 0) {
          i += whole;
          continue;
        }
      }
      const std::size_t length = Utf8SequenceLength(p + i, n - i);
      if (length == 0) return {Utf8Flaw::kInvalidUtf8, i};
      i += length;
    } while (i < n && p[i] >= 0x80);
  }
}

}  // namespace kernels::sse2
