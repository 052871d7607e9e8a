// The short texts of a record in line, over the native block (Native.h
// includes this inside kernels::native): one or two blocks settle most of
// them, and the rest goes to the chosen way's kernels. No include guard (see
// Blocks.h).

#include "kernels/generic/Blocks.h"

static_assert(kLanes == 16, "the short texts are taken in blocks of 16 bytes");

[[gnu::always_inline]] inline const char* FindFieldEnd(const char* p,
                                                       const char* const end) noexcept {
  // A space or a quote with bit 1 set is a quote: one comparison for both
  // saves a compare a block (bench/README.md, "Kernel devices").
  // One bound for the blocks, the same for every field of a line: saves a
  // subtraction a field (bench/README.md, "Kernel devices"). No address is
  // below kLanes, so it does not wrap.
  const auto last = reinterpret_cast<std::uintptr_t>(end) - kLanes;
  while (reinterpret_cast<std::uintptr_t>(p) <= last) {
    const Block v = Block::Load(p);
    const uint64_t mask =
        (((v | Block::Splat(0x02)) == Block::Splat('"')) | (v == Block::Splat('\t'))).Mask();
    if (mask != 0) return p + FirstLane(mask);
    p += kLanes;
  }
  return reference::FindFieldEnd(p, end);
}

// A text of up to four blocks and a few bytes, whose closing quote has no
// quote beside it, in line; a longer one from its 64th byte on, and one with
// a "" pair from the block where it stands, by the chosen way. Saves the
// chosen way's call on most quoted texts (bench/README.md, "Kernel devices").
[[gnu::always_inline]] inline const char* FindClosingQuote(const char* p, const char* const end,
                                                           bool& pairs) noexcept {
  for (int block = 0; block < 4 && end - p >= kLanes; ++block) {
    const uint64_t quotes = (Block::Load(p) == Block::Splat('"')).Mask();
    if (quotes != 0) {
      // No quote beside another, none at the block's end: the first closes.
      const uint64_t last = LanesBelow(1) << ((kLanes - 1) * kLaneBits);
      if ((quotes & ((quotes >> kLaneBits) | last)) == 0) return p + FirstLane(quotes);
      return Chosen().find_closing_quote(p, end, pairs);
    }
    p += kLanes;
  }
  if (end - p < kLanes) {
    const char* const quote = bytes::FindQuote(p, end);
    if (quote == end || quote + 1 == end || quote[1] != '"') return quote;
    p = quote;
  }
  return Chosen().find_closing_quote(p, end, pairs);
}

// EscapeText for UTF-8: a text of up to 32 bytes in one or two blocks that
// overlap when the size is not a multiple of their length; where they find
// nothing, the copy is made already. A longer one goes to the chosen way.
// In line where the element's room and tags are: saves a call and the loop
// a text on a record's short texts (bench/README.md, "Kernel devices").
[[gnu::always_inline]] inline char* EscapeText(char* out, const char* const p,
                                               const std::size_t n) noexcept {
  if (n - 8 <= 8) {  // 8 to 16 bytes
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
    const uint64_t marks = LookMask(Block::Words(head, tail));
    if (marks == 0) [[likely]]
      return out + n;
    // Bit 8 + i stands for byte n - 8 + i.
    return EscapeMarked(out, p, n, (marks & 0xFFu) | ((marks >> 8) << (n - 8)));
  }
  if (n - 17 <= 15) {  // 17 to 32 bytes
    const Block head = Block::Load(p);
    const Block tail = Block::Load(p + n - 16);
    head.Store(out);
    tail.Store(out + n - 16);
    const uint64_t marks = LookMask(head) | (LookMask(tail) << 16);
    if (marks == 0) [[likely]]
      return out + n;
    // Bit 16 + i stands for byte n - 16 + i.
    return EscapeMarked(out, p, n, (marks & 0xFFFFu) | ((marks >> 16) << (n - 16)));
  }
  if (n < 8) {
    if (n == 0) return out;
    const uint64_t word = bytes::LoadShort(p, n);
    std::memcpy(out, &word, 8);
    const uint64_t marks = LookMask(Block::Words(word, 0)) & 0xFFu;
    if (marks == 0) [[likely]]
      return out + n;
    return EscapeMarked(out, p, n, marks);
  }
  return Chosen().escape_utf8(out, p, n);
}
