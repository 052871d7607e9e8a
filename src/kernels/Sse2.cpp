// The SSE2 way: the kernels over the SSE2 block, which every x86-64
// processor runs.
#include "kernels/Kernels.h"

#if defined(VESK_KERNELS_X86)

namespace kernels::sse2 {
#include "kernels/generic/Ways.h"
}  // namespace kernels::sse2

namespace kernels::detail {
extern const Ways kSse2Ways;
const Ways kSse2Ways = sse2::kKernels;
}  // namespace kernels::detail

#endif
