// The one compile-time choice of an instruction set: the native block, the
// widest that every processor of this build's target runs, with which the
// short texts of a record are taken in line (generic/Short.h) and which the
// way of the same name builds on. A build without one (the portable build,
// another processor) takes the reference way in line and everywhere.
// Part of Kernels.h, which includes it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/Reference.h"

#if defined(VESK_KERNELS_PORTABLE)
// None: the portable build (-DVESK_PORTABLE=ON).
#elif defined(__x86_64__) && defined(__SSE2__)
#define VESK_KERNELS_X86 1
#include "kernels/Sse2.h"
namespace kernels::native {
using sse2::Block;
inline constexpr Way kWay = Way::kSse2;
}  // namespace kernels::native
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define VESK_KERNELS_ARM64 1
#include "kernels/Neon.h"
namespace kernels::native {
using neon::Block;
inline constexpr Way kWay = Way::kNeon;
}  // namespace kernels::native
#endif

#if defined(VESK_KERNELS_X86) || defined(VESK_KERNELS_ARM64)
namespace kernels::native {
#include "kernels/generic/Short.h"
}  // namespace kernels::native
#else
namespace kernels::native {
inline constexpr Way kWay = Way::kReference;
inline const char* FindFieldEnd(const char* p, const char* end) noexcept {
  return reference::FindFieldEnd(p, end);
}
inline const char* FindClosingQuote(const char* p, const char* end, bool& pairs) noexcept {
  return Chosen().find_closing_quote(p, end, pairs);
}
inline char* EscapeText(char* out, const char* p, std::size_t n) noexcept {
  return Chosen().escape_utf8(out, p, n);
}
}  // namespace kernels::native
#endif
