// Two decimal digits at a time, for the texts of times and dates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace time_text_detail {

// "00" to "99" one after another: two digits by one copy, not a division
// (bench/README.md, "Devices in the code").
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The two digits of `v` (below 100) at `out`.
inline void PutDigitPair(char* out, uint32_t v) noexcept {
  std::memcpy(out, kDigitPairs.data() + 2 * v, 2);
}

}  // namespace time_text_detail
