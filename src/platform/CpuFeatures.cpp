#include "platform/CpuFeatures.h"

namespace rtl {

bool DetectAvx2() noexcept {
#if VESK_HAVE_AVX2_PATHS
  // It may run before the constructors that set up the processor model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace rtl
