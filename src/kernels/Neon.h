// The NEON block of aarch64: sixteen bytes in a register, four bits a byte
// in its masks (the narrowing shift, where a bit a byte takes several
// steps). The aarch64 build's native block (Native.h) and the NEON way
// (Neon.cpp).
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace kernels::neon {

struct Block {
  static constexpr unsigned kLanes = 16;
  static constexpr unsigned kLaneBits = 4;  // bits a byte in Mask()
  uint8x16_t v;

  static Block Load(const void* p) noexcept { return {vld1q_u8(static_cast<const uint8_t*>(p))}; }
  static Block Splat(uint8_t c) noexcept { return {vdupq_n_u8(c)}; }
  static Block Word(uint64_t w) noexcept { return {vcombine_u8(vcreate_u8(w), vdup_n_u8(0))}; }
  static Block Words(uint64_t low, uint64_t high) noexcept {
    return {vcombine_u8(vcreate_u8(low), vcreate_u8(high))};
  }
  void Store(void* p) const noexcept { vst1q_u8(static_cast<uint8_t*>(p), v); }

  Block operator|(Block b) const noexcept { return {vorrq_u8(v, b.v)}; }
  Block operator&(Block b) const noexcept { return {vandq_u8(v, b.v)}; }
  // The lanes of this block that are not in `b`.
  Block AndNot(Block b) const noexcept { return {vbicq_u8(v, b.v)}; }
  // Comparisons set a lane to all ones where they hold; > and < compare
  // signed bytes.
  Block operator==(Block b) const noexcept { return {vceqq_u8(v, b.v)}; }
  Block operator>(Block b) const noexcept {
    return {vcgtq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(b.v))};
  }
  Block operator<(Block b) const noexcept {
    return {vcltq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(b.v))};
  }
  // Of a comparison's lanes (all ones or none), four bits a lane from the
  // lowest on: each 16-bit pair of lanes shifted right by four and narrowed
  // to its low byte.
  uint64_t Mask() const noexcept {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
  }
  static constexpr bool kLookup = true;
  Block operator^(Block b) const noexcept { return {veorq_u8(v, b.v)}; }
  bool Any() const noexcept { return vmaxvq_u8(v) != 0; }
  // A table of 16 bytes, and of it the entries that the lanes of `at` (0 to
  // 15) name.
  static Block Table(const uint8_t* t) noexcept { return {vld1q_u8(t)}; }
  Block Lookup(Block at) const noexcept { return {vqtbl1q_u8(v, at.v)}; }
  Block HighNibbles() const noexcept { return {vshrq_n_u8(v, 4)}; }
  // The block that starts N bytes before this one, `before` being the block
  // before it.
  template <int N>
  Block Prev(Block before) const noexcept {
    return {vextq_u8(before.v, v, 16 - N)};
  }
  // Lane by lane, unsigned, down to zero at the least.
  Block SubSat(Block b) const noexcept { return {vqsubq_u8(v, b.v)}; }

  // The same, one bit a lane: a weight a lane, added up in each half.
  uint64_t Bits() const noexcept {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(v, weights);
    return vaddv_u8(vget_low_u8(weighted)) | uint64_t{vaddv_u8(vget_high_u8(weighted))} << 8;
  }
};

}  // namespace kernels::neon
