#include "xml/XmlWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

// On x86-64, where SSE2 is always there, the escaping loops pass over blocks
// of sixteen bytes that need no look; elsewhere they go one character at a
// time through the same rule.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/Steps.h"
#include "platform/Unicode.h"
#include "platform/Utf8BlockCheck.h"

namespace rtl {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// --- The rule: what XML takes of each character -------------------------------
//
// Every escaping path reads the table below: text and attribute values, UTF-8
// and UTF-16, and the test for text that needs no escaping. The block loops
// further down only find the next byte that the table may not write as
// itself; the proofs after LookMask hold them to that.

// The written form of one character: the first `size` bytes of `bytes`. A
// form goes out as one copy of all eight bytes, `size` included.
struct Form {
  char bytes[7] = {};
  uint8_t size = 0;
};

constexpr Form MakeForm(std::string_view text) {
  Form form;
  for (std::size_t i = 0; i < text.size(); ++i) form.bytes[i] = text[i];
  form.size = static_cast<uint8_t>(text.size());
  return form;
}

// U+FFFD, which stands for every character that XML 1.0 cannot carry, not
// even as a character reference.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct AsciiForms {
  Form text;       // in character data
  Form attribute;  // in an attribute value between double quotes
};

// Each ASCII character as text and attribute values take it:
// - C0 controls other than TAB, LF and CR: U+FFFD in both;
// - TAB and LF: themselves in text; in an attribute value references, which
//   a parser keeps where it would turn the characters into spaces;
// - CR: a reference in both, which a parser keeps where it would turn CR
//   into LF;
// - & and <, which start markup: references in both;
// - >: a reference in text, so that "]]>" never appears there;
// - ": a reference in an attribute value, which it would end;
// - every other character, DEL included: itself.
constexpr std::array<AsciiForms, 128> kAsciiForms = [] {
  std::array<AsciiForms, 128> forms{};
  for (std::size_t c = 0; c < forms.size(); ++c) {
    const char itself[1] = {static_cast<char>(c)};
    forms[c].text = forms[c].attribute = MakeForm(std::string_view(itself, 1));
    if (c < 0x20) forms[c].text = forms[c].attribute = MakeForm(kReplacement);
  }
  forms['\t'].text = MakeForm("\t");
  forms['\t'].attribute = MakeForm("&#9;");
  forms['\n'].text = MakeForm("\n");
  forms['\n'].attribute = MakeForm("&#10;");
  forms['\r'].text = forms['\r'].attribute = MakeForm("&#13;");
  forms['&'].text = forms['&'].attribute = MakeForm("&amp;");
  forms['<'].text = forms['<'].attribute = MakeForm("&lt;");
  forms['>'].text = MakeForm("&gt;");
  forms['"'].attribute = MakeForm("&quot;");
  return forms;
}();

// Outside ASCII a character is written as itself, in UTF-8, unless it is
// U+FFFE or U+FFFF, which XML 1.0 excludes. They, an unpaired surrogate of
// UTF-16 and each byte that is not part of a well-formed UTF-8 sequence
// become U+FFFD.
constexpr bool IsNonCharacter(char32_t code_point) noexcept {
  return code_point == 0xFFFE || code_point == 0xFFFF;
}
// The same for the well-formed UTF-8 sequence of `length` bytes at `s`:
// U+FFFE and U+FFFF are EF BF BE and EF BF BF.
constexpr bool IsNonCharacter(const unsigned char* s, std::size_t length) noexcept {
  return length == 3 && s[0] == 0xEF && s[1] == 0xBF && s[2] >= 0xBE;
}

// Whether character data takes the byte `c` as it is whatever follows it: an
// ASCII character that the table writes as itself.
constexpr bool IsPlainTextByte(unsigned c) noexcept {
  return c < 0x80 && kAsciiForms[c].text.size == 1 &&
         static_cast<unsigned char>(kAsciiForms[c].text.bytes[0]) == c;
}

// The longest form the table holds: at most kMaxExpansion bytes a character.
constexpr std::size_t LongestAsciiForm() noexcept {
  std::size_t longest = 0;
  for (const AsciiForms& forms : kAsciiForms) {
    longest = std::max<std::size_t>(longest, std::max(forms.text.size, forms.attribute.size));
  }
  return longest;
}

// --- One character at a time ------------------------------------------------
//
// The whole rule, and all of the escaping where there are no blocks. Each
// function may store up to kFormCopy - 1 bytes beyond the end it returns.

constexpr std::size_t kFormCopy = sizeof(Form);

inline char* PutForm(char* out, const Form& form) noexcept {
  std::memcpy(out, &form, kFormCopy);
  return out + form.size;
}

inline char* PutReplacement(char* out) noexcept {
  std::memcpy(out, kReplacement.data(), kReplacement.size());
  return out + kReplacement.size();
}

// Writes the character at `p` by the table's `Column`; when it is outside
// ASCII, the rest of the run of characters outside ASCII after it too, so
// that a word of another script costs one look of the block loops (with the
// same in EscapeUnitRun: 34 instructions a record fewer on the generated log
// of 20,000 records, 2.8 a byte fewer on one of long texts in several
// scripts). Moves `p` past what it wrote.
template <Form AsciiForms::*Column>
inline char* EscapeRun(char* out, const char*& p_ref, const char* end) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(p_ref);
  const auto* const e = reinterpret_cast<const unsigned char*>(end);
  if (*p < 0x80) {
    ++p_ref;
    return PutForm(out, kAsciiForms[*p].*Column);
  }
  do {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(e - p));
    if (length == 0) {
      out = PutReplacement(out);
      ++p;
    } else {
      if (IsNonCharacter(p, length)) {
        out = PutReplacement(out);
      } else if (e - p >= 4) {
        // A copy of fixed size rather than of `length` bytes: 19.7 against
        // 18.6 instructions a byte on a log of long texts in several scripts
        // (vesk-loggen --long-text, callgrind).
        std::memcpy(out, p, 4);
        out += length;
      } else {
        std::memcpy(out, p, length);
        out += length;
      }
      p += length;
    }
  } while (p < e && *p >= 0x80);
  p_ref = reinterpret_cast<const char*>(p);
  return out;
}

// The same for the UTF-16 unit `text[i]` in character data: a surrogate pair
// is one character. Moves `i` past what it wrote.
inline char* EscapeUnitRun(char* out, const char16_t* text, std::size_t& i,
                           const std::size_t n) noexcept {
  do {
    const char32_t u = text[i];
    if (u < 0x80) {
      out = PutForm(out, kAsciiForms[u].text);
    } else if (u < 0x800) {
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || (u >= 0xE000 && !IsNonCharacter(u))) {
      // Three bytes, written as one word (the fourth byte is room a form's
      // copy may take anyway), and looked for before the surrogates: most
      // units that the blocks leave here are such, CJK, Hangul or a dash
      // (callgrind, 2,000 long-text records: 0.07 instructions a byte fewer).
      const uint32_t bytes =
          (0xE0 | (u >> 12)) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
      std::memcpy(out, &bytes, 4);
      out += 3;
    } else if (u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {  // a lone surrogate, U+FFFE or U+FFFF
      out = PutReplacement(out);
    }
    ++i;
    // A space between words of three-byte characters (CJK, Hangul) is taken
    // along, not left to the blocks, which would stop again at the next
    // word at once (callgrind, 2,000 long-text records: 7.41 to 7.35
    // instructions a byte of the log; taking it before any unit outside
    // ASCII cost 0.1 a byte more, the blocks being better at the rest).
  } while (i < n && (text[i] >= 0x80 || (text[i] == u' ' && i + 1 < n && text[i + 1] >= 0x800)));
  return out;
}

// --- Blocks -------------------------------------------------------------------
#if defined(__SSE2__)

using xml_detail::LookMask;

// LookMask for one byte, step for step.
constexpr bool LookMaskMarks(unsigned c) noexcept {
  return static_cast<signed char>(c) < 0x20 || c == '&' || (c | 0x02) == '>';
}

// LookMask marks every byte that the table may not write as itself, and of
// the others only TAB and LF, which the one compare for C0 controls takes
// along; EscapeRun writes those as themselves.
constexpr bool LookMaskFollowsTheTable() noexcept {
  for (unsigned c = 0; c < 256; ++c) {
    if (LookMaskMarks(c) != (!IsPlainTextByte(c) || c == '\t' || c == '\n')) return false;
  }
  return true;
}
static_assert(LookMaskFollowsTheTable());

// UTF-16 blocks are packed to bytes with unsigned saturation before
// LookMask: a unit below 0x100 stays itself, so the proof above covers it;
// one from 0x100 to 0x7FFF becomes 0xFF, and one from 0x8000 on (negative as
// a signed unit) becomes 0. Both are marked, so every unit outside ASCII is.
static_assert(LookMaskMarks(0xFF) && LookMaskMarks(0x00));

using xml_detail::LoadShort;

// Copies the `n` bytes at `p` (at most 64) to `out` in blocks, reading no
// byte beyond them; may store up to 7 bytes past the end of the copy.
inline char* CopyPlain(char* out, const char* p, std::size_t n) noexcept {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n > 0) {
    const uint64_t word = LoadShort(p, n);
    std::memcpy(out, &word, 8);
  }
  return out + n;
}

// Of a block of sixteen bytes whose LookMask marks are `marks` (not 0): how
// many bytes from its start character data takes as they are, whole
// characters only, and whether what follows them needs the per-character
// way (`look`) or only the next block (a character that the block cuts).
// Outside ASCII it takes the sequences whose every byte pattern is well
// formed and not U+FFFE or U+FFFF: C2..DF with one continuation byte, E1..EC
// and EE with two. The leads with narrower second bytes or none (C0, C1,
// E0, ED, EF, F0 and above) stop it, and so does any flaw in the pattern of
// lead and continuation bytes; the per-character way decides those. So a
// word of another script costs a look a block rather than one per
// character: on a log of long texts in several scripts (vesk-loggen
// --long-text, 2,000 records), 1.0 instruction a byte fewer, 18.5 to 17.5;
// on the generated log of 20,000 records 9 a record more (ISO form,
// callgrind), which the long texts pay for.
inline std::size_t PlainStart(__m128i block, uint32_t marks, bool& look) noexcept {
  const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const auto mask = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
  const uint32_t high = mask(block);
  // As signed bytes, 0x80..0xBF lie below 0xC0 and ASCII above it.
  const uint32_t continuation = mask(_mm_cmplt_epi8(block, bytes(0xC0)));
  const uint32_t lead = high & ~continuation;
  const uint32_t from_e0 = mask(_mm_cmpgt_epi8(block, bytes(0xDF))) & high;
  const uint32_t from_f0 = mask(_mm_cmpgt_epi8(block, bytes(0xEF))) & high;
  const __m128i c0_c1 = _mm_cmpeq_epi8(_mm_and_si128(block, bytes(0xFE)), bytes(0xC0));
  const __m128i e0_ed =
      _mm_or_si128(_mm_cmpeq_epi8(block, bytes(0xE0)), _mm_cmpeq_epi8(block, bytes(0xED)));
  const uint32_t special =
      mask(_mm_or_si128(_mm_or_si128(c0_c1, e0_ed), _mm_cmpeq_epi8(block, bytes(0xEF)))) | from_f0;
  // Where the character of the last lead would end beyond the block, the
  // block is cut before that lead.
  std::size_t cut = 16;
  if ((((lead << 1) | (from_e0 << 2) | (from_f0 << 3)) >> 16) != 0) {
    cut = static_cast<std::size_t>(31 - std::countl_zero(lead));
  }
  const auto stop = std::min<std::size_t>(
      cut, static_cast<std::size_t>(std::countr_zero((marks & ~high) | special | (1u << 16))));
  // The continuation bytes before `stop` are exactly those that its leads
  // call for (F0 and above lie at or after it).
  const uint32_t before = (1u << stop) - 1;
  if ((((lead & before) << 1) | ((from_e0 & before) << 2)) != (continuation & before)) {
    look = true;
    return 0;
  }
  look = stop != cut;
  return stop;
}

// Copies the next block of the `left` bytes at `p` to `out`: sixteen bytes,
// or eight, or what is left below eight; sets `take` to its length and
// returns LookMask's marks for it. Stores 16 bytes at `out`.
inline uint32_t CopyBlock(char* out, const char* p, std::size_t left, std::size_t& take) noexcept {
  if (left >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    take = 16;
    return LookMask(block);
  }
  uint64_t word;
  if (left >= 8) {
    std::memcpy(&word, p, 8);
    take = 8;
  } else {
    word = LoadShort(p, left);
    take = left;
  }
  std::memcpy(out, &word, 8);
  return LookMask(_mm_cvtsi64_si128(static_cast<long long>(word))) & 0xFFu;
}

// The same for UTF-16 units, which go out as bytes: sixteen of the `left`
// units at `units`, or eight; `left` is at least eight.
inline uint32_t CopyUnitBlock(char* out, const char16_t* units, std::size_t left,
                              std::size_t& take) noexcept {
  const auto* blocks = reinterpret_cast<const __m128i*>(units);
  const __m128i low = _mm_loadu_si128(blocks);
  uint32_t marks;
  __m128i bytes;
  if (left >= 16) {
    bytes = _mm_packus_epi16(low, _mm_loadu_si128(blocks + 1));
    marks = LookMask(bytes);
    take = 16;
  } else {
    bytes = _mm_packus_epi16(low, _mm_setzero_si128());
    marks = LookMask(bytes) & 0xFFu;
    take = 8;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return marks;
}

#endif  // __SSE2__

// Writes the units of `text` from `i` on at `out`, 16 or 8 at a time where
// no unit needs a look, each other one by the per-character way.
char* EscapeUnitsFrom(char* out, const char16_t* const text, std::size_t i,
                      const std::size_t n) noexcept {
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 8) {
      std::size_t take;
      const uint32_t marks = CopyUnitBlock(out, text + i, n - i, take);
      if (marks == 0) {
        i += take;
        out += take;
        continue;
      }
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
      i += skip;
      out += skip;
    } else if (n >= 8) {
      // Fewer than eight units left: the block of the text's last eight,
      // moved down so that the units left come first. 23 instructions a
      // record fewer than one unit at a time (ISO form, callgrind, a
      // generated log of 20,000 records).
      const std::size_t before = 8 - (n - i);
      const __m128i bytes = _mm_packus_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 8)), _mm_setzero_si128());
      const uint64_t word = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)) >> (8 * before);
      std::memcpy(out, &word, 8);
      const uint32_t marks = (LookMask(bytes) & 0xFFu) >> before;
      if (marks == 0) return out + (n - i);
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
      i += skip;
      out += skip;
    }
#endif
    out = EscapeUnitRun(out, text, i, n);
  }
  return out;
}

#if VESK_HAVE_AVX2_PATHS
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
// EscapeUnitsAvx2 makes (one byte is t; two bytes are s' t'; three are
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
VESK_AVX2_TARGET char* EscapeUnitsAvx2(char* out, const char16_t* text, std::size_t i,
                                       const std::size_t n) noexcept {
  using utf8_blocks::Kept;  // the constants, made once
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
    if ((plain_bits & ascii_bits) == 0xFFFFFFFFu) {
      // ASCII alone: the units packed to bytes (packing works within each
      // 128-bit lane, so the quarters are put in order again).
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, u), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
      out += 16;
      i += 16;
      continue;
    }
    if (plain_bits == 0xFFFFFFFFu) {
      // Below U+0800 alone.
      const ShortForms forms = PackShortBlock(u, ascii, k3F, k80C0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(forms.packed));
      out += ShortFormsSize(forms.ascii, 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(forms.packed, 1));
      out += ShortFormsSize(forms.ascii >> 8, 8);
      i += 16;
      continue;
    }
    // Any script: each unit's UTF-8 form is made in a 32-bit lane, and the
    // lanes are packed four at a time (callgrind, 2,000 long-text records:
    // 1.92 to 1.84 instructions a byte of the log against leaving three-byte
    // characters and pairs to EscapeUnitRun; 1.42 with the constants made
    // once and the sizes in a table of their own). What stops the block, two
    // bits a unit:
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
      const uint32_t paired = (highs & (lows >> 2)) | (lows & (highs << 2));
      stops |= surrogates & ~paired;
      const __m256i before = _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08), 14);
      const __m256i from_high =
          _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(u, k2840), 2), kC00);
      const __m256i from_low = _mm256_or_si256(_mm256_and_si256(u, k3FF),
                                               _mm256_slli_epi16(_mm256_and_si256(before, k3), 10));
      in = _mm256_blendv_epi8(_mm256_blendv_epi8(u, from_low, surrogate), from_high, high);
      lead_two = _mm256_or_si256(short_form, high);
    }
    const auto taken = stops == 0 ? 16u : static_cast<unsigned>(std::countr_zero(stops) / 2);
    if (taken == 0) {
      out = EscapeUnitRun(out, text, i, n);
      continue;
    }
    // [t, t'] = [0ccccccc, 10cccccc] and [s, s'] = [1110aaaa, 1?bbbbbb] for
    // the unit aaaabbbbbbcccccc: s' is 110bbbbb where the form is two bytes.
    const __m256i dup_low = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14,
                                             0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
    const __m256i t =
        _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(in, dup_low), k3F7F), k8000);
    const __m256i s = _mm256_xor_si256(
        _mm256_or_si256(
            _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(in, 4), k0FFC), k0140), kC0E0),
        _mm256_andnot_si256(lead_two, k4000));
    const __m256i low_lanes = _mm256_unpacklo_epi16(t, s);   // units 0-3 and 8-11
    const __m256i high_lanes = _mm256_unpackhi_epi16(t, s);  // units 4-7 and 12-15
    uint32_t sets =
        (ascii_bits & 0x55555555u) |
        (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(short_form, surrogate))) &
         0xAAAAAAAAu);
    if (taken != 16) {
      const uint32_t kept = (uint32_t{1} << (2 * taken)) - 1;
      sets = (sets & kept) | (0x55555555u & ~kept);  // none from the stop on
    }
    PutForms(out, _mm256_castsi256_si128(low_lanes), sets & 0xFFu);
    PutForms(out, _mm256_castsi256_si128(high_lanes), (sets >> 8) & 0xFFu);
    PutForms(out, _mm256_extracti128_si256(low_lanes, 1), (sets >> 16) & 0xFFu);
    PutForms(out, _mm256_extracti128_si256(high_lanes, 1), sets >> 24);
    i += taken;
    // The unit at `i` needs the per-character way.
    if (taken != 16) out = EscapeUnitRun(out, text, i, n);
  }
  return EscapeUnitsFrom(out, text, i, n);
}

// --- Subjects: 16 to 63 units ------------------------------------------------

// A Subject of a standard log is mostly 16 to 63 units, of which a block of
// 16 is most often ASCII alone or below U+0800 alone. EscapeUnitsAvx2 makes
// 22 constants before its first block, too many for such a text; the way
// below needs eight, and reads them from memory where they are used, so that
// a call makes none (made in registers, they cost about 25 instructions a
// call, which ate most of the gain).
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
// are left (EscapeFrom: 16 to 63), and returns the end of what it wrote. A
// block of 16 units that the table writes as themselves, ASCII alone or
// below U+0800 alone, goes out at once as in EscapeUnitsAvx2, with none of
// its constants made. A block with any other unit goes out the same way up
// to that unit, and from there EscapeUnitRun writes it and the run of units
// outside ASCII after it. The last units are the block of the text's last
// 16, stored from where the forms of its units before `i` begin: they were
// written as the same bytes, so the store over them changes nothing. Where
// one of them may have been written otherwise, EscapeUnitsFrom writes the
// last units. A block stores up to 32 bytes from the form of its first unit,
// within TextBound's room.
// Callgrind, ISO form, a generated log of 20,000 records: the Subject's
// escaping from 172 to 139 instructions a record, 3,436 to 3,403 a record in
// all (1033 form: 3,556 to 3,523), against SSE2 blocks and EscapeUnitRun for
// every other unit. Taking EscapeUnitRun out of line, to spare registers
// saved at each call, gained nothing.
VESK_AVX2_TARGET char* EscapeShortUnitsAvx2(char* out, const char16_t* const text, std::size_t i,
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
  if (taken < before) return EscapeUnitsFrom(out, text, i, n);
  if (taken != before) {
    out = PutShortBlock(out, block, constants, before, taken);
    if (taken == 16) return out;
    i = n - 16 + taken;
  }
  out = EscapeUnitRun(out, text, i, n);
  return i == n ? out : EscapeUnitsFrom(out, text, i, n);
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
VESK_AVX2_TARGET BytesWritten EscapeTextBlocksAvx2(char* out, const char* p,
                                                   const char* const end) noexcept {
  using utf8_blocks::Kept;  // the constants, made once
  const utf8_blocks::FlawTables tables = utf8_blocks::LoadFlawTables();
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ampersand = Kept(_mm256_set1_epi8('&'));
  const __m256i bit1 = Kept(_mm256_set1_epi8(0x02));
  const __m256i greater = Kept(_mm256_set1_epi8('>'));
  const __m256i controls = Kept(_mm256_set1_epi8(0x1F));
  const __m256i ef = Kept(_mm256_set1_epi8(static_cast<char>(0xEF)));
  const char* from = p;   // where the blocks started: a character's start
  __m256i before = zero;  // the block before (zeros, which stand for ASCII, at `from`)
  __m256i ef_before = zero;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const __m256i markup =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, ampersand),
                                        _mm256_cmpeq_epi8(_mm256_or_si256(v, bit1), greater)),
                        _mm256_cmpeq_epi8(_mm256_min_epu8(v, controls), v));
    __m256i flaws = utf8_blocks::Flaws(v, before, tables);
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
    const auto marked = static_cast<uint32_t>(_mm256_movemask_epi8(markup));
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
VESK_AVX2_TARGET uint64_t CopyMediumAvx2(char* out, const char* p, std::size_t n) noexcept {
  // Hidden from the compiler, so that it reads the constants from memory.
  const auto* constants = reinterpret_cast<const __m256i*>(kLookBytes.data());
  asm("" : "+r"(constants));
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), head);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), tail);
  return LookMask32(head, constants) | (LookMask32(tail, constants) << (n - 32));
}
#endif  // VESK_HAVE_AVX2_PATHS

}  // namespace

void SaxAttributes::AddAttribute(std::string_view qualified_name, std::string_view value) {
  if (count_ == items_.size()) items_.emplace_back();
  auto& item = items_[count_];
  item.first.assign(qualified_name);
  item.second.assign(value);
  ++count_;
}

void XmlWriter::SetOutput(std::unique_ptr<IOutputStream> output) {
  output_ = std::move(output);
  closed_ = false;
}

void XmlWriter::Grow(std::size_t extra) {
  std::size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
  while (capacity - size_ < extra) capacity *= 2;
  // realloc moves a large buffer by remapping its pages instead of copying
  // it, so an Entry of many megabytes never holds two buffers at once (a
  // 24 MB Entry peaked at 57 MB resident with a copy, 31 MB without).
  char* buffer = static_cast<char*>(std::realloc(buffer_.get(), capacity));
  if (buffer == nullptr) throw std::bad_alloc();
  static_cast<void>(buffer_.release());
  buffer_.reset(buffer);
  capacity_ = capacity;
  capacity_end_ = buffer + capacity;
}

char* XmlWriter::GrowRoom(char* end, std::size_t bound) {
  Commit(end);
  char* out = Reserve(bound + kChildEnd);
#ifndef NDEBUG
  limit_ = out + bound;
#endif
  return out;
}

void XmlWriter::Append(std::string_view text) {
  std::memcpy(Reserve(text.size()), text.data(), text.size());
  size_ += text.size();
}

void XmlWriter::StartDocument() { Append(kDeclaration); }

void XmlWriter::StartElement(std::string_view qualified_name, const SaxAttributes& attributes) {
  if (attributes.Length() == 0) {
    char* out = Reserve(qualified_name.size() + 3);
    *out++ = '<';
    std::memcpy(out, qualified_name.data(), qualified_name.size());
    out += qualified_name.size();
    ++depth_;
    *out++ = '>';
    if (depth_ == 1) *out++ = '\n';
    Commit(out);
  } else {
    Append("<");
    Append(qualified_name);
    for (std::size_t i = 0; i < attributes.Length(); ++i) {
      Append(" ");
      Append(attributes.QualifiedName(i));
      Append("=\"");
      AppendEscaped(attributes.Value(i), true);
      Append("\"");
    }
    ++depth_;
    Append(depth_ == 1 ? ">\n" : ">");
  }
  if (depth_ == 1 && !written_) head_size_ = size_;
}

void XmlWriter::EndElement(std::string_view qualified_name) {
  char* out = Reserve(qualified_name.size() + 4);
  *out++ = '<';
  *out++ = '/';
  std::memcpy(out, qualified_name.data(), qualified_name.size());
  out += qualified_name.size();
  if (depth_ > 0) --depth_;
  *out++ = '>';
  if (depth_ == 1) *out++ = '\n';
  Commit(out);
}

void XmlWriter::Characters(std::string_view utf8_text) { AppendEscaped(utf8_text, false); }

void XmlWriter::Characters(std::u16string_view utf16_text) { AppendEscaped(utf16_text); }

char* XmlWriter::EscapeMarked(char* out, const char* const p, const std::size_t n,
                              uint64_t marks) noexcept {
#if defined(__SSE2__)
  // The marks of the whole text are known: the bytes between them are
  // copied as they are and each marked one goes the per-character way,
  // rather than the blocks looking at the rest of the text again after each
  // (a message identifier's < and >, most often). 41 instructions a record
  // fewer (ISO form, callgrind, a generated log of 20,000 records).
  // Marks on the first or the last byte alone, each an ASCII one (a message
  // identifier's < and >, most often): their forms and one copy of what
  // lies between (callgrind: 36 instructions a record fewer, ISO form, a
  // generated log of 20,000 records).
  const auto first = static_cast<unsigned char>(p[0]);
  const auto last = static_cast<unsigned char>(p[n - 1]);
  if (n >= 2 && (marks & ~(uint64_t{1} | uint64_t{1} << (n - 1))) == 0 && first < 0x80 &&
      last < 0x80) {
    out = PutForm(out, kAsciiForms[first].text);
    out = CopyPlain(out, p + 1, n - 2);
    return PutForm(out, kAsciiForms[last].text);
  }
  const char* const end = p + n;
  const char* q = p;  // the text before `q` is written
  while (marks != 0) {
    const char* const mark = p + std::countr_zero(marks);
    out = CopyPlain(out, q, static_cast<std::size_t>(mark - q));
    q = mark;
    out = EscapeRun<&AsciiForms::text>(out, q, end);
    const auto done = static_cast<std::size_t>(q - p);
    marks = done < 64 ? marks & (~uint64_t{0} << done) : 0;
  }
  return CopyPlain(out, q, static_cast<std::size_t>(end - q));
#else
  const auto first = static_cast<std::size_t>(std::countr_zero(marks));
  const char* q = p + first;
  out = EscapeRun<&AsciiForms::text>(out + first, q, p + n);
  return EscapeFrom(out, q, p + n);
#endif
}

char* XmlWriter::EscapeLong(char* out, const char* const p, const std::size_t n) noexcept {
#if defined(__SSE2__)
  // Up to 64 bytes (a record's message, most often) as EscapeText takes up
  // to 32: three or four blocks, the last ending with the text, decide it
  // at once, and where they find nothing the copy is made. 37 instructions a
  // record fewer than the loop of EscapeFrom (ISO form, callgrind, a
  // generated log of 20,000 records).
  if (n - 33 <= 31) {
#if VESK_HAVE_AVX2_PATHS
    // With AVX2, two blocks of 32 (callgrind: 14 instructions a record fewer).
    if (kCpuHasAvx2) {
      const uint64_t marks = CopyMediumAvx2(out, p, n);
      if (marks == 0) return out + n;
      return EscapeMarked(out, p, n, marks);
    }
#endif
    const auto load = [p](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    const auto store = [out](std::size_t at, __m128i block) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    };
    const __m128i b0 = load(0), b1 = load(16), last = load(n - 16);
    store(0, b0);
    store(16, b1);
    uint64_t marks = LookMask(b0) | (static_cast<uint64_t>(LookMask(b1)) << 16);
    // A third block only when the last one does not reach back to it.
    if (n > 48) {
      const __m128i b2 = load(32);
      store(32, b2);
      marks |= static_cast<uint64_t>(LookMask(b2)) << 32;
    }
    store(n - 16, last);
    marks |= static_cast<uint64_t>(LookMask(last)) << (n - 16);
    if (marks == 0) return out + n;
    return EscapeMarked(out, p, n, marks);
  }
#endif
  return EscapeFrom(out, p, p + n);
}

char* XmlWriter::EscapeFrom(char* out, const char* p, const char* const end) noexcept {
  // The room that TextBound promises: no ASCII form is longer than
  // kMaxExpansion, outside ASCII a byte or unit gives at most three bytes,
  // and what a loop stores beyond its end, a form's copy or a block, fits in
  // kSlack.
  static_assert(LongestAsciiForm() <= kMaxExpansion && kReplacement.size() <= kMaxExpansion);
  static_assert(kFormCopy <= kSlack && 16 <= kSlack);
#if VESK_HAVE_AVX2_PATHS
  // With AVX2, 32 bytes a step also outside ASCII, up to the last 32 bytes,
  // which the loop below takes. Callgrind, 2,000 long-text records: the
  // Message's escaping fell from 2.4 to 1.2 instructions a byte of the log
  // (looking for U+FFFE and U+FFFF only where an EF byte is: 0.16 of that),
  // and to 0.68 with each block checked together with the end of the one
  // before, not from its last character's start again. (A way of its own
  // for ASCII blocks cost 0.11 a byte more and saved nothing on the
  // generated log.)
  if (kCpuHasAvx2 && end - p >= 64) {
    const BytesWritten done = EscapeTextBlocksAvx2(out, p, end);
    out = done.out;
    p = done.p;
  }
#endif
  while (p < end) {
#if defined(__SSE2__)
    std::size_t take;
    const uint32_t marks = CopyBlock(out, p, static_cast<std::size_t>(end - p), take);
    if (marks == 0) {
      p += take;
      out += take;
      continue;
    }
    std::size_t skip;
    if (take == 16) {
      bool look;
      skip = PlainStart(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), marks, look);
      p += skip;
      out += skip;
      if (!look) continue;
    } else {
      skip = static_cast<std::size_t>(std::countr_zero(marks));
      p += skip;
      out += skip;
    }
#endif
    out = EscapeRun<&AsciiForms::text>(out, p, end);
  }
  return out;
}

char* XmlWriter::EscapeText(char* out, std::u16string_view utf16_text) noexcept {
  const char16_t* const text = utf16_text.data();
  const std::size_t n = utf16_text.size();
  return EscapeFrom(out, text, 0, n);
}

char* XmlWriter::EscapeFrom(char* out, const char16_t* const text, const std::size_t i,
                            const std::size_t n) noexcept {
#if VESK_HAVE_AVX2_PATHS
  // With AVX2, 16 units a step in any script, up to the last 16 units; a
  // text of a few blocks (a Subject of a standard log) by EscapeShortUnitsAvx2,
  // which needs far fewer constants, and one of fewer than 16 the baseline
  // way alone. Callgrind, 2,000 long-text records: the Subject's escaping fell
  // from 2.8 to 1.4 instructions a byte of the log. A tail call, so that
  // nothing here lives across it (kept across the call, the text and its
  // length cost this function two registers more to save and restore: 5
  // instructions a record on the generated log of 20,000 records).
  if (kCpuHasAvx2 && n - i >= 16) {
    return n - i >= 64 ? EscapeUnitsAvx2(out, text, i, n) : EscapeShortUnitsAvx2(out, text, i, n);
  }
#endif
  return EscapeUnitsFrom(out, text, i, n);
}

void XmlWriter::AppendEscaped(std::string_view utf8_text, bool in_attribute) {
  char* out = Reserve(utf8_text.size() * kMaxExpansion + kSlack);
  if (!in_attribute) {
    Commit(EscapeText(out, utf8_text));
    return;
  }
  const char* p = utf8_text.data();
  const char* const end = p + utf8_text.size();
  while (p < end) out = EscapeRun<&AsciiForms::attribute>(out, p, end);
  Commit(out);
}

void XmlWriter::AppendEscaped(std::u16string_view utf16_text) {
  Commit(EscapeText(Reserve(utf16_text.size() * kMaxExpansion + kSlack), utf16_text));
}

bool XmlWriter::IsPlainText(std::string_view utf8_text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8_text.data());
  const auto* const end = p + utf8_text.size();
  while (p < end) {
    if (*p < 0x80) {
      if (!IsPlainTextByte(*p)) return false;
      ++p;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length == 0 || IsNonCharacter(p, length)) return false;
    p += length;
  }
  return true;
}

void XmlWriter::Flush() {
  if (closed_) throw EOleException("The XML writer's output is closed");
  if (size_ == 0) return;
  if (!output_) throw EOleException("The XML writer has no output");
  const std::size_t size = size_;
  // Dropped before the write: after a failure the output is cut back to what
  // went out whole, and of the lost bytes only the start of the document is
  // worth sending again, so that what follows still makes a document.
  size_ = 0;
  try {
    output_->Write(buffer_.get(), size);
  } catch (...) {
    if (!written_) size_ = head_size_;
    throw;
  }
  written_ = true;
}

void XmlWriter::Close() {
  if (closed_) return;
  Steps steps;
  steps.Run([&] { Flush(); });
  closed_ = true;
  if (output_) steps.RunAfter([&] { output_->Close(); });
  steps.Raise();
}

}  // namespace rtl
