// Short fixed-size moves and conversions, for the time texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kernels {

// `value` rounded to a whole number in the current rounding mode, for a
// value that fits.
inline int64_t RoundToWhole(double value) noexcept { return std::llrint(value); }
// Copies the 32 bytes at `from` to `to` (two 16-byte moves on x86-64).
inline void Copy32(char* to, const char* from) noexcept { std::memcpy(to, from, 32); }

}  // namespace kernels
