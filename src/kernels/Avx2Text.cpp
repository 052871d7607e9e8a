// The AVX2 way of the provider's kernels: the look for a line's end, the
// byte check, the look for a quote, undoing "" pairs and the widening to
// UTF-16, 32 bytes at a time whatever the script.
#include "kernels/Avx2.h"

#if VESK_KERNELS_AVX2

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernels/Sse2Utf8.h"

namespace kernels::avx2 {

// Widens the well-formed UTF-8 from `p` to `end` into UTF-16 at `q`, 32
// bytes at a time while at least 33 are left, undoing "" pairs when `pairs`
// is set; returns where it stopped in both, in the text at a character's
// start (never between the quotes of a pair). `q` must have room for one
// unit per byte from `p` to `end`.
struct Widened {
  const unsigned char* p;
  char16_t* q;
};
Widened WidenBlocks(const unsigned char* p, const unsigned char* end, char16_t* q,
                    bool pairs) noexcept;
// Sets `out` to the well-formed UTF-8 from `p` to `end` widened into UTF-16,
// undoing "" pairs when `pairs` is set: 32 bytes at a time (WidenBlocks) and
// the last few one character at a time.
void AssignWidened(const unsigned char* p, const unsigned char* end, std::u16string& out,
                   bool pairs);

namespace {

// Two blocks of the byte check at `at`, `before` the block before them
// and set to the second; the bytes at which a flaw or a NUL byte shows are
// not zero. The first block is checked whatever it holds; where the second
// block is ASCII, only a character that the first one cuts is looked for
// (`cut_limit`, as in WellFormedUpTo). Saves a test a block on text outside
// ASCII (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET inline __m256i TwoBlockFlaws(const unsigned char* at, __m256i& before,
                                              const FlawTables& tables,
                                              const __m256i cut_limit) noexcept {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const __m256i flaws = _mm256_or_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), _mm256_setzero_si256()), Flaws(a, before, tables));
  before = b;
  return _mm256_or_si256(
      flaws, _mm256_movemask_epi8(b) != 0 ? Flaws(b, a, tables) : _mm256_subs_epu8(a, cut_limit));
}

// Checks the `n` bytes at `p` from `i` on (a character's start) 32 at a
// time while each block is well-formed UTF-8 without a NUL byte, and returns
// the start of the first character it does not vouch for: everything before
// it is well-formed and free of NUL bytes. Where the first flaw is, and what
// it is, the SSE2 way decides from there; stops with fewer than 32 bytes
// left.
VESK_AVX2_TARGET std::size_t WellFormedUpTo(const unsigned char* p, std::size_t i,
                                            const std::size_t n) noexcept {
  const std::size_t start = i;
  const FlawTables tables = LoadFlawTables();
  const __m256i zero = _mm256_setzero_si256();
  // Above these the last three bytes of a block start a character that the
  // block cuts: F0.. at the third last, E0.. at the second last, C0.. last.
  const __m256i cut_limit =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                       static_cast<char>(0xDF), static_cast<char>(0xBF));
  __m256i before = zero;  // the block before; zeros stand for ASCII
  // Two steps and one test of both while 128 bytes are left; where the test
  // finds a flaw, the steps of 64 bytes below look again from the first.
  // Saves a test and a loop's count a step (bench/README.md, "Kernel
  // devices").
  for (; n - i >= 128; i += 128) {
    // In this order: the second step reads the `before` that the first sets.
    const __m256i first = TwoBlockFlaws(p + i, before, tables, cut_limit);
    const __m256i flaws =
        _mm256_or_si256(first, TwoBlockFlaws(p + i + 64, before, tables, cut_limit));
    if (!_mm256_testz_si256(flaws, flaws)) {
      before = i == start ? zero : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 32));
      break;
    }
  }
  for (; n - i >= 64; i += 64) {
    const __m256i flaws = TwoBlockFlaws(p + i, before, tables, cut_limit);
    if (!_mm256_testz_si256(flaws, flaws)) break;
  }
  if (n - i < 64 && n - i >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i flaws = _mm256_cmpeq_epi8(v, zero);
    flaws =
        _mm256_or_si256(flaws, _mm256_movemask_epi8(v) != 0 ? Flaws(v, before, tables)
                                                            : _mm256_subs_epu8(before, cut_limit));
    if (_mm256_testz_si256(flaws, flaws)) i += 32;
  }
  // Back to the start of the last character that begins before the stop,
  // which the stop may cut (the scalar rule checks it again): all before it
  // has been found well-formed.
  if (i != start) {
    do {
      --i;
    } while ((p[i] & 0xC0u) == 0x80u);
  }
  return i;
}

}  // namespace

// The byte marks of the 64 bytes of two blocks, bit i for byte i.
VESK_AVX2_TARGET inline uint64_t Mask64(__m256i low, __m256i high) noexcept {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// The quotes of the 32 bytes at `at`, a bit each.
VESK_AVX2_TARGET inline uint32_t QuotesAt(const char* at) noexcept {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))));
}

// As detail::LookForClosingQuote for a window of 64 bytes with quotes
// (`quotes` not zero), all runs of quotes at once rather than a step a run:
// the closing quote ends the first run of odd length. An addition that
// starts at a run's first quote carries to the byte after its last; where
// that byte's place differs from the first's in parity, the run is odd (the
// way simdjson finds the end of a run of backslashes). A run that reaches
// the window's end carries out of it and counts in whole pairs. Saves a
// step a pair on texts with many "" pairs (bench/README.md, "Kernel
// devices").
[[gnu::always_inline]] inline detail::QuoteLook LookForClosingQuote64(const uint64_t quotes,
                                                                      bool& pairs) noexcept {
  constexpr uint64_t kEven = 0x5555555555555555u;
  const uint64_t starts = quotes & ~(quotes << 1);
  const uint64_t seconds = quotes & (quotes << 1);
  if (starts == seconds >> 1) {
    // Runs of two alone, the window's most common quotes: pairs, and no
    // closing quote.
    pairs = true;
    return {false, 64};
  }
  const uint64_t after_even = ((starts & kEven) + quotes) & ~quotes;
  const uint64_t after_odd = ((starts & ~kEven) + quotes) & ~quotes;
  const uint64_t after_odd_runs = (after_even & ~kEven) | (after_odd & kEven);
  detail::QuoteLook look{false, 64};
  if (after_odd_runs != 0) {
    look = {true, static_cast<unsigned>(std::countr_zero(after_odd_runs)) - 1};
  } else if ((quotes >> 63) != 0) {
    const auto run = static_cast<unsigned>(std::countl_one(quotes));
    look.at = 64 - run + (run & ~1u);
  }
  // A second quote of a pair before where the look ends.
  if ((look.at == 64 ? seconds : seconds & ((uint64_t{1} << look.at) - 1)) != 0) pairs = true;
  return look;
}

// The closing quote from `p` on, looked for 64 bytes at a time, the last
// bytes by the SSE2 way. Saves three steps in four on long quoted texts
// against the SSE2 way (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET const char* FindClosingQuoteFrom(const char* p, const char* const end,
                                                  bool& pairs) noexcept {
  const __m256i quote = _mm256_set1_epi8('"');
  while (end - p >= 64) {
    const __m256i a =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), quote);
    const __m256i b =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), quote);
    const __m256i hits = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(hits, hits)) {
      p += 64;
      continue;
    }
    const detail::QuoteLook look = LookForClosingQuote64(Mask64(a, b), pairs);
    if (look.found) return p + look.at;
    p += look.at;
  }
  if (end - p >= 32) {
    const uint32_t quotes = QuotesAt(p);
    const detail::QuoteLook look = detail::LookForClosingQuote(quotes, 32, pairs);
    if (look.found) return p + look.at;
    p += look.at;
  }
  return sse2::FindClosingQuoteFrom(p, end, pairs);
}

// The first LF from `p` on, looked for 64 bytes at a time, or null when
// there is none before `end`; sets `plain` to how many bytes from `p` on are
// known to be ASCII other than NUL: those up to the first that is not, or up
// to the LF, or up to where the blocks stopped. The look for the LF checks
// the bytes on the way, so that the byte check of a line is left only its
// part from the first byte that is not plain ASCII on: saves the byte
// check's look at a line's ASCII (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET const char* FindLineEnd(const char* p, const char* const end,
                                         std::size_t& plain) noexcept {
  const char* const start = p;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  // 64 bytes a step, looked at closely only where they hold an LF or a byte
  // that is not plain (a byte from 1 to 127 is the only one greater than
  // zero as a signed byte).
  while (end - p >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i a_plain = _mm256_cmpgt_epi8(a, zero);
    const __m256i b_plain = _mm256_cmpgt_epi8(b, zero);
    const __m256i a_lf = _mm256_cmpeq_epi8(a, lf);
    const __m256i b_lf = _mm256_cmpeq_epi8(b, lf);
    const auto any_lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(a_lf, b_lf)));
    const auto all_plain =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(a_plain, b_plain)));
    if ((any_lf | ~all_plain) != 0) {
      const uint64_t lfs = Mask64(a_lf, b_lf);
      const uint64_t others = ~Mask64(a_plain, b_plain);
      const auto done = static_cast<std::size_t>(p - start);
      if (lfs != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(lfs));
        plain = done + std::min(at, static_cast<std::size_t>(std::countr_zero(others)));
        return p + at;
      }
      plain = done + static_cast<std::size_t>(std::countr_zero(others));
      p += 64;
      return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    }
    p += 64;
  }
  // The last bytes of what was read are left to memchr, unchecked.
  plain = static_cast<std::size_t>(p - start);
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

namespace {

// Copies the `n` bytes at `from` (1 to 32) to `to`, at or before `from`,
// writing no byte at or beyond `to + n`: every load is made before the
// first store.
VESK_AVX2_TARGET inline void CopyUpTo32(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), tail);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    const char a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

}  // namespace

// A block without a quote is stored where the text goes; of a block with
// one, exactly the bytes up to that quote are copied (a whole block stored
// there would overwrite bytes not yet read while the text has moved down by
// fewer than 32), and the pair's second quote is skipped. Saves a memchr
// and a memmove a pair on long texts (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET char* UndoPairsFrom(char* const start, const char* const end) noexcept {
  const char* p = start;
  char* out = start;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto quotes =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))));
    if (quotes == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      p += 32;
      out += 32;
      continue;
    }
    const auto kept = static_cast<std::size_t>(std::countr_zero(quotes)) + 1;
    if (p - out >= 32) {
      // Moved down by a block or more: a whole block stored there ends
      // before the bytes not yet read. Saves the exact copy's steps on the
      // pairs of a long text after its first 32 (bench/README.md, "Kernel
      // devices").
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    } else {
      CopyUpTo32(out, p, kept);
    }
    out += kept;
    p += kept + 1;  // the pair stands for one quote
  }
  while (p < end) {
    const char c = *p;
    *out++ = c;
    p += c == '"' ? 2 : 1;
  }
  return out;
}

namespace {

// --- Widening -------------------------------------------------------------------

// For each set of the eight 16-bit lanes of a register, the shuffle that
// gathers those lanes, in order, at its start.
constexpr auto kGatherLanes = [] {
  std::array<std::array<uint8_t, 16>, 256> table{};
  for (std::size_t set = 0; set < table.size(); ++set) {
    std::size_t k = 0;
    for (std::size_t lane = 0; lane < 8; ++lane) {
      if ((set >> lane & 1) == 0) continue;
      table[set][k++] = static_cast<uint8_t>(2 * lane);
      table[set][k++] = static_cast<uint8_t>(2 * lane + 1);
    }
    while (k < 16) table[set][k++] = 0x80;  // a zero byte
  }
  return table;
}();

// Stores the units of `lanes`, in order, at `q` and moves `q` past them
// (stores eight units).
VESK_AVX2_TARGET inline void PutLanes(char16_t*& q, __m128i units, uint32_t lanes) noexcept {
  const __m128i gather =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGatherLanes[lanes].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(units, gather));
  q += std::popcount(lanes);
}

// The units made at each byte, with those at the third and at the last
// byte of a four-byte character (`at_third`, `at_fourth`) turned into its
// surrogates: the high one is bits 21 to 4 of the value made at the third
// byte (the lead's fourth bit is never set) plus D7C0, the low one the low
// ten bits of the value made at the last byte in DC00.
struct SurrogateConstants {
  __m256i low10, low_base, high_base;
};
VESK_AVX2_TARGET inline __m256i WithSurrogates(__m256i units, __m256i at_third, __m256i at_fourth,
                                               const SurrogateConstants& k) noexcept {
  units = _mm256_blendv_epi8(units, _mm256_or_si256(_mm256_and_si256(units, k.low10), k.low_base),
                             at_fourth);
  return _mm256_blendv_epi8(units, _mm256_add_epi16(_mm256_srli_epi16(units, 4), k.high_base),
                            at_third);
}

// The constants of a block's widening.
struct WideningConstants {
  __m256i zero, ef, low7, low6, e0, weights;
  SurrogateConstants surrogate;
};

// Makes the UTF-16 units of the block `v` (`continuation` marking its
// continuation bytes), each character's at its last byte, and stores those
// that `made` marks at `q`, moving `q` past them; a four-byte character's
// high surrogate, made at its third byte, is stored too where `thirds` has
// that byte. Each unit is made from its byte and the two before it: seven
// bits of an ASCII byte or six of a continuation byte; six (or the five of a
// two-byte lead) of the byte before when this one continues; the four low
// bits of a lead of three or four bytes two before (the lead less E0, a
// fifth bit falling out of the unit; in well-formed UTF-8 the byte two after
// such a lead is one of its character's, and the lead less E0 is zero for
// every other byte, which saves the look at whether both bytes after it
// continue (bench/README.md, "Kernel devices")). Stores up to 16 units
// beyond the last one it keeps.
VESK_AVX2_TARGET __attribute__((always_inline)) inline void PutBlockUnits(
    char16_t*& q, __m256i v, __m256i continuation, uint32_t made, uint32_t thirds,
    const WideningConstants& k) noexcept {
  const __m256i shifted_in = _mm256_permute2x128_si256(v, v, 0x08);  // zeros, then the first half
  const __m256i prev1 = _mm256_alignr_epi8(v, shifted_in, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, shifted_in, 14);
  const __m256i low = _mm256_and_si256(v, k.low7);
  const __m256i middle = _mm256_and_si256(_mm256_and_si256(prev1, k.low6), continuation);
  const __m256i top = _mm256_subs_epu8(prev2, k.e0);
  // low + 64 * middle in one step, then the top four bits; the unpacking
  // works within each half, so `first` holds bytes 0-7 and 16-23, `second`
  // bytes 8-15 and 24-31.
  __m256i first =
      _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, middle), k.weights),
                      _mm256_slli_epi16(_mm256_unpacklo_epi8(k.zero, top), 4));
  __m256i second =
      _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, middle), k.weights),
                      _mm256_slli_epi16(_mm256_unpackhi_epi8(k.zero, top), 4));
  // Four-byte leads (F0..F4; as signed bytes from -16 to -1).
  const __m256i lead4 = _mm256_and_si256(_mm256_cmpgt_epi8(v, k.ef), _mm256_cmpgt_epi8(k.zero, v));
  const auto four = static_cast<uint32_t>(_mm256_movemask_epi8(lead4));
  if (four != 0) {
    // A four-byte character is two units, made at its third and at its
    // last byte, so that no block stops at an emoji.
    const __m256i before = _mm256_permute2x128_si256(lead4, lead4, 0x08);
    const __m256i third = _mm256_alignr_epi8(lead4, before, 14);
    const __m256i fourth = _mm256_alignr_epi8(lead4, before, 13);
    first = WithSurrogates(first, _mm256_unpacklo_epi8(third, third),
                           _mm256_unpacklo_epi8(fourth, fourth), k.surrogate);
    second = WithSurrogates(second, _mm256_unpackhi_epi8(third, third),
                            _mm256_unpackhi_epi8(fourth, fourth), k.surrogate);
    made |= (four << 2) & thirds;
  }
  PutLanes(q, _mm256_castsi256_si128(first), made & 0xFFu);
  PutLanes(q, _mm256_castsi256_si128(second), (made >> 8) & 0xFFu);
  PutLanes(q, _mm256_extracti128_si256(first, 1), (made >> 16) & 0xFFu);
  PutLanes(q, _mm256_extracti128_si256(second, 1), made >> 24);
}

}  // namespace

VESK_AVX2_TARGET Widened WidenBlocks(const unsigned char* p, const unsigned char* const end,
                                     char16_t* q, const bool pairs) noexcept {
  // The constants, made once (Kept).
  const __m256i quote = Kept(_mm256_set1_epi8('"'));
  const __m256i c0 = Kept(_mm256_set1_epi8(static_cast<char>(0xC0)));
  const WideningConstants k{
      _mm256_setzero_si256(),
      Kept(_mm256_set1_epi8(static_cast<char>(0xEF))),
      Kept(_mm256_set1_epi8(0x7F)),
      Kept(_mm256_set1_epi8(0x3F)),
      Kept(_mm256_set1_epi8(static_cast<char>(0xE0))),
      Kept(_mm256_set1_epi16(0x4001)),
      {Kept(_mm256_set1_epi16(0x3FF)), Kept(_mm256_set1_epi16(static_cast<short>(0xDC00))),
       Kept(_mm256_set1_epi16(static_cast<short>(0xD7C0)))}};
  // A block's last byte ends a character when the byte after it does not go
  // on with it: so one byte more than the block must be there.
  while (end - p >= 33) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    const uint32_t quotes =
        pairs ? static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote))) : 0;
    if ((high | quotes) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
      p += 32;
      q += 32;
      continue;
    }
    // As signed bytes, the continuation bytes 80..BF lie below C0.
    const __m256i continuation = _mm256_cmpgt_epi8(c0, v);
    // Bit i: byte i is the last of its character, the byte after it does
    // not go on with it (those bytes loaded as a block of their own, which
    // saves shifting the block's mask and a look at the byte after it
    // (bench/README.md, "Kernel devices")).
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const uint32_t ends = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(c0, next)));
    uint32_t taken = ~uint32_t{0};
    uint32_t dropped = 0;
    if (quotes != 0) {
      // Quotes come in pairs, and a block starts between pairs: of a run of
      // two the second stands for nothing. A longer run is taken a pair at
      // a time, below; a pair that the block cuts is left to the next.
      if ((quotes & (quotes << 1) & (quotes << 2)) != 0) taken &= (quotes & -quotes) - 1;
      dropped = quotes & (quotes << 1);
      if (((quotes & ~(quotes << 1)) >> 31) != 0) taken &= 0x7FFFFFFFu;
    }
    const uint32_t kept = ends & taken;
    if (kept == 0) {
      // The block starts with a run of quotes: a pair of it.
      if (*p != '"') break;
      *q++ = u'"';
      p += 2;
      continue;
    }
    PutBlockUnits(q, v, continuation, kept & ~dropped, ~uint32_t{0} >> std::countl_zero(kept), k);
    p += 32 - std::countl_zero(kept);
  }
  return {p, q};
}

namespace {

// Widens the bytes of `v` that `take` marks (from a character's start on),
// as WidenBlocks makes a block's units, up to the last character that
// ends in the block: a byte is a character's last where the next one does
// not go on with it, and `next_continues` tells that of the byte after the
// block (false where the text ends there). Sets `take` to the bytes
// widened; stores up to 16 units beyond the last one it makes. False, with
// nothing stored, where a run of more than two quotes asks for the general
// way.
VESK_AVX2_TARGET inline bool WidenShortBlock(__m256i v, uint32_t& take, bool next_continues,
                                             bool pairs, char16_t*& q) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i continuation = _mm256_cmpgt_epi8(c0, v);
  const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(v)) & take;
  uint32_t ends = ~(static_cast<uint32_t>(_mm256_movemask_epi8(continuation)) >> 1) &
                  ~(uint32_t{next_continues} << 31);
  uint32_t dropped = 0;
  if (pairs) {
    const uint32_t quotes =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')))) &
        take;
    if ((quotes & (quotes << 1) & (quotes << 2)) != 0) return false;
    // The second of each pair stands for nothing; a pair that the block
    // cuts is left to the next.
    dropped = quotes & (quotes << 1);
    if (((quotes & ~(quotes << 1)) >> 31) != 0) ends &= 0x7FFFFFFFu;
  }
  if (((take & ends) >> 31) == 0) {
    if ((take & ends) == 0) return false;
    take &= ~uint32_t{0} >> std::countl_zero(take & ends);
  }
  uint32_t made = take & ~dropped;
  if (high == 0) {
    // ASCII alone, no pair: each byte a unit, widened at once; saves the
    // way below on a Subject of ASCII (bench/README.md, "Kernel devices").
    if (made == take && (take & 1) != 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      if ((take >> 16) != 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
      }
      q += std::popcount(take);
      return true;
    }
  } else {
    made &= ends;
  }
  const WideningConstants k{
      zero,
      _mm256_set1_epi8(static_cast<char>(0xEF)),
      _mm256_set1_epi8(0x7F),
      _mm256_set1_epi8(0x3F),
      _mm256_set1_epi8(static_cast<char>(0xE0)),
      _mm256_set1_epi16(0x4001),
      {_mm256_set1_epi16(0x3FF), _mm256_set1_epi16(static_cast<short>(0xDC00)),
       _mm256_set1_epi16(static_cast<short>(0xD7C0))}};
  PutBlockUnits(q, v, continuation, made, take, k);
  return true;
}

}  // namespace

// The widening of a text of fewer than 64 bytes: a block or two, the last
// one ending with the text (a run of more than two quotes goes to
// AssignWidened). The units are made in a buffer here and copied into the
// string in one assign, which saves zero-filling a bound on the units in the
// string (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET void AssignShortWidened(const unsigned char* const p,
                                         const unsigned char* const end, std::u16string& out,
                                         const bool pairs) {
  const auto n = static_cast<std::size_t>(end - p);
  // At most one unit a byte, and a block's stores reach up to 16 units beyond.
  char16_t units[64 + 16];
  char16_t* q = units;
  bool done;
  if (n <= 32) {
    uint32_t take = n == 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
    done = WidenShortBlock(LoadUpTo32(p, n), take, false, pairs, q);
  } else {
    // The first 32 bytes up to the last character that ends there, then the
    // rest in the block that ends with the text, the bytes before it left
    // out (within 32 bytes of the end but for a character or pair cut close
    // to the end of a text of 62 or 63 bytes).
    uint32_t take = ~uint32_t{0};
    done = WidenShortBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), take,
                           (p[32] & 0xC0u) == 0x80u, pairs, q);
    const std::size_t left = n - static_cast<std::size_t>(32 - std::countl_zero(take));
    if (done && left != 0) {
      done = left <= 32;
      if (done) {
        take = ~uint32_t{0} << (32 - left);
        done = WidenShortBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32)), take,
                               false, pairs, q);
      }
    }
  }
  if (!done) {
    AssignWidened(p, end, out, pairs);
    return;
  }
  out.assign(units, static_cast<std::size_t>(q - units));
}

// The text is widened a part at a time into a buffer here and each part
// appended, rather than into the string itself, which would first have to
// be zero-filled up to a bound on its size (standard strings give no room
// that is not part of their text): saves the zero-filling (bench/README.md, "Kernel devices").
// A part's units, at most one a byte, are copied in one append below 4 KiB,
// where memcpy copies with vector moves rather than with a string
// instruction.
VESK_AVX2_TARGET void AssignWidened(const unsigned char* p, const unsigned char* const end,
                                    std::u16string& out, const bool pairs) {
  constexpr std::ptrdiff_t kPart = 2000;
  char16_t units[kPart + 16];  // a block's last store may reach 8 units beyond its text
  out.clear();
  for (;;) {
    const unsigned char* const stop = end - p > kPart ? p + kPart : end;
    const Widened done = WidenBlocks(p, stop, units, pairs);
    char16_t* q = done.q;
    // The next part starts where the blocks stopped, with fewer than 33
    // bytes of this one left; at the end, the rest one character at a time.
    // (Should the blocks not move at all, one character is taken here.)
    const unsigned char* const last = stop == end ? end : done.p + (done.p == p ? 1 : 0);
    p = done.p;
    while (p < last) {
      const unsigned b = *p;
      if (b < 0x80) {
        *q++ = static_cast<char16_t>(b);
        p += pairs && b == '"' ? 2 : 1;  // a pair stands for one quote
      } else {
        WidenCharacter(b, p, q);
      }
    }
    out.append(units, static_cast<std::size_t>(q - units));
    if (p >= end) return;
  }
}

Utf8Flaw FindUtf8Flaw(const char* p, std::size_t n) noexcept {
  // 32 bytes a step whatever the script; where it stops short of the end, the
  // SSE2 way takes over at a character's start (a block with a flaw is looked
  // at again by it, which finds where the flaw is). Saves the SSE2 way's
  // steps on text outside ASCII (bench/README.md, "Kernel devices").
  return sse2::FindUtf8FlawWith(p, n,
                                [](const unsigned char* bytes, std::size_t i, std::size_t size) {
                                  return size - i >= 64 ? WellFormedUpTo(bytes, i, size) : i;
                                });
}

void AssignUtf16(const char* text, std::size_t n, bool pairs, std::u16string& out) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text);
  // A text of a few blocks or more 32 bytes at a time whatever the script, a
  // shorter one (a Subject of a standard log) in one block or two, the last
  // ending with the text: saves the SSE2 way's steps a character
  // (bench/README.md, "Kernel devices").
  if (n >= 64) {
    AssignWidened(p, p + n, out, pairs);
  } else {
    AssignShortWidened(p, p + n, out, pairs);
  }
}

}  // namespace kernels::avx2

#endif  // VESK_KERNELS_AVX2
