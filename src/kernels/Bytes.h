// Word-at-a-time helpers of the kernels, the same for every way: eight bytes
// in a 64-bit word, for what is short of a block. Part of Kernels.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kernels::bytes {

// The 1 to 7 bytes at `p` in the low bytes of a word (in memory order: the
// targets are little-endian) whose other bytes are 'a', which no kernel
// looks for; reads only those bytes.
inline uint64_t LoadShort(const char* p, std::size_t n) noexcept {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101u;
  const auto byte = [p](std::size_t i) -> uint64_t { return static_cast<unsigned char>(p[i]); };
  uint64_t word;
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    word = first | (static_cast<uint64_t>(last) << ((n - 4) * 8));
  } else {
    word = byte(0) | (byte(n / 2) << (n / 2 * 8)) | (byte(n - 1) << ((n - 1) * 8));
  }
  return word | ((kOnes * 'a') << (n * 8));
}

// The first quote from `p` on, `end` where there is none: eight bytes a
// step, for what is short of a block; the first byte that equals the quote is
// the lowest zero byte of the word xor the quotes (bench/README.md, "Kernel
// devices").
[[gnu::always_inline]] inline const char* FindQuote(const char* p, const char* const end) noexcept {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t x = w ^ 0x2222222222222222ULL;
    const uint64_t zero_bytes = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    if (zero_bytes != 0) return p + std::countr_zero(zero_bytes) / 8;
    p += 8;
  }
  while (p != end && *p != '"') ++p;
  return p;
}

// FindClosingQuote for what is short of a block from `p` to `end`.
[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* const end,
                                                           bool& pairs) noexcept {
  for (;;) {
    p = FindQuote(p, end);
    if (p == end || p + 1 == end || p[1] != '"') return p;
    pairs = true;
    p += 2;
  }
}

// Copies the `n` bytes at `from` (1 to 32) to `to`, at or before `from`,
// writing no byte at or beyond `to + n`: every load is made before the
// first store.
inline void CopyDown(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 16) {
    uint64_t w[4];
    std::memcpy(&w[0], from, 16);
    std::memcpy(&w[2], from + n - 16, 16);
    std::memcpy(to, &w[0], 16);
    std::memcpy(to + n - 16, &w[2], 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    const char a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

}  // namespace kernels::bytes
