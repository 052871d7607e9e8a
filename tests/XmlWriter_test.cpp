#include "xml/XmlWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "output/FileStream.h"
#include "platform/Exceptions.h"
#include "platform/Unicode.h"
#include "support/RunTool.h"
#include "support/StringOutputStream.h"

namespace {

using rtl::SaxAttributes;
using rtl::XmlWriter;
using testsupport::StringOutputStream;

// U+FFFD in UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct StringWriter {
  StringWriter() {
    auto output = std::make_unique<StringOutputStream>();
    sink = output.get();
    writer.SetOutput(std::move(output));
  }
  XmlWriter writer;
  StringOutputStream* sink;
  SaxAttributes none;
};

// Fails its `fail_at`-th write (counted from 1) with the text of ENOSPC.
class FailingOutputStream : public rtl::IOutputStream {
 public:
  explicit FailingOutputStream(int fail_at) : fail_at_(fail_at) {}
  void Write(const char* data, std::size_t size) override {
    if (++writes_ == fail_at_) throw rtl::EOleException(rtl::SysErrorMessage(ENOSPC));
    text.append(data, size);
  }
  void Close() override { closed = true; }
  std::string text;
  bool closed = false;

 private:
  int fail_at_;
  int writes_ = 0;
};

TEST(XmlWriterTest, DocumentShapeOneLinePerChildOfTheRoot) {
  StringWriter w;
  SaxAttributes root;
  root.AddAttribute("name", "log");
  root.AddAttribute("id", "7");
  w.writer.StartDocument();
  w.writer.StartElement("Root", root);
  w.writer.StartElement("Item", w.none);
  w.writer.StartElement("A", w.none);
  w.writer.Characters("x");
  w.writer.EndElement("A");
  w.writer.StartElement("Empty", w.none);
  w.writer.EndElement("Empty");
  w.writer.EndElement("Item");
  w.writer.StartElement("Item", w.none);
  w.writer.EndElement("Item");
  w.writer.EndElement("Root");
  w.writer.EndDocument();
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Root name=\"log\" id=\"7\">\n"
      "<Item><A>x</A><Empty></Empty></Item>\n"
      "<Item></Item>\n"
      "</Root>",
      w.sink->Text());
}

TEST(XmlWriterTest, EscapesAndReplacesInTextAndAttributes) {
  struct Case {
    std::string input, text, attribute;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"", "", ""},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c>d"},
      {"\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'"},
      {"]]>", "]]&gt;", "]]>"},
      {"\t\n\r", "\t\n&#13;", "&#9;&#10;&#13;"},
      {std::string("a\0b", 3), "a" + R + "b", "a" + R + "b"},
      {"\x01\x08\x0B\x0C\x1F", R + R + R + R + R, R + R + R + R + R},
      {"\x7F", "\x7F", "\x7F"},                    // DEL is allowed in XML 1.0
      {"\xC2\x85", "\xC2\x85", "\xC2\x85"},        // so is U+0085
      {"\xEF\xBF\xBE\xEF\xBF\xBF", R + R, R + R},  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", R, R},                      // U+FFFD itself
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the BMP
      {"a\xFF!", "a" + R + "!", "a" + R + "!"},                      // not UTF-8 at all
      {"\xC3", R, R},                                                // cut off at the end
      {"\xE2\x82<", R + R + "&lt;", R + R + "&lt;"},                 // cut off before markup
      {"\xC0\xAF", R + R, R + R},                                    // overlong form
      {"\xED\xA0\x80", R + R + R, R + R + R},                        // a surrogate in UTF-8
      {"\xF4\x90\x80\x80", R + R + R + R, R + R + R + R},            // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    StringWriter w;
    SaxAttributes attributes;
    attributes.AddAttribute("v", c.input);
    w.writer.StartElement("e", attributes);
    w.writer.Characters(c.input);
    w.writer.EndElement("e");
    w.writer.Flush();
    EXPECT_EQ("<e v=\"" + c.attribute + "\">\n" + c.text + "</e>", w.sink->Text());
  }
}

// Character data, or an attribute value, as the serialisation rules say, one
// character at a time.
std::string ReferenceText(std::string_view text, bool in_attribute = false) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '&') {
        out += "&amp;";
      } else if (c == '<') {
        out += "&lt;";
      } else if (c == '>' && !in_attribute) {
        out += "&gt;";
      } else if (c == '"' && in_attribute) {
        out += "&quot;";
      } else if (c == '\r') {
        out += "&#13;";
      } else if (c == '\t' && in_attribute) {
        out += "&#9;";
      } else if (c == '\n' && in_attribute) {
        out += "&#10;";
      } else if (c < 0x20 && c != '\t' && c != '\n') {
        out += R;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = rtl::DecodeUtf8(text.substr(i), cp);
    if (length == 0 || cp == 0xFFFE || cp == 0xFFFF) {
      out += R;
    } else {
      out += text.substr(i, length);
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

// The character data that the writer makes of `input`.
std::string CharactersWritten(std::string_view input) {
  StringWriter w;
  w.writer.Characters(input);
  w.writer.Flush();
  return w.sink->Text();
}

// A text of up to `most` pieces drawn from `all`, the first `common` of them
// far more often than the rest.
template <typename Text>
Text RandomText(std::mt19937& random, const std::vector<Text>& all, std::size_t most,
                std::size_t common) {
  Text text;
  const auto count = random() % most;
  for (std::size_t k = 0; k < count; ++k) {
    const auto pick = random() % 64;
    text += pick < all.size() ? all[pick] : all[pick % common];
  }
  return text;
}

// The block-wise escaping must agree with the character-wise rules wherever a
// character that needs a look falls in a block, and at every length of tail;
// attribute values and the plain-text test follow the same rules.
TEST(XmlWriterTest, TextAgreesWithTheRulesAtEveryPositionAndLength) {
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           " ",
                                           "~",
                                           "\x7F",
                                           "&",
                                           "<",
                                           ">",
                                           "\"",
                                           "\t",
                                           "\n",
                                           "\r",
                                           std::string(1, '\0'),
                                           "\x1F",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80",
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBF\xBF",
                                           "\xEF\xBF\xBD",
                                           "\xFF",
                                           "\x80",
                                           "\xC3",
                                           "\xE2\x82",
                                           "\xED\xA0\x80",
                                           "\xC0\xAF",
                                           "\xF4\x90\x80\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xE0\x9F\xBF",
                                           "\xC2\x85",
                                           "abcdefghijklmnopqrstuvwxyz0123456789"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) input += pieces[random() % pieces.size()];
    SCOPED_TRACE(testing::PrintToString(input));
    // Character data, and an element below the children of the root.
    StringWriter w;
    w.writer.Characters(input);
    w.writer.Flush();
    ASSERT_EQ(ReferenceText(input), w.sink->Text());
    static constexpr rtl::ElementTags kTags("Field");
    static constexpr rtl::ElementTags kEntry("Entry");
    w.writer.StartElement("Root", w.none);
    char* out = w.writer.BeginChild(kEntry, rtl::XmlWriter::TextElementBound(input.size()));
    out = w.writer.PutTextElement(out, kTags, input);
    w.writer.EndChild(kEntry, out);
    w.writer.Flush();
    ASSERT_EQ(ReferenceText(input) + "<Root>\n<Entry><Field>" + ReferenceText(input) +
                  "</Field></Entry>\n",
              w.sink->Text());
    ASSERT_EQ(ReferenceText(input) == input, XmlWriter::IsPlainText(input));
    StringWriter a;
    SaxAttributes attributes;
    attributes.AddAttribute("v", input);
    a.writer.StartElement("e", attributes);
    a.writer.Flush();
    ASSERT_EQ("<e v=\"" + ReferenceText(input, true) + "\">\n", a.sink->Text());
  }
  // Texts whose first or last byte, or both, need a look, and only those (a
  // message identifier's < and >), at every length up to past the 64 bytes
  // of the marked way.
  const std::vector<std::string> ends = {"",   "<",    ">",    "&",        "\r",  "\t",
                                         "\n", "\x01", "\x7F", "\xC3\xA9", "\xFF"};
  for (const std::string& head : ends) {
    for (const std::string& tail : ends) {
      for (std::size_t middle = 0; middle <= 70; ++middle) {
        const std::string input = head + std::string(middle, 'm') + tail;
        ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
      }
    }
  }
  // One mark at every place of every length from 30 to 66 bytes, around the
  // two overlapping blocks that decide a text of 33 to 64.
  for (const std::string mark : {"&", "<", ">", "\x01", "\x7F", "\xC3\xA9", "\xFF"}) {
    for (std::size_t size = 30; size <= 66; ++size) {
      for (std::size_t at = 0; at + mark.size() <= size; ++at) {
        std::string input(size, 'q');
        input.replace(at, mark.size(), mark);
        ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
      }
    }
  }
  // Each byte from 0x80 on as the lead of a sequence, followed by bytes on
  // the edges of the continuation ranges, at offsets within a block: at its
  // end, and inside a whole block, where the block decides it.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBE, 0xBF, 0xC0};
  for (const auto& [offset, after] :
       {std::pair<std::size_t, std::size_t>{0, 0}, {13, 0}, {5, 16}, {12, 16}}) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      for (const unsigned char b1 : edges) {
        for (const unsigned char b2 : edges) {
          for (const unsigned char b3 : edges) {
            std::string input(offset, 'x');
            input += {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                      static_cast<char>(b3)};
            input.append(after, 'y');
            ASSERT_EQ(ReferenceText(input), CharactersWritten(input))
                << testing::PrintToString(input);
            ASSERT_EQ(ReferenceText(input) == input, XmlWriter::IsPlainText(input))
                << testing::PrintToString(input);
          }
        }
      }
    }
  }
}

// Long UTF-8 text is checked a block at a time together with the end of the
// block before (with AVX2): a flaw or a byte to escape at each place of a
// 160-byte text, so also where a block's edge cuts a character and in the
// text's last block, and long random texts of characters and flaws of every
// kind come out by the rules.
TEST(XmlWriterTest, Utf8BlocksCarriedFromBlockToBlockAgreeWithTheRules) {
  const std::vector<std::string> fillers = {"\xD0\x96", "\xE4\xBC\x9A", "\xF0\x9F\x98\x80",
                                            "ab\xD7\x90\xE2\x82\xAC\xF0\x9F\x98\x80"};
  const std::vector<std::string> pieces = {"<",
                                           std::string(1, '\0'),
                                           "\x80",
                                           "\xC2",
                                           "\xE2\x82",
                                           "\xF0\x9F\x98",
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBF\xBF",
                                           "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xC0\x80",
                                           "\xFF",
                                           "\xEF\xBF\xBD"};
  for (const std::string& filler : fillers) {
    for (const std::string& piece : pieces) {
      for (std::size_t at = 0; at <= 160; ++at) {
        std::string input;
        while (input.size() < 160) input += filler;
        input.insert(std::min(at, input.size()), piece);
        ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
      }
    }
  }
  const std::vector<std::string> all = {
      "a", " ",    "\xC3\xA9", "\xD0\x96",     "\xE4\xBC\x9A", "\xE2\x80\x93", "\xF0\x9F\x8E\x89",
      "&", "\x80", "\xE2\x82", "\xEF\xBF\xBF", "\xF0\x9F\x98", "\xF8",         "\x01"};
  std::mt19937 random(31);
  for (int round = 0; round < 3000; ++round) {
    const std::string input = RandomText(random, all, 300, 7);
    ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
  }
}

// Long UTF-8 text is written 32 bytes at a time in any script: each byte
// that must be escaped or replaced, and each flaw of UTF-8, comes out by the
// rules wherever it falls in a 64-byte window of text in several scripts,
// also where it cuts a character or a block's edge cuts it.
TEST(XmlWriterTest, Utf8BlocksOfAnyScriptAgreeWithTheRulesAtEveryOffset) {
  const std::vector<std::string> fillers = {"a", "\xC3\xA9", "\xD0\x96 ", "\xE4\xBC\x9A",
                                            "ab\xD7\x90\xE2\x82\xAC\xF0\x9F\x98\x80"};
  const std::vector<std::string> pieces = {"&",
                                           "<",
                                           ">",
                                           "'",
                                           "\"",
                                           "\t",
                                           "\n",
                                           "\r",
                                           std::string(1, '\0'),
                                           "\x1F",
                                           "\x7F",
                                           "\x80",
                                           "\xBF\xBF",
                                           "\xC0\x80",
                                           "\xC2",
                                           "\xE0\x9F\xBF",
                                           "\xE2\x82",
                                           "\xED\xA0\x80",
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBF\xBF",
                                           "\xEF\xBF\xBD",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF0\x9F\x98",
                                           "\xF8",
                                           "\xFF",
                                           std::string(40, '\x80'),
                                           "\xC3" + std::string(40, '\x80'),
                                           "\xF0" + std::string(40, '\xBF')};
  for (const std::string& filler : fillers) {
    for (const std::string& piece : pieces) {
      for (std::size_t at = 0; at < 64; ++at) {
        std::string input;
        while (input.size() < 128) input += filler;
        input.insert(at, piece);
        ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
      }
    }
  }
  // Long random texts of characters and bytes of every kind.
  const std::vector<std::string> all = {
      "a",    " ",        "\xC3\xA9",     "\xD0\x96",    "\xE4\xBC\x9A", "&", "\xF0\x9F\x8E\x89",
      "\x80", "\xE2\x82", "\xED\x9F\xBF", "\xEF\xBF\xBF"};
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    const std::string input = RandomText(random, all, 120, 5);
    ASSERT_EQ(ReferenceText(input), CharactersWritten(input)) << testing::PrintToString(input);
  }
}

TEST(XmlWriterTest, ChildWrittenInOneReservationIsOneLineBelowTheRoot) {
  StringWriter w;
  static constexpr rtl::ElementTags kShort("A");
  static constexpr rtl::ElementTags kEntry("Entry");
  static constexpr rtl::ElementTags kLongest("ANameOfTwentyOneBytes");
  w.writer.StartElement("Root", w.none);
  char* out = w.writer.BeginChild(kEntry, 3 * rtl::XmlWriter::TextElementBound(3));
  out = w.writer.PutTextElement(out, kShort, "");
  out = w.writer.PutTextElement(out, kLongest, "x&y");
  out = w.writer.PutTextElement(out, kShort, "<");
  w.writer.EndChild(kEntry, out);
  w.writer.EndElement("Root");
  w.writer.Flush();
  EXPECT_EQ(
      "<Root>\n<Entry><A></A><ANameOfTwentyOneBytes>x&amp;y</ANameOfTwentyOneBytes><A>&lt;</A>"
      "</Entry>\n</Root>",
      w.sink->Text());
  EXPECT_THROW(rtl::ElementTags(std::string_view("ANameOfTwentyTwoBytes!")), std::length_error);
}

// Room reserves element by element within one child: the buffer grows under
// the child many times over, the position it returns stays the place to go
// on, and what went before is kept.
TEST(XmlWriterTest, ChildGrowsElementByElementThroughRoom) {
  static constexpr rtl::ElementTags kEntry("Entry");
  static constexpr rtl::ElementTags kField("Field");
  static constexpr rtl::ElementTags kFlag("Flag");
  StringWriter w;
  w.writer.StartElement("Root", w.none);
  std::string expected = "<Root>\n<Entry>";
  char* out = w.writer.BeginChild(kEntry, 0);
  std::mt19937 random(11);
  for (int i = 0; i < 600; ++i) {
    std::string text(random() % 300, 'a');
    for (char& c : text) c = "ab<&\xC3\xA9 "[random() % 7];
    out = w.writer.Room(out, XmlWriter::TextElementBound(text.size()));
    out = w.writer.PutTextElement(out, kField, text);
    out = w.writer.Room(out, XmlWriter::TextElementBound(5));
    out = w.writer.PutPlainElement(out, kFlag, i % 2 == 0 ? "True" : "False");
    expected += "<Field>" + ReferenceText(text) + "</Field><Flag>" +
                (i % 2 == 0 ? "True" : "False") + "</Flag>";
  }
  w.writer.EndChild(kEntry, out);
  w.writer.Flush();
  EXPECT_EQ(expected + "</Entry>\n", w.sink->Text());
}

// The Put functions trust the caller's reservation; Debug and sanitizer builds
// check it, so that a bound too small stops there and not as an overrun.
TEST(XmlWriterDeathTest, PutsAssertTheirRoomInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the checks are compiled in without NDEBUG";
#else
  static constexpr rtl::ElementTags kEntry("Entry");
  static constexpr rtl::ElementTags kField("Field");
  const auto child = [](std::size_t bound, const auto& put) {
    StringWriter w;
    w.writer.StartElement("Root", w.none);
    char* out = w.writer.BeginChild(kEntry, bound);
    w.writer.EndChild(kEntry, put(w.writer, out));
  };
  const std::string text(40, 'x');
  const auto element = [&](XmlWriter& writer, char* out) {
    return writer.PutTextElement(out, kField, text);
  };
  child(XmlWriter::TextElementBound(text.size()), element);  // fits
  EXPECT_DEATH(child(XmlWriter::TextElementBound(text.size()) - 1, element), "");
  EXPECT_DEATH(child(10,
                     [&](XmlWriter& writer, char* out) {
                       return writer.PutPlain(out, std::string_view(text).substr(0, 11));
                     }),
               "");
  EXPECT_DEATH(child(0,
                     [](XmlWriter& writer, char* out) {
                       writer.AssertRoom(out, 1);
                       return out;
                     }),
               "");
  // A text written as it is must need no escaping.
  EXPECT_DEATH(
      child(XmlWriter::TextElementBound(1),
            [](XmlWriter& writer, char* out) { return writer.PutPlainElement(out, kField, "<"); }),
      "");
  // Room checks that the position is in the child's room.
  EXPECT_DEATH(
      child(4, [](XmlWriter& writer,
                  char* out) { return writer.Room(out + 5 + XmlWriter::TextElementBound(0), 0); }),
      "");
  // The end tag checks where the content ended.
  EXPECT_DEATH(child(4, [](XmlWriter&, char* out) { return out + 5; }), "");
#endif
}

TEST(XmlWriterTest, WritesOnlyAtFlushOneWriteEach) {
  StringWriter w;
  w.writer.StartDocument();
  w.writer.StartElement("Root", w.none);
  w.writer.Flush();
  EXPECT_EQ(1u, w.sink->WriteCount());
  for (int i = 0; i < 3; ++i) {
    w.writer.StartElement("Entry", w.none);
    w.writer.Characters(std::string(10000, 'x'));  // more than the first buffer holds
    w.writer.EndElement("Entry");
    EXPECT_EQ(static_cast<std::size_t>(1 + i), w.sink->WriteCount());
    w.writer.Flush();
    EXPECT_EQ(static_cast<std::size_t>(2 + i), w.sink->WriteCount());
    EXPECT_EQ(0u, w.writer.BufferedSize());
  }
  w.writer.Flush();  // nothing buffered: no write
  EXPECT_EQ(4u, w.sink->WriteCount());
  w.writer.EndElement("Root");
  w.writer.Close();
  EXPECT_EQ(5u, w.sink->WriteCount());
  EXPECT_TRUE(w.sink->Closed());
  EXPECT_EQ("</Root>", w.sink->Text().substr(w.sink->Text().size() - 7));
  EXPECT_THROW(w.writer.Flush(), rtl::EOleException);
  w.writer.Close();  // a second close does nothing
}

TEST(XmlWriterTest, FailedFlushRaisesAndDropsWhatItCouldNotWrite) {
  auto output = std::make_unique<FailingOutputStream>(2);
  FailingOutputStream* sink = output.get();
  XmlWriter writer(std::move(output));
  SaxAttributes none;
  writer.StartElement("Root", none);
  writer.Flush();
  writer.StartElement("Lost", none);
  writer.EndElement("Lost");
  try {
    writer.Flush();
    FAIL() << "no error";
  } catch (const rtl::EOleException& e) {
    EXPECT_STREQ("EOleException", e.ClassName());
    EXPECT_EQ("No space left on device", e.Message());
  }
  writer.StartElement("Kept", none);
  writer.EndElement("Kept");
  writer.Close();
  EXPECT_EQ("<Root>\n<Kept></Kept>\n", sink->text);
  EXPECT_TRUE(sink->closed);
}

TEST(XmlWriterTest, CloseClosesTheOutputEvenWhenTheLastWriteFails) {
  auto output = std::make_unique<FailingOutputStream>(1);
  FailingOutputStream* sink = output.get();
  XmlWriter writer(std::move(output));
  writer.StartDocument();
  EXPECT_THROW(writer.Close(), rtl::EOleException);
  EXPECT_TRUE(sink->closed);
}

TEST(XmlWriterTest, AttributeListIsReusedAfterClear) {
  SaxAttributes attributes;
  attributes.AddAttribute("a", "1");
  attributes.AddAttribute("b", "2");
  attributes.Clear();
  EXPECT_EQ(0u, attributes.Length());
  attributes.AddAttribute("c", "3");
  ASSERT_EQ(1u, attributes.Length());
  EXPECT_EQ("c", attributes.QualifiedName(0));
  EXPECT_EQ("3", attributes.Value(0));
}

class FileOutputStreamTest : public testing::Test {
 protected:
  testsupport::TempDir dir;
};

TEST_F(FileOutputStreamTest, CreatesWithModeFromUmaskAndCountsCommittedBytes) {
  const std::string path = dir / "out.xml";
  const mode_t old_mask = ::umask(027);
  {
    rtl::FileOutputStream file(path);
    ::umask(old_mask);
    file.Write("abc", 3);
    file.Write("", 0);
    file.Write("de", 2);
    EXPECT_EQ(5u, file.CommittedSize());
    file.Close();
    EXPECT_THROW(file.Write("x", 1), rtl::EOleException);
  }
  struct stat info;
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777);
  EXPECT_EQ("abcde", testsupport::ReadFile(path));
}

TEST_F(FileOutputStreamTest, ReplacesAnEarlierDocumentButNoOtherFile) {
  const std::string path = dir / "out.xml";
  // Whatever begins as XML is replaced: a whole document, a cut one, one
  // after a byte-order mark or blanks, and an empty file.
  for (const std::string& old :
       {std::string("<?xml version=\"1.0\"?>\n<VeskLog name=\"a\"/>\n"),
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VeskLog name=\"a\">\n<Ent"),
        std::string("\xEF\xBB\xBF \t\r\n<a/>"), std::string(5000, ' ') + "<a/>", std::string()}) {
    SCOPED_TRACE(old);
    testsupport::WriteFile(path, old);
    {
      rtl::FileOutputStream file(path);
      file.Write("new", 3);
    }
    EXPECT_EQ("new", testsupport::ReadFile(path));
  }
  // Anything else is most likely a log in the target's place: left whole.
  for (const std::string& old :
       {std::string("#Fields: Version Time\n1.0 2008-04-01T13:05:00\n"), std::string("x<a/>"),
        std::string(" \n\t"), std::string("\xEF\xBB\xBF\xEF\xBB\xBF<a/>"),
        std::string("\x1F\x8B\x08\0", 4), std::string(5000, '\n') + "1.0"}) {
    SCOPED_TRACE(old);
    testsupport::WriteFile(path, old);
    try {
      rtl::FileOutputStream file(path);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EFCreateError& e) {
      EXPECT_EQ("Cannot create file \"" + path +
                    "\". It exists and is not an XML document; remove it first to replace it.",
                e.Message());
    }
    EXPECT_EQ(old, testsupport::ReadFile(path));
  }
}

TEST_F(FileOutputStreamTest, RefusesTheProtectedFileUnderAnyNameAndLeavesItAlone) {
  const std::string log = dir / "mail.log";
  testsupport::WriteFile(log, "log content");
  ASSERT_EQ(0, ::link(log.c_str(), (dir / "other-name.xml").c_str()));
  const std::optional<rtl::FileIdentity> identity = testsupport::IdentityOf(log);
  for (const std::string& target : {log, dir / "./mail.log", dir / "other-name.xml"}) {
    SCOPED_TRACE(target);
    try {
      rtl::FileOutputStream file(target, identity);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EFCreateError& e) {
      EXPECT_EQ("Cannot create file \"" + target + "\". It is the log file being converted",
                e.Message());
    }
    EXPECT_EQ("log content", testsupport::ReadFile(log));
  }
  rtl::FileOutputStream other(dir / "out.xml", identity);  // any other file is fine
}

TEST_F(FileOutputStreamTest, ATargetLockedByAnotherWriterIsRefusedAndLeftWhole) {
  const std::string path = dir / "out.xml";
  const std::string refused =
      "Cannot create file \"" + path + "\". The file is in use by another process";
  const auto expect_refused = [&] {
    try {
      rtl::FileOutputStream second(path);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EFCreateError& e) {
      EXPECT_EQ(refused, e.Message());
    }
  };
  {
    rtl::FileOutputStream first(path);
    first.Write("<first>", 7);
    expect_refused();
    first.Write("</first>", 8);
    // Any other opener that asks for the lock is kept out as well, until the close.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
    first.Close();
    EXPECT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
    // Locked by someone else: refused before anything is emptied.
    expect_refused();
    EXPECT_EQ("<first></first>", testsupport::ReadFile(path));
    ::close(other);
  }
  rtl::FileOutputStream free_again(path);
  EXPECT_EQ("", testsupport::ReadFile(path));
}

TEST_F(FileOutputStreamTest, PipesAndDevicesAreWrittenAsTheyAreAndNotLocked) {
  // Two writers at once are fine on a device.
  rtl::FileOutputStream null_1("/dev/null");
  rtl::FileOutputStream null_2("/dev/null");
  null_1.Write("x", 1);
  null_2.Write("y", 1);

  const std::string fifo = dir / "pipe";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    rtl::FileOutputStream pipe_1(fifo);
    rtl::FileOutputStream pipe_2(fifo);
    pipe_1.Write("ab", 2);
    pipe_2.Write("cd", 2);
    pipe_1.Close();
    pipe_2.Close();
  }
  char buffer[8] = {};
  EXPECT_EQ(4, ::read(reader, buffer, sizeof buffer));
  EXPECT_EQ("abcd", std::string(buffer, 4));
  ::close(reader);
}

TEST_F(FileOutputStreamTest, DiskFullRaisesTheSystemReason) {
  rtl::FileOutputStream file("/dev/full");
  try {
    file.Write("x", 1);
    FAIL() << "no error";
  } catch (const rtl::EOleException& e) {
    EXPECT_EQ("No space left on device", e.Message());
  }
  EXPECT_EQ(0u, file.CommittedSize());
}

}  // namespace
