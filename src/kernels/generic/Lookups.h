// The byte check and the escaping of long texts by 16-entry lookups, for the
// blocks that have them (kLookup: AVX2, NEON); Ways.h takes these there and
// its compare-only forms elsewhere. Templates over the block `B`, so that a
// block without lookups never builds them. The lookups take a block a step
// whatever the script, where the compares stop at each character that they
// do not vouch for: on long texts of mixed scripts they do a third of the
// work (bench/README.md, "Kernel devices"). No include guard (see Blocks.h).

// --- The byte check: the lookup way of Keiser and Lemire ----------------------
//
// Every flaw of UTF-8 shows in a pair of neighbouring bytes, save the count
// of continuation bytes after a three- or four-byte lead. The pair's first
// byte's high nibble, its low nibble and the second byte's high nibble each
// look up a set of the flaws they allow for; a flaw is where all three
// agree. The continuation count is checked apart: a continuation byte after
// a continuation byte is right exactly where the byte two or three before
// is a three- or four-byte lead.
inline constexpr uint8_t kTooShort = 1 << 0;      // lead, then no continuation byte
inline constexpr uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation byte
inline constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
inline constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5.. anything
inline constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
inline constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
inline constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
inline constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
inline constexpr uint8_t kTwoConts = 1 << 7;      // a continuation byte after one
inline constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
inline constexpr uint8_t kFirstHigh[16] = {
    // 0_______: ASCII
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    // 10______: continuation
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    // 1100____, 1101____: two-byte leads
    kTooShort | kOverlong2, kTooShort,
    // 1110____: three-byte leads
    kTooShort | kOverlong3 | kSurrogate,
    // 1111____: four-byte leads and what is never a lead
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
inline constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
    kCarry | kOverlong2,                            // ____0001
    kCarry,
    kCarry,
    kCarry | kTooLarge,  // ____0100
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // ____1101
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
inline constexpr uint8_t kSecondHigh[16] = {
    // 0_______: ASCII
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    // 1000____, 1001____, 1010____, 1011____: continuation
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    // 11______: leads
    kTooShort, kTooShort, kTooShort, kTooShort};

// (Made by a function: the constructor that the compiler writes is not
// built for the way's instruction set.)
template <typename B>
struct FlawTables {
  B first_high, first_low, second_high;
};
template <typename B>
inline FlawTables<B> LoadFlawTables() noexcept {
  return {B::Table(kFirstHigh), B::Table(kFirstLow), B::Table(kSecondHigh)};
}

// The bytes of the block `v` at which a flaw of UTF-8 shows (not zero
// there), `before` being the block before it (zeros, which stand for ASCII,
// at a character's start). A flaw of the character that starts at byte s
// shows at one of the bytes s to s + 3, and a byte shows none of the
// characters after it; a character that the block cuts shows nothing.
template <typename B>
[[gnu::always_inline]] inline B Flaws(B v, B before, const FlawTables<B>& t) noexcept {
  const B nibble = B::Splat(0x0F);
  const B prev1 = v.template Prev<1>(before);
  const B pair_flaws = t.first_high.Lookup(prev1.HighNibbles()) &
                       t.first_low.Lookup(prev1 & nibble) & t.second_high.Lookup(v.HighNibbles());
  // 0x80 where the byte two before is E0.. or the byte three before F0..:
  // there a continuation byte after a continuation byte is required.
  const B third = v.template Prev<2>(before).SubSat(B::Splat(0xE0 - 0x80));
  const B fourth = v.template Prev<3>(before).SubSat(B::Splat(0xF0 - 0x80));
  return ((third | fourth) & B::Splat(0x80)) ^ pair_flaws;
}

// Checks the `n` bytes at `p` from `i` on (a character's start) a block at a
// time while each block is well-formed UTF-8 without a NUL byte, and returns
// the start of the first character it does not vouch for: everything before
// it is well-formed and free of NUL bytes.
template <typename B>
inline std::size_t WellFormedUpTo(const unsigned char* p, std::size_t i,
                                  const std::size_t n) noexcept {
  const std::size_t start = i;
  const FlawTables<B> tables = LoadFlawTables<B>();
  B before = B::Splat(0);
  for (; n - i >= kLanes; i += kLanes) {
    const B v = B::Load(p + i);
    if ((Flaws(v, before, tables) | (v == B::Splat(0))).Any()) break;
    before = v;
  }
  // Back to the start of the last character that begins before the stop,
  // which the stop may cut: all before it has been found well-formed.
  if (i != start) {
    do {
      --i;
    } while ((p[i] & 0xC0u) == 0x80u);
  }
  return i;
}

// --- The escaping of long texts ---------------------------------------------

// The ASCII bytes that LookMask marks, by two lookups, one by each half of
// the byte: a byte is marked where both give a bit in common (controls bit
// 0, & bit 1, < and > bit 2). Bit 3 marks EF, the lead of U+FFFE and U+FFFF,
// which the blocks look at more closely.
inline constexpr uint8_t kMarkupBits = 1 | 2 | 4;
inline constexpr uint8_t kLeadEf = 8;
inline constexpr uint8_t kMarkupByHigh[16] = {1, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kLeadEf, 0};
inline constexpr uint8_t kMarkupByLow[16] = {1, 1, 1, 1, 1,     1, 1 | 2, 1,
                                             1, 1, 1, 1, 1 | 4, 1, 1 | 4, 1 | kLeadEf};
constexpr bool MarkupLookupIsLookMaskInAscii() noexcept {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned both = kMarkupByHigh[c >> 4] & kMarkupByLow[c & 15];
    if (((both & kMarkupBits) != 0) != (c < 0x80 && LookMaskMarks(c))) return false;
    if (((both & kLeadEf) != 0) != (c == 0xEF)) return false;
  }
  return true;
}
static_assert(MarkupLookupIsLookMaskInAscii());

struct BytesWritten {
  char* out;
  const char* p;
};

// Writes the UTF-8 text from `p` to `end` at `out` a block at a time while a
// block is left, and returns where it stopped in both, at a character's
// start. Each block is copied at once and checked together with the end of
// the block before (a character may go on from one block into the next):
// what needs the per-character way is an ASCII byte that LookMask marks, or
// a character that is not well-formed UTF-8 or is U+FFFE or U+FFFF. Such a
// flaw shows at most three bytes after its character's start, and no byte
// before that start shows it, so the bytes before a character start three
// bytes before the first flaw are written as they are. From there EscapeRun
// writes the character and the run outside ASCII after it, and the blocks
// start again after it. Stores a block at `out` while a block is left.
template <typename B>
inline BytesWritten EscapeTextBlocks(char* out, const char* p, const char* const end) noexcept {
  const FlawTables<B> tables = LoadFlawTables<B>();
  const B by_high = B::Table(kMarkupByHigh), by_low = B::Table(kMarkupByLow);
  const char* from = p;    // where the blocks started: a character's start
  B before = B::Splat(0);  // the block before (zeros, which stand for ASCII, at `from`)
  B ef_before = B::Splat(0);
  while (end - p >= static_cast<std::ptrdiff_t>(kLanes)) {
    const B v = B::Load(p);
    v.Store(out);
    B markup = by_high.Lookup(v.HighNibbles()) & by_low.Lookup(v & B::Splat(0x0F));
    B flaws = Flaws(v, before, tables);
    // A block without markup, flaws and EF bytes, after one without EF
    // bytes, is written as it is.
    if (!(markup | flaws | ef_before).Any()) {
      p += kLanes;
      out += kLanes;
      before = v;
      continue;
    }
    markup = markup & B::Splat(kMarkupBits);
    // U+FFFE and U+FFFF, EF BF BE and EF BF BF, show at their third byte;
    // looked for only where an EF byte is, here or at the end of the block
    // before.
    const B efs = v == B::Splat(0xEF);
    if ((efs | ef_before).Any()) [[unlikely]] {
      flaws = flaws | ((v.template Prev<2>(before) == B::Splat(0xEF)) &
                       (v.template Prev<1>(before) == B::Splat(0xBF)) &
                       ((v & B::Splat(0xFE)) == B::Splat(0xBE)));
    }
    if (!(markup | flaws).Any()) {
      p += kLanes;
      out += kLanes;
      before = v;
      ef_before = efs;
      continue;
    }
    const uint64_t marked = LanesBelow(kLanes) & ~(markup == B::Splat(0)).Mask();
    const uint64_t flawed = LanesBelow(kLanes) & ~(flaws == B::Splat(0)).Mask();
    std::ptrdiff_t keep = kLanes;
    if (marked != 0) keep = FirstLane(marked);
    if (flawed != 0) keep = std::min(keep, static_cast<std::ptrdiff_t>(FirstLane(flawed)) - 3);
    // Back to a character's start, no further than where the blocks started.
    const char* at = keep < from - p ? from : p + keep;
    while (at > from && (static_cast<unsigned char>(*at) & 0xC0u) == 0x80u) --at;
    out += at - p;
    p = at;
    out = EscapeRun<&AsciiForms::text>(out, p, end);
    from = p;
    before = B::Splat(0);
    ef_before = B::Splat(0);
  }
  // The last character that the blocks began may go on beyond them, with a
  // flaw there: from its lead byte on the loop after takes it.
  for (std::ptrdiff_t back = 1; back <= 3 && back <= p - from; ++back) {
    const auto c = static_cast<unsigned char>(p[-back]);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      p -= back;
      out -= back;
      break;
    }
  }
  return {out, p};
}
