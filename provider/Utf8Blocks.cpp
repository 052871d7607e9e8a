#include "Utf8Blocks.h"

#if VESK_HAVE_AVX2_PATHS

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

namespace vesklog {

namespace {

// --- The byte check: the lookup way of Keiser and Lemire ----------------------
//
// Every flaw of UTF-8 shows in a pair of neighbouring bytes, save the count
// of continuation bytes after a three- or four-byte lead. The pair's first
// byte's high nibble, its low nibble and the second byte's high nibble each
// look up a set of the flaws they allow for; a flaw is where all three
// agree. The continuation count is checked apart: a continuation byte after
// a continuation byte is right exactly where the byte two or three before
// is a three- or four-byte lead.
constexpr uint8_t kTooShort = 1 << 0;      // lead, then no continuation byte
constexpr uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation byte
constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5.. anything
constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;      // a continuation byte after one
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// The 16 entries of a nibble table, in both halves of a register.
VESK_AVX2_TARGET inline __m256i NibbleTable(const std::array<uint8_t, 16>& t) noexcept {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
  return _mm256_broadcastsi128_si256(half);
}

constexpr std::array<uint8_t, 16> kFirstHigh = {
    // 0_______: ASCII
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    // 10______: continuation
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    // 1100____, 1101____: two-byte leads
    kTooShort | kOverlong2, kTooShort,
    // 1110____: three-byte leads
    kTooShort | kOverlong3 | kSurrogate,
    // 1111____: four-byte leads and what is never a lead
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};

constexpr std::array<uint8_t, 16> kFirstLow = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
    kCarry | kOverlong2,                            // ____0001
    kCarry,
    kCarry,
    kCarry | kTooLarge,  // ____0100
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // ____1101
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};

constexpr std::array<uint8_t, 16> kSecondHigh = {
    // 0_______: ASCII
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    // 1000____, 1001____, 1010____, 1011____: continuation
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    // 11______: leads
    kTooShort, kTooShort, kTooShort, kTooShort};

}  // namespace

// Callgrind, 2,000 records of 2 to 6 KiB mixed-script text: see FindByteFlaw.
VESK_AVX2_TARGET std::size_t WellFormedUpToAvx2(const unsigned char* p, std::size_t i,
                                                const std::size_t n) noexcept {
  const std::size_t start = i;
  const __m256i first_high = NibbleTable(kFirstHigh);
  const __m256i first_low = NibbleTable(kFirstLow);
  const __m256i second_high = NibbleTable(kSecondHigh);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  // Above these the last three bytes of a block start a character that the
  // block cuts: F0.. at the third last, E0.. at the second last, C0.. last.
  const __m256i cut_limit =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                       static_cast<char>(0xDF), static_cast<char>(0xBF));
  __m256i before = zero;  // the block before; zeros stand for ASCII
  __m256i cut = zero;     // its last character goes on in this block
  for (; n - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i flaws = _mm256_cmpeq_epi8(v, zero);  // NUL bytes
    if (_mm256_movemask_epi8(v) == 0) {
      // ASCII alone: only a character that the block before cut is wrong.
      flaws = _mm256_or_si256(flaws, cut);
      cut = zero;
    } else {
      // Each byte with the one, two and three bytes before it.
      const __m256i across = _mm256_permute2x128_si256(before, v, 0x21);
      const __m256i prev1 = _mm256_alignr_epi8(v, across, 15);
      const __m256i prev2 = _mm256_alignr_epi8(v, across, 14);
      const __m256i prev3 = _mm256_alignr_epi8(v, across, 13);
      const __m256i pair_flaws = _mm256_and_si256(
          _mm256_and_si256(_mm256_shuffle_epi8(
                               first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                           _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, nibble))),
          _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      // 0x80 where the byte two before is E0.. or the byte three before F0..:
      // there a continuation byte after a continuation byte is required.
      const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80));
      const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80));
      const __m256i required = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                _mm256_set1_epi8(static_cast<char>(0x80)));
      flaws = _mm256_or_si256(flaws, _mm256_xor_si256(required, pair_flaws));
      cut = _mm256_subs_epu8(v, cut_limit);
    }
    if (!_mm256_testz_si256(flaws, flaws)) break;
    before = v;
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
VESK_AVX2_TARGET inline __m256i WithSurrogates(__m256i units, __m256i at_third,
                                               __m256i at_fourth) noexcept {
  units = _mm256_blendv_epi8(units,
                             _mm256_or_si256(_mm256_and_si256(units, _mm256_set1_epi16(0x3FF)),
                                             _mm256_set1_epi16(static_cast<short>(0xDC00))),
                             at_fourth);
  return _mm256_blendv_epi8(
      units,
      _mm256_add_epi16(_mm256_srli_epi16(units, 4), _mm256_set1_epi16(static_cast<short>(0xD7C0))),
      at_third);
}

}  // namespace

VESK_AVX2_TARGET Widened WidenBlocksAvx2(const unsigned char* p, const unsigned char* const end,
                                         char16_t* q, const bool pairs) noexcept {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i zero = _mm256_setzero_si256();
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
    const __m256i continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v);
    const auto continues = static_cast<uint32_t>(_mm256_movemask_epi8(continuation));
    const uint32_t after = (p[32] & 0xC0u) == 0x80u;
    // Bit i: byte i is the last of its character.
    const uint32_t ends = ~((continues >> 1) | (after << 31));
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
    // Each character's unit is made at its last byte from that byte and the
    // two before it: seven bits of an ASCII byte or six of a continuation
    // byte; six (or the five of a two-byte lead) of the byte before when
    // this one continues; four of a three-byte lead two before when both
    // continue.
    const __m256i shifted_in = _mm256_permute2x128_si256(v, v, 0x08);  // zeros, then the first half
    const __m256i prev1 = _mm256_alignr_epi8(v, shifted_in, 15);
    const __m256i prev2 = _mm256_alignr_epi8(v, shifted_in, 14);
    const __m256i continued = _mm256_alignr_epi8(
        continuation, _mm256_permute2x128_si256(continuation, continuation, 0x08), 15);
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
    const __m256i middle =
        _mm256_and_si256(_mm256_and_si256(prev1, _mm256_set1_epi8(0x3F)), continuation);
    const __m256i top = _mm256_and_si256(_mm256_and_si256(prev2, _mm256_set1_epi8(0x0F)),
                                         _mm256_and_si256(continuation, continued));
    // low + 64 * middle in one step, then the top four bits; the unpacking
    // works within each half, so `first` holds bytes 0-7 and 16-23, `second`
    // bytes 8-15 and 24-31.
    const __m256i weights = _mm256_set1_epi16(0x4001);
    __m256i first =
        _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, middle), weights),
                        _mm256_slli_epi16(_mm256_unpacklo_epi8(zero, top), 4));
    __m256i second =
        _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, middle), weights),
                        _mm256_slli_epi16(_mm256_unpackhi_epi8(zero, top), 4));
    uint32_t made = kept & ~dropped;
    // Four-byte leads (F0..F4; as signed bytes from -16 to -1).
    const __m256i lead4 =
        _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF))),
                         _mm256_cmpgt_epi8(zero, v));
    const auto four = static_cast<uint32_t>(_mm256_movemask_epi8(lead4));
    if (four != 0) {
      // A four-byte character is two units, made at its third and at its
      // last byte, so that no block stops at an emoji.
      const __m256i before = _mm256_permute2x128_si256(lead4, lead4, 0x08);
      const __m256i third = _mm256_alignr_epi8(lead4, before, 14);
      const __m256i fourth = _mm256_alignr_epi8(lead4, before, 13);
      first = WithSurrogates(first, _mm256_unpacklo_epi8(third, third),
                             _mm256_unpacklo_epi8(fourth, fourth));
      second = WithSurrogates(second, _mm256_unpackhi_epi8(third, third),
                              _mm256_unpackhi_epi8(fourth, fourth));
      // The third bytes of the characters taken.
      made |= (four << 2) & (~uint32_t{0} >> std::countl_zero(kept));
    }
    PutLanes(q, _mm256_castsi256_si128(first), made & 0xFFu);
    PutLanes(q, _mm256_castsi256_si128(second), (made >> 8) & 0xFFu);
    PutLanes(q, _mm256_extracti128_si256(first, 1), (made >> 16) & 0xFFu);
    PutLanes(q, _mm256_extracti128_si256(second, 1), made >> 24);
    p += 32 - std::countl_zero(kept);
  }
  return {p, q};
}

}  // namespace vesklog

#endif  // VESK_HAVE_AVX2_PATHS
