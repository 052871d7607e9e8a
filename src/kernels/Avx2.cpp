// The AVX2 way: the kernels over a block of 32 bytes, built for AVX2 (with
// the BMI1, BMI2 and POPCNT instructions that every processor with AVX2 has)
// inside this file alone; Dispatch.cpp hands it out where the processor runs
// it.
#include "kernels/Kernels.h"

#if defined(VESK_KERNELS_X86)

#include <immintrin.h>

// Everything from here to the end is built for AVX2: the block and each
// kernel's copy over it, in a namespace of their own.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

namespace kernels::avx2 {

struct Block {
  static constexpr unsigned kLanes = 32;
  static constexpr unsigned kLaneBits = 1;  // bits a byte in Mask()
  __m256i v;

  static Block Load(const void* p) noexcept {
    return {_mm256_loadu_si256(static_cast<const __m256i*>(p))};
  }
  static Block Splat(uint8_t c) noexcept { return {_mm256_set1_epi8(static_cast<char>(c))}; }
  static Block Word(uint64_t w) noexcept {
    return {_mm256_set_epi64x(0, 0, 0, static_cast<long long>(w))};
  }
  static Block Words(uint64_t low, uint64_t high) noexcept {
    return {_mm256_set_epi64x(0, 0, static_cast<long long>(high), static_cast<long long>(low))};
  }
  void Store(void* p) const noexcept { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

  Block operator|(Block b) const noexcept { return {_mm256_or_si256(v, b.v)}; }
  Block operator&(Block b) const noexcept { return {_mm256_and_si256(v, b.v)}; }
  Block AndNot(Block b) const noexcept { return {_mm256_andnot_si256(b.v, v)}; }
  Block operator==(Block b) const noexcept { return {_mm256_cmpeq_epi8(v, b.v)}; }
  Block operator>(Block b) const noexcept { return {_mm256_cmpgt_epi8(v, b.v)}; }
  Block operator<(Block b) const noexcept { return {_mm256_cmpgt_epi8(b.v, v)}; }
  uint64_t Mask() const noexcept { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
  uint64_t Bits() const noexcept { return Mask(); }

  static constexpr bool kLookup = true;
  Block operator^(Block b) const noexcept { return {_mm256_xor_si256(v, b.v)}; }
  bool Any() const noexcept { return _mm256_testz_si256(v, v) == 0; }
  // A table of 16 bytes, in both halves as the lookups take it.
  static Block Table(const uint8_t* t) noexcept {
    return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)))};
  }
  // Of a Table: the entries that the lanes of `at` (0 to 15) name.
  Block Lookup(Block at) const noexcept { return {_mm256_shuffle_epi8(v, at.v)}; }
  Block HighNibbles() const noexcept {
    return {_mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F))};
  }
  // The block that starts N bytes before this one, `before` being the block
  // before it.
  template <int N>
  Block Prev(Block before) const noexcept {
    return {_mm256_alignr_epi8(v, _mm256_permute2x128_si256(before.v, v, 0x21), 16 - N)};
  }
  // Lane by lane, unsigned, down to zero at the least.
  Block SubSat(Block b) const noexcept { return {_mm256_subs_epu8(v, b.v)}; }
};

#include "kernels/generic/Ways.h"

}  // namespace kernels::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kernels::detail {
extern const Ways kAvx2Ways;
const Ways kAvx2Ways = avx2::kKernels;
}  // namespace kernels::detail

#endif
