// A streaming XML writer with SAX-style calls: the document, elements with
// attribute lists, character data, flush. It takes UTF-8 text, writes UTF-8
// into an output it owns, and buffers everything until Flush, EndDocument or
// Close.
#pragma once

#include <bit>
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

#include "kernels/Kernels.h"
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
  // A tag of at most 16 bytes goes out in one block rather than in a block
  // and a word; for a constant tag the choice is made at compile time
  // (bench/README.md, "Devices in the code").
  static void CopyTag(char* out, const char* tag, std::size_t size) noexcept {
    if (size <= 16) {
      std::memcpy(out, tag, 16);
    } else {
      std::memcpy(out, tag, kCopySize);
    }
  }
  void CopyStart(char* out) const noexcept { CopyTag(out, start_, start_size_); }
  void CopyEnd(char* out) const noexcept { CopyTag(out, end_, end_size_); }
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
//   other than TAB, LF and CR, U+FFFE, U+FFFF, and each byte that is not
//   part of a well-formed UTF-8 sequence.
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
  // Character data. Used by tests: an Entry's texts go through PutTextElement.
  void Characters(std::string_view utf8_text);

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

  // Bytes buffered and not yet written out; a child's bytes count from its
  // EndChild on. Used by tests.
  std::size_t BufferedSize() const noexcept { return size_; }

  // Whether Characters writes `utf8_text` unchanged: well-formed UTF-8 without
  // a character that character data escapes or replaces. Used by the locale
  // time texts, which are written without escaping when all of theirs pass.
  static bool IsPlainText(std::string_view utf8_text) noexcept;

  // A child of the document element written with the unchecked Put
  // functions below: BeginChild writes the start tag of `tags` and returns
  // where the content goes, with room for `content_bound` bytes; Room makes
  // room for `bound` more bytes after `end` and returns `end`'s place (a new
  // one when the buffer had to grow), keeping everything up to `end`;
  // EndChild writes the end tag and its line break after `end` and keeps
  // everything up to there. The Put functions write at such a position
  // and return the end of what they wrote. The bytes are those of
  // StartElement, Characters and EndElement one level below the document
  // element, whatever the depth. A bound too small is a fault of the caller
  // that overruns the buffer: in Debug and sanitizer builds each Put and
  // EndChild asserts that its room is left.
  char* BeginChild(const ElementTags& tags, std::size_t content_bound);
  char* Room(char* end, std::size_t bound) {
    // Inline, and only a compare while the buffer has the room: the buffer's
    // size is settled by EndChild (or when it grows), not per element
    // (bench/README.md, "Devices in the code").
    CheckInChild(end);
    if (static_cast<std::size_t>(capacity_end_ - end) < bound + kChildEnd) [[unlikely]] {
      return GrowRoom(end, bound);
    }
#ifndef NDEBUG
    room_end_ = end + bound + kChildEnd;
    limit_ = end + bound;
#endif
    return end;
  }
  // Room for `bound` bytes after `end` that the caller kept already: an
  // earlier BeginChild or Room made room for this and more, which the
  // caller counts out. Checks nothing in Release builds; Debug and
  // sanitizer builds assert that the room is within the last reservation.
  char* KeptRoom(char* end, [[maybe_unused]] std::size_t bound) noexcept {
    CheckInChild(end);
    assert(bound + kChildEnd <= static_cast<std::size_t>(room_end_ - end) && "room not kept");
#ifndef NDEBUG
    limit_ = end + bound;
#endif
    return end;
  }
  void EndChild(const ElementTags& tags, char* end) noexcept;
  // Room that an element needs whose content takes `content_room` bytes at
  // most: its start and end tags, and the content.
  static constexpr std::size_t ElementBound(std::size_t content_room) noexcept {
    return 2 * ElementTags::kCopySize + content_room;
  }
  // Room that PutTextElement needs for a text of `size` bytes.
  static constexpr std::size_t TextElementBound(std::size_t size) noexcept {
    return ElementBound(TextBound(size));
  }
  // Room that PutText needs for a text of `size` bytes.
  static constexpr std::size_t TextBound(std::size_t size) noexcept {
    return size * kMaxExpansion + kSlack;
  }
  // The element `tags` names holding `text`, escaped. Forced in line, as is
  // EscapeText for UTF-8: in a writer's whole Entry, GCC left them out of
  // line (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] char* PutTextElement(char* out, const ElementTags& tags,
                                              std::string_view utf8_text) const noexcept;
  // The same for a constant `text` that needs no escaping (IsPlainText,
  // asserted in Debug builds): the text is copied as it is, in a copy of
  // fixed size where the text is a constant of the caller's: the Verbose
  // and Action elements, not escaped (bench/README.md, "Devices in the code").
  char* PutPlainElement(char* out, const ElementTags& tags, std::string_view text) const noexcept {
    assert(IsPlainText(text));
    AssertRoom(out, TextElementBound(text.size()));
    tags.CopyStart(out);
    out += tags.start_size_;
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    tags.CopyEnd(out);
    return out + tags.end_size_;
  }
  // The tags alone, for content that the caller writes between them; room:
  // ElementTags::kCopySize.
  char* PutStartTag(char* out, const ElementTags& tags) const noexcept {
    AssertRoom(out, ElementTags::kCopySize);
    tags.CopyStart(out);
    return out + tags.start_size_;
  }
  char* PutEndTag(char* out, const ElementTags& tags) const noexcept {
    AssertRoom(out, ElementTags::kCopySize);
    tags.CopyEnd(out);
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
  // The longest form one input byte can take: "&quot;".
  static constexpr std::size_t kMaxExpansion = kernels::kMaxEscapedSize;
  // Bytes that the escaping loops may store beyond what they keep: a block.
  static constexpr std::size_t kSlack = kernels::kEscapeSlack;
  // What a child keeps room for after its content: the end tag's copy and a
  // line break.
  static constexpr std::size_t kChildEnd = ElementTags::kCopySize + 1;

  // Makes room for `extra` more bytes and returns where they go.
  char* Reserve(std::size_t extra) {
    if (capacity_ - size_ < extra) Grow(extra);
#ifndef NDEBUG
    room_end_ = buffer_.get() + size_ + extra;
#endif
    return buffer_.get() + size_;
  }
  void Grow(std::size_t extra);
  // Room's way when the buffer must grow: keeps everything up to `end`.
  char* GrowRoom(char* end, std::size_t bound);
  // Asserts that `end` is in the room of the current child.
  void CheckInChild([[maybe_unused]] const char* end) const noexcept {
    assert(end >= buffer_.get() + size_ && end <= room_end_ && "wrote past the reserved room");
  }
  // Ends what was appended at `end`, a position in the buffer.
  void Commit(char* end) noexcept {
    CheckInChild(end);
    size_ = static_cast<std::size_t>(end - buffer_.get());
  }
  void Append(std::string_view text);
  void AppendEscaped(std::string_view utf8_text, bool in_attribute);
  // Writes `text` escaped as character data at `out`, which has room for
  // kMaxExpansion bytes per input byte and kSlack more; returns the
  // end of what it wrote.
  [[gnu::always_inline]] static char* EscapeText(char* out, std::string_view utf8_text) noexcept {
    return kernels::EscapeText(out, utf8_text);
  }

  std::unique_ptr<IOutputStream> output_;
  bool closed_ = false;
  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<char, Free> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  char* capacity_end_ = nullptr;               // buffer_ + capacity_
  [[maybe_unused]] char* room_end_ = nullptr;  // end of the last reservation, for the debug check
  // The end of the content room of the child that BeginChild began; only
  // AssertRoom reads it, so only Debug and sanitizer builds keep it.
  [[maybe_unused]] char* limit_ = nullptr;
  // Elements open by StartElement; a child of BeginChild and EndChild is
  // one level below the document element whatever this is, and leaves it.
  std::size_t depth_ = 0;
  bool written_ = false;       // a flush has gone out whole
  std::size_t head_size_ = 0;  // the buffered start of the document, kept until written
};

inline char* XmlWriter::PutTextElement(char* out, const ElementTags& tags,
                                       std::string_view utf8_text) const noexcept {
  AssertRoom(out, TextElementBound(utf8_text.size()));
  tags.CopyStart(out);
  out = EscapeText(out + tags.start_size_, utf8_text);
  tags.CopyEnd(out);
  return out + tags.end_size_;
}

inline char* XmlWriter::BeginChild(const ElementTags& tags, std::size_t content_bound) {
  // The start tag's copy, the content, then the end tag's copy and a line break.
  char* out = Reserve(2 * ElementTags::kCopySize + 1 + content_bound);
  tags.CopyStart(out);
  out += tags.start_size_;
#ifndef NDEBUG
  limit_ = out + content_bound;
#endif
  return out;
}

inline void XmlWriter::EndChild(const ElementTags& tags, char* end) noexcept {
  AssertRoom(end, 0);
#ifndef NDEBUG
  limit_ = nullptr;
#endif
  tags.CopyEnd(end);
  end += tags.end_size_;
  *end++ = '\n';
  Commit(end);
}

}  // namespace rtl
