#include "xml/XmlWriter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Exceptions.h"
#include "platform/Steps.h"
#include "platform/Unicode.h"

namespace rtl {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// What each ASCII character becomes in an attribute value; empty means the
// character itself.
using AsciiTable = std::array<std::string_view, 128>;

constexpr AsciiTable MakeAttributeTable() {
  AsciiTable table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = kReplacement;
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['\r'] = "&#13;";
  table['"'] = "&quot;";
  table['\t'] = "&#9;";
  table['\n'] = "&#10;";
  return table;
}

constexpr AsciiTable kAttributeTable = MakeAttributeTable();

// The bytes that character data cannot take as they are: C0 controls (TAB
// and LF pass after a look), & < >, and every byte of a multi-byte sequence,
// which must be checked.
constexpr bool NeedsLook(unsigned char c) noexcept {
  return c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>';
}

using LookTable = std::array<bool, 256>;
constexpr LookTable MakeLookTable() {
  LookTable table{};
  for (std::size_t c = 0; c < 256; ++c) table[c] = NeedsLook(static_cast<unsigned char>(c));
  return table;
}
constexpr LookTable kLookTable = MakeLookTable();

constexpr uint64_t kOnes = 0x0101010101010101u;

// The 1 to 7 bytes at `p` in the low bytes (little-endian) of a word whose
// other bytes are 'a', which needs no look; reads only those bytes.
inline uint64_t LoadShort(const char* p, std::size_t n) noexcept {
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

// The next eight bytes of a text with `left` bytes to go, filled up as
// LoadShort does when fewer are left; `take` is how many belong to the text.
inline uint64_t LoadWord(const char* p, std::size_t left, std::size_t& take) noexcept {
  if (left < 8) {
    take = left;
    return LoadShort(p, left);
  }
  uint64_t word;
  std::memcpy(&word, p, 8);
  take = 8;
  return word;
}

#if !defined(__SSE2__)
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each zero byte of `v`. Borrows can mark bytes above a zero
// byte as well, so only the lowest mark is exact: that is all the callers use.
constexpr uint64_t ZeroBytes(uint64_t v) noexcept { return (v - kOnes) & ~v & kHighBits; }

// Marks the bytes of eight (in memory order, little-endian) for which
// NeedsLook holds; the lowest mark is the first such byte.
constexpr uint64_t LookBytes(uint64_t x) noexcept {
  const uint64_t control = (x - kOnes * 0x20) & ~x & kHighBits;
  const uint64_t ampersand = ZeroBytes(x ^ (kOnes * '&'));
  const uint64_t angle = ZeroBytes((x | (kOnes * 0x02)) ^ (kOnes * '>'));  // '<' or '>'
  return control | ampersand | angle | (x & kHighBits);
}

// Four UTF-16 units below 0x100, in memory order, as four bytes.
inline uint64_t NarrowFour(uint64_t units) noexcept {
  const uint64_t pairs = (units | (units >> 8)) & 0x0000FFFF0000FFFFu;
  return (pairs | (pairs >> 16)) & 0xFFFFFFFFu;
}

constexpr uint64_t kNonAsciiUnits = 0xFF80FF80FF80FF80u;
#else
// Marks the bytes of a block for which NeedsLook holds, bit i for byte i.
inline uint32_t LookMask(__m128i block) noexcept {
  // Signed, so bytes from 0x80 on are below 0x20 too.
  const __m128i control_or_high = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
  const __m128i ampersand = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
  const __m128i angle =
      _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control_or_high, ampersand), angle)));
}
#endif

// Whether the word-at-a-time loops can run here.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

template <std::size_t N>
inline char* PutConstant(char* out, const char (&text)[N]) noexcept {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

inline char* PutReplacement(char* out) noexcept { return PutConstant(out, "\xEF\xBF\xBD"); }

// Character data for one ASCII character.
inline char* PutAscii(char* out, unsigned char c) noexcept {
  switch (c) {
    case '&':
      return PutConstant(out, "&amp;");
    case '<':
      return PutConstant(out, "&lt;");
    case '>':
      return PutConstant(out, "&gt;");
    case '\r':
      return PutConstant(out, "&#13;");
    case '\t':
    case '\n':
      *out = static_cast<char>(c);
      return out + 1;
    default:
      if (c < 0x20) return PutReplacement(out);
      *out = static_cast<char>(c);
      return out + 1;
  }
}

// Character data for the characters from `p` on that start with a byte
// outside ASCII, as far as they go, and for the one ASCII character at `p`
// otherwise. A well-formed sequence (shortest form, no surrogate, at most
// U+10FFFF) is copied unless it is U+FFFE or U+FFFF; every other byte becomes
// U+FFFD on its own.
inline void EscapeAt(char*& out_ref, const char*& p_ref, const char* end) noexcept {
  char* out = out_ref;
  const auto* p = reinterpret_cast<const unsigned char*>(p_ref);
  const auto* const e = reinterpret_cast<const unsigned char*>(end);
  if (*p < 0x80) {
    out_ref = PutAscii(out, *p);
    ++p_ref;
    return;
  }
  do {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(e - p));
    if (length != 0) {
      if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {
        out = PutReplacement(out);  // U+FFFE, U+FFFF
      } else {
        std::memcpy(out, p, length);
        out += length;
      }
      p += length;
      continue;
    }
    out = PutReplacement(out);
    ++p;
  } while (p < e && *p >= 0x80);
  out_ref = out;
  p_ref = reinterpret_cast<const char*>(p);
}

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

char* XmlWriter::EscapeText(char* out, std::string_view utf8_text) noexcept {
  const char* const p = utf8_text.data();
  const std::size_t n = utf8_text.size();
#if defined(__SSE2__)
  // Most texts are short: one or two blocks that overlap when the size is
  // not a multiple of their length decide the whole text, and where they find
  // nothing, the copy is already made.
  std::size_t first;
  if (n > 32) return EscapeFrom(out, p, p + n);
  if (n > 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), tail);
    const uint32_t marks = LookMask(head) | (LookMask(tail) << 16);
    if (marks == 0) return out + n;
    first = (marks & 0xFFFFu) != 0 ? static_cast<std::size_t>(std::countr_zero(marks))
                                   : n - 32 + static_cast<std::size_t>(std::countr_zero(marks));
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
    const uint32_t marks =
        LookMask(_mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head)));
    if (marks == 0) return out + n;
    first = (marks & 0xFFu) != 0 ? static_cast<std::size_t>(std::countr_zero(marks))
                                 : n - 16 + static_cast<std::size_t>(std::countr_zero(marks));
  } else {
    if (n == 0) return out;
    const uint64_t word = LoadShort(p, n);
    std::memcpy(out, &word, 8);
    const uint32_t marks = LookMask(_mm_cvtsi64_si128(static_cast<long long>(word))) & 0xFFu;
    if (marks == 0) return out + n;
    first = static_cast<std::size_t>(std::countr_zero(marks));
  }
  char* o = out + first;
  const char* q = p + first;
  EscapeAt(o, q, p + n);
  return EscapeFrom(o, q, p + n);
#else
  return EscapeFrom(out, p, p + n);
#endif
}

char* XmlWriter::EscapeFrom(char* out, const char* p, const char* const end) noexcept {
  while (p < end) {
    if constexpr (kLittleEndian) {
      // A block of bytes is copied on trust; the first that needs a look, if
      // any, is then written over.
      const auto left = static_cast<std::size_t>(end - p);
      std::size_t take;
      uint64_t marks;
#if defined(__SSE2__)
      if (left >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        marks = LookMask(block);
        take = 16;
      } else {
        const uint64_t word = LoadWord(p, left, take);
        std::memcpy(out, &word, 8);
        marks = LookMask(_mm_cvtsi64_si128(static_cast<long long>(word))) & 0xFFu;
      }
      if (marks == 0) {
        p += take;
        out += take;
        continue;
      }
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
#else
      const uint64_t word = LoadWord(p, left, take);
      std::memcpy(out, &word, 8);
      marks = LookBytes(word);
      if (marks == 0) {
        p += take;
        out += take;
        continue;
      }
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks) >> 3);
#endif
      p += skip;
      out += skip;
    } else if (!kLookTable[static_cast<unsigned char>(*p)]) {
      *out++ = *p++;
      continue;
    }
    EscapeAt(out, p, end);
  }
  return out;
}

char* XmlWriter::EscapeText(char* out, std::u16string_view utf16_text) noexcept {
  const char16_t* const text = utf16_text.data();
  const std::size_t n = utf16_text.size();
#if defined(__SSE2__)
  if (n >= 8 && n <= 16) {
    // Two blocks of eight units, overlapping below 16, packed into one.
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 8));
    const __m128i bytes = _mm_packus_epi16(head, tail);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpackhi_epi64(bytes, bytes));
    const uint32_t marks = LookMask(bytes);
    if (marks == 0) return out + n;
    const std::size_t first = (marks & 0xFFu) != 0
                                  ? static_cast<std::size_t>(std::countr_zero(marks))
                                  : n - 16 + static_cast<std::size_t>(std::countr_zero(marks));
    return EscapeFrom(out + first, text, first, n);
  }
#endif
  return EscapeFrom(out, text, 0, n);
}

char* XmlWriter::EscapeFrom(char* out, const char16_t* const text, std::size_t i,
                            const std::size_t n) noexcept {
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 8) {
      // Packed to bytes with saturation, a unit outside ASCII becomes a byte
      // that needs a look (0x80 to 0xFF, or 0 for 0x8000 and above).
      const auto* units = reinterpret_cast<const __m128i*>(text + i);
      const __m128i low = _mm_loadu_si128(units);
      std::size_t take = 8;
      uint32_t marks;
      __m128i bytes;
      if (n - i >= 16) {
        bytes = _mm_packus_epi16(low, _mm_loadu_si128(units + 1));
        marks = LookMask(bytes);
        take = 16;
      } else {
        bytes = _mm_packus_epi16(low, _mm_setzero_si128());
        marks = LookMask(bytes) & 0xFFu;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      if (marks == 0) {
        i += take;
        out += take;
        continue;
      }
      const auto skip = static_cast<std::size_t>(std::countr_zero(marks));
      i += skip;
      out += skip;
    }
#else
    if (kLittleEndian && n - i >= 8) {
      uint64_t low, high;
      std::memcpy(&low, text + i, 8);
      std::memcpy(&high, text + i + 4, 8);
      if (((low | high) & kNonAsciiUnits) == 0) {
        const uint64_t word = NarrowFour(low) | (NarrowFour(high) << 32);
        std::memcpy(out, &word, 8);
        const uint64_t marks = LookBytes(word);
        if (marks == 0) {
          i += 8;
          out += 8;
          continue;
        }
        const auto skip = static_cast<std::size_t>(std::countr_zero(marks) >> 3);
        i += skip;
        out += skip;
      }
    }
#endif
    // One unit, and the rest of a run of units outside ASCII.
    do {
      const char32_t u = text[i];
      if (u < 0x80) {
        out = PutAscii(out, static_cast<unsigned char>(u));
      } else if (u < 0x800) {
        *out++ = static_cast<char>(0xC0 | (u >> 6));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
      } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF) {
        const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      } else if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) {
        out = PutReplacement(out);
      } else {
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
      }
      ++i;
    } while (i < n && text[i] >= 0x80);
  }
  return out;
}

void XmlWriter::AppendEscaped(std::string_view utf8_text, bool in_attribute) {
  if (!in_attribute) {
    Commit(EscapeText(Reserve(utf8_text.size() * kMaxExpansion + kSlack), utf8_text));
    return;
  }
  char* const start = Reserve(utf8_text.size() * kMaxExpansion);
  char* out = start;
  const char* p = utf8_text.data();
  const char* const end = p + utf8_text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      const std::string_view replacement = kAttributeTable[c];
      if (replacement.empty()) {
        *out++ = *p;
      } else {
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
      }
      ++p;
      continue;
    }
    char32_t code_point;
    const std::size_t length =
        DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), code_point);
    if (length == 0 || code_point == 0xFFFE || code_point == 0xFFFF) {
      out = PutReplacement(out);
      p += length == 0 ? 1 : length;
    } else {
      std::memcpy(out, p, length);
      out += length;
      p += length;
    }
  }
  size_ += static_cast<std::size_t>(out - start);
}

void XmlWriter::AppendEscaped(std::u16string_view utf16_text) {
  Commit(EscapeText(Reserve(utf16_text.size() * kMaxExpansion + kSlack), utf16_text));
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
