// The SSE2 way's short texts, inline where they are used: one or two blocks
// settle most texts of a record, and the rest goes to the chosen way's
// kernels. Part of Kernels.h, which includes it where the build has SSE2.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kernels::sse2 {

// Marks the bytes of a block that may need a look, bit i for byte i: C0
// controls and bytes from 0x80 on (one signed compare), &, and < or > (the
// two differ in bit 1 alone). Sse2.cpp proves it against the escaping table.
inline uint32_t LookMask(__m128i block) noexcept {
  // The bytes that need no look are found and the marks turned over: the
  // compiler makes "below 0x20" "not above 0x1F", so this spares it turning
  // each compare (bench/README.md, "Kernel devices").
  const __m128i above_controls = _mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F));
  const __m128i ampersand = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
  const __m128i angle =
      _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i plain = _mm_andnot_si128(_mm_or_si128(ampersand, angle), above_controls);
  return static_cast<uint32_t>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
}

// The 1 to 7 bytes at `p` in the low bytes of a word (x86 is little-endian)
// whose other bytes are 'a', which LookMask does not mark; reads only those
// bytes.
inline uint64_t LoadShort(const char* p, std::size_t n) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  const auto byte = [p](std::size_t i) -> uint64_t { return static_cast<unsigned char>(p[i]); };
  uint64_t word;
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    word = first | (static_cast<uint64_t>(last) << ((n - 4) * 8));
  } else {
    word = byte(0) | (byte(n / 2) << (n / 2 * 8)) | (byte(n - 1) << ((n - 1) * 8));
  }
  return word | ((kOnes * 'a') << (n * 8));
}

// EscapeText's way for a text of at most 64 bytes with `marks`, bit i for
// each byte i that LookMask marks (not 0).
char* EscapeMarked(char* out, const char* p, std::size_t n, uint64_t marks) noexcept;

// EscapeText for UTF-8: a text of up to 32 bytes in one or two blocks that
// overlap when the size is not a multiple of their length; where they find
// nothing, the copy is made already. A longer one goes to the chosen way.
// Inline where the element's room and tags are: saves a call and the loop
// a text on a record's short texts (bench/README.md, "Kernel devices").
[[gnu::always_inline]] inline char* EscapeText(char* out, const char* const p,
                                               const std::size_t n) noexcept {
  if (n - 8 <= 8) {  // 8 to 16 bytes
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
    const uint32_t marks =
        LookMask(_mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head)));
    if (marks == 0) [[likely]]
      return out + n;
    // Bit 8 + i stands for byte n - 8 + i.
    return EscapeMarked(out, p, n, (marks & 0xFFu) | (uint64_t{marks >> 8} << (n - 8)));
  }
  if (n - 17 <= 15) {  // 17 to 32 bytes
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), tail);
    const uint32_t marks = LookMask(head) | (LookMask(tail) << 16);
    if (marks == 0) [[likely]]
      return out + n;
    // Bit 16 + i stands for byte n - 16 + i.
    return EscapeMarked(out, p, n, (marks & 0xFFFFu) | (uint64_t{marks >> 16} << (n - 16)));
  }
  if (n < 8) {
    if (n == 0) return out;
    const uint64_t word = LoadShort(p, n);
    std::memcpy(out, &word, 8);
    const uint32_t marks = LookMask(_mm_cvtsi64_si128(static_cast<long long>(word))) & 0xFFu;
    if (marks == 0) [[likely]]
      return out + n;
    return EscapeMarked(out, p, n, marks);
  }
  return Chosen().escape_utf8(out, p, n);
}

[[gnu::always_inline]] inline const char* FindFieldEnd(const char* p,
                                                       const char* const end) noexcept {
  // A space or a quote with bit 1 set is a quote: one comparison for both
  // saves a compare a block (bench/README.md, "Kernel devices").
  const __m128i bit1 = _mm_set1_epi8(0x02);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i quote = _mm_set1_epi8('"');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit1), quote), _mm_cmpeq_epi8(v, tab));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return reference::FindFieldEnd(p, end);
}

// The first quote from `p` on, `end` where there is none: eight bytes a
// step, for what is short of a block; the first byte that equals the quote is
// the lowest zero byte of the word xor the quotes (bench/README.md, "Kernel
// devices").
[[gnu::always_inline]] inline const char* FindQuoteInWords(const char* p,
                                                           const char* const end) noexcept {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t x = w ^ 0x2222222222222222ULL;
    const uint64_t zero_bytes = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    if (zero_bytes != 0) return p + std::countr_zero(zero_bytes) / 8;
    p += 8;
  }
  while (p != end && *p != '"') ++p;
  return p;
}

// FindClosingQuote for fewer than 16 bytes from `p` to `end`.
[[gnu::always_inline]] inline const char* FindClosingQuoteInTail(const char* p,
                                                                 const char* const end,
                                                                 bool& pairs) noexcept {
  for (;;) {
    p = FindQuoteInWords(p, end);
    if (p == end || p + 1 == end || p[1] != '"') return p;
    pairs = true;
    p += 2;
  }
}

// The quotes of the 16 bytes at `p`, a bit each.
inline unsigned QuotesIn16(const char* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
}

// A text of up to four blocks and a few bytes, whose closing quote has no
// quote beside it, in line; a longer one from its 64th byte on, and one with
// a "" pair from the block where it stands, by the chosen way. Saves the
// chosen way's call on most quoted texts (bench/README.md, "Kernel devices").
[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* const end,
                                                           bool& pairs) noexcept {
  for (int block = 0; block < 4 && end - p >= 16; ++block) {
    const unsigned quotes = QuotesIn16(p);
    if (quotes != 0) {
      // No quote beside another, none at the block's end: the first closes.
      if ((quotes & ((quotes >> 1) | 0x8000u)) == 0) return p + std::countr_zero(quotes);
      return Chosen().find_closing_quote(p, end, pairs);
    }
    p += 16;
  }
  if (end - p < 16) {
    const char* const quote = FindQuoteInWords(p, end);
    if (quote == end || quote + 1 == end || quote[1] != '"') return quote;
    p = quote;
  }
  return Chosen().find_closing_quote(p, end, pairs);
}

// The SSE2 way's kernels, out of line (Sse2.cpp).
const char* FindLineEnd(const char* p, const char* end, std::size_t& plain) noexcept;
Utf8Flaw FindUtf8Flaw(const char* p, std::size_t n) noexcept;
const char* FindClosingQuoteFrom(const char* p, const char* end, bool& pairs) noexcept;
void AssignUtf16(const char* p, std::size_t n, bool pairs, std::u16string& out);
char* EscapeUtf8(char* out, const char* p, std::size_t n) noexcept;
char* EscapeUtf16(char* out, const char16_t* p, std::size_t n) noexcept;
// EscapeUtf8's loop alone, for a text of any size; EscapeUtf16's loop from
// unit `i` on.
char* EscapeFrom(char* out, const char* p, const char* end) noexcept;
char* EscapeUnitsFrom(char* out, const char16_t* text, std::size_t i, std::size_t n) noexcept;

}  // namespace kernels::sse2
