// Each kernel of a way, written once over its block (see Blocks.h), and the
// way's table of them, kKernels. A way's file includes this inside its
// namespace. No include guard (see Blocks.h).

#include "kernels/generic/Blocks.h"
#include "kernels/generic/Lookups.h"

// --- Lines ------------------------------------------------------------------

// The first LF from `p` on, a step of blocks at a time, or null when there is
// none before `end`; sets `plain` to how many bytes from `p` on are known to
// be ASCII other than NUL: those up to the first that is not, or up to the
// LF, or up to where the blocks stopped. The look for the LF checks the
// bytes on the way, so that the byte check of a line is left only its part
// from the first byte that is not plain ASCII on: saves the byte check's
// look at a line's ASCII (bench/README.md, "Kernel devices").
inline const char* FindLineEnd(const char* p, const char* const end, std::size_t& plain) noexcept {
  const char* const start = p;
  while (end - p >= static_cast<std::ptrdiff_t>(kStep)) {
    // A step is looked at closely only where it holds an LF or a byte that
    // is not plain.
    Block any_lf = Block::Load(p) == Block::Splat('\n');
    Block all_plain = Block::Load(p) > Block::Splat(0);
    for (unsigned k = 1; k < kStepBlocks; ++k) {
      const Block v = Block::Load(p + k * kLanes);
      any_lf = any_lf | (v == Block::Splat('\n'));
      all_plain = all_plain & (v > Block::Splat(0));
    }
    if ((any_lf.Mask() | (all_plain.Mask() ^ LanesBelow(kLanes))) != 0) {
      const uint64_t lfs = StepEqual(p, Block::Splat('\n'));
      const uint64_t others = ~StepPlain(p);
      const auto done = static_cast<std::size_t>(p - start);
      const std::size_t other = others != 0 ? FirstLane(others) : kStep;
      if (lfs != 0) {
        const std::size_t at = FirstLane(lfs);
        plain = done + std::min(at, other);
        return p + at;
      }
      plain = done + other;
      p += kStep;
      return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    }
    p += kStep;
  }
  // The last bytes of what was read are left to memchr, unchecked.
  plain = static_cast<std::size_t>(p - start);
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// --- The byte check ---------------------------------------------------------

// The first byte at or after `i` that is NUL or not ASCII; `n` when none is.
inline std::size_t SkipPlainAscii(const unsigned char* const bytes, std::size_t i,
                                  const std::size_t n) noexcept {
  const auto* const p = reinterpret_cast<const char*>(bytes);
  // A step of blocks at a time, one comparison telling all.
  while (n - i >= kStep) {
    const uint64_t plain = StepPlain(p + i);
    if (plain != ~uint64_t{0}) return i + std::countr_one(plain) / kLaneBits;
    i += kStep;
  }
  while (n - i >= kLanes) {
    const uint64_t plain = (Block::Load(p + i) > Block::Splat(0)).Mask();
    if (plain != LanesBelow(kLanes)) return i + std::countr_one(plain) / kLaneBits;
    i += kLanes;
  }
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t high = w & 0x8080808080808080ULL;
    const uint64_t zero_bytes = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if ((high | zero_bytes) != 0) break;
    i += 8;
  }
  while (i < n && bytes[i] != 0 && bytes[i] < 0x80) ++i;
  return i;
}

// How many of the kLanes bytes at `s`, which start at a character, are
// whole well-formed characters other than NUL, counted up to the last
// character that goes past the block; 0 when the block has a flaw or no such
// prefix. It only ever accepts: what it does not vouch for is left to the
// scalar rule (Utf8SequenceLength), which also finds where a flaw is. The
// second-byte checks are made only where a three- or four-byte lead is.
// Saves the rule's steps on text outside ASCII (bench/README.md, "Kernel
// devices").
inline unsigned WellFormedPrefix(const unsigned char* s) noexcept {
  const Block v = Block::Load(s);
  // Among the bytes >= 0x80, signed ones, below and above go by the byte.
  const uint64_t high = Below(v, 0);
  const uint64_t cont = Below(v, 0xC0);          // 80..BF
  const uint64_t lead = high & ~cont;            // C0..FF
  const uint64_t lead3 = high & Above(v, 0xDF);  // E0..FF
  const uint64_t lead4 = high & Above(v, 0xEF);  // F0..FF
  // Where the whole characters end: before the last lead byte when a
  // character goes past the block (a well-formed block has it last).
  const uint64_t asked = (lead << 1) | (lead3 << 2) | (lead4 << 3);
  const unsigned cut =
      asked >> kLanes == 0 ? kLanes : 63 - static_cast<unsigned>(std::countl_zero(lead));
  const uint64_t whole = (uint64_t{1} << cut) - 1;
  // Each lead byte asks for its continuation bytes right after it, and
  // every continuation byte is asked for.
  const uint64_t asked_whole =
      ((lead & whole) << 1) | ((lead3 & whole) << 2) | ((lead4 & whole) << 3);
  uint64_t flaws = (high & Above(v, 0xF4)) |                                  // F5..FF
                   ((v & Block::Splat(0xFE)) == Block::Splat(0xC0)).Bits() |  // C0, C1
                   Equal(v, 0);                                               // NUL
  if (lead3 != 0) {  // the second bytes that E0, ED, F0 and F4 do not take
    const uint64_t below_a0 = Below(v, 0xA0);              // 80..9F
    const uint64_t below_90 = Below(v, 0x90);              // 80..8F
    flaws |= ((Equal(v, 0xE0) << 1) & below_a0) |          // overlong
             ((Equal(v, 0xED) << 1) & cont & ~below_a0) |  // a surrogate
             ((Equal(v, 0xF0) << 1) & below_90) |          // overlong
             ((Equal(v, 0xF4) << 1) & cont & ~below_90);   // past U+10FFFF
  }
  if (((flaws & whole) | (asked_whole ^ (cont & whole))) != 0) return 0;
  return cut;
}

inline Utf8Flaw FindUtf8FlawByCompares(const char* const text, const std::size_t n) noexcept {
  const auto* const p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  for (;;) {
    i = SkipPlainAscii(p, i, n);
    if (i == n) return {};
    if (p[i] == 0) return {Utf8Flaw::kNulByte, i};
    // Text that is not ASCII tends to come in runs: check the whole run.
    do {
      if (n - i >= kLanes) {
        const unsigned whole = WellFormedPrefix(p + i);
        if (whole != 0) {
          i += whole;
          continue;
        }
      }
      const std::size_t length = Utf8SequenceLength(p + i, n - i);
      if (length == 0) return {Utf8Flaw::kInvalidUtf8, i};
      i += length;
    } while (i < n && p[i] >= 0x80);
  }
}

// The same by lookups where the block has them: from the first byte that is
// not plain ASCII on a block at a time whatever the script, the last bytes
// and a block with a flaw by the rule.
template <typename B = Block>
inline Utf8Flaw FindUtf8FlawOf(const char* const text, const std::size_t n) noexcept {
  if constexpr (!B::kLookup) {
    return FindUtf8FlawByCompares(text, n);
  } else {
    const auto* const p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = SkipPlainAscii(p, 0, n);
    if (n - i >= kLanes && p[i] != 0) i = WellFormedUpTo<B>(p, i, n);
    for (;;) {
      i = SkipPlainAscii(p, i, n);
      if (i == n) return {};
      if (p[i] == 0) return {Utf8Flaw::kNulByte, i};
      const std::size_t length = Utf8SequenceLength(p + i, n - i);
      if (length == 0) return {Utf8Flaw::kInvalidUtf8, i};
      i += length;
    }
  }
}
inline Utf8Flaw FindUtf8Flaw(const char* const text, const std::size_t n) noexcept {
  return FindUtf8FlawOf(text, n);
}

// --- Fields -----------------------------------------------------------------

// The closing quote from `p` on, a step of blocks at a time, then a block,
// then words.
inline const char* FindClosingQuoteFrom(const char* p, const char* const end,
                                        bool& pairs) noexcept {
  while (end - p >= static_cast<std::ptrdiff_t>(kStep)) {
    const uint64_t quotes = StepEqual(p, Block::Splat('"'));
    if (quotes == 0) {
      p += kStep;
      continue;
    }
    const QuoteLook look = LookForClosingQuote(quotes, static_cast<unsigned>(kStep), pairs);
    if (look.found) return p + look.at;
    p += look.at;
  }
  while (end - p >= kLanes) {
    const uint64_t quotes = (Block::Load(p) == Block::Splat('"')).Mask();
    if (quotes == 0) {
      p += kLanes;
      continue;
    }
    const QuoteLook look = LookForClosingQuote(quotes, kLanes, pairs);
    if (look.found) return p + look.at;
    p += look.at;
  }
  return bytes::FindClosingQuote(p, end, pairs);
}

// A block without a quote is stored where the text goes; of a block with
// one, exactly the bytes up to that quote are copied (a whole block stored
// there would overwrite bytes not yet read while the text has moved down by
// less than a block), and the pair's second quote is skipped. Saves a memchr
// and a memmove a pair on long texts (bench/README.md, "Kernel devices").
inline char* UndoPairsFrom(char* const start, const char* const end) noexcept {
  const char* p = start;
  char* out = start;
  while (end - p >= kLanes) {
    const Block v = Block::Load(p);
    const uint64_t quotes = (v == Block::Splat('"')).Mask();
    if (quotes == 0) {
      v.Store(out);
      p += kLanes;
      out += kLanes;
      continue;
    }
    const std::size_t kept = FirstLane(quotes) + 1;
    if (p - out >= kLanes) {
      v.Store(out);  // ends before the bytes not yet read
    } else {
      bytes::CopyDown(out, p, kept);
    }
    out += kept;
    p += kept + 1;  // the pair stands for one quote
  }
  while (p < end) {
    const char c = *p;
    *out++ = c;
    p += c == '"' ? 2 : 1;
  }
  return out;
}

// --- Escaping ---------------------------------------------------------------

// Of a block whose LookMask marks are `marks` (not 0): how many bytes from
// its start character data takes as they are, whole characters only, and
// whether what follows them needs the per-character way (`look`) or only the
// next block (a character that the block cuts). Outside ASCII it takes the
// sequences whose every byte pattern is well formed and not U+FFFE or
// U+FFFF: C2..DF with one continuation byte, E1..EC and EE with two. The
// leads with narrower second bytes or none (C0, C1, E0, ED, EF, F0 and
// above) stop it, and so does any flaw in the pattern of lead and
// continuation bytes; the per-character way decides those. So a word of
// another script costs a look a block rather than one per character: saves
// looks on long texts, costs a few on short ones (bench/README.md, "Kernel
// devices").
inline std::size_t PlainStart(const Block block, const uint64_t marks, bool& look) noexcept {
  const uint64_t high = Below(block, 0);
  // As signed bytes, 0x80..0xBF lie below 0xC0 and ASCII above it.
  const uint64_t continuation = Below(block, 0xC0);
  const uint64_t lead = high & ~continuation;
  const uint64_t from_e0 = Above(block, 0xDF) & high;
  const uint64_t from_f0 = Above(block, 0xEF) & high;
  const uint64_t special = ((block & Block::Splat(0xFE)) == Block::Splat(0xC0)).Bits() |
                           Equal(block, 0xE0) | Equal(block, 0xED) | Equal(block, 0xEF) | from_f0;
  // Where the character of the last lead would end beyond the block, the
  // block is cut before that lead.
  std::size_t cut = kLanes;
  if ((((lead << 1) | (from_e0 << 2) | (from_f0 << 3)) >> kLanes) != 0) {
    cut = static_cast<std::size_t>(63 - std::countl_zero(lead));
  }
  const auto stop = std::min<std::size_t>(
      cut, static_cast<std::size_t>(
               std::countr_zero((marks & ~high) | special | (uint64_t{1} << kLanes))));
  // The continuation bytes before `stop` are exactly those that its leads
  // call for (F0 and above lie at or after it).
  const uint64_t before = (uint64_t{1} << stop) - 1;
  if ((((lead & before) << 1) | ((from_e0 & before) << 2)) != (continuation & before)) {
    look = true;
    return 0;
  }
  look = stop != cut;
  return stop;
}

// Copies the next block of the `left` bytes at `p` to `out`: a block, or
// eight bytes, or what is left below eight; sets `take` to its length and
// returns LookMask's marks for it. Stores a block at `out`.
inline uint64_t CopyBlock(char* out, const char* p, std::size_t left, std::size_t& take) noexcept {
  if (left >= kLanes) {
    const Block block = Block::Load(p);
    block.Store(out);
    take = kLanes;
    return LookMask(block);
  }
  uint64_t word;
  if (left >= 8) {
    std::memcpy(&word, p, 8);
    take = 8;
  } else {
    word = bytes::LoadShort(p, left);
    take = left;
  }
  std::memcpy(out, &word, 8);
  return LookMask(Block::Word(word)) & 0xFFu;
}

// EscapeUtf8's loop, for a text of any size.
inline char* EscapeByCompares(char* out, const char* p, const char* const end) noexcept {
  // A block is stored only where as many bytes are left, whose room it
  // takes; a word, within the slack.
  static_assert(8 <= kEscapeSlack);
  while (p < end) {
    std::size_t take;
    const uint64_t marks = CopyBlock(out, p, static_cast<std::size_t>(end - p), take);
    if (marks == 0) {
      p += take;
      out += take;
      continue;
    }
    std::size_t skip;
    if (take == kLanes) {
      bool look;
      skip = PlainStart(Block::Load(p), marks, look);
      p += skip;
      out += skip;
      if (!look) continue;
    } else {
      skip = static_cast<std::size_t>(std::countr_zero(marks));
      p += skip;
      out += skip;
    }
    out = EscapeRun<&AsciiForms::text>(out, p, end);
  }
  return out;
}

// The same by lookups where the block has them, the last bytes by compares.
template <typename B = Block>
inline char* EscapeFrom(char* out, const char* p, const char* const end) noexcept {
  // Below four blocks the lookups' tables cost more than they save.
  if constexpr (B::kLookup) {
    if (end - p < static_cast<std::ptrdiff_t>(4 * kLanes)) return EscapeByCompares(out, p, end);
    const BytesWritten written = EscapeTextBlocks<B>(out, p, end);
    out = written.out;
    p = written.p;
  }
  return EscapeByCompares(out, p, end);
}

inline char* EscapeUtf8(char* out, const char* const p, const std::size_t n) noexcept {
  // Up to 64 bytes (a record's message, most often) beyond the 32 that the
  // short way takes: blocks from the start and the last one ending with the
  // text decide it at once, and where they find nothing the copy is made;
  // saves the loop of EscapeFrom (bench/README.md, "Kernel devices").
  if (n - 33 <= 31) {
    uint64_t marks = 0;
    for (std::size_t at = 0; at + kLanes < n; at += kLanes) {
      const Block block = Block::Load(p + at);
      block.Store(out + at);
      marks |= LookMask(block) << at;
    }
    const Block last = Block::Load(p + n - kLanes);
    last.Store(out + n - kLanes);
    marks |= LookMask(last) << (n - kLanes);
    if (marks == 0) return out + n;
    return EscapeMarked(out, p, n, marks);
  }
  return EscapeFrom(out, p, p + n);
}

// Whether EscapeText writes the text unchanged: blocks that LookMask does
// not mark at all, the rest by the rule.
inline bool IsPlainText(const char* const text, const std::size_t n) noexcept {
  std::size_t i = 0;
  while (n - i >= kLanes && LookMask(Block::Load(text + i)) == 0) i += kLanes;
  return reference::IsPlainText(text + i, n - i);
}

inline constexpr Ways kKernels = {&FindLineEnd,          &FindUtf8Flaw,
                                  &FindClosingQuoteFrom, &UndoPairsFrom,

                                  &EscapeUtf8,

                                  &IsPlainText};
