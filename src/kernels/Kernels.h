// The byte kernels: every loop over the bytes of a line or a text that the
// log provider, the XML writer and the time texts run, behind one small
// interface. Each kernel is written once, over a block of bytes
// (generic/), and each instruction set is a way: a file of its block's
// primitives that builds the kernels over it (Sse2, Avx2, Neon), beside the
// reference way (Reference.cpp), the portable one and the one the others are
// tested against. One way is chosen once, at start (Dispatch.cpp, the only
// place that asks the processor what it runs); the short texts of a record
// are taken in line with the build's native block (Native.h). The rules all
// ways follow are in Rules.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernels/Bytes.h"
#include "kernels/Rules.h"

namespace kernels {

// The first flaw in the bytes of a text, if any.
struct Utf8Flaw {
  enum Kind : uint8_t { kNone, kInvalidUtf8, kNulByte } kind = kNone;
  std::size_t offset = 0;  // 0-based byte offset in the text
};

// The ways, an instruction set each.
enum class Way : uint8_t { kReference, kSse2, kAvx2, kNeon };

// Every way and its name, the one list of them: the dispatcher, the tests
// and the fuzzer go through it. VESKLOGTOXML_WAY takes a name of it.
struct WayName {
  Way way;
  std::string_view name;
};
inline constexpr std::array<WayName, 4> kWays = {{{Way::kReference, "reference"},
                                                  {Way::kSse2, "sse2"},
                                                  {Way::kAvx2, "avx2"},
                                                  {Way::kNeon, "neon"}}};

// One way's kernels. Every way gives the same results; the interface below
// says what each one does.
struct Ways {
  const char* (*find_line_end)(const char* p, const char* end, std::size_t& plain) noexcept;
  Utf8Flaw (*find_utf8_flaw)(const char* p, std::size_t n) noexcept;
  const char* (*find_closing_quote)(const char* p, const char* end, bool& pairs) noexcept;
  char* (*undo_pairs)(char* start, const char* end) noexcept;
  char* (*escape_utf8)(char* out, const char* p, std::size_t n) noexcept;
  bool (*is_plain_text)(const char* p, std::size_t n) noexcept;
};

namespace detail {
// The chosen way's kernels; Dispatch.cpp sets them before main.
extern Ways chosen_ways;
}  // namespace detail

inline const Ways& Chosen() noexcept { return detail::chosen_ways; }

// The way chosen: the one VESKLOGTOXML_WAY names where the processor runs
// it (VESKLOGTOXML_NO_AVX2 set and not empty names "sse2"), otherwise the
// widest that it runs.
Way ChosenWay() noexcept;
// Whether this build and this processor run `way`.
bool CanRun(Way way) noexcept;
// The kernels of `way`, which must be one CanRun accepts. Used by tests.
const Ways& WaysOf(Way way) noexcept;
// Makes `way` (one CanRun accepts) the chosen one. Used by tests.
void ChooseForTests(Way way) noexcept;
// The way's name in kWays.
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

// --- Escaping ---------------------------------------------------------------------

// Writes `text` escaped as XML character data at `out` by the rules of
// Rules.h, and returns the end of what it wrote. `out` has room for
// kMaxEscapedSize bytes per byte of the text and kEscapeSlack more,
// which the ways may store into beyond the end they return.
[[gnu::always_inline]] inline char* EscapeText(char* out, std::string_view text) noexcept;
// The same as an attribute value between double quotes.
char* EscapeAttribute(char* out, std::string_view text) noexcept;

// Whether EscapeText writes `text` unchanged: well-formed UTF-8 without a
// character that character data escapes or replaces.
inline bool IsPlainText(std::string_view text) noexcept {
  return Chosen().is_plain_text(text.data(), text.size());
}

}  // namespace kernels

#include "kernels/Native.h"
#include "kernels/Reference.h"

namespace kernels {

[[gnu::always_inline]] inline const char* FindFieldEnd(const char* p, const char* end) noexcept {
  return native::FindFieldEnd(p, end);
}

[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* end,
                                                           bool& pairs) noexcept {
  return native::FindClosingQuote(p, end, pairs);
}

inline char* UndoPairs(char* start, const char* end) noexcept {
  // A long text goes to the chosen way; saves a memchr and a memmove a pair
  // on long texts (bench/README.md, "Kernel devices").
  if (end - start >= 256) [[unlikely]]
    return Chosen().undo_pairs(start, end);
  return reference::UndoPairs(start, end);
}

[[gnu::always_inline]] inline char* EscapeText(char* out, std::string_view text) noexcept {
  return native::EscapeText(out, text.data(), text.size());
}

}  // namespace kernels
