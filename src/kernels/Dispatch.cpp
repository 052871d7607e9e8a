// The one place that asks which processor the program runs on: the way is
// chosen here, once, before main.
#include <cstdlib>

#include "kernels/Avx2.h"
#include "kernels/Kernels.h"

namespace kernels {

namespace {

constexpr Ways kReferenceWays = {&reference::FindLineEnd,          &reference::FindUtf8Flaw,
                                 &reference::FindClosingQuoteFrom, &reference::UndoPairsFrom,
                                 &reference::AssignUtf16,          &reference::EscapeUtf8,
                                 &reference::EscapeUtf16};
#if defined(__SSE2__)
constexpr Ways kSse2Ways = {
    &sse2::FindLineEnd, &sse2::FindUtf8Flaw, &sse2::FindClosingQuoteFrom, &reference::UndoPairsFrom,
    &sse2::AssignUtf16, &sse2::EscapeUtf8,   &sse2::EscapeUtf16};
#endif
#if VESK_KERNELS_AVX2
constexpr Ways kAvx2Ways = {&avx2::FindLineEnd,   &avx2::FindUtf8Flaw, &avx2::FindClosingQuoteFrom,
                            &avx2::UndoPairsFrom, &avx2::AssignUtf16,  &avx2::EscapeUtf8,
                            &avx2::EscapeUtf16};
#endif

// The widest way of this build, before the processor is asked.
#if defined(__SSE2__)
constexpr Way kBaseline = Way::kSse2;
constexpr const Ways& kBaselineWays = kSse2Ways;
#else
constexpr Way kBaseline = Way::kReference;
constexpr const Ways& kBaselineWays = kReferenceWays;
#endif

bool ProcessorRunsAvx2() noexcept {
#if VESK_KERNELS_AVX2
  // It may run before the constructors that set up the processor model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

const bool kRunsAvx2 = ProcessorRunsAvx2();

Way chosen_way = kBaseline;

Way WidestWay() noexcept {
  // Set and not empty: no AVX2, as on a processor without it (the same
  // output; for tests, and for telling the ways apart).
  const char* no_avx2 = std::getenv("VESKLOGTOXML_NO_AVX2");
  if (kRunsAvx2 && (no_avx2 == nullptr || *no_avx2 == '\0')) return Way::kAvx2;
  return kBaseline;
}

}  // namespace

namespace detail {
// The baseline until the choice below is made, so that a kernel called by
// another initializer before it works too.
constinit Ways chosen_ways = kBaselineWays;
}  // namespace detail

namespace {

void Choose(Way way) noexcept {
  if (!CanRun(way)) way = kBaseline;
  chosen_way = way;
  detail::chosen_ways = WaysOf(way);
}

[[maybe_unused]] const bool kChosen = (Choose(WidestWay()), true);

}  // namespace

bool CanRun(Way way) noexcept {
  switch (way) {
    case Way::kReference:
      return true;
    case Way::kSse2:
      return kBaseline == Way::kSse2;
    case Way::kAvx2:
      return kRunsAvx2;
  }
  return false;
}

const Ways& WaysOf(Way way) noexcept {
  switch (way) {
#if VESK_KERNELS_AVX2
    case Way::kAvx2:
      return kAvx2Ways;
#endif
#if defined(__SSE2__)
    case Way::kSse2:
      return kSse2Ways;
#endif
    default:
      return kReferenceWays;
  }
}

void ChooseForTests(Way way) noexcept { Choose(way); }

Way ChosenWay() noexcept { return chosen_way; }

std::string_view NameOf(Way way) noexcept {
  switch (way) {
    case Way::kAvx2:
      return "AVX2";
    case Way::kSse2:
      return "SSE2";
    default:
      return "reference";
  }
}

}  // namespace kernels
