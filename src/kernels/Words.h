// Short fixed-size moves and conversions kept in line, each with a portable
// way beside the SSE2 one.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kernels {

// `value` rounded to a whole number in the current rounding mode, as
// std::llrint rounds it, for a value that fits.
inline int64_t RoundToWhole(double value) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
  // The conversion llrint makes, without the call into the maths library
  // (bench/README.md, "Kernel devices").
  return _mm_cvtsd_si64(_mm_set_sd(value));
#else
  return std::llrint(value);
#endif
}

// Copies the 32 bytes at `from` to `to`.
inline void Copy32(char* to, const char* from) noexcept {
#if defined(__SSE2__)
  // Two blocks straight across: eight-byte words went by the stack
  // (bench/README.md, "Kernel devices").
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), high);
#else
  uint64_t block[4];
  std::memcpy(block, from, sizeof block);
  std::memcpy(to, block, sizeof block);
#endif
}

}  // namespace kernels
