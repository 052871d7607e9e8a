// What every algorithm of generic/ builds on: steps of blocks, the marks of
// bytes that the escaping looks at, and the look for a closing quote in a
// window of marks. Written against a way's `Block`, the type of its
// primitives file (Sse2.h, Avx2.cpp, Neon.h), which gives:
//   kLanes, kLaneBits     bytes in a block, bits a byte in Mask()
//   Load, Store, Splat    a block from and to memory, a byte in every lane
//   Word(w), Words(l, h)  the bytes of a word or two, then zero bytes
//   |, &, AndNot          lane by lane
//   ==, >, <              all ones in a lane where they hold (> and < signed)
//   Mask(), Bits()        a lane's top bit: kLaneBits bits a lane, or one
//   kLookup               whether it has these (Lookups.h):
//     ^, Any()            exclusive or; whether any lane is not zero
//     Table(t), Lookup    16 bytes as a table; its entries for lanes of 0..15
//     HighNibbles()       each byte's top four bits, as 0..15
//     Prev<N>(before)     the block that starts N bytes before this one
//     SubSat              unsigned subtraction, down to zero at the least
// A file of generic/ has no include guard: a way includes it once inside its
// own namespace, where `Block` is its block (simdjson's generic code is
// instantiated so), and each way's copy is built for its own instruction set.

inline constexpr unsigned kLanes = Block::kLanes;
inline constexpr unsigned kLaneBits = Block::kLaneBits;
// Blocks a step: as many as give 64 bits of Mask(); kStep bytes.
inline constexpr unsigned kStepBlocks = 64 / (kLanes * kLaneBits);
inline constexpr std::size_t kStep = std::size_t{kStepBlocks} * kLanes;

// The bits of Mask() for the lanes below `lanes` (at most 64 bits of them).
constexpr uint64_t LanesBelow(unsigned lanes) noexcept {
  return lanes * kLaneBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << (lanes * kLaneBits)) - 1;
}
// The lane of a Mask()'s lowest set bit.
constexpr unsigned FirstLane(uint64_t mask) noexcept {
  return static_cast<unsigned>(std::countr_zero(mask)) / kLaneBits;
}

// The Bits() of the lanes of `v` below, above and equal to `c`, compared as
// signed bytes.
inline uint64_t Below(Block v, uint8_t c) noexcept { return (v < Block::Splat(c)).Bits(); }
inline uint64_t Above(Block v, uint8_t c) noexcept { return (v > Block::Splat(c)).Bits(); }
inline uint64_t Equal(Block v, uint8_t c) noexcept { return (v == Block::Splat(c)).Bits(); }

// The Mask() of a step of blocks at `p`, the lanes equal to `c`.
[[gnu::always_inline]] inline uint64_t StepEqual(const char* p, Block c) noexcept {
  uint64_t mask = 0;
  for (unsigned k = 0; k < kStepBlocks; ++k) {
    mask |= (Block::Load(p + k * kLanes) == c).Mask() << (k * kLanes * kLaneBits);
  }
  return mask;
}
// The same for the lanes that are ASCII other than NUL (1 to 127: the only
// bytes greater than zero as signed bytes).
[[gnu::always_inline]] inline uint64_t StepPlain(const char* p) noexcept {
  uint64_t mask = 0;
  for (unsigned k = 0; k < kStepBlocks; ++k) {
    mask |= (Block::Load(p + k * kLanes) > Block::Splat(0)).Mask() << (k * kLanes * kLaneBits);
  }
  return mask;
}

// Marks the bytes of a block that may need a look, a bit a lane: C0
// controls and bytes from 0x80 on (one signed compare), &, and < or > (the
// two differ in bit 1 alone). Rules.h proves it against the escaping table.
// The bytes that need no look are found and the marks turned over: the
// compiler makes "below 0x20" "not above 0x1F", so this spares it turning
// each compare (bench/README.md, "Kernel devices").
inline uint64_t LookMask(Block block) noexcept {
  const Block above_controls = block > Block::Splat(0x1F);
  const Block ampersand = block == Block::Splat('&');
  const Block angle = (block | Block::Splat(0x02)) == Block::Splat('>');
  constexpr uint64_t kAll = kLanes >= 64 ? ~uint64_t{0} : (uint64_t{1} << kLanes) - 1;
  return above_controls.AndNot(ampersand | angle).Bits() ^ kAll;
}

// Copies the `n` bytes at `p` (at most 64) to `out` in blocks, reading no
// byte beyond them; may store up to 7 bytes past the end of the copy.
inline char* CopyPlain(char* out, const char* p, std::size_t n) noexcept {
  if (n >= kLanes) {
    for (std::size_t i = 0; i + kLanes < n; i += kLanes) Block::Load(p + i).Store(out + i);
    Block::Load(p + n - kLanes).Store(out + n - kLanes);
  } else if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(out + i, p + i, 8);
    uint64_t tail;
    std::memcpy(&tail, p + n - 8, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n > 0) {
    const uint64_t word = bytes::LoadShort(p, n);
    std::memcpy(out, &word, 8);
  }
  return out + n;
}

// The bytes of a text outside ASCII, a bit a byte: all of them, the
// continuation bytes, the leads of three bytes or more and of four or more,
// and the leads whose sequences the rule has to look at: C0 and C1
// (overlong), E0, ED and F0 and above (narrower second bytes or none), EF
// (U+FFFE and U+FFFF).
struct HighBytes {
  uint64_t high, continuation, lead3, lead4, special;
};
inline HighBytes HighBytesOf(Block v) noexcept {
  // Above compares signed bytes: ASCII is above every byte from 0x80 on.
  const uint64_t high = Below(v, 0);
  const uint64_t from_f0 = Above(v, 0xEF) & high;
  return {high, Below(v, 0xC0), Above(v, 0xDF) & high, from_f0,
          ((v & Block::Splat(0xFE)) == Block::Splat(0xC0)).Bits() | Equal(v, 0xE0) |
              Equal(v, 0xED) | Equal(v, 0xEF) | from_f0};
}
// Adds `more`, whose bit i stands for byte `at` + i, to `to`.
inline void Add(HighBytes& to, const HighBytes& more, std::size_t at) noexcept {
  to.high |= more.high << at;
  to.continuation |= more.continuation << at;
  to.lead3 |= more.lead3 << at;
  to.lead4 |= more.lead4 << at;
  to.special |= more.special << at;
}

// The bytes outside ASCII of a text of up to 64 bytes, a bit a byte: from
// blocks that the last one overlaps, or from the block of the text's first
// and last eight bytes, or from the word of a shorter one.
inline HighBytes HighBytesOfText(const char* p, std::size_t n) noexcept {
  HighBytes text{};
  if (n >= kLanes) {
    for (std::size_t at = 0; at + kLanes < n; at += kLanes) {
      Add(text, HighBytesOf(Block::Load(p + at)), at);
    }
    Add(text, HighBytesOf(Block::Load(p + n - kLanes)), n - kLanes);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    const HighBytes words = HighBytesOf(Block::Words(head, tail));
    text.high = (words.high & 0xFFu) | ((words.high >> 8) << (n - 8));
    text.continuation = (words.continuation & 0xFFu) | ((words.continuation >> 8) << (n - 8));
    text.lead3 = (words.lead3 & 0xFFu) | ((words.lead3 >> 8) << (n - 8));
    text.lead4 = (words.lead4 & 0xFFu) | ((words.lead4 >> 8) << (n - 8));
    text.special = (words.special & 0xFFu) | ((words.special >> 8) << (n - 8));
  } else if (n > 0) {
    text = HighBytesOf(Block::Word(bytes::LoadShort(p, n)));
  }
  return text;
}

// Of the marks of a text of up to 64 bytes: those that the rule has to look
// at. Where every lead byte has the continuation bytes it calls for, and
// every continuation byte a lead, each sequence is whole, and those of the
// leads that are not special are well formed and written as they are: only
// the special leads stay marked, and the rule takes the run of characters
// outside ASCII from each. Saves the rule's steps a character on the
// Subject of most records (bench/README.md, "Kernel devices").
inline uint64_t MarksToLookAt(const char* p, std::size_t n, uint64_t marks) noexcept {
  const HighBytes text = HighBytesOfText(p, n);
  if ((marks & text.high) == 0) return marks;
  const uint64_t lead = text.high & ~text.continuation;
  const uint64_t asked = (lead << 1) | (text.lead3 << 2) | (text.lead4 << 3);
  const uint64_t past_64 = (lead >> 63) | (text.lead3 >> 62) | (text.lead4 >> 61);
  if (asked != text.continuation || past_64 != 0) return marks;
  return (marks & ~text.high) | text.special;
}

// EscapeText's way for a text of at most 64 bytes with `marks`, bit i for
// each byte i that LookMask marks (not 0).
[[gnu::noinline]] inline char* EscapeMarked(char* out, const char* const p, const std::size_t n,
                                            uint64_t marks) noexcept {
  // The marks of the whole text are known: the bytes between them are
  // copied as they are and each marked one goes the per-character way,
  // rather than the blocks looking at the rest of the text again after each
  // (bench/README.md, "Kernel devices").
  // Marks on the first or the last byte alone, each an ASCII one (a message
  // identifier's < and >, most often): their forms and one copy of what
  // lies between (bench/README.md, "Kernel devices").
  const auto first = static_cast<unsigned char>(p[0]);
  const auto last = static_cast<unsigned char>(p[n - 1]);
  if (n >= 2 && (marks & ~(uint64_t{1} | uint64_t{1} << (n - 1))) == 0 && first < 0x80 &&
      last < 0x80) {
    out = PutForm(out, kAsciiForms[first].text);
    out = CopyPlain(out, p + 1, n - 2);
    return PutForm(out, kAsciiForms[last].text);
  }
  marks = MarksToLookAt(p, n, marks);
  const char* const end = p + n;
  const char* q = p;  // the text before `q` is written
  while (marks != 0) {
    const char* const mark = p + std::countr_zero(marks);
    out = CopyPlain(out, q, static_cast<std::size_t>(mark - q));
    q = mark;
    out = EscapeRun<&AsciiForms::text>(out, q, end);
    const auto done = static_cast<std::size_t>(q - p);
    marks = done < 64 ? marks & (~uint64_t{0} << done) : 0;
  }
  return CopyPlain(out, q, static_cast<std::size_t>(end - q));
}

// Where the closing quote is in a window of `lanes` bytes that starts
// between pairs, its quotes `quotes` (a Mask() of up to 64 bits, not 0):
// `found` and `at` where it is there; otherwise `at` is where the next
// window starts. A run of quotes that reaches the window's end counts in
// whole pairs, and a quote left over starts the next window. Sets `pairs`
// where a pair stands before where the look ends.
// All runs at once rather than a step a run: the closing quote ends the
// first run of odd length. An addition at a run's first quote carries to
// the lane after its last; where that lane differs from the first in
// parity, the run is odd (the way simdjson finds the end of a run of
// backslashes). Saves a step a pair on texts with many "" pairs
// (bench/README.md, "Kernel devices").
struct QuoteLook {
  bool found;
  unsigned at;
};
[[gnu::always_inline]] inline QuoteLook LookForClosingQuote(const uint64_t quotes,
                                                            const unsigned lanes,
                                                            bool& pairs) noexcept {
  constexpr uint64_t kLow = [] {  // the lowest bit of each lane
    uint64_t low = 0;
    for (unsigned i = 0; i < 64; i += kLaneBits) low |= uint64_t{1} << i;
    return low;
  }();
  constexpr uint64_t kEven = [] {  // that of each lane of even place
    uint64_t even = 0;
    for (unsigned i = 0; i < 64; i += 2 * kLaneBits) even |= uint64_t{1} << i;
    return even;
  }();
  const uint64_t starts = quotes & ~(quotes << kLaneBits) & kLow;
  const uint64_t seconds = quotes & (quotes << kLaneBits) & kLow;
  if (starts == seconds >> kLaneBits) {
    // Runs of two alone, the window's most common quotes: pairs, and no
    // closing quote.
    pairs = true;
    return {false, lanes};
  }
  const uint64_t after_even = ((starts & kEven) + quotes) & ~quotes;
  const uint64_t after_odd = ((starts & ~kEven) + quotes) & ~quotes;
  const uint64_t after_odd_runs =
      ((after_even & ~kEven) | (after_odd & kEven)) & kLow & LanesBelow(lanes);
  QuoteLook look{false, lanes};
  if (after_odd_runs != 0) {
    look = {true, FirstLane(after_odd_runs) - 1};
  } else if (((quotes >> ((lanes - 1) * kLaneBits)) & 1) != 0) {
    const auto run =
        static_cast<unsigned>(std::countl_one(quotes << (64 - lanes * kLaneBits))) / kLaneBits;
    look.at = lanes - run + (run & ~1u);
  }
  if ((seconds & LanesBelow(look.at)) != 0) pairs = true;
  return look;
}
