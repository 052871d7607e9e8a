// The rules every kernel follows, stated once: what well-formed UTF-8 is, and
// what XML takes of each character.
// Each way of the kernels (Reference.cpp and the ways over generic/) reads these;
// the reference way is them and nothing more, and the tests hold the other
// ways to it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kernels {

// --- UTF-8 ----------------------------------------------------------------------

// Length in bytes of the well-formed UTF-8 sequence of two to four bytes at
// `s` (shortest form, no surrogate, at most U+10FFFF), of which `available`
// bytes may be read; 0 when there is none (an ASCII byte included).
inline std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t available) noexcept {
  const unsigned b0 = s[0];
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return available >= 2 && (s[1] & 0xC0u) == 0x80u ? 2 : 0;
  if (b0 < 0xF0) {
    if (available < 3) return 0;
    const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
    if (s[1] < low || s[1] > high || (s[2] & 0xC0u) != 0x80u) return 0;
    return 3;
  }
  if (b0 > 0xF4 || available < 4) return 0;
  const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
  const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
  if (s[1] < low || s[1] > high || (s[2] & 0xC0u) != 0x80u || (s[3] & 0xC0u) != 0x80u) return 0;
  return 4;
}

// --- The rule: what XML takes of each character -------------------------------
//
// Every escaping path reads the table below: text and attribute values, and
// the test for text that needs no escaping. The block loops
// further down only find the next byte that the table may not write as
// itself; the proof below LookMaskMarks holds them to that.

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
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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
inline constexpr std::array<AsciiForms, 128> kAsciiForms = [] {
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
// U+FFFE or U+FFFF, which XML 1.0 excludes. They and each byte that is not
// part of a well-formed UTF-8 sequence become U+FFFD. Whether the
// well-formed UTF-8 sequence of `length` bytes at `s` is one of the two:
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

// The bytes that the blocks' LookMask (generic/Blocks.h) marks, byte for
// byte: C0 controls and bytes from 0x80 on, &, < and >.
constexpr bool LookMaskMarks(unsigned c) noexcept {
  return static_cast<signed char>(c) < 0x20 || c == '&' || (c | 0x02) == '>';
}
// It marks every byte that the table may not write as itself, and of the
// others only TAB and LF, which the one compare for C0 controls takes along;
// EscapeRun writes those as themselves.
constexpr bool LookMaskFollowsTheTable() noexcept {
  for (unsigned c = 0; c < 256; ++c) {
    if (LookMaskMarks(c) != (!IsPlainTextByte(c) || c == '\t' || c == '\n')) return false;
  }
  return true;
}
static_assert(LookMaskFollowsTheTable());

// The longest form the table holds: at most kMaxEscapedSize bytes a character.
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

inline constexpr std::size_t kFormCopy = sizeof(Form);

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
// that a word of another script costs one look of the block loops. Moves `p`
// past what it wrote.
// Runs save a look of the blocks a character (bench/README.md, "Kernel devices").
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
        // A copy of fixed size saves the copy's call on long texts (bench/README.md, "Kernel
        // devices").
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

// The longest form one input byte can take: "&quot;".
inline constexpr std::size_t kMaxEscapedSize = 6;
// Bytes that an escaping way may store beyond the end it returns: a block.
inline constexpr std::size_t kEscapeSlack = 16;
static_assert(LongestAsciiForm() <= kMaxEscapedSize && kReplacement.size() <= kMaxEscapedSize);
static_assert(kFormCopy <= kEscapeSlack);

}  // namespace kernels
