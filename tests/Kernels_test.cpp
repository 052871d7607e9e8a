// Every way of the kernels that this processor runs, held to the reference
// way: each class of byte at each place of texts whose sizes reach
// across the blocks and the cut-offs of the ways, one more and one fewer.
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kernels::Way;

// The ways this processor runs other than the reference.
std::vector<Way> OtherWays() {
  std::vector<Way> ways;
  for (const kernels::WayName& way : kernels::kWays) {
    if (way.way != Way::kReference && kernels::CanRun(way.way)) ways.push_back(way.way);
  }
  return ways;
}

// Chooses a way for a test's scope and the one chosen at start after it.
class ChosenWay {
 public:
  explicit ChosenWay(Way way) : before_(kernels::ChosenWay()) { kernels::ChooseForTests(way); }
  ~ChosenWay() { kernels::ChooseForTests(before_); }
  ChosenWay(const ChosenWay&) = delete;
  ChosenWay& operator=(const ChosenWay&) = delete;

 private:
  Way before_;
};

// The classes of bytes that a kernel tells apart, each as it stands in a
// text; the text around them is a filler of one kind.
struct ByteClass {
  const char* name;
  std::string_view bytes;
  bool valid;  // well-formed UTF-8 (NUL included)
};
// clang-format off
const ByteClass kByteClasses[] = {
    {"ASCII", "x", true},           {"ampersand", "&", true},      {"less", "<", true},
    {"greater", ">", true},         {"apostrophe", "'", true},     {"quote", "\"", true},
    {"pair", "\"\"", true},      {"three quotes", "\"\"\"", true},
    {"two pairs", "\"\"\"\"", true},         {"blank", " ", true},          {"tab", "\t", true},
    {"CR", "\r", true},             {"LF", "\n", true},            {"CR LF", "\r\n", true},
    {"control", "\x01", true},      {"unit separator", "\x1F", true},
    {"DEL", "\x7F", true},          {"NUL", std::string_view("\0", 1), true},
    {"2 bytes", "\xC3\xA9", true},  {"U+07FF", "\xDF\xBF", true},  {"3 bytes", "\xE2\x82\xAC", true},
    {"U+0800", "\xE0\xA0\x80", true}, {"U+D7FF", "\xED\x9F\xBF", true},
    {"U+FFFE", "\xEF\xBF\xBE", true}, {"U+FFFF", "\xEF\xBF\xBF", true},
    {"U+FFFD", "\xEF\xBF\xBD", true}, {"4 bytes", "\xF0\x9F\x98\x80", true},
    {"U+10000", "\xF0\x90\x80\x80", true}, {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"lone continuation", "\x80", false}, {"C0 overlong", "\xC0\xAF", false},
    {"C1 overlong", "\xC1\xBF", false},   {"E0 overlong", "\xE0\x9F\xBF", false},
    {"surrogate", "\xED\xA0\x80", false}, {"F0 overlong", "\xF0\x8F\xBF\xBF", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false}, {"F5", "\xF5\x80\x80\x80", false},
    {"FF", "\xFF", false},                {"cut 2 bytes", "\xC3", false},
    {"cut 3 bytes", "\xE2\x82", false},   {"cut 4 bytes", "\xF0\x9F\x98", false},
    {"lead then ASCII", "\xE2x", false},  {"too many continuations", "\xC3\xA9\xA9", false},
};
// clang-format on

// Fillers: ASCII, and a mix of scripts (one, two, three and four bytes).
const std::string_view kFillers[] = {"a", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 "};

// About `size` bytes of `filler` (exactly `size` of an ASCII one) with
// `piece` put in at byte `at`, both moved back to a character's start.
std::string TextWith(std::string_view filler, std::size_t size, std::size_t at,
                     std::string_view piece) {
  std::string fill;
  while (fill.size() < size + 8) fill.append(filler);
  const auto start_at_or_before = [&fill](std::size_t i) {
    while (i > 0 && (static_cast<unsigned char>(fill[i]) & 0xC0u) == 0x80u) --i;
    return i;
  };
  const std::size_t before = start_at_or_before(at);
  std::string text = fill.substr(0, before);
  text.append(piece);
  text.append(fill, 0, start_at_or_before(size - before));
  return text;
}

// The sizes every way is tried at: every size across the blocks of 8, 16,
// 32 and 64 bytes and the cut-offs at 112 and 128 bytes, and around the
// cut-offs of long texts (256 bytes for undoing pairs, 2,000 for the parts
// of the AVX2 widening).
std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 140; ++n) sizes.push_back(n);
  for (std::size_t n : {255, 256, 257, 1999, 2000, 2001}) sizes.push_back(n);
  return sizes;
}

// The places a piece is put in a text of `size` bytes: every place in a
// text of up to two blocks of 32 and a few bytes; in a longer one, those
// around the blocks' edges and the end.
std::vector<std::size_t> Places(std::size_t size) {
  std::vector<std::size_t> places;
  if (size <= 72) {
    for (std::size_t at = 0; at <= size; ++at) places.push_back(at);
    return places;
  }
  for (std::size_t at : {0, 1, 2, 3, 15, 16, 17, 30, 31, 32, 33, 62, 63, 64, 65, 127, 128, 129}) {
    if (at <= size) places.push_back(at);
  }
  if (size <= 140) {
    for (std::size_t back = 1; back <= 34; ++back) places.push_back(size - back);
  } else {
    for (std::size_t back : {1, 2, 3, 4, 16, 17, 32, 33}) places.push_back(size - back);
  }
  return places;
}

// Calls `check(text, name)` for each class of byte at each place of each
// size and filler.
template <typename Check>
void ForEachText(Check&& check, bool valid_only = false) {
  for (const std::string_view filler : kFillers) {
    for (const std::size_t size : Sizes()) {
      for (const std::size_t at : Places(size)) {
        for (const ByteClass& piece : kByteClasses) {
          if (valid_only && !piece.valid) continue;
          const std::string text = TextWith(filler, size, at, piece.bytes);
          check(text, piece.name);
          if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << piece.name << " at " << at << " of " << size << " bytes";
            return;
          }
        }
      }
    }
  }
}

// Whether the quotes of `text` come in pairs (the pieces' quotes stand
// together, and the fillers have none).
bool OnlyPairs(const std::string& text) {
  return std::count(text.begin(), text.end(), '"') % 2 == 0;
}

// Whether every run of quotes in `text` is of an even length, as between the
// quotes of a quoted field.
bool EveryRunEven(const std::string& text) {
  std::size_t run = 0;
  for (const char c : text) {
    if (c == '"') {
      ++run;
    } else if (run % 2 != 0) {
      return false;
    } else {
      run = 0;
    }
  }
  return run % 2 == 0;
}

std::string Escaped(const kernels::Ways& ways, std::string_view text) {
  std::string out(text.size() * kernels::kMaxEscapedSize + kernels::kEscapeSlack, '\0');
  char* end = ways.escape_utf8(out.data(), text.data(), text.size());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// The way that the environment picks (tests/CMakeLists.txt runs this with
// each setting): the one VESKLOGTOXML_WAY names, in any case, where the
// processor runs it; "sse2" where VESKLOGTOXML_NO_AVX2 is set alone;
// otherwise, for an unknown name too, the widest that runs.
TEST(Kernels, TheWayIsChosenAsTheEnvironmentSays) {
  EXPECT_TRUE(kernels::CanRun(Way::kReference));
  EXPECT_TRUE(kernels::CanRun(kernels::ChosenWay()));
  Way widest = Way::kReference;
  for (const kernels::WayName& way : kernels::kWays) {
    if (kernels::CanRun(way.way)) widest = way.way;
  }
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string();
  };
  std::string named = set("VESKLOGTOXML_WAY");
  if (named.empty() && !set("VESKLOGTOXML_NO_AVX2").empty()) named = "sse2";
  std::transform(named.begin(), named.end(), named.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Way expected = widest;
  for (const kernels::WayName& way : kernels::kWays) {
    if (way.name == named && kernels::CanRun(way.way)) expected = way.way;
  }
  EXPECT_EQ(expected, kernels::ChosenWay()) << "VESKLOGTOXML_WAY=" << set("VESKLOGTOXML_WAY");
  std::printf("ways run here besides the reference:");
  for (const Way way : OtherWays()) std::printf(" %s", std::string(kernels::NameOf(way)).c_str());
  std::printf("; chosen: %s\n", std::string(kernels::NameOf(kernels::ChosenWay())).c_str());
}

// Every way has a name of its own, and the names are those of the manual page.
TEST(Kernels, EachWayHasItsOwnName) {
  for (const kernels::WayName& way : kernels::kWays) {
    EXPECT_EQ(way.name, kernels::NameOf(way.way));
    for (const kernels::WayName& other : kernels::kWays) {
      if (&other != &way) {
        EXPECT_NE(way.name, other.name);
      }
    }
  }
  EXPECT_EQ("reference", kernels::NameOf(Way::kReference));
  EXPECT_EQ("sse2", kernels::NameOf(Way::kSse2));
  EXPECT_EQ("avx2", kernels::NameOf(Way::kAvx2));
  EXPECT_EQ("neon", kernels::NameOf(Way::kNeon));
}

TEST(Kernels, EachWayFindsTheFirstFlawOfUtf8AsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  for (const Way way : OtherWays()) {
    SCOPED_TRACE(std::string(kernels::NameOf(way)));
    const kernels::Ways& ways = kernels::WaysOf(way);
    ForEachText([&](const std::string& text, const char*) {
      const kernels::Utf8Flaw expected = reference.find_utf8_flaw(text.data(), text.size());
      const kernels::Utf8Flaw found = ways.find_utf8_flaw(text.data(), text.size());
      ASSERT_EQ(expected.kind, found.kind) << testing::PrintToString(text);
      ASSERT_EQ(expected.offset, found.offset) << testing::PrintToString(text);
    });
  }
}

TEST(Kernels, EachWayFindsTheLineEndAndNoMorePlainBytesThanThereAre) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  for (const Way way : OtherWays()) {
    SCOPED_TRACE(std::string(kernels::NameOf(way)));
    const kernels::Ways& ways = kernels::WaysOf(way);
    ForEachText([&](const std::string& text, const char*) {
      const char* const end = text.data() + text.size();
      std::size_t exact = 0, plain = 0;
      const char* expected = reference.find_line_end(text.data(), end, exact);
      const char* found = ways.find_line_end(text.data(), end, plain);
      ASSERT_EQ(expected, found) << testing::PrintToString(text);
      ASSERT_LE(plain, exact) << testing::PrintToString(text);
    });
  }
}

TEST(Kernels, EachWayEscapesUtf8AsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  std::vector<Way> ways = OtherWays();
  ways.push_back(Way::kReference);  // the inline short texts with the reference's long ones
  for (const Way way : ways) {
    SCOPED_TRACE(std::string(kernels::NameOf(way)));
    const ChosenWay chosen(way);
    ForEachText([&](const std::string& text, const char*) {
      const std::string expected = Escaped(reference, text);
      ASSERT_EQ(expected, Escaped(kernels::WaysOf(way), text)) << testing::PrintToString(text);
      // Through the interface, whose short texts are taken in line.
      std::string out(text.size() * kernels::kMaxEscapedSize + kernels::kEscapeSlack, '\0');
      out.resize(static_cast<std::size_t>(kernels::EscapeText(out.data(), text) - out.data()));
      ASSERT_EQ(expected, out) << testing::PrintToString(text);
      ASSERT_EQ(expected == text, kernels::IsPlainText(text)) << testing::PrintToString(text);
    });
  }
}

TEST(Kernels, EachWayFindsClosingQuotesAndUndoesPairsAsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  for (const Way way : OtherWays()) {
    SCOPED_TRACE(std::string(kernels::NameOf(way)));
    const kernels::Ways& ways = kernels::WaysOf(way);
    const ChosenWay chosen(way);
    ForEachText([&](const std::string& text, const char*) {
      const char* const end = text.data() + text.size();
      for (std::size_t from = 0; from <= std::min<std::size_t>(text.size(), 2); ++from) {
        const char* const p = text.data() + from;
        bool expected_pairs = false, pairs = false, inline_pairs = false;
        const char* const expected = reference.find_closing_quote(p, end, expected_pairs);
        ASSERT_EQ(expected, ways.find_closing_quote(p, end, pairs)) << testing::PrintToString(text);
        ASSERT_EQ(expected, kernels::FindClosingQuote(p, end, inline_pairs))
            << testing::PrintToString(text);
        ASSERT_EQ(expected_pairs, pairs) << testing::PrintToString(text);
        ASSERT_EQ(expected_pairs, inline_pairs) << testing::PrintToString(text);
        ASSERT_EQ(kernels::reference::FindFieldEnd(p, end), kernels::FindFieldEnd(p, end))
            << testing::PrintToString(text);
      }
      if (!OnlyPairs(text)) return;
      std::string undone = text, expected = text;
      expected.resize(static_cast<std::size_t>(
          reference.undo_pairs(expected.data(), expected.data() + expected.size()) -
          expected.data()));
      undone.resize(static_cast<std::size_t>(
          ways.undo_pairs(undone.data(), undone.data() + undone.size()) - undone.data()));
      ASSERT_EQ(expected, undone) << testing::PrintToString(text);
      undone = text;
      undone.resize(static_cast<std::size_t>(
          kernels::UndoPairs(undone.data(), undone.data() + undone.size()) - undone.data()));
      ASSERT_EQ(expected, undone) << testing::PrintToString(text);
    });
  }
}

// Texts of up to 64 bytes, which the short ways take whole from their
// marks, of characters of every class side by side: valid sequences next to
// cut and overlong ones, U+FFFE, surrogates, markup and controls.
TEST(Kernels, EachWayEscapesShortMixedTextsAsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  std::vector<Way> ways = OtherWays();
  ways.push_back(Way::kReference);  // the inline short texts with the reference's long ones
  std::mt19937 random(31);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t pieces = 1 + random() % 24;
    for (std::size_t k = 0; k < pieces && text.size() < 64; ++k) {
      text.append(kByteClasses[random() % std::size(kByteClasses)].bytes);
    }
    if (text.size() > 64) text.resize(64);
    const std::string expected = Escaped(reference, text);
    for (const Way way : ways) {
      SCOPED_TRACE(std::string(kernels::NameOf(way)) + " " + testing::PrintToString(text));
      ASSERT_EQ(expected, Escaped(kernels::WaysOf(way), text));
      const ChosenWay chosen(way);
      std::string out(text.size() * kernels::kMaxEscapedSize + kernels::kEscapeSlack, '\0');
      out.resize(static_cast<std::size_t>(kernels::EscapeText(out.data(), text) - out.data()));
      ASSERT_EQ(expected, out);
    }
  }
}

// Texts of many classes mixed at random, for what one class alone does not
// show (a flaw after a character that a block cuts, marks close together).
TEST(Kernels, EachWayTakesMixedTextsAsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  std::mt19937 random(24);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t pieces = random() % 200;
    for (std::size_t k = 0; k < pieces; ++k) {
      const auto& piece = kByteClasses[random() % std::size(kByteClasses)];
      text.append(random() % 3 == 0 ? piece.bytes : kFillers[random() % 2]);
    }
    for (const Way way : OtherWays()) {
      const kernels::Ways& ways = kernels::WaysOf(way);
      SCOPED_TRACE(std::string(kernels::NameOf(way)) + " " + testing::PrintToString(text));
      const kernels::Utf8Flaw expected = reference.find_utf8_flaw(text.data(), text.size());
      const kernels::Utf8Flaw found = ways.find_utf8_flaw(text.data(), text.size());
      ASSERT_EQ(expected.kind, found.kind);
      ASSERT_EQ(expected.offset, found.offset);
      ASSERT_EQ(Escaped(reference, text), Escaped(ways, text));
      ASSERT_EQ(reference.is_plain_text(text.data(), text.size()),
                ways.is_plain_text(text.data(), text.size()));
    }
  }
}

// Long texts of runs of quotes (pairs most of all, dozens of them together,
// and runs of four, six or an odd number), and texts of more than 128 bytes
// with one flaw at any place: what the ways take a window or several blocks
// at a time, which the one-class texts above do not reach.
TEST(Kernels, EachWayTakesQuoteRunsAndLongTextsAsTheReference) {
  const kernels::Ways& reference = kernels::WaysOf(Way::kReference);
  std::mt19937 random(26);
  // Half the texts have only even runs, as between the quotes of a field.
  const auto quotes = [&random](std::string& text, bool odd_runs) {
    const std::size_t kind = random() % 8;
    const std::size_t run = kind < 4                ? 2
                            : kind < 6              ? 2 * (1 + random() % 40)  // many pairs
                            : kind < 7 || !odd_runs ? 4 + 2 * (random() % 2)   // four or six
                                                    : 1 + 2 * (random() % 4);  // an odd run
    text.append(run, '"');
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = 100 + random() % 3000;
    while (text.size() < size) {
      if (random() % 3 == 0) {
        quotes(text, round % 2 != 0);
      } else {
        const std::string_view filler = kFillers[random() % 2];
        for (std::size_t k = random() % 12; k > 0; --k) text.append(filler);
      }
    }
    std::string flawed = text;
    const ByteClass& flaw = kByteClasses[random() % std::size(kByteClasses)];
    flawed.insert(flawed.size() == 0 ? 0 : random() % flawed.size(), flaw.bytes);
    for (const Way way : OtherWays()) {
      const kernels::Ways& ways = kernels::WaysOf(way);
      const ChosenWay chosen(way);
      SCOPED_TRACE(std::string(kernels::NameOf(way)) + " " + testing::PrintToString(text));
      for (const std::string* t : {&text, &flawed}) {
        const kernels::Utf8Flaw expected = reference.find_utf8_flaw(t->data(), t->size());
        const kernels::Utf8Flaw found = ways.find_utf8_flaw(t->data(), t->size());
        ASSERT_EQ(expected.kind, found.kind) << testing::PrintToString(*t);
        ASSERT_EQ(expected.offset, found.offset) << testing::PrintToString(*t);
        ASSERT_EQ(Escaped(reference, *t), Escaped(ways, *t));
      }
      const char* const end = text.data() + text.size();
      for (std::size_t from = 0; from < text.size(); from += 1 + random() % 97) {
        bool expected_pairs = false, pairs = false;
        const char* const expected =
            reference.find_closing_quote(text.data() + from, end, expected_pairs);
        ASSERT_EQ(expected - text.data(),
                  ways.find_closing_quote(text.data() + from, end, pairs) - text.data())
            << "from " << from;
        ASSERT_EQ(expected_pairs, pairs) << "from " << from;
      }
      if (EveryRunEven(text)) {
        std::string undone = text, expected = text;
        expected.resize(static_cast<std::size_t>(
            reference.undo_pairs(expected.data(), expected.data() + expected.size()) -
            expected.data()));
        undone.resize(static_cast<std::size_t>(
            ways.undo_pairs(undone.data(), undone.data() + undone.size()) - undone.data()));
        ASSERT_EQ(expected, undone);
      }
    }
  }
}

}  // namespace
