#include "platform/CpuFeatures.h"

#include <cstdlib>

namespace rtl {

bool DetectAvx2() noexcept {
#if VESK_HAVE_AVX2_PATHS
  // Set and not empty: the baseline ways only, as on a processor without
  // AVX2 (the same output; for tests, and for telling the ways apart).
  const char* baseline = std::getenv("VESKLOGTOXML_NO_AVX2");
  if (baseline != nullptr && *baseline != '\0') return false;
  // It may run before the constructors that set up the processor model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace rtl
