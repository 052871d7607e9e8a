// A streaming XML writer with SAX-style calls: the document, elements with
// attribute lists, character data, flush. It writes UTF-8 into an output it
// owns, and buffers everything until Flush, EndDocument or Close.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/FileStream.h"

namespace rtl {

// An attribute list for StartElement. Names are written as given; values are
// UTF-8 and escaped on output.
class SaxAttributes {
 public:
  // Empties the list; its storage is kept for the next use.
  void Clear() noexcept { count_ = 0; }
  void AddAttribute(std::string_view qualified_name, std::string_view value);

  std::size_t Length() const noexcept { return count_; }
  std::string_view QualifiedName(std::size_t index) const { return items_[index].first; }
  std::string_view Value(std::size_t index) const { return items_[index].second; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::size_t count_ = 0;
};

// The start and end tags of an element without attributes, made once (at
// compile time for a constant name) so that writing them is a copy of a fixed
// size. A name longer than kMaxFixedName bytes does not fit: for a constant
// that is a compile-time error, otherwise std::length_error.
class ElementTags {
 public:
  static constexpr std::size_t kCopySize = 24;
  static constexpr std::size_t kMaxFixedName = kCopySize - 3;

  constexpr explicit ElementTags(std::string_view name) : name_(name) {
    if (name.size() > kMaxFixedName) throw std::length_error("element name too long for its tags");
    std::size_t n = 0;
    start_[n++] = '<';
    for (const char c : name) start_[n++] = c;
    start_[n++] = '>';
    start_size_ = static_cast<uint8_t>(n);
    n = 0;
    end_[n++] = '<';
    end_[n++] = '/';
    for (const char c : name) end_[n++] = c;
    end_[n++] = '>';
    end_size_ = static_cast<uint8_t>(n);
  }

  constexpr std::string_view Name() const noexcept { return name_; }

 private:
  friend class XmlWriter;
  std::string_view name_;
  char start_[kCopySize] = {};
  char end_[kCopySize] = {};
  uint8_t start_size_ = 0;
  uint8_t end_size_ = 0;
};

// The serialisation:
// - `<?xml version="1.0" encoding="UTF-8"?>`, no byte-order mark;
// - a line break after the declaration, after the document element's start
//   tag and after the end tag of each of its children, and no other white
//   space, so each child of the document element is one line;
// - an element without content is a start tag and an end tag;
// - in text & < > and CR are escaped (CR as &#13;), in attribute values
//   & < " and TAB, LF, CR;
// - every character that XML 1.0 cannot carry becomes U+FFFD: C0 controls
//   other than TAB, LF and CR, U+FFFE, U+FFFF, an unpaired surrogate, and
//   each byte that is not part of a well-formed UTF-8 sequence.
// Names are not checked: callers pass XML names.
class XmlWriter {
 public:
  XmlWriter() = default;
  explicit XmlWriter(std::unique_ptr<IOutputStream> output) : output_(std::move(output)) {}
  // Drops what is buffered and releases the output without reporting errors;
  // call Close to learn whether the end of the document reached it.
  ~XmlWriter() = default;

  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // Sets the output that every later flush writes to; the writer owns it.
  void SetOutput(std::unique_ptr<IOutputStream> output);

  // These append to the buffer and write nothing out.
  void StartDocument();
  void StartElement(std::string_view qualified_name, const SaxAttributes& attributes);
  void EndElement(std::string_view qualified_name);
  void Characters(std::string_view utf8_text);
  void Characters(std::u16string_view utf16_text);

  // Hands everything buffered to the output in one Write. On failure the
  // buffered bytes are dropped (the output may hold part of them), except the
  // start of the document up to the document element's start tag while none
  // of it has gone out, and the output's error (EOleException) propagates.
  void Flush();
  // The document is complete: flushes it. Raises as Flush does.
  void EndDocument() { Flush(); }
  // Flushes what is left and closes the output; the output is closed even
  // when the flush fails, and the first error propagates. Later flushes
  // raise EOleException.
  void Close();

  // Bytes buffered and not yet written out.
  std::size_t BufferedSize() const noexcept { return size_; }

  // Whether Characters writes `utf8_text` unchanged: well-formed UTF-8 without
  // a character that character data escapes or replaces. Used by the locale
  // time texts, which are written without escaping when all of theirs pass.
  static bool IsPlainText(std::string_view utf8_text) noexcept;

  // A child of the document element written with the unchecked Put
  // functions below: BeginChild writes the start tag of `tags` and returns
  // where the content goes, with room for `content_bound` bytes; Room keeps
  // everything up to `end` and returns `end`'s place with room for `bound`
  // more; EndChild writes the end tag and its line break after `end` and
  // keeps everything up to there. The Put functions write at such a position
  // and return the end of what they wrote. The bytes are those of
  // StartElement, Characters and EndElement one level below the document
  // element, whatever the depth. A bound too small is a fault of the caller
  // that overruns the buffer: in Debug and sanitizer builds each Put and
  // EndChild asserts that its room is left.
  char* BeginChild(const ElementTags& tags, std::size_t content_bound);
  char* Room(char* end, std::size_t bound);
  void EndChild(const ElementTags& tags, char* end) noexcept;
  // Room that PutTextElement needs for a text of `size` bytes or UTF-16 units.
  static constexpr std::size_t TextElementBound(std::size_t size) noexcept {
    return 2 * ElementTags::kCopySize + TextBound(size);
  }
  // Room that PutText needs for a text of `size` bytes.
  static constexpr std::size_t TextBound(std::size_t size) noexcept {
    return size * kMaxExpansion + kSlack;
  }
  // The element `tags` names holding `text`, escaped.
  char* PutTextElement(char* out, const ElementTags& tags,
                       std::string_view utf8_text) const noexcept;
  char* PutTextElement(char* out, const ElementTags& tags,
                       std::u16string_view utf16_text) const noexcept;
  // The tags alone, for content that the caller writes between them; room:
  // ElementTags::kCopySize.
  char* PutStartTag(char* out, const ElementTags& tags) const noexcept {
    AssertRoom(out, ElementTags::kCopySize);
    std::memcpy(out, tags.start_, ElementTags::kCopySize);
    return out + tags.start_size_;
  }
  char* PutEndTag(char* out, const ElementTags& tags) const noexcept {
    AssertRoom(out, ElementTags::kCopySize);
    std::memcpy(out, tags.end_, ElementTags::kCopySize);
    return out + tags.end_size_;
  }
  // `text` escaped as character data; room: TextBound.
  char* PutText(char* out, std::string_view utf8_text) const noexcept {
    AssertRoom(out, TextBound(utf8_text.size()));
    return EscapeText(out, utf8_text);
  }
  // `text` as it is, for a text that needs no escaping; room: its size.
  char* PutPlain(char* out, std::string_view text) const noexcept {
    AssertRoom(out, text.size());
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  // For content written by others (numbers, times): asserts in Debug and
  // sanitizer builds that `bound` bytes are left at `out`, a position in the
  // current child.
  void AssertRoom([[maybe_unused]] const char* out,
                  [[maybe_unused]] std::size_t bound) const noexcept {
    assert(limit_ != nullptr && out >= buffer_.get() && out <= limit_ &&
           bound <= static_cast<std::size_t>(limit_ - out));
  }

 private:
  // The longest form one input byte or UTF-16 unit can take: "&quot;".
  static constexpr std::size_t kMaxExpansion = 6;
  // Bytes that the escaping loops may store beyond what they keep: a block.
  static constexpr std::size_t kSlack = 16;

  // Makes room for `extra` more bytes and returns where they go.
  char* Reserve(std::size_t extra) {
    if (capacity_ - size_ < extra) Grow(extra);
    room_end_ = buffer_.get() + size_ + extra;
    return buffer_.get() + size_;
  }
  void Grow(std::size_t extra);
  // Ends what was appended at `end`, a position in the buffer.
  void Commit(char* end) noexcept {
    assert(end >= buffer_.get() + size_ && end <= room_end_ && "wrote past the reserved room");
    size_ = static_cast<std::size_t>(end - buffer_.get());
  }
  void Append(std::string_view text);
  void AppendEscaped(std::string_view utf8_text, bool in_attribute);
  void AppendEscaped(std::u16string_view utf16_text);
  // Writes `text` escaped as character data at `out`, which has room for
  // kMaxExpansion bytes per input byte or unit and kSlack more; returns the
  // end of what it wrote.
  static char* EscapeText(char* out, std::string_view utf8_text) noexcept;
  static char* EscapeText(char* out, std::u16string_view utf16_text) noexcept;
  // The same for the text from `p` on, where the first byte or unit needs a look.
  static char* EscapeFrom(char* out, const char* p, const char* end) noexcept;
  static char* EscapeFrom(char* out, const char16_t* text, std::size_t i, std::size_t n) noexcept;

  std::unique_ptr<IOutputStream> output_;
  bool closed_ = false;
  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<char, Free> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  char* room_end_ = nullptr;  // end of the last reservation, for the debug check
  // The end of the content room of the child that BeginChild began; only
  // AssertRoom reads it.
  char* limit_ = nullptr;
  std::size_t depth_ = 0;      // elements open
  bool written_ = false;       // a flush has gone out whole
  std::size_t head_size_ = 0;  // the buffered start of the document, kept until written
};

inline char* XmlWriter::PutTextElement(char* out, const ElementTags& tags,
                                       std::string_view utf8_text) const noexcept {
  AssertRoom(out, TextElementBound(utf8_text.size()));
  std::memcpy(out, tags.start_, ElementTags::kCopySize);
  out = EscapeText(out + tags.start_size_, utf8_text);
  std::memcpy(out, tags.end_, ElementTags::kCopySize);
  return out + tags.end_size_;
}

inline char* XmlWriter::PutTextElement(char* out, const ElementTags& tags,
                                       std::u16string_view utf16_text) const noexcept {
  AssertRoom(out, TextElementBound(utf16_text.size()));
  std::memcpy(out, tags.start_, ElementTags::kCopySize);
  out = EscapeText(out + tags.start_size_, utf16_text);
  std::memcpy(out, tags.end_, ElementTags::kCopySize);
  return out + tags.end_size_;
}

inline char* XmlWriter::BeginChild(const ElementTags& tags, std::size_t content_bound) {
  // The start tag's copy, the content, then the end tag's copy and a line break.
  char* out = Reserve(2 * ElementTags::kCopySize + 1 + content_bound);
  std::memcpy(out, tags.start_, ElementTags::kCopySize);
  out += tags.start_size_;
  limit_ = out + content_bound;
  ++depth_;
  return out;
}

inline char* XmlWriter::Room(char* end, std::size_t bound) {
  Commit(end);
  // The end tag of the child and its line break stay in the room.
  char* out = Reserve(bound + ElementTags::kCopySize + 1);
  limit_ = out + bound;
  return out;
}

inline void XmlWriter::EndChild(const ElementTags& tags, char* end) noexcept {
  AssertRoom(end, 0);
  limit_ = nullptr;
  std::memcpy(end, tags.end_, ElementTags::kCopySize);
  end += tags.end_size_;
  *end++ = '\n';
  if (depth_ > 0) --depth_;
  Commit(end);
}

}  // namespace rtl
