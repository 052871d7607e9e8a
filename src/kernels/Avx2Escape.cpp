// The AVX2 way of the escaping: UTF-8 text 32 bytes and UTF-16 text 16 units
// at a time, in any script.
#include "kernels/Avx2.h"

#if VESK_KERNELS_AVX2

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace kernels::avx2 {

namespace {

// The marks of LookMask (Sse2.h) for one byte, step for step.
constexpr bool LookMaskMarks(unsigned c) noexcept {
  return static_cast<signed char>(c) < 0x20 || c == '&' || (c | 0x02) == '>';
}

// For each set of the eight units of a 128-bit lane that are ASCII, the
// shuffle that packs the lane's units written as UTF-8, one byte of an
// ASCII unit and two of any other below U+0800, each held in a 16-bit lane
// lead byte first.
constexpr auto kPackShortForms = [] {
  std::array<std::array<uint8_t, 16>, 256> table{};
  for (std::size_t ascii = 0; ascii < table.size(); ++ascii) {
    std::size_t k = 0;
    for (std::size_t unit = 0; unit < 8; ++unit) {
      table[ascii][k++] = static_cast<uint8_t>(2 * unit);
      if ((ascii >> unit & 1) == 0) table[ascii][k++] = static_cast<uint8_t>(2 * unit + 1);
    }
    while (k < 16) table[ascii][k++] = 0x80;
  }
  return table;
}();

VESK_AVX2_TARGET inline __m256i Units(int v) noexcept {
  return _mm256_set1_epi16(static_cast<short>(v));
}

VESK_AVX2_TARGET inline __m128i PackShortForms(unsigned ascii) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackShortForms[ascii].data()));
}

// Bytes of the first `k` units (at most 16) whose ASCII units are `ascii`,
// a bit each: one each, and one more for each that is not ASCII.
VESK_AVX2_TARGET inline unsigned ShortFormsSize(unsigned ascii, unsigned k) noexcept {
  return k + static_cast<unsigned>(std::popcount(~ascii & ((1u << k) - 1)));
}

// The UTF-8 forms of the 16 units of `u`, each below U+0800 and written as
// itself, packed within each 128-bit lane (the first eight units' forms from
// the low lane's first byte, the last eight's from the high lane's), and
// the block's ASCII units (`ascii`, a lane each) as one bit a unit.
struct ShortForms {
  __m256i packed;
  unsigned ascii;
};
VESK_AVX2_TARGET inline ShortForms PackShortBlock(__m256i u, __m256i ascii, __m256i k3F,
                                                  __m256i k80C0) noexcept {
  // Two bytes a unit, 110xxxxx 10xxxxxx, lead byte first; an ASCII unit's
  // own byte in its place.
  const __m256i two = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_slli_epi16(_mm256_and_si256(u, k3F), 8)),
      k80C0);
  const __m256i forms = _mm256_blendv_epi8(two, u, ascii);
  // Units 0-7 in bits 0-7 and 8-15 in bits 16-23, then side by side (not
  // pext, which some processors with AVX2 run in microcode, slowly).
  const auto ascii_units =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, ascii)));
  const unsigned bits = (ascii_units & 0xFFu) | ((ascii_units >> 8) & 0xFF00u);
  const __m256i packed = _mm256_shuffle_epi8(
      forms, _mm256_inserti128_si256(_mm256_castsi128_si256(PackShortForms(bits & 0xFFu)),
                                     PackShortForms(bits >> 8), 1));
  return {packed, bits};
}

// For each set of classes of the four units of a 128-bit lane, two bits a
// unit (11: one byte, 10: two, 00: three, 01: none), the shuffle that packs
// their UTF-8 forms from the unit's 32-bit lane [t, t', s, s'] that
// EscapeUnits makes (one byte is t; two bytes are s' t'; three are
// s s' t'), and the number of bytes.
struct PackedForms {
  std::array<std::array<uint8_t, 16>, 256> shuffle{};
  std::array<uint8_t, 256> size{};
};
constexpr PackedForms kPackForms = [] {
  PackedForms table;
  for (std::size_t set = 0; set < 256; ++set) {
    auto& shuffle = table.shuffle[set];
    std::size_t k = 0;
    for (std::size_t unit = 0; unit < 4; ++unit) {
      const auto at = static_cast<uint8_t>(4 * unit);
      switch (set >> (2 * unit) & 3) {
        case 3:
          shuffle[k++] = at;
          break;
        case 2:
          shuffle[k++] = at + 3;
          shuffle[k++] = at + 1;
          break;
        case 0:
          shuffle[k++] = at + 2;
          shuffle[k++] = at + 3;
          shuffle[k++] = at + 1;
          break;
        default:
          break;
      }
    }
    table.size[set] = static_cast<uint8_t>(k);
    while (k < 16) shuffle[k++] = 0x80;
  }
  return table;
}();

// Stores the UTF-8 forms of the four units of `lanes` whose classes are
// `set` at `out` and moves `out` past them (stores 16 bytes).
VESK_AVX2_TARGET inline void PutForms(char*& out, __m128i lanes, unsigned set) noexcept {
  const __m128i pack =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackForms.shuffle[set].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, pack));
  out += kPackForms.size[set];
}

// The constants of PutBlockForms.
struct FormConstants {
  __m256i k3F7F, k8000, k0FFC, k0140, kC0E0, k4000;
};

// Writes the UTF-8 forms of the 16 units of `in` (`lead_two` marking those
// whose form's second byte is a lead byte) whose classes are `sets`, two
// bits a unit as PutForms takes them, at `out` and moves `out` past them.
VESK_AVX2_TARGET __attribute__((always_inline)) inline void PutBlockForms(
    char*& out, __m256i in, __m256i lead_two, uint32_t sets, const FormConstants& k) noexcept {
  // [t, t'] = [0ccccccc, 10cccccc] and [s, s'] = [1110aaaa, 1?bbbbbb] for
  // the unit aaaabbbbbbcccccc: s' is 110bbbbb where the form is two bytes.
  const __m256i dup_low = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 0,
                                           0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  const __m256i t =
      _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(in, dup_low), k.k3F7F), k.k8000);
  const __m256i s = _mm256_xor_si256(
      _mm256_or_si256(
          _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(in, 4), k.k0FFC), k.k0140),
          k.kC0E0),
      _mm256_andnot_si256(lead_two, k.k4000));
  const __m256i low_lanes = _mm256_unpacklo_epi16(t, s);   // units 0-3 and 8-11
  const __m256i high_lanes = _mm256_unpackhi_epi16(t, s);  // units 4-7 and 12-15
  PutForms(out, _mm256_castsi256_si128(low_lanes), sets & 0xFFu);
  PutForms(out, _mm256_castsi256_si128(high_lanes), (sets >> 8) & 0xFFu);
  PutForms(out, _mm256_extracti128_si256(low_lanes, 1), (sets >> 16) & 0xFFu);
  PutForms(out, _mm256_extracti128_si256(high_lanes, 1), sets >> 24);
}

// Writes the units of `text` from `i` on at `out`, 16 at a time while at
// least 16 are left and the rest by EscapeUnitsFrom, and returns the end of
// what it wrote. A block of ASCII units that
// the table writes as themselves, or of units below U+0800, goes out at
// once by a way of its own; any other block is written up to its first unit
// that needs the per-character way: an ASCII unit that the table does not
// write as itself, U+FFFE or U+FFFF, a surrogate that is not one of a pair
// within the block. From there EscapeUnitRun writes that unit and the run of
// units outside ASCII after it. A block stores up to 52 bytes at `out`,
// within TextBound's room while 16 units are left.
VESK_AVX2_TARGET char* EscapeUnits(char* out, const char16_t* text, std::size_t i,
                                   const std::size_t n) noexcept {
  // The constants, made once (Kept).
  const __m256i k_amp = Kept(Units('&'));
  const __m256i k_gt = Kept(Units('>'));
  const __m256i k0140 = Kept(Units(0x0140));
  const __m256i k02 = Kept(Units(0x02));
  const __m256i k0FFC = Kept(Units(0x0FFC));
  const __m256i k1F = Kept(Units(0x1F));
  const __m256i k2840 = Kept(Units(0x2840));
  const __m256i k3F = Kept(Units(0x3F));
  const __m256i k3F7F = Kept(Units(0x3F7F));
  const __m256i k3FF = Kept(Units(0x3FF));
  const __m256i k4000 = Kept(Units(0x4000));
  const __m256i k8000 = Kept(Units(0x8000));
  const __m256i k80C0 = Kept(Units(0x80C0));
  const __m256i kC00 = Kept(Units(0xC00));
  const __m256i kC0E0 = Kept(Units(0xC0E0));
  const __m256i kD800 = Kept(Units(0xD800));
  const __m256i kF800 = Kept(Units(0xF800));
  const __m256i kFC00 = Kept(Units(0xFC00));
  const __m256i kFF80 = Kept(Units(0xFF80));
  const __m256i kFFFF = Kept(Units(0xFFFF));
  const __m256i k1 = Kept(Units(1));
  const __m256i k3 = Kept(Units(3));
  const FormConstants form_constants{k3F7F, k8000, k0FFC, k0140, kC0E0, k4000};
  while (n - i >= 16) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i short_form = _mm256_cmpeq_epi16(_mm256_and_si256(u, kF800), zero);
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, kFF80), zero);
    // The ASCII units that need a look, as LookMask marks their bytes (the
    // units from 0x8000 on, negative here, are not short forms anyway).
    const __m256i markup = _mm256_or_si256(_mm256_cmpeq_epi16(u, k_amp),
                                           _mm256_cmpeq_epi16(_mm256_or_si256(u, k02), k_gt));
    const __m256i plain =
        _mm256_andnot_si256(markup, _mm256_and_si256(_mm256_cmpgt_epi16(u, k1F), short_form));
    const auto plain_bits = static_cast<uint32_t>(_mm256_movemask_epi8(plain));  // two a unit
    const auto ascii_bits = static_cast<uint32_t>(_mm256_movemask_epi8(ascii));
    // Below U+0800 alone, and then ASCII alone, looked for in this order:
    // saves a test of the blocks of any other script (bench/README.md,
    // "Kernel devices").
    if (plain_bits == 0xFFFFFFFFu) {
      if (ascii_bits == 0xFFFFFFFFu) {
        // ASCII alone: the units packed to bytes (packing works within each
        // 128-bit lane, so the quarters are put in order again).
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, u), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        out += 16;
        i += 16;
        continue;
      }
      // Below U+0800 alone, not all ASCII.
      const ShortForms forms = PackShortBlock(u, ascii, k3F, k80C0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(forms.packed));
      out += ShortFormsSize(forms.ascii, 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(forms.packed, 1));
      out += ShortFormsSize(forms.ascii >> 8, 8);
      i += 16;
      continue;
    }
    // Any script: each unit's UTF-8 form is made in a 32-bit lane, and the
    // lanes are packed four at a time; saves EscapeUnitRun's steps on
    // three-byte characters and pairs (bench/README.md, "Kernel devices"). What stops the
    // block, two bits a unit:
    uint32_t stops = ascii_bits & ~plain_bits;
    stops |= static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_or_si256(u, k1), kFFFF)));
    const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(u, kF800), kD800);
    const auto surrogates = static_cast<uint32_t>(_mm256_movemask_epi8(surrogate));
    __m256i in = u;
    __m256i lead_two = short_form;  // the forms whose second byte is a lead byte
    if (surrogates != 0) {
      // A pair is four bytes, two made at each unit: the high one gives
      // F0 + (w >> 8) and 80 + (w >> 2 & 3F), where w = high - D7C0, as the
      // two-byte form of C00 + (w >> 2) would; the low one gives
      // 80 + (high & 3) << 4 + (low >> 6 & F) and 80 + (low & 3F), as the
      // three-byte form of (high & 3) << 10 + (low & 3FF) ends.
      const __m256i high = _mm256_cmpeq_epi16(_mm256_and_si256(u, kFC00), kD800);
      const auto highs = static_cast<uint32_t>(_mm256_movemask_epi8(high));
      const uint32_t lows = surrogates & ~highs;
      // Most often each high one has its low one right after it, and no
      // low one stands alone: then all are pairs. Saves the look for the
      // lone ones in most blocks with pairs (bench/README.md, "Kernel
      // devices").
      if (uint64_t{highs} << 2 != lows) {
        const uint32_t paired = (highs & (lows >> 2)) | (lows & (highs << 2));
        stops |= surrogates & ~paired;
      }
      const __m256i before = _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08), 14);
      const __m256i from_high =
          _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(u, k2840), 2), kC00);
      const __m256i from_low = _mm256_or_si256(_mm256_and_si256(u, k3FF),
                                               _mm256_slli_epi16(_mm256_and_si256(before, k3), 10));
      in = _mm256_blendv_epi8(_mm256_blendv_epi8(u, from_low, surrogate), from_high, high);
      lead_two = _mm256_or_si256(short_form, high);
    }
    const uint32_t sets =
        (ascii_bits & 0x55555555u) |
        (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(short_form, surrogate))) &
         0xAAAAAAAAu);
    if (stops == 0) {
      // The whole block; tested apart from a block with a stop, which saves
      // the count of the units taken and its tests (bench/README.md,
      // "Kernel devices").
      PutBlockForms(out, in, lead_two, sets, form_constants);
      i += 16;
      continue;
    }
    const auto taken = static_cast<unsigned>(std::countr_zero(stops) / 2);
    if (taken != 0) {
      const uint32_t kept = (uint32_t{1} << (2 * taken)) - 1;
      // None from the stop on.
      PutBlockForms(out, in, lead_two, (sets & kept) | (0x55555555u & ~kept), form_constants);
      i += taken;
    }
    // The unit at `i` needs the per-character way.
    out = EscapeUnitRun(out, text, i, n);
  }
  return sse2::EscapeUnitsFrom(out, text, i, n);
}

// --- Subjects: 16 to 63 units ------------------------------------------------

// A Subject of a standard log is mostly 16 to 63 units, of which a block of
// 16 is most often ASCII alone or below U+0800 alone. EscapeUnits makes
// 22 constants before its first block, too many for such a text; the way
// below needs eight, and reads them from memory where they are used, so that
// a call makes none.
enum ShortConstant { kAbove1F, kBelow80, kBelow800, kAmp, kBit1, kGt, k3F, k80C0, kShortConstants };
alignas(32) constexpr std::array<std::array<uint16_t, 16>, kShortConstants> kShortUnits = [] {
  std::array<std::array<uint16_t, 16>, kShortConstants> table{};
  const uint16_t values[kShortConstants] = {0x1F, 0x80, 0x800, '&', 0x02, '>', 0x3F, 0x80C0};
  for (std::size_t c = 0; c < table.size(); ++c) table[c].fill(values[c]);
  return table;
}();

// The constant `c` of a table of them at `constants` (kShortUnits, kLookBytes).
VESK_AVX2_TARGET inline __m256i K(const __m256i* constants, unsigned c) noexcept {
  return _mm256_load_si256(constants + c);
}

// Whether the blocks below take the unit `u` as plain: below U+0800 and, in
// ASCII, no control, & < or >. Step for step as LoadShortBlock finds it.
constexpr bool ShortBlockTakes(unsigned u) noexcept {
  return u > 0x1F && u < 0x800 && u != '&' && (u | 0x02) != '>';
}

// Of ASCII they take only units that the table writes as themselves (each
// unit from 0x80 to 0x7FF is its two-byte form, whatever the table says).
constexpr bool ShortBlockFollowsTheTable() noexcept {
  for (unsigned c = 0; c < 0x80; ++c) {
    if (ShortBlockTakes(c) && !IsPlainTextByte(c)) return false;
  }
  return true;
}
static_assert(ShortBlockFollowsTheTable());

// A block of 16 units and what the short way needs to know of it.
struct ShortBlock {
  __m256i units;
  __m256i ascii;        // where the unit is below 0x80 (or from 0x8000 on)
  uint32_t plain_bits;  // two a unit: below U+0800 and written as itself
  uint32_t ascii_bits;  // two a unit, as `ascii`
};

VESK_AVX2_TARGET inline ShortBlock LoadShortBlock(const char16_t* at,
                                                  const __m256i* constants) noexcept {
  ShortBlock block;
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  block.units = u;
  // Signed compares: the units from 0x8000 on are negative, neither above
  // 0x1F nor plain.
  block.ascii = _mm256_cmpgt_epi16(K(constants, kBelow80), u);
  const __m256i markup = _mm256_or_si256(
      _mm256_cmpeq_epi16(u, K(constants, kAmp)),
      _mm256_cmpeq_epi16(_mm256_or_si256(u, K(constants, kBit1)), K(constants, kGt)));
  const __m256i plain =
      _mm256_andnot_si256(markup, _mm256_and_si256(_mm256_cmpgt_epi16(u, K(constants, kAbove1F)),
                                                   _mm256_cmpgt_epi16(K(constants, kBelow800), u)));
  block.plain_bits = static_cast<uint32_t>(_mm256_movemask_epi8(plain));
  block.ascii_bits = static_cast<uint32_t>(_mm256_movemask_epi8(block.ascii));
  return block;
}

// Whether every unit of `block` is ASCII that the table writes as itself.
VESK_AVX2_TARGET inline bool IsAsciiBlock(const ShortBlock& block) noexcept {
  return (block.plain_bits & block.ascii_bits) == 0xFFFFFFFFu;
}

// The units of an ASCII block, packed to bytes (packing works within each
// 128-bit lane, so the quarters are put in order again).
VESK_AVX2_TARGET inline __m128i AsciiBytes(const ShortBlock& block) noexcept {
  return _mm256_castsi256_si128(
      _mm256_permute4x64_epi64(_mm256_packus_epi16(block.units, block.units), 0xD8));
}

// Writes the forms of the units of `block` from `before` up to `taken`, all
// of them plain, at `out`, and returns the end. The forms of the units
// before `before` are stored again before `out`, where they are already.
// Stores 32 bytes from the form of the block's first unit.
VESK_AVX2_TARGET inline char* PutShortBlock(char* out, const ShortBlock& block,
                                            const __m256i* constants, unsigned before,
                                            unsigned taken) noexcept {
  const ShortForms forms =
      PackShortBlock(block.units, block.ascii, K(constants, k3F), K(constants, k80C0));
  char* const start = out - ShortFormsSize(forms.ascii, before);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(start), _mm256_castsi256_si128(forms.packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(start + ShortFormsSize(forms.ascii, 8)),
                   _mm256_extracti128_si256(forms.packed, 1));
  return start + ShortFormsSize(forms.ascii, taken);
}

// Writes the units of `text` from `i` on at `out` where at least 16 of them
// are left (EscapeUtf16: 16 to 63), and returns the end of what it wrote. A
// block of 16 units that the table writes as themselves, ASCII alone or
// below U+0800 alone, goes out at once as in EscapeUnits, with none of
// its constants made. A block with any other unit goes out the same way up
// to that unit, and from there EscapeUnitRun writes it and the run of units
// outside ASCII after it. The last units are the block of the text's last
// 16, stored from where the forms of its units before `i` begin: they were
// written as the same bytes, so the store over them changes nothing. Where
// one of them may have been written otherwise, EscapeUnitsFrom writes the
// last units. A block stores up to 32 bytes from the form of its first unit,
// within TextBound's room.
// Saves the SSE2 blocks' steps on a Subject (bench/README.md, "Kernel devices").
VESK_AVX2_TARGET char* EscapeShortUnits(char* out, const char16_t* const text, std::size_t i,
                                        const std::size_t n) noexcept {
  assert(n - i >= 16);  // the last block reads the text's last 16 units
  // Hidden from the compiler, so that it reads the constants from memory.
  const auto* constants = reinterpret_cast<const __m256i*>(kShortUnits.data());
  asm("" : "+r"(constants));
  while (n - i >= 16) {
    const ShortBlock block = LoadShortBlock(text + i, constants);
    if (IsAsciiBlock(block)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), AsciiBytes(block));
      out += 16;
      i += 16;
      continue;
    }
    // The units up to the first one that needs the per-character way.
    const auto taken = static_cast<unsigned>(std::countr_zero(~block.plain_bits)) / 2;
    if (taken != 0) {
      out = PutShortBlock(out, block, constants, 0, taken);
      i += taken;
      if (taken == 16) continue;
    }
    out = EscapeUnitRun(out, text, i, n);
  }
  if (i == n) return out;
  // The last units. Those of the block before `i`, if plain, went out as
  // the same forms whoever wrote them.
  const ShortBlock block = LoadShortBlock(text + n - 16, constants);
  const auto before = static_cast<unsigned>(16 - (n - i));
  if (IsAsciiBlock(block)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out - before), AsciiBytes(block));
    return out + (n - i);
  }
  const auto taken = static_cast<unsigned>(std::countr_zero(~block.plain_bits)) / 2;
  if (taken < before) return sse2::EscapeUnitsFrom(out, text, i, n);
  if (taken != before) {
    out = PutShortBlock(out, block, constants, before, taken);
    if (taken == 16) return out;
    i = n - 16 + taken;
  }
  out = EscapeUnitRun(out, text, i, n);
  return i == n ? out : sse2::EscapeUnitsFrom(out, text, i, n);
}

struct BytesWritten {
  char* out;
  const char* p;
};

// The ASCII bytes that LookMask marks, one at a time: controls, & < and >.
constexpr bool IsMarkupOrControl(unsigned c) noexcept {
  return c <= 0x1F || c == '&' || (c | 0x02) == '>';
}
constexpr bool MarkupOrControlIsLookMaskInAscii() noexcept {
  for (unsigned c = 0; c < 0x80; ++c) {
    if (IsMarkupOrControl(c) != LookMaskMarks(c)) return false;
  }
  return true;
}
static_assert(MarkupOrControlIsLookMaskInAscii());

// IsMarkupOrControl by two lookups, one by each half of the byte: a byte is
// marked where both give a bit in common (controls bit 0, & bit 1, < and >
// bit 2). Saves compares a block, the high halves being those that the
// byte check makes anyway (bench/README.md, "Kernel devices"). Bit 3 marks
// EF, the lead of U+FFFE and U+FFFF, which the blocks look at more closely.
constexpr uint8_t kMarkupBits = 1 | 2 | 4;
constexpr uint8_t kLeadEf = 8;
constexpr std::array<uint8_t, 16> kMarkupByHigh = {1, 1, 2, 4, 0, 0, 0,       0,
                                                   0, 0, 0, 0, 0, 0, kLeadEf, 0};
constexpr std::array<uint8_t, 16> kMarkupByLow = {1, 1, 1, 1, 1,     1, 1 | 2, 1,
                                                  1, 1, 1, 1, 1 | 4, 1, 1 | 4, 1 | kLeadEf};
constexpr bool MarkupLookupIsMarkupOrControl() noexcept {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned both = kMarkupByHigh[c >> 4] & kMarkupByLow[c & 15];
    if (((both & kMarkupBits) != 0) != IsMarkupOrControl(c)) return false;
    if (((both & kLeadEf) != 0) != (c == 0xEF)) return false;
  }
  return true;
}
static_assert(MarkupLookupIsMarkupOrControl());
alignas(32) constexpr std::array<uint8_t, 32> kMarkupByHighTwice = Twice(kMarkupByHigh);
alignas(32) constexpr std::array<uint8_t, 32> kMarkupByLowTwice = Twice(kMarkupByLow);

// The bytes of the block `v` that IsMarkupOrControl marks (kMarkupBits
// there) and its EF bytes (kLeadEf).
VESK_AVX2_TARGET inline __m256i Markup(__m256i v, __m256i by_high, __m256i by_low,
                                       __m256i nibble) noexcept {
  return _mm256_and_si256(
      _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
      _mm256_shuffle_epi8(by_low, _mm256_and_si256(v, nibble)));
}

// Writes the UTF-8 text from `p` to `end` at `out` 32 bytes at a time while
// at least 32 are left, and returns where it stopped in both, at a
// character's start. Each block is copied at once and checked together with
// the end of the block before (a character may go on from one block into
// the next): what needs the per-character way is an ASCII byte that
// IsMarkupOrControl marks, or a character that is not well-formed UTF-8 or
// is U+FFFE or U+FFFF. Such a flaw shows at most three bytes after its
// character's start, and no byte before that start shows it, so the bytes
// before a character start three bytes before the first flaw are written
// as they are. From there EscapeRun writes the character and the run outside
// ASCII after it, and the blocks start again after it. Stores up to 32
// bytes at `out`, within TextBound's room while 32 bytes are left.
VESK_AVX2_TARGET BytesWritten EscapeTextBlocks(char* out, const char* p,
                                               const char* const end) noexcept {
  // The constants, made once (Kept).
  const FlawTables tables = LoadFlawTables();
  const __m256i zero = _mm256_setzero_si256();
  const __m256i by_high =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kMarkupByHighTwice.data()));
  const __m256i by_low =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kMarkupByLowTwice.data()));
  const __m256i nibble = Kept(_mm256_set1_epi8(0x0F));
  const __m256i ef = Kept(_mm256_set1_epi8(static_cast<char>(0xEF)));
  const __m256i markup_bits = _mm256_set1_epi8(kMarkupBits);
  const char* from = p;   // where the blocks started: a character's start
  __m256i before = zero;  // the block before (zeros, which stand for ASCII, at `from`)
  __m256i ef_before = zero;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    __m256i markup = Markup(v, by_high, by_low, nibble);
    __m256i flaws = Flaws(v, before, tables);
    // A block without markup, flaws and EF bytes, after one without EF
    // bytes, is written as it is. Saves a test a block (bench/README.md,
    // "Kernel devices").
    const __m256i plain_look = _mm256_or_si256(_mm256_or_si256(markup, flaws), ef_before);
    if (_mm256_testz_si256(plain_look, plain_look)) {
      p += 32;
      out += 32;
      before = v;
      continue;
    }
    markup = _mm256_and_si256(markup, markup_bits);
    // U+FFFE and U+FFFF, EF BF BE and EF BF BF, show at their third byte;
    // looked for only where an EF byte is, here or at the end of the block
    // before.
    const __m256i efs = _mm256_cmpeq_epi8(v, ef);
    const __m256i ef_near = _mm256_or_si256(efs, ef_before);
    if (!_mm256_testz_si256(ef_near, ef_near)) [[unlikely]] {
      const __m256i across = _mm256_permute2x128_si256(before, v, 0x21);
      const __m256i prev1 = _mm256_alignr_epi8(v, across, 15);
      const __m256i prev2 = _mm256_alignr_epi8(v, across, 14);
      flaws = _mm256_or_si256(
          flaws,
          _mm256_and_si256(
              _mm256_and_si256(_mm256_cmpeq_epi8(prev2, ef),
                               _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xBF)))),
              _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                _mm256_set1_epi8(static_cast<char>(0xBE)))));
    }
    const __m256i look = _mm256_or_si256(markup, flaws);
    if (_mm256_testz_si256(look, look)) {
      p += 32;
      out += 32;
      before = v;
      ef_before = efs;
      continue;
    }
    const auto marked =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(markup, zero)));
    const auto flawed =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(flaws, zero)));
    std::ptrdiff_t keep = 32;
    if (marked != 0) keep = std::countr_zero(marked);
    if (flawed != 0) keep = std::min<std::ptrdiff_t>(keep, std::countr_zero(flawed) - 3);
    // Back to a character's start, no further than where the blocks started.
    const char* at = keep < from - p ? from : p + keep;
    while (at > from && (static_cast<unsigned char>(*at) & 0xC0u) == 0x80u) --at;
    out += at - p;
    p = at;
    out = EscapeRun<&AsciiForms::text>(out, p, end);
    from = p;
    before = zero;
    ef_before = zero;
  }
  // The last character that the blocks began may go on beyond them, with a
  // flaw there: from its lead byte on the loop after takes it.
  for (std::ptrdiff_t back = 1; back <= 3 && back <= p - from; ++back) {
    const auto c = static_cast<unsigned char>(p[-back]);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      p -= back;
      out -= back;
      break;
    }
  }
  return {out, p};
}

// LookMask's constants for 32 bytes, read from memory as kShortUnits are:
// GCC makes each of _mm256_set1_epi8 in three instructions.
enum LookConstant { kLookControls, kLookAmp, kLookBit1, kLookGt, kLookConstants };
alignas(32) constexpr std::array<std::array<uint8_t, 32>, kLookConstants> kLookBytes = [] {
  std::array<std::array<uint8_t, 32>, kLookConstants> table{};
  const uint8_t values[kLookConstants] = {0x1F, '&', 0x02, '>'};
  for (std::size_t c = 0; c < table.size(); ++c) table[c].fill(values[c]);
  return table;
}();

// As LookMask, for 32 bytes.
VESK_AVX2_TARGET inline uint64_t LookMask32(__m256i v, const __m256i* constants) noexcept {
  const __m256i above_controls = _mm256_cmpgt_epi8(v, K(constants, kLookControls));
  const __m256i ampersand = _mm256_cmpeq_epi8(v, K(constants, kLookAmp));
  const __m256i angle =
      _mm256_cmpeq_epi8(_mm256_or_si256(v, K(constants, kLookBit1)), K(constants, kLookGt));
  const __m256i plain = _mm256_andnot_si256(_mm256_or_si256(ampersand, angle), above_controls);
  return static_cast<uint64_t>(~static_cast<uint32_t>(_mm256_movemask_epi8(plain)));
}

// Copies the 33 to 64 bytes at `p` to `out` in two blocks of 32, the second
// ending with the text, and returns LookMask's marks of all of them (bit i
// for byte i).
VESK_AVX2_TARGET uint64_t CopyMedium(char* out, const char* p, std::size_t n) noexcept {
  // Hidden from the compiler, so that it reads the constants from memory.
  const auto* constants = reinterpret_cast<const __m256i*>(kLookBytes.data());
  asm("" : "+r"(constants));
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), head);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), tail);
  return LookMask32(head, constants) | (LookMask32(tail, constants) << (n - 32));
}

}  // namespace

char* EscapeUtf8(char* out, const char* p, std::size_t n) noexcept {
  if (n - 33 <= 31) {
    // 33 to 64 bytes (a record's message, most often) in two blocks of 32:
    // saves the SSE2 way's third and fourth block (bench/README.md, "Kernel
    // devices").
    const uint64_t marks = CopyMedium(out, p, n);
    if (marks == 0) return out + n;
    return sse2::EscapeMarked(out, p, n, marks);
  }
  if (n < 65) return sse2::EscapeUtf8(out, p, n);
  // 32 bytes a step also outside ASCII, up to the last 32 bytes, which the
  // SSE2 way takes; each block is checked together with the end of the one
  // before, and U+FFFE and U+FFFF are looked for only where an EF byte is.
  // Saves the SSE2 way's looks a character outside ASCII (bench/README.md,
  // "Kernel devices").
  const char* const end = p + n;
  const BytesWritten done = EscapeTextBlocks(out, p, end);
  return sse2::EscapeFrom(done.out, done.p, end);
}

char* EscapeUtf16(char* out, const char16_t* text, std::size_t n) noexcept {
  // 16 units a step in any script, up to the last 16 units; a text of a few
  // blocks (a Subject of a standard log) by EscapeShortUnits, which needs far
  // fewer constants, and one of fewer than 16 the SSE2 way alone.
  if (n >= 16) return n >= 64 ? EscapeUnits(out, text, 0, n) : EscapeShortUnits(out, text, 0, n);
  return sse2::EscapeUnitsFrom(out, text, 0, n);
}

}  // namespace kernels::avx2

#endif  // VESK_KERNELS_AVX2
