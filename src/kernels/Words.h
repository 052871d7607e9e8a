// Short fixed-size moves and conversions kept in line, by the native block
// where the build has one (Native.h).
#pragma once

#include "kernels/Kernels.h"

namespace kernels {

// `value` rounded to a whole number in the current rounding mode, as
// std::llrint rounds it, for a value that fits.
using native::RoundToWhole;
// Copies the 32 bytes at `from` to `to`.
using native::Copy32;

}  // namespace kernels
