// The AVX2 way's shared parts (Avx2Text.cpp, Avx2Escape.cpp): the target its
// functions are built for, the UTF-8 check of a block of 32 bytes, and the
// way's kernels. Only Dispatch.cpp hands them out, where the processor runs
// them.
#pragma once

#include <string>

#include "kernels/Kernels.h"

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VESK_KERNELS_AVX2 1
// AVX2 with the BMI1, BMI2 and POPCNT instructions that every processor with
// AVX2 has.
#define VESK_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define VESK_KERNELS_AVX2 0
#endif

#if VESK_KERNELS_AVX2

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kernels::avx2 {

// The AVX2 way's kernels.
const char* FindLineEnd(const char* p, const char* end, std::size_t& plain) noexcept;
Utf8Flaw FindUtf8Flaw(const char* p, std::size_t n) noexcept;
const char* FindClosingQuoteFrom(const char* p, const char* end, bool& pairs) noexcept;
char* UndoPairsFrom(char* start, const char* end) noexcept;
void AssignUtf16(const char* p, std::size_t n, bool pairs, std::u16string& out);
char* EscapeUtf8(char* out, const char* p, std::size_t n) noexcept;
char* EscapeUtf16(char* out, const char16_t* p, std::size_t n) noexcept;

// A vector constant for a loop, made once before it. GCC 12 makes each
// constant of repeated bytes again where a loop uses it, a move into a
// general register, one into a vector register and a broadcast, rather than
// keep it in a register or read it from memory; behind an empty asm it is a
// value like any other, kept in a register or read from the stack by the
// instruction that uses it. Saves three instructions a constant a block on
// long texts (bench/README.md, "Kernel devices").
template <typename Vector>
VESK_AVX2_TARGET inline Vector Kept(Vector v) noexcept {
  asm("" : "+x"(v));
  return v;
}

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

// Each table in both halves of a register, as the lookups take it: one load
// each rather than a load and a copy into the upper half (bench/README.md, "Kernel devices").
constexpr std::array<uint8_t, 32> Twice(const std::array<uint8_t, 16>& table) {
  std::array<uint8_t, 32> twice{};
  for (std::size_t i = 0; i < table.size(); ++i) twice[i] = twice[i + 16] = table[i];
  return twice;
}
alignas(32) inline constexpr std::array<uint8_t, 32> kFirstHighTwice = Twice(kFirstHigh);
alignas(32) inline constexpr std::array<uint8_t, 32> kFirstLowTwice = Twice(kFirstLow);
alignas(32) inline constexpr std::array<uint8_t, 32> kSecondHighTwice = Twice(kSecondHigh);

struct FlawTables {
  __m256i first_high, first_low, second_high;
};
VESK_AVX2_TARGET inline FlawTables LoadFlawTables() noexcept {
  const auto load = [](const std::array<uint8_t, 32>& t) {
    return reinterpret_cast<const __m256i*>(t.data());
  };
  return {_mm256_load_si256(load(kFirstHighTwice)), _mm256_load_si256(load(kFirstLowTwice)),
          _mm256_load_si256(load(kSecondHighTwice))};
}

// The bytes of the block `v` at which a flaw of UTF-8 shows (not zero
// there), `before` being the 32 bytes before it (zeros, which stand for
// ASCII, at a character's start). A flaw of the character that starts at
// byte s shows at one of the bytes s to s + 3, and a byte shows none of the
// characters after it; a character that the block cuts shows nothing.
VESK_AVX2_TARGET inline __m256i Flaws(__m256i v, __m256i before, const FlawTables& t) noexcept {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // Each byte with the one, two and three bytes before it.
  const __m256i across = _mm256_permute2x128_si256(before, v, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(v, across, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, across, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, across, 13);
  const __m256i pair_flaws = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(t.first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
          _mm256_shuffle_epi8(t.first_low, _mm256_and_si256(prev1, nibble))),
      _mm256_shuffle_epi8(t.second_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
  // 0x80 where the byte two before is E0.. or the byte three before F0..:
  // there a continuation byte after a continuation byte is required.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i required =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(required, pair_flaws);
}

// --- Short texts --------------------------------------------------------------

// For a shift of a 16-byte block by k bytes towards its start, zeros coming
// in: the shuffle is the 16 bytes from k on.
inline constexpr auto kShiftDown = [] {
  std::array<uint8_t, 32> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = i < 16 ? static_cast<uint8_t>(i) : 0x80;
  return table;
}();

// The `n` bytes at `p` (at most 32) in a block, zeros after them, reading no
// byte outside them: the texts shorter than a block (most Subjects of a
// standard log) are taken in one block rather than in smaller steps.
VESK_AVX2_TARGET inline __m256i LoadUpTo32(const void* const at, const std::size_t n) noexcept {
  const auto* const p = static_cast<const unsigned char*>(at);
  if (n >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftDown.data() + (32 - n))));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(head), tail, 1);
  }
  uint64_t low = 0, high = 0;
  if (n >= 8) {
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + n - 8, 8);
    high = (high >> (8 * (15 - n))) >> 8;  // the bytes from 8 on
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    low = first | (static_cast<uint64_t>(last) << ((n - 4) * 8));
  } else if (n > 0) {
    low = uint64_t{p[0]} | (uint64_t{p[n / 2]} << (n / 2 * 8)) |
          (uint64_t{p[n - 1]} << ((n - 1) * 8));
  }
  return _mm256_castsi128_si256(
      _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)));
}

}  // namespace kernels::avx2

#endif  // VESK_KERNELS_AVX2
