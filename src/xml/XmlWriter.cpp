#include "xml/XmlWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "kernels/Kernels.h"
#include "platform/Exceptions.h"
#include "platform/OutOfMemory.h"
#include "platform/Steps.h"

namespace rtl {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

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
  if (buffer == nullptr) rtl::ThrowOutOfMemory();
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

void XmlWriter::AppendEscaped(std::string_view utf8_text, bool in_attribute) {
  char* out = Reserve(utf8_text.size() * kMaxExpansion + kSlack);
  if (!in_attribute) {
    Commit(EscapeText(out, utf8_text));
    return;
  }
  Commit(kernels::EscapeAttribute(out, utf8_text));
}

bool XmlWriter::IsPlainText(std::string_view utf8_text) noexcept {
  return kernels::IsPlainText(utf8_text);
}

void XmlWriter::Flush() {
  if (closed_) Raise<EOleException>("The XML writer's output is closed");
  if (size_ == 0) return;
  if (!output_) Raise<EOleException>("The XML writer has no output");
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
