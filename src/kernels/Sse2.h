// The SSE2 block: sixteen bytes in a register, a bit a byte in its masks.
// The x86-64 build's native block (Native.h) and the SSE2 way (Sse2.cpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kernels::sse2 {

struct Block {
  static constexpr unsigned kLanes = 16;
  static constexpr unsigned kLaneBits = 1;  // bits a byte in Mask()
  __m128i v;

  static Block Load(const void* p) noexcept {
    return {_mm_loadu_si128(static_cast<const __m128i*>(p))};
  }
  static Block Splat(uint8_t c) noexcept { return {_mm_set1_epi8(static_cast<char>(c))}; }
  static Block Word(uint64_t w) noexcept { return {_mm_cvtsi64_si128(static_cast<long long>(w))}; }
  static Block Words(uint64_t low, uint64_t high) noexcept {
    return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
  }
  void Store(void* p) const noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

  Block operator|(Block b) const noexcept { return {_mm_or_si128(v, b.v)}; }
  Block operator&(Block b) const noexcept { return {_mm_and_si128(v, b.v)}; }
  // The lanes of this block that are not in `b`.
  Block AndNot(Block b) const noexcept { return {_mm_andnot_si128(b.v, v)}; }
  // Comparisons set a lane to all ones where they hold; > and < compare
  // signed bytes.
  Block operator==(Block b) const noexcept { return {_mm_cmpeq_epi8(v, b.v)}; }
  Block operator>(Block b) const noexcept { return {_mm_cmpgt_epi8(v, b.v)}; }
  Block operator<(Block b) const noexcept { return {_mm_cmplt_epi8(v, b.v)}; }
  // The top bit of each lane (of a comparison: all ones or none), kLaneBits
  // bits a lane from the lowest on.
  uint64_t Mask() const noexcept { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
  // The same, one bit a lane.
  uint64_t Bits() const noexcept { return Mask(); }
  // No 16-entry lookup (it came with SSSE3): the kernels take their
  // compare-only forms.
  static constexpr bool kLookup = false;
};

}  // namespace kernels::sse2
