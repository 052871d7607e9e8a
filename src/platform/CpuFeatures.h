// What the processor offers beyond the x86-64 baseline (SSE2), for the text
// loops that choose a wider way at run time.
#pragma once

namespace rtl {

// Whether the processor runs AVX2 together with the BMI1, BMI2 and POPCNT
// instructions that every processor with AVX2 has: the set that the
// functions compiled with VESK_AVX2_TARGET may use. Always false where the
// build has no SSE2 (a portable build, or not x86-64), and when the
// environment variable VESKLOGTOXML_NO_AVX2 is set and not empty.
bool DetectAvx2() noexcept;

// DetectAvx2, asked once at start-up. A loop that reads it before then sees
// false and takes the baseline way, which gives the same result.
inline const bool kCpuHasAvx2 = DetectAvx2();

}  // namespace rtl

// The target of the functions that use AVX2; call them only where
// kCpuHasAvx2 holds.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VESK_HAVE_AVX2_PATHS 1
#define VESK_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define VESK_HAVE_AVX2_PATHS 0
#endif
