#include "rtl/XmlWriter.h"

#include <array>
#include <cstring>
#include <exception>

#include "rtl/Exceptions.h"
#include "rtl/Unicode.h"

namespace rtl {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// The longest form one input byte or UTF-16 unit can take: "&quot;".
constexpr std::size_t kMaxExpansion = 6;

// What each ASCII character becomes; empty means the character itself.
using AsciiTable = std::array<std::string_view, 128>;

constexpr AsciiTable MakeTable(bool in_attribute) {
  AsciiTable table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = kReplacement;
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['\r'] = "&#13;";
  if (in_attribute) {
    table['"'] = "&quot;";
    table['\t'] = "&#9;";
    table['\n'] = "&#10;";
  } else {
    table['>'] = "&gt;";
    table['\t'] = {};
    table['\n'] = {};
  }
  return table;
}

constexpr AsciiTable kTextTable = MakeTable(false);
constexpr AsciiTable kAttributeTable = MakeTable(true);

inline char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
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

char* XmlWriter::Reserve(std::size_t extra) {
  if (capacity_ - size_ < extra) {
    std::size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
    while (capacity - size_ < extra) capacity *= 2;
    auto buffer = std::make_unique<char[]>(capacity);
    if (size_ != 0) std::memcpy(buffer.get(), buffer_.get(), size_);
    buffer_ = std::move(buffer);
    capacity_ = capacity;
  }
  return buffer_.get() + size_;
}

void XmlWriter::Append(std::string_view text) {
  Put(Reserve(text.size()), text);
  size_ += text.size();
}

void XmlWriter::StartDocument() { Append(kDeclaration); }

void XmlWriter::StartElement(std::string_view qualified_name, const SaxAttributes& attributes) {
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
  if (depth_ == 1 && !written_) head_size_ = size_;
}

void XmlWriter::EndElement(std::string_view qualified_name) {
  Append("</");
  Append(qualified_name);
  if (depth_ > 0) --depth_;
  Append(depth_ == 1 ? ">\n" : ">");
}

void XmlWriter::Characters(std::string_view utf8_text) { AppendEscaped(utf8_text, false); }

void XmlWriter::Characters(std::u16string_view utf16_text) { AppendEscaped(utf16_text); }

void XmlWriter::AppendEscaped(std::string_view utf8_text, bool in_attribute) {
  const AsciiTable& table = in_attribute ? kAttributeTable : kTextTable;
  char* const start = Reserve(utf8_text.size() * kMaxExpansion);
  char* out = start;
  const char* p = utf8_text.data();
  const char* const end = p + utf8_text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      const std::string_view replacement = table[c];
      if (replacement.empty()) {
        *out++ = *p;
      } else {
        out = Put(out, replacement);
      }
      ++p;
      continue;
    }
    char32_t code_point;
    const std::size_t length =
        DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), code_point);
    if (length == 0) {
      out = Put(out, kReplacement);
      ++p;
    } else if (code_point == 0xFFFE || code_point == 0xFFFF) {
      out = Put(out, kReplacement);
      p += length;
    } else {
      std::memcpy(out, p, length);
      out += length;
      p += length;
    }
  }
  size_ += static_cast<std::size_t>(out - start);
}

void XmlWriter::AppendEscaped(std::u16string_view utf16_text) {
  char* const start = Reserve(utf16_text.size() * kMaxExpansion);
  char* out = start;
  const std::size_t n = utf16_text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t u = utf16_text[i];
    if (u < 0x80) {
      const std::string_view replacement = kTextTable[u];
      if (replacement.empty()) {
        *out++ = static_cast<char>(u);
      } else {
        out = Put(out, replacement);
      }
    } else if (u < 0x800) {
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16_text[i + 1] >= 0xDC00 &&
               utf16_text[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (utf16_text[i + 1] - 0xDC00u);
      ++i;
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) {
      out = Put(out, kReplacement);
    } else {
      *out++ = static_cast<char>(0xE0 | (u >> 12));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  size_ += static_cast<std::size_t>(out - start);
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
  std::exception_ptr error;
  try {
    Flush();
  } catch (...) {
    error = std::current_exception();
  }
  closed_ = true;
  if (output_) {
    try {
      output_->Close();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace rtl
