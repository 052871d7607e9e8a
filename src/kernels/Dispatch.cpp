// The one place that asks which processor the program runs on: the way is
// chosen here, once, before main.
#include <cstdlib>

#include "kernels/Kernels.h"

namespace kernels {

namespace detail {
// Each way's kernels, in the file of its instruction set.
#if defined(VESK_KERNELS_X86)
extern const Ways kSse2Ways;
extern const Ways kAvx2Ways;
#endif
#if defined(VESK_KERNELS_ARM64)
extern const Ways kNeonWays;
#endif
}  // namespace detail

namespace {

constexpr Ways kReferenceWays = {&reference::FindLineEnd,          &reference::FindUtf8Flaw,
                                 &reference::FindClosingQuoteFrom, &reference::UndoPairsFrom,
                                 &reference::EscapeUtf8,           &reference::IsPlainText};

// The way's kernels where this build has them, null otherwise.
const Ways* BuiltWays(Way way) noexcept {
  switch (way) {
    case Way::kReference:
      return &kReferenceWays;
#if defined(VESK_KERNELS_X86)
    case Way::kSse2:
      return &detail::kSse2Ways;
    case Way::kAvx2:
      return &detail::kAvx2Ways;
#endif
#if defined(VESK_KERNELS_ARM64)
    case Way::kNeon:
      return &detail::kNeonWays;
#endif
    default:
      return nullptr;
  }
}

bool ProcessorRuns(Way way) noexcept {
  switch (way) {
    case Way::kAvx2:
#if defined(VESK_KERNELS_X86)
      // It may run before the constructors that set up the processor model.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    default:
      // The native block's way, which every processor of the build's
      // target runs, and the reference.
      return way == native::kWay || way == Way::kReference;
  }
}

// Whether each way of kWays runs here, asked once.
const std::array<bool, kWays.size()> kRuns = [] {
  std::array<bool, kWays.size()> runs{};
  for (std::size_t i = 0; i < kWays.size(); ++i) {
    runs[i] = BuiltWays(kWays[i].way) != nullptr && ProcessorRuns(kWays[i].way);
  }
  return runs;
}();

Way chosen_way = Way::kReference;

bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The way the environment names, where this processor runs it; otherwise
// the widest that it runs (the last of kWays that does).
Way DefaultWay() noexcept {
  const char* named = std::getenv("VESKLOGTOXML_WAY");
  const char* no_avx2 = std::getenv("VESKLOGTOXML_NO_AVX2");
  if ((named == nullptr || *named == '\0') && no_avx2 != nullptr && *no_avx2 != '\0') {
    named = "sse2";  // no AVX2, as on a processor without it
  }
  if (named != nullptr) {
    for (const WayName& way : kWays) {
      if (SameName(named, way.name) && CanRun(way.way)) return way.way;
    }
  }
  Way widest = Way::kReference;
  for (const WayName& way : kWays) {
    if (CanRun(way.way)) widest = way.way;
  }
  return widest;
}

}  // namespace

namespace detail {
// The reference until the choice below is made, so that a kernel called by
// another initializer before it works too.
constinit Ways chosen_ways = kReferenceWays;
}  // namespace detail

namespace {

void Choose(Way way) noexcept {
  if (!CanRun(way)) way = Way::kReference;
  chosen_way = way;
  detail::chosen_ways = *BuiltWays(way);
}

[[maybe_unused]] const bool kChosen = (Choose(DefaultWay()), true);

}  // namespace

bool CanRun(Way way) noexcept {
  for (std::size_t i = 0; i < kWays.size(); ++i) {
    if (kWays[i].way == way) return kRuns[i];
  }
  return false;
}

const Ways& WaysOf(Way way) noexcept {
  const Ways* ways = CanRun(way) ? BuiltWays(way) : nullptr;
  return ways != nullptr ? *ways : kReferenceWays;
}

void ChooseForTests(Way way) noexcept { Choose(way); }

Way ChosenWay() noexcept { return chosen_way; }

std::string_view NameOf(Way way) noexcept {
  for (const WayName& name : kWays) {
    if (name.way == way) return name.name;
  }
  return "reference";
}

}  // namespace kernels
