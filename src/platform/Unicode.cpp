#include "platform/Unicode.h"

namespace rtl {

std::size_t DecodeUtf8(std::string_view text, char32_t& code_point) noexcept {
  if (text.empty()) return 0;
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  if (s[0] < 0x80) {
    code_point = s[0];
    return 1;
  }
  const std::size_t length = Utf8SequenceLength(s, text.size());
  if (length == 0) return 0;
  // The lead byte keeps 7 - length bits; each continuation byte adds six.
  char32_t value = s[0] & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (s[i] & 0x3Fu);
  code_point = value;
  return length;
}

bool IsValidUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t n = DecodeUtf8(text.substr(i), cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf8ToUtf16(std::string_view text, std::u16string& out) {
  // At most one unit per byte: written in place after one resize, not unit by unit.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char16_t* const first = out.data() + start;
  char16_t* q = first;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    const unsigned b = *p;
    if (b < 0x80) {
      *q++ = static_cast<char16_t>(b);
      ++p;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length == 0) {  // not well-formed: one byte becomes U+FFFD
      *q++ = u'\uFFFD';
      ++p;
      continue;
    }
    if (length == 2) {
      *q++ = static_cast<char16_t>(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
    } else if (length == 3) {
      *q++ = static_cast<char16_t>(((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    } else {
      const char32_t cp =
          (((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)) -
          0x10000u;
      *q++ = static_cast<char16_t>(0xD800u + (cp >> 10));
      *q++ = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
    }
    p += length;
  }
  out.resize(start + static_cast<std::size_t>(q - first));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  AppendUtf8ToUtf16(text, out);
  return out;
}

void AppendUtf16ToUtf8(std::u16string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(cp, out);
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16ToUtf8(text, out);
  return out;
}

}  // namespace rtl
