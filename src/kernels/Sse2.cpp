// The SSE2 way: blocks of 16 bytes or eight UTF-16 units.
#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernels/Kernels.h"
#include "kernels/Sse2Utf8.h"

namespace kernels::sse2 {

namespace {

// LookMask for one byte, step for step.
constexpr bool LookMaskMarks(unsigned c) noexcept {
  return static_cast<signed char>(c) < 0x20 || c == '&' || (c | 0x02) == '>';
}

// LookMask marks every byte that the table may not write as itself, and of
// the others only TAB and LF, which the one compare for C0 controls takes
// along; EscapeRun writes those as themselves.
constexpr bool LookMaskFollowsTheTable() noexcept {
  for (unsigned c = 0; c < 256; ++c) {
    if (LookMaskMarks(c) != (!IsPlainTextByte(c) || c == '\t' || c == '\n')) return false;
  }
  return true;
}
static_assert(LookMaskFollowsTheTable());

// UTF-16 blocks are packed to bytes with unsigned saturation before
// LookMask: a unit below 0x100 stays itself, so the proof above covers it;
// one from 0x100 to 0x7FFF becomes 0xFF, and one from 0x8000 on (negative as
// a signed unit) becomes 0. Both are marked, so every unit outside ASCII is.
static_assert(LookMaskMarks(0xFF) && LookMaskMarks(0x00));

// Copies the `n` bytes at `p` (at most 64) to `out` in blocks, reading no
// byte beyond them; may store up to 7 bytes past the end of the copy.
inline char* CopyPlain(char* out, const char* p, std::size_t n) noexcept {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n > 0) {
    const uint64_t word = LoadShort(p, n);
    std::memcpy(out, &word, 8);
  }
  return out + n;
}

// Of a block of sixteen bytes whose LookMask marks are `marks` (not 0): how
// many bytes from its start character data takes as they are, whole
// characters only, and whether what follows them needs the per-character
// way (`look`) or only the next block (a character that the block cuts).
// Outside ASCII it takes the sequences whose every byte pattern is well
// formed and not U+FFFE or U+FFFF: C2..DF with one continuation byte, E1..EC
// and EE with two. The leads with narrower second bytes or none (C0, C1,
// E0, ED, EF, F0 and above) stop it, and so does any flaw in the pattern of
// lead and continuation bytes; the per-character way decides those. So a
// word of another script costs a look a block rather than one per
// character: saves looks on long texts, costs a few on short ones
// (bench/README.md, "Kernel devices").
inline std::size_t PlainStart(__m128i block, uint32_t marks, bool& look) noexcept {
  const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const auto mask = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
  const uint32_t high = mask(block);
  // As signed bytes, 0x80..0xBF lie below 0xC0 and ASCII above it.
  const uint32_t continuation = mask(_mm_cmplt_epi8(block, bytes(0xC0)));
  const uint32_t lead = high & ~continuation;
  const uint32_t from_e0 = mask(_mm_cmpgt_epi8(block, bytes(0xDF))) & high;
  const uint32_t from_f0 = mask(_mm_cmpgt_epi8(block, bytes(0xEF))) & high;
  const __m128i c0_c1 = _mm_cmpeq_epi8(_mm_and_si128(block, bytes(0xFE)), bytes(0xC0));
  const __m128i e0_ed =
      _mm_or_si128(_mm_cmpeq_epi8(block, bytes(0xE0)), _mm_cmpeq_epi8(block, bytes(0xED)));
  const uint32_t special =
      mask(_mm_or_si128(_mm_or_si128(c0_c1, e0_ed), _mm_cmpeq_epi8(block, bytes(0xEF)))) | from_f0;
  // Where the character of the last lead would end beyond the block, the
  // block is cut before that lead.
  std::size_t cut = 16;
  if ((((lead << 1) | (from_e0 << 2) | (from_f0 << 3)) >> 16) != 0) {
    cut = static_cast<std::size_t>(31 - std::countl_zero(lead));
  }
  const auto stop = std::min<std::size_t>(
      cut, static_cast<std::size_t>(std::countr_zero((marks & ~high) | special | (1u << 16))));
  // The continuation bytes before `stop` are exactly those that its leads
  // call for (F0 and above lie at or after it).
  const uint32_t before = (1u << stop) - 1;
  if ((((lead & before) << 1) | ((from_e0 & before) << 2)) != (continuation & before)) {
    look = true;
    return 0;
  }
  look = stop != cut;
  return stop;
}

// Copies the next block of the `left` bytes at `p` to `out`: sixteen bytes,
// or eight, or what is left below eight; sets `take` to its length and
// returns LookMask's marks for it. Stores 16 bytes at `out`.
inline uint32_t CopyBlock(char* out, const char* p, std::size_t left, std::size_t& take) noexcept {
  if (left >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    take = 16;
    return LookMask(block);
  }
  uint64_t word;
  if (left >= 8) {
    std::memcpy(&word, p, 8);
    take = 8;
  } else {
    word = LoadShort(p, left);
    take = left;
  }
  std::memcpy(out, &word, 8);
  return LookMask(_mm_cvtsi64_si128(static_cast<long long>(word))) & 0xFFu;
}

// The same for UTF-16 units, which go out as bytes: sixteen of the `left`
// units at `units`, or eight; `left` is at least eight.
inline uint32_t CopyUnitBlock(char* out, const char16_t* units, std::size_t left,
                              std::size_t& take) noexcept {
  const auto* blocks = reinterpret_cast<const __m128i*>(units);
  const __m128i low = _mm_loadu_si128(blocks);
  uint32_t marks;
  __m128i bytes;
  if (left >= 16) {
    bytes = _mm_packus_epi16(low, _mm_loadu_si128(blocks + 1));
    marks = LookMask(bytes);
    take = 16;
  } else {
    bytes = _mm_packus_epi16(low, _mm_setzero_si128());
    marks = LookMask(bytes) & 0xFFu;
    take = 8;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return marks;
}

}  // namespace

// Writes the units of `text` from `i` on at `out`, 16 or 8 at a time where
// no unit needs a look, each other one by the per-character way.
char* EscapeUnitsFrom(char* out, const char16_t* const text, std::size_t i,
                      const std::size_t n) noexcept {
  while (i < n) {
    if (n - i >= 8) {
      std::size_t take;
      const uint32_t marks = CopyUnitBlock(out, text + i, n - i, take);
      if (marks == 0) {
        i += take;
        out += take;
        continue;
      }
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
      i += skip;
      out += skip;
    } else if (n >= 8) {
      // Fewer than eight units left: the block of the text's last eight,
      // moved down so that the units left come first; saves the steps of one
      // unit (bench/README.md, "Kernel devices").
      const std::size_t before = 8 - (n - i);
      const __m128i bytes = _mm_packus_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 8)), _mm_setzero_si128());
      const uint64_t word = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)) >> (8 * before);
      std::memcpy(out, &word, 8);
      const uint32_t marks = (LookMask(bytes) & 0xFFu) >> before;
      if (marks == 0) return out + (n - i);
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
      i += skip;
      out += skip;
    }
    out = EscapeUnitRun(out, text, i, n);
  }
  return out;
}

char* EscapeMarked(char* out, const char* const p, const std::size_t n, uint64_t marks) noexcept {
  // The marks of the whole text are known: the bytes between them are
  // copied as they are and each marked one goes the per-character way,
  // rather than the blocks looking at the rest of the text again after each
  // (bench/README.md, "Kernel devices").
  // Marks on the first or the last byte alone, each an ASCII one (a message
  // identifier's < and >, most often): their forms and one copy of what
  // lies between (bench/README.md, "Kernel devices").
  const auto first = static_cast<unsigned char>(p[0]);
  const auto last = static_cast<unsigned char>(p[n - 1]);
  if (n >= 2 && (marks & ~(uint64_t{1} | uint64_t{1} << (n - 1))) == 0 && first < 0x80 &&
      last < 0x80) {
    out = PutForm(out, kAsciiForms[first].text);
    out = CopyPlain(out, p + 1, n - 2);
    return PutForm(out, kAsciiForms[last].text);
  }
  const char* const end = p + n;
  const char* q = p;  // the text before `q` is written
  while (marks != 0) {
    const char* const mark = p + std::countr_zero(marks);
    out = CopyPlain(out, q, static_cast<std::size_t>(mark - q));
    q = mark;
    out = EscapeRun<&AsciiForms::text>(out, q, end);
    const auto done = static_cast<std::size_t>(q - p);
    marks = done < 64 ? marks & (~uint64_t{0} << done) : 0;
  }
  return CopyPlain(out, q, static_cast<std::size_t>(end - q));
}

char* EscapeUtf8(char* out, const char* const p, const std::size_t n) noexcept {
  // Up to 64 bytes (a record's message, most often) as EscapeText takes up
  // to 32: three or four blocks, the last ending with the text, decide it
  // at once, and where they find nothing the copy is made; saves the loop
  // of EscapeFrom (bench/README.md, "Kernel devices").
  if (n - 33 <= 31) {
    const auto load = [p](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    const auto store = [out](std::size_t at, __m128i block) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    };
    const __m128i b0 = load(0), b1 = load(16), last = load(n - 16);
    store(0, b0);
    store(16, b1);
    uint64_t marks = LookMask(b0) | (static_cast<uint64_t>(LookMask(b1)) << 16);
    // A third block only when the last one does not reach back to it.
    if (n > 48) {
      const __m128i b2 = load(32);
      store(32, b2);
      marks |= static_cast<uint64_t>(LookMask(b2)) << 32;
    }
    store(n - 16, last);
    marks |= static_cast<uint64_t>(LookMask(last)) << (n - 16);
    if (marks == 0) return out + n;
    return EscapeMarked(out, p, n, marks);
  }
  return EscapeFrom(out, p, p + n);
}

char* EscapeFrom(char* out, const char* p, const char* const end) noexcept {
  static_assert(16 <= kEscapeSlack);
  while (p < end) {
    std::size_t take;
    const uint32_t marks = CopyBlock(out, p, static_cast<std::size_t>(end - p), take);
    if (marks == 0) {
      p += take;
      out += take;
      continue;
    }
    std::size_t skip;
    if (take == 16) {
      bool look;
      skip = PlainStart(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), marks, look);
      p += skip;
      out += skip;
      if (!look) continue;
    } else {
      skip = static_cast<std::size_t>(std::countr_zero(marks));
      p += skip;
      out += skip;
    }
    out = EscapeRun<&AsciiForms::text>(out, p, end);
  }
  return out;
}

void AssignUtf16(const char* const text, const std::size_t n, const bool pairs,
                 std::u16string& out) {
  // The "" pairs are undone on the way (one pass, no copy in between).
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = p + n;
  // At most one unit per byte (a 16-unit store is made only with 16 bytes
  // left, so it stays within that too). The string is grown from what it
  // held, so only the part beyond the previous row's text is zero-filled;
  // saves zero-filling the whole bound a row (bench/README.md, "Kernel devices").
  if (out.size() < n) out.resize(n);
  char16_t* const first = out.data();
  char16_t* q = first;
  for (;;) {
    // Sixteen bytes are widened and stored at once; the units of the ASCII
    // bytes before the first other byte (or quote, when pairs are to be
    // undone) are kept.
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), _mm_unpackhi_epi8(v, zero));
      unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (pairs) {
        stop |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
      }
      if (stop == 0) {
        p += 16;
        q += 16;
        continue;
      }
      const int ascii = std::countr_zero(stop);
      p += ascii;
      q += ascii;
      break;
    }
    if (p == end) break;
    unsigned b = *p;
    if (b < 0x80) {
      *q++ = static_cast<char16_t>(b);
      p += pairs && b == '"' ? 2 : 1;  // a pair stands for one quote
      continue;
    }
    // A run of characters that are not ASCII is decoded here to its end,
    // not one character per look at a block (bench/README.md, "Kernel devices").
    for (;;) {
      WidenCharacter(b, p, q);
      if (p == end || *p < 0x80) break;
      b = *p;
    }
  }
  out.resize(static_cast<std::size_t>(q - first));
}

const char* FindLineEnd(const char* p, const char* end, std::size_t& plain) noexcept {
  plain = 0;
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

Utf8Flaw FindUtf8Flaw(const char* p, std::size_t n) noexcept {
  return FindUtf8FlawWith(p, n, [](const unsigned char*, std::size_t i, std::size_t) { return i; });
}

const char* FindClosingQuoteFrom(const char* p, const char* const end, bool& pairs) noexcept {
  while (end - p >= 16) {
    const unsigned quotes = QuotesIn16(p);
    if (quotes == 0) {
      p += 16;
      continue;
    }
    const detail::QuoteLook look = detail::LookForClosingQuote(quotes, 16, pairs);
    if (look.found) return p + look.at;
    p += look.at;
  }
  return FindClosingQuoteInTail(p, end, pairs);
}

char* EscapeUtf16(char* out, const char16_t* text, std::size_t n) noexcept {
  return EscapeUnitsFrom(out, text, 0, n);
}

}  // namespace kernels::sse2

#endif  // __SSE2__
