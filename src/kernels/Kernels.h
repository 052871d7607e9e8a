// The byte and code-unit kernels: every loop over the bytes of a line or the
// units of a text that the log provider, the XML writer and the time texts
// run, behind one small interface. Behind it each instruction set has a way
// in files of its own (Reference.cpp, the portable way and the reference the
// others are tested against; Sse2*.cpp; Avx2*.cpp), and one of them is chosen
// once, at start (Dispatch.cpp, the only place that asks the processor what it
// runs). A short text is taken by an inline way here (Sse2.h) where one block
// settles it. The rules all ways follow are in Rules.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernels/Rules.h"

namespace kernels {

// The first flaw in the bytes of a text, if any.
struct Utf8Flaw {
  enum Kind : uint8_t { kNone, kInvalidUtf8, kNulByte } kind = kNone;
  std::size_t offset = 0;  // 0-based byte offset in the text
};

// The instruction sets that have a way, from the least.
enum class Way : uint8_t { kReference, kSse2, kAvx2 };

// One way's kernels. Every way gives the same results; the interface below
// says what each one does.
struct Ways {
  const char* (*find_line_end)(const char* p, const char* end, std::size_t& plain) noexcept;
  Utf8Flaw (*find_utf8_flaw)(const char* p, std::size_t n) noexcept;
  const char* (*find_closing_quote)(const char* p, const char* end, bool& pairs) noexcept;
  char* (*undo_pairs)(char* start, const char* end) noexcept;
  void (*assign_utf16)(const char* p, std::size_t n, bool pairs, std::u16string& out);
  char* (*escape_utf8)(char* out, const char* p, std::size_t n) noexcept;
  char* (*escape_utf16)(char* out, const char16_t* p, std::size_t n) noexcept;
};

namespace detail {
// The chosen way's kernels; Dispatch.cpp sets them before main.
extern Ways chosen_ways;
}  // namespace detail

inline const Ways& Chosen() noexcept { return detail::chosen_ways; }

// The way chosen: the widest that the processor runs, AVX2 not counted when
// the environment variable VESKLOGTOXML_NO_AVX2 is set and not empty.
Way ChosenWay() noexcept;
// Whether this build and this processor run `way`.
bool CanRun(Way way) noexcept;
// The kernels of `way`, which must be one CanRun accepts. Used by tests.
const Ways& WaysOf(Way way) noexcept;
// Makes `way` (one CanRun accepts) the chosen one. Used by tests.
void ChooseForTests(Way way) noexcept;
// "reference", "SSE2" or "AVX2".
std::string_view NameOf(Way way) noexcept;

// --- Lines ----------------------------------------------------------------------

// The first LF from `p` on, or null when there is none before `end`. Sets
// `plain` to a count of bytes from `p` on that are ASCII other than NUL (1 to
// 127) and come before the LF: all of them up to the first that is not, or
// fewer (0 where the way does not look).
inline const char* FindLineEnd(const char* p, const char* end, std::size_t& plain) noexcept {
  return Chosen().find_line_end(p, end, plain);
}

// The first flaw of `text`: a byte that is not part of well-formed UTF-8
// (Utf8SequenceLength), or a NUL byte.
inline Utf8Flaw FindUtf8Flaw(std::string_view text) noexcept {
  return Chosen().find_utf8_flaw(text.data(), text.size());
}

// --- Fields -----------------------------------------------------------------------

// The first blank (space or TAB) or quote at or after `p`; `end` when there
// is none.
[[gnu::always_inline]] inline const char* FindFieldEnd(const char* p, const char* end) noexcept;
// The closing quote of a quoted text whose opening quote stands just before
// `p`: the first quote from `p` on that is not the first of a "" pair; `end`
// when there is none. Sets `pairs` where a pair stands before it, and leaves
// it as it is otherwise.
[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* end,
                                                           bool& pairs) noexcept;
// Undoes the "" pairs of the text from `start` to `end` (quotes come only in
// pairs there) where it stands, and returns the end of the text left: it only
// shrinks, so no byte past it changes.
inline char* UndoPairs(char* start, const char* end) noexcept;

// Sets `out` to well-formed UTF-8 `text` widened to UTF-16, its "" pairs
// undone when `pairs` is set (quotes come only in pairs there then).
inline void AssignUtf16(std::string_view text, bool pairs, std::u16string& out) {
  Chosen().assign_utf16(text.data(), text.size(), pairs, out);
}

// --- Escaping ---------------------------------------------------------------------

// Writes `text` escaped as XML character data at `out` by the rules of
// Rules.h, and returns the end of what it wrote. `out` has room for
// kMaxEscapedSize bytes per byte or unit of the text and kEscapeSlack more,
// which the ways may store into beyond the end they return.
[[gnu::always_inline]] inline char* EscapeText(char* out, std::string_view text) noexcept;
inline char* EscapeText(char* out, std::u16string_view text) noexcept {
  return Chosen().escape_utf16(out, text.data(), text.size());
}
// The same as an attribute value between double quotes.
char* EscapeAttribute(char* out, std::string_view text) noexcept;

// Whether EscapeText writes `text` unchanged: well-formed UTF-8 without a
// character that character data escapes or replaces.
bool IsPlainText(std::string_view text) noexcept;

namespace detail {

// Where the closing quote is in a window of `size` bytes (up to 64) that
// starts between pairs, its quotes `quotes` (bit i for byte i): `found` and
// `at` where it is there; otherwise `at` is where the next window starts.
// A run of quotes that reaches the window's end counts in whole pairs, and a
// quote left over starts the next window. Sets `pairs` as FindClosingQuote.
struct QuoteLook {
  bool found;
  unsigned at;
};
[[gnu::always_inline]] inline QuoteLook LookForClosingQuote(uint64_t quotes, unsigned size,
                                                            bool& pairs) noexcept {
  while (quotes != 0) {
    const auto first = static_cast<unsigned>(std::countr_zero(quotes));
    const auto run = static_cast<unsigned>(std::countr_one(quotes >> first));
    if (first + run == size) {
      if (run >= 2) pairs = true;
      return {false, first + (run & ~1u)};
    }
    if ((run & 1) != 0) {
      if (run > 1) pairs = true;
      return {true, first + run - 1};
    }
    pairs = true;
    quotes &= quotes + (uint64_t{1} << first);  // the run's bits carried away
  }
  return {false, size};
}

}  // namespace detail

}  // namespace kernels

#include "kernels/Reference.h"
#if defined(__SSE2__)
#include "kernels/Sse2.h"
#endif

namespace kernels {

[[gnu::always_inline]] inline const char* FindFieldEnd(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  return sse2::FindFieldEnd(p, end);
#else
  return reference::FindFieldEnd(p, end);
#endif
}

[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* end,
                                                           bool& pairs) noexcept {
#if defined(__SSE2__)
  return sse2::FindClosingQuote(p, end, pairs);
#else
  return Chosen().find_closing_quote(p, end, pairs);
#endif
}

inline char* UndoPairs(char* start, const char* end) noexcept {
  // A long text goes to the chosen way; saves a memchr and a memmove a pair
  // on long texts (bench/README.md, "Kernel devices").
  if (end - start >= 256) [[unlikely]]
    return Chosen().undo_pairs(start, end);
  return reference::UndoPairs(start, end);
}

inline char* EscapeText(char* out, std::string_view text) noexcept {
#if defined(__SSE2__)
  return sse2::EscapeText(out, text.data(), text.size());
#else
  return Chosen().escape_utf8(out, text.data(), text.size());
#endif
}

}  // namespace kernels
