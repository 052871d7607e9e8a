// The NEON way: the kernels over the NEON block, which every aarch64
// processor runs.
#include "kernels/Kernels.h"

#if defined(VESK_KERNELS_ARM64)

namespace kernels::neon {
#include "kernels/generic/Ways.h"
}  // namespace kernels::neon

namespace kernels::detail {
extern const Ways kNeonWays;
const Ways kNeonWays = neon::kKernels;
}  // namespace kernels::detail

#endif
