/*
 * Runs the XML writer over fake log records and compares the exact text it gives, then holds the
 * time decoding and time rendering behind it against plain reference versions. Most writer tests
 * hand it an in-memory stream and keep a raw pointer to that stream, which is good only while the
 * writer lives. Tests of real files, refused targets and failing devices pass a path instead. The
 * calls follow one order: BeginLog, WriteRecord for each record, Finish, with the destructor
 * standing in for a Finish that was not called. Expected documents are built from the same head,
 * default Entry and tail strings, so a change in the output format shows up here first.
 */
#include "VeskLogToXmlWriter_un.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "locale/LocaleData.h"
#include "locale/WindowsLocaleTable.h"
#include "output/FileStream.h"
#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Unicode.h"
#include "support/FakeVeskLogRecord.h"
#include "support/RunTool.h"
#include "support/StringOutputStream.h"
#include "support/XmlLint.h"
#include "time/TimeText.h"

namespace {

using testsupport::FakeVeskLogRecord;

// The path is repeated literally inside kHead, so the two must change together.
const std::string kSource = "/logs/mail.log";
// Ends with a newline, as each Entry does, so documents can be expected as plain sums: head,
// Entries, tail.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VeskLog name=\"/logs/mail.log\">\n";
// No newline follows the closing tag; the document ends right after it.
const std::string kTail = "</VeskLog>";
// 2008-04-01 13:05:00
const double kTime = 39539.0 + (13 * 3600 + 5 * 60) / 86400.0;

// The Entry of a FakeVeskLogRecord as constructed.
const std::string kDefaultEntry =
    "<Entry><Version>1</Version><Verbose>False</Verbose><Class>Info</Class>"
    "<Time>1899-12-30T00:00:00</Time><Severity>Low</Severity>"
    "<FilteringPoint>SMTP</FilteringPoint><LineNr>1</LineNr></Entry>\n";

// The text of `document` between the end of `from` and the start of `to`.
std::string Between(const std::string& document, const std::string& from, const std::string& to) {
  // A marker that is not found gives a readable text such as "<no </Time>>" instead of an
  // exception, so the comparison in the calling test fails and shows which marker was absent. The
  // end marker is searched only after the start marker, so an earlier copy of it does no harm.
  const auto start = document.find(from);
  if (start == std::string::npos) return "<no " + from + ">";
  const auto end = document.find(to, start + from.size());
  if (end == std::string::npos) return "<no " + to + ">";
  return document.substr(start + from.size(), end - start - from.size());
}

// Gives each test its own temporary directory and the steps the tests share: convert records, cut
// one Entry out, and check a document with the XML tools, which read files and not strings.
class VeskLogToXmlWriterTest : public testing::Test {
 protected:
  // Writes a whole document with `records` through a string output, checks it
  // against the schema and returns it.
  std::string Convert(std::vector<FakeVeskLogRecord*> records, int32_t locale = -1) {
    // The writer takes ownership of the stream, so the raw pointer has to be taken before the
    // move. It stays good until the writer goes at the end of this function; the returned text is
    // copied out before that.
    auto output = std::make_unique<testsupport::StringOutputStream>();
    testsupport::StringOutputStream* sink = output.get();
    TVeskLogToXmlWriter writer(std::move(output), locale);
    writer.BeginLog(kSource);
    for (FakeVeskLogRecord* record : records) writer.WriteRecord(*record);
    writer.Finish();
    EXPECT_TRUE(sink->Closed());
    ExpectValid(sink->Text());
    return sink->Text();
  }

  // The one Entry line that `record` gives.
  std::string EntryOf(FakeVeskLogRecord& record, int32_t locale = -1) {
    // The result keeps the newline after the Entry, which is why kDefaultEntry ends with one.
    // Cutting at kTail cannot hit text of the record, because a "<" in a value is written escaped.
    const std::string document = Convert({&record}, locale);
    return Between(document, kHead, kTail);
  }

  std::string Save(const std::string& document) {
    // The counter gives each document a new name, so a test that checks several of them leaves all
    // of them side by side: doc1.xml, doc2.xml and so on.
    const std::string path = dir / ("doc" + std::to_string(++saved_) + ".xml");
    testsupport::WriteFile(path, document);
    return path;
  }

  void ExpectValid(const std::string& document) {
    // An empty error text means valid; on failure the whole document is printed with the errors.
    EXPECT_EQ("", testsupport::SchemaErrors(Save(document))) << document;
  }

  void ExpectWellFormed(const std::string& document) {
    // Checks syntax only, without the schema. It serves the documents whose Entry was cut short by
    // a failing accessor.
    const auto run = testsupport::RunXmlLint({"--noout", Save(document)});
    EXPECT_EQ(0, run.exit_code) << run.out << document;
  }

  // Paths are built as dir / "name".
  testsupport::TempDir dir;
  int saved_ = 0;
};

TEST_F(VeskLogToXmlWriterTest, WritesEveryElementInOrderReadingEachValueJustBeforeIt) {
  FakeVeskLogRecord r;
  r.Version = "2.1";
  r.Verbose = true;
  r.Time = kTime;
  r.Class = "Spam";
  r.Server = "mx1";
  r.Source = "Filter";
  // Only two of the seven actions are set, yet the call list below expects all seven getters, each
  // read in the place where its element would go.
  r.ActionReject = r.ActionRedirect = true;
  r.Severity = "High";
  r.FilteringPoint = "Delivery";
  r.RelatedIP = "10.0.0.1";
  r.MessageID = "<id@host>";
  r.Sender = "a@b.example";
  r.Recipients = "c@d.example;e@f.example";
  r.HeloDomain = "helo.example";
  r.Subject = u"Hello \u00E9";
  r.Message = "Blocked";
  r.LineNr = -7;
  // The expected text has two Action and two Recipient elements, while the call list has
  // GetRecipients once: the list is read as one text and split by the writer.
  EXPECT_EQ(kHead +
                "<Entry><Version>2.1</Version><Verbose>True</Verbose><Class>Spam</Class>"
                "<Server>mx1</Server><Source>Filter</Source><Time>2008-04-01T13:05:00</Time>"
                "<Action>Reject</Action><Action>Redirect Email</Action>"
                "<Severity>High</Severity><FilteringPoint>Delivery</FilteringPoint>"
                "<RelatedIP>10.0.0.1</RelatedIP><MessageID>&lt;id@host&gt;</MessageID>"
                "<Sender>a@b.example</Sender><Recipient>c@d.example</Recipient>"
                "<Recipient>e@f.example</Recipient><HeloDomain>helo.example</HeloDomain>"
                "<Subject>Hello \xC3\xA9</Subject><Message>Blocked</Message>"
                "<LineNr>-7</LineNr></Entry>\n" +
                kTail,
            Convert({&r}));
  // The getters run in the order of the elements. The failure tests lean on this: what is in the
  // document when an accessor throws is exactly what was read before it.
  const std::vector<std::string> order = {"GetVersion",
                                          "GetVerbose",
                                          "GetClass",
                                          "GetServer",
                                          "GetSource",
                                          "GetTime",
                                          "GetActionReject",
                                          "GetActionTagSubject",
                                          "GetActionTagHeader",
                                          "GetActionRedirect",
                                          "GetActionReplaceAtt",
                                          "GetActionRemoveRcpt",
                                          "GetActionWhitelistRcpt",
                                          "GetSeverity",
                                          "GetFilteringPoint",
                                          "GetRelatedIP",
                                          "GetMessageID",
                                          "GetSender",
                                          "GetRecipients",
                                          "GetHeloDomain",
                                          "GetSubject",
                                          "GetMessage",
                                          "GetLineNr"};
  EXPECT_EQ(order, r.Calls);
}

TEST_F(VeskLogToXmlWriterTest, LogWithoutRecordsAndSeveralRecords) {
  // Without records the tail follows the head directly, still a valid document.
  EXPECT_EQ(kHead + kTail, Convert({}));
  FakeVeskLogRecord a, b;
  b.LineNr = 2;
  std::string second = kDefaultEntry;
  // The ten characters replaced are "<LineNr>" (8), the digit and the "<" of the end tag; the 1 in
  // the Version element is left alone.
  second.replace(second.find("<LineNr>1<"), 10, "<LineNr>2<");
  EXPECT_EQ(kHead + kDefaultEntry + second + kTail, Convert({&a, &b}));
}

TEST_F(VeskLogToXmlWriterTest, RecipientListGivesOneElementPerPiece) {
  struct Case {
    std::string list, elements;
  };
  // The list is split at each semicolon and only an empty last piece is dropped. "A;;" splits into
  // "A", "" and "", the last goes, and two elements remain; ";" splits into two empty pieces and
  // gives one element. Empty pieces in front or in the middle are kept, and blanks are not
  // trimmed.
  const Case cases[] = {
      {"", ""},
      {"A", "<Recipient>A</Recipient>"},
      {"A;B", "<Recipient>A</Recipient><Recipient>B</Recipient>"},
      {"A;", "<Recipient>A</Recipient>"},
      {";A", "<Recipient></Recipient><Recipient>A</Recipient>"},
      {"A;;B", "<Recipient>A</Recipient><Recipient></Recipient><Recipient>B</Recipient>"},
      {"A;;", "<Recipient>A</Recipient><Recipient></Recipient>"},
      {";", "<Recipient></Recipient>"},
      {";;", "<Recipient></Recipient><Recipient></Recipient>"},
      {"A; B", "<Recipient>A</Recipient><Recipient> B</Recipient>"},
      {" ", "<Recipient> </Recipient>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("list \"" + c.list + "\"");
    FakeVeskLogRecord r;
    r.Recipients = c.list;
    // In an otherwise default record nothing but the recipients stands between FilteringPoint and
    // LineNr, so this cut holds exactly their elements.
    EXPECT_EQ(c.elements, Between(EntryOf(r), "</FilteringPoint>", "<LineNr>"));
  }
}

// Every text at once at the sizes around the room an Entry keeps for each
// element (320 bytes or units) and well past it, each byte escaped to five:
// the room must hold, whatever Entry came before (Debug and sanitizer builds
// also assert each element's room).
TEST_F(VeskLogToXmlWriterTest, TextsAroundTheKeptRoomAreWrittenWhole) {
  // The sizes rise past the limit and fall again, so short texts are also written after the
  // longest Entry. At 5000 each text grows to 25,000 bytes once escaped.
  static constexpr std::size_t sizes[] = {0, 1, 319, 320, 321, 5000, 320, 0};
  FakeVeskLogRecord records[std::size(sizes)];
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    FakeVeskLogRecord& r = records[i];
    const std::string text(sizes[i], '&');
    r.Version = r.Class = r.Severity = r.FilteringPoint = r.Server = r.Source = r.RelatedIP =
        r.MessageID = r.Sender = r.HeloDomain = r.Message = text;
    // With size 0 this is ";;", which gives two empty Recipient elements and not none.
    r.Recipients = text + ";" + text + ";" + text;
    r.Subject = std::u16string(sizes[i], u'&');
    r.Verbose = true;
    r.SetAllActions(true);
    // The longest decimal an int32_t can give, 11 characters with its sign.
    r.LineNr = std::numeric_limits<int32_t>::min();
  }
  std::vector<FakeVeskLogRecord*> pointers;
  // The pointers go into the records array, which lives to the end of the test.
  for (FakeVeskLogRecord& r : records) pointers.push_back(&r);
  const std::string document = Convert(pointers);
  std::size_t at = document.find("<Entry>");
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::size_t end = document.find("</Entry>", at);
    ASSERT_NE(std::string::npos, end);
    // After the first round the cut starts inside the previous "</Entry>", so it begins with a
    // rest of that tag. The searches below go by full tags and are not disturbed by it.
    const std::string entry = document.substr(at, end - at);
    std::string escaped;
    for (std::size_t k = 0; k < size; ++k) escaped += "&amp;";
    for (const char* name :
         {"Version", "Class", "Severity", "FilteringPoint", "Server", "Source", "RelatedIP",
          "MessageID", "Sender", "HeloDomain", "Subject", "Message"}) {
      // The search text includes the ">", so "<Message>" does not match the start of
      // "<MessageID>".
      const std::string tag = name;
      if (size == 0 && tag != "Version" && tag != "Class" && tag != "Severity" &&
          tag != "FilteringPoint")
        continue;  // not written when empty
      EXPECT_EQ(escaped, Between(entry, "<" + tag + ">", "</" + tag + ">")) << tag;
    }
    // Three pieces; the last one only when not empty.
    const std::string recipient = "<Recipient>" + escaped + "</Recipient>";
    const std::size_t first = entry.find("<Recipient>");
    // The recipients stand next to each other, so one cut from the first start tag to the last end
    // tag holds them all; 12 is the length of "</Recipient>". Size 0 expects two elements, other
    // sizes three.
    EXPECT_EQ(recipient + recipient + (size == 0 ? "" : recipient),
              entry.substr(first, entry.rfind("</Recipient>") + 12 - first));
    EXPECT_EQ("-2147483648", Between(entry, "<LineNr>", "</LineNr>"));
    at = end + 1;
  }
}

// Line numbers one after the other across every carry, and jumps, falls,
// zero, negative numbers and the limits between them: each written as it is.
TEST_F(VeskLogToXmlWriterTest, LineNumbersInAnyOrderAreWrittenAsTheyAre) {
  // Mixes steps of one with falls, a sign change and a jump, so a number cannot be right merely
  // because it follows the one before.
  std::vector<int32_t> numbers = {0, 1, 2, -1, 0, 1, 7, 8, 9, 10, 11, 5, 6};
  // Passes 9 to 10, 99 to 100 and 999 to 1000, where the number of digits grows.
  for (int32_t n = 1; n <= 1'100; ++n) numbers.push_back(n);
  // Goes over 99,999 to 100,000, then drops from six digits to one, and steps back and forth
  // across 1,000, so left-over digits of a longer number would show.
  for (const int32_t n : {99'998, 99'999, 100'000, 100'001, 9, 10, 1'000, 999, 1'000, 1'001}) {
    numbers.push_back(n);
  }
  const int32_t max = std::numeric_limits<int32_t>::max();
  // The largest value is followed at once by the smallest. The one after the maximum does not
  // exist in int32_t, so a writer that counts on from the last number must cope with that edge.
  for (const int32_t n : {max - 2, max - 1, max}) numbers.push_back(n);
  for (const int32_t n : {std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::min() + 1, -10, -9, -8, 0, 1}) {
    numbers.push_back(n);
  }
  // Sized once up front, because pointers to the elements are collected below and a growing vector
  // would move them.
  std::vector<FakeVeskLogRecord> records(numbers.size());
  std::vector<FakeVeskLogRecord*> pointers;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    records[i].LineNr = numbers[i];
    pointers.push_back(&records[i]);
  }
  const std::string document = Convert(pointers);
  std::size_t at = 0;
  for (const int32_t n : numbers) {
    // Each search goes on from the last match, so the numbers are compared in the order of the
    // records; 8 is the length of "<LineNr>". The assertion stops at the first wrong number, as
    // the rest would add only noise.
    const std::size_t start = document.find("<LineNr>", at);
    ASSERT_NE(std::string::npos, start);
    at = document.find("</LineNr>", start);
    ASSERT_EQ(std::to_string(n), document.substr(start + 8, at - start - 8)) << "after " << at;
  }
}

TEST_F(VeskLogToXmlWriterTest, OptionalElementsOnlyWhenNotEmpty) {
  using Setter = std::function<void(FakeVeskLogRecord&, const std::string&)>;
  // Pairs each element name with the way to fill its field, so one loop covers them all. Subject
  // needs its own conversion because the record holds it as UTF-16.
  const std::pair<std::string, Setter> fields[] = {
      {"Server", [](auto& r, const auto& v) { r.Server = v; }},
      {"Source", [](auto& r, const auto& v) { r.Source = v; }},
      {"RelatedIP", [](auto& r, const auto& v) { r.RelatedIP = v; }},
      {"MessageID", [](auto& r, const auto& v) { r.MessageID = v; }},
      {"Sender", [](auto& r, const auto& v) { r.Sender = v; }},
      {"HeloDomain", [](auto& r, const auto& v) { r.HeloDomain = v; }},
      {"Subject", [](auto& r, const auto& v) { r.Subject = rtl::Utf8ToUtf16(v); }},
      {"Message", [](auto& r, const auto& v) { r.Message = v; }},
  };
  for (const auto& [name, set] : fields) {
    SCOPED_TRACE(name);
    FakeVeskLogRecord empty;
    set(empty, "");
    // Setting a field to the empty text must give the same Entry as not touching it.
    EXPECT_EQ(kDefaultEntry, EntryOf(empty));
    FakeVeskLogRecord blank;
    set(blank, " ");
    const std::string entry = EntryOf(blank);
    EXPECT_NE(std::string::npos, entry.find("<" + name + "> </" + name + ">")) << entry;
    // The Entry grows by exactly one element: the name twice, plus six characters for "<", ">",
    // the blank, "<", "/" and ">". For Sender that is 12 + 6 = 18, the length of "<Sender>
    // </Sender>". Anything else added to the Entry would break the sum.
    EXPECT_EQ(kDefaultEntry.size() + 2 * name.size() + 6, entry.size()) << entry;
  }
}

TEST_F(VeskLogToXmlWriterTest, ElementsThatAlwaysAppearDoSoWhenEmpty) {
  FakeVeskLogRecord r;
  // These four are written as empty elements, in contrast to the optional ones, and LineNr is
  // written for zero too.
  r.Version = r.Class = r.Severity = r.FilteringPoint = "";
  r.LineNr = 0;
  EXPECT_EQ(
      "<Entry><Version></Version><Verbose>False</Verbose><Class></Class>"
      "<Time>1899-12-30T00:00:00</Time><Severity></Severity><FilteringPoint></FilteringPoint>"
      "<LineNr>0</LineNr></Entry>\n",
      EntryOf(r));
}

TEST_F(VeskLogToXmlWriterTest, ActionElementsInFixedOrder) {
  FakeVeskLogRecord none;
  none.SetAllActions(false);
  // With no action set there is no Action element at all, not an empty one.
  EXPECT_EQ(std::string::npos, EntryOf(none).find("<Action>"));
  FakeVeskLogRecord all;
  all.SetAllActions(true);
  EXPECT_EQ(
      "<Action>Reject</Action><Action>Tag Subject</Action><Action>Tag Header</Action>"
      "<Action>Redirect Email</Action><Action>Replace Attachment</Action>"
      "<Action>Remove Recipient</Action><Action>Whitelist Recipient</Action>",
      Between(EntryOf(all), "</Time>", "<Severity>"));
  FakeVeskLogRecord one;
  one.ActionWhitelistRcpt = true;
  // The last action alone, to show that it does not depend on the ones in front of it.
  EXPECT_EQ("<Action>Whitelist Recipient</Action>", Between(EntryOf(one), "</Time>", "<Severity>"));
}

TEST_F(VeskLogToXmlWriterTest, TimeFormByLocale) {
  struct Case {
    int32_t locale;
    std::string time;
  };
  // The same moment in each form: -1 selects the ISO text, other numbers the date and time form of
  // that locale, such as 13:05 written as 1:05 PM for 1033.
  const Case cases[] = {
      {-1, "2008-04-01T13:05:00"},
      {1033, "4/1/2008 1:05:00 PM"},
      {1031, "01.04.2008 13:05:00"},
      // Not installed: the program's own locale, never the ISO form.
      {-2, DateTimeToLocaleText(kTime, LoadLocaleTimeFormat(-2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    FakeVeskLogRecord r;
    r.Time = kTime;
    EXPECT_EQ(c.time, Between(EntryOf(r, c.locale), "<Time>", "</Time>"));
    // A second writer is asked directly, without BeginLog, since FormatTime must give the same
    // text outside a document as in the Time element.
    TVeskLogToXmlWriter writer(std::make_unique<testsupport::StringOutputStream>(), c.locale);
    EXPECT_EQ(c.time, writer.FormatTime(kTime));
  }
}

// A locale whose texts hold markup: the locale form escapes its text in the
// document, record after record within one minute and across minutes, and
// FormatTime gives it as it is.
TEST(TimeFormTest, LocaleTextsWithMarkupAreEscaped) {
  // Markup is placed both in the date picture, as quoted literal text, and in the morning and
  // afternoon texts, so the escaping is tested in the part before the time and in the part after
  // the seconds.
  const rtl::WindowsLocaleItems row[] = {
      {1033, "/", "M/d/yyyy '<&>'", ":", "a&m", "p<m", "0", "0", "0"}};
  // Declared outside the block of the writer, which is given only a pointer to it, so it lives
  // longer than the writer.
  const rtl::IcuLocaleData data(row);
  std::string document;
  {
    auto output = std::make_unique<testsupport::StringOutputStream>();
    testsupport::StringOutputStream& text = *output;
    TVeskLogToXmlWriter writer(std::move(output), 1033, &data);
    EXPECT_EQ("4/1/2008 <&> 1:05:00 p<m", writer.FormatTime(kTime));
    writer.BeginLog(kSource);
    FakeVeskLogRecord r;
    // The second value is one second later in the same minute, the third two minutes after the
    // first, and the last is 6:00 in the morning of the same day, which switches to the other
    // half-day text. One record is reused with only its time changed.
    for (const double time : {kTime, kTime + 1.0 / 86'400, kTime + 120.0 / 86'400, 39539.25}) {
      r.Time = time;
      writer.WriteRecord(r);
    }
    writer.Finish();
    // Copied here because the stream belongs to the writer and goes with it at the end of the
    // block.
    document = text.Text();
  }
  std::vector<std::string> times;
  for (std::size_t at = document.find("<Time>"); at != std::string::npos;
       at = document.find("<Time>", at + 1)) {
    // The text is cut from the current match on, because Between would otherwise find the first
    // Time element again each time.
    times.push_back(Between(document.substr(at), "<Time>", "</Time>"));
  }
  EXPECT_EQ((std::vector<std::string>{
                "4/1/2008 &lt;&amp;&gt; 1:05:00 p&lt;m", "4/1/2008 &lt;&amp;&gt; 1:05:01 p&lt;m",
                "4/1/2008 &lt;&amp;&gt; 1:07:00 p&lt;m", "4/1/2008 &lt;&amp;&gt; 6:00:00 a&amp;m"}),
            times);
}

// The decoder keeps the date of the last value and works out the rest
// itself: it must give what rtl::DecodeDateTime gives for every value, in
// any order, on the day before, the same day, the next, and at its edges;
// and so must the ISO text it gives with the date's text kept.
TEST(DateTimeDecoderTest, GivesWhatDecodeDateTimeGivesInAnyOrder) {
  // One millisecond as a fraction of a day, the unit of these time values. The offsets of 0.4, 0.5
  // and 0.6 below lie around the point where rounding to whole milliseconds changes its result.
  const double ms = 1.0 / 86'400'000;
  std::vector<double> values = {39539.0,
                                39539.5,
                                39539.0 + 0.5 * ms,  // a tie, to even: 0 ms
                                39539.0 + 1.5 * ms,  // a tie, to even: 2 ms
                                39539.0 + 2.5 * ms,
                                39540.0 - 0.4 * ms,  // the day before
                                39540.0 - 0.5 * ms,  // rounds into the next day
                                39540.0 - 0.6 * ms,
                                39540.0,
                                39539.99999,
                                0.0,
                                -0.0,
                                0.4 * ms,
                                -0.25,
                                -1.75,
                                0.5,  // the day kept before the value outside
                                -693593.0,
                                -693594.0,
                                2958465.999988426,
                                1e7 - ms,
                                1e7,
                                1e7 + 1,
                                1e10,
                                -1e10,
                                1e11,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                39539.25};
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    // Mostly on a few neighbouring days, as in a log; now and then anywhere.
    const double day = i % 97 == 0 ? static_cast<double>(random() % 4'000'000)
                                   : 39539.0 + static_cast<double>(random() % 3);
    // The time of day is a whole number of milliseconds. In the few-day case the days 39539 to
    // 39541 follow each other at random, which makes both a kept date and a changed one frequent.
    values.push_back(day + static_cast<double>(random() % 86'400'000) * ms);
  }
  // One decoder goes through all values without being renewed. The date it keeps from one value is
  // what the next one meets, so the order of the list is part of the test.
  DateTimeDecoder decoder;
  DateTimeDecoder iso;  // the same with the ISO text of the date kept
  for (const double value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    char text[kMaxIsoText];
    // PutIsoText returns the end of what it wrote, so the length is that pointer minus the start
    // and no terminating null is needed.
    ASSERT_EQ(DateTimeToIsoText(value),
              std::string_view(text, static_cast<std::size_t>(iso.PutIsoText(value, text) - text)));
    rtl::DateTimeFields got;
    decoder.Decode(value, got);
    const rtl::DateTimeFields want = rtl::DecodeDateTime(value);
    ASSERT_EQ(want.year, got.year);
    ASSERT_EQ(want.month, got.month);
    ASSERT_EQ(want.day, got.day);
    ASSERT_EQ(want.hour, got.hour);
    ASSERT_EQ(want.minute, got.minute);
    ASSERT_EQ(want.second, got.second);
    ASSERT_EQ(want.millisecond, got.millisecond);
    // The weekday belongs to the kept date as well, so it has to change whenever the day does.
    ASSERT_EQ(want.day_of_week, got.day_of_week);
  }
}

// The text up to the seconds, kept from one Time value to the next, must
// give what a rendering from scratch gives, for pictures with and without a
// date part in front, across days, minutes and hours (the same minute in
// the morning and in the afternoon too), in the day's first minute (where
// midnight leaves out the time), and where a rendering can reach the length
// limit.
TEST(KeptTextTest, KeptTextGivesWhatAFreshRenderingGives) {
  const LocaleTimeFormat us = LoadLocaleTimeFormat(1033);
  // Four forms come from installed locales; the pictures added below use the month, day and
  // half-day texts of the 1033 locale.
  std::vector<LocaleTimeText> forms = {
      LocaleTimeText(us), LocaleTimeText(LoadLocaleTimeFormat(1031)),
      LocaleTimeText(LoadLocaleTimeFormat(1041)), LocaleTimeText(LoadLocaleTimeFormat(1038))};
  // Text in single quotes is literal. The pictures vary where the seconds stand: at the front, in
  // the middle, followed by more text, or missing, because only the text up to them can be kept
  // within a minute.
  const std::string pictures[] = {
      "dddd, mmmm d, yyyy", "hh:nn:ss", "c", "yyyy 'x' mmmm ddd 'text' h AMPM dd",
      "d/m/yy hh:nn:ss.zzz dddd", "ss hh:nn", "hh:nn AMPM",
      // the seconds, then parts of the minute alone
      "h:n:s AMPM 'at' dddd", "hh:nn:ss '" + std::string(40, 'x') + "' AMPM",
      "'" + std::string(200, 'y') + "' hh:nn:ss AMPM",
      std::string(70, 'm') + " hh:nn"};  // can reach the limit
  for (const std::string& picture : pictures) {
    forms.push_back(LocaleTimeText::FromPicture(picture, us));
  }
  // 39540.0 stands here twice in a row, so the same value is also rendered straight after itself.
  // Values before day zero and far out of range lie between ordinary ones, so the kept text must
  // recover from them.
  std::vector<double> values = {39539.0, 39539.5, 39539.75, 39540.0, 39540.0, 39540.25,
                                39539.1, -1.5,    0.0,      1e11,    39541.0, 39541.9};
  // Runs of values in one minute, and the minutes around midnight and noon.
  const auto at = [](int day, int hour, int minute, int second) {
    // Builds a time from whole numbers, counted from day 39539. For day 1, 11:30:29 the seconds
    // are (11 * 60 + 30) * 60 + 29 = 41,429, divided by 86,400.
    return 39539.0 + day + ((hour * 60 + minute) * 60 + second) / 86'400.0;
  };
  // 23:59 runs into the next day's 0:00. Minute 0:00 comes back after 0:01, and 11:30 is followed
  // by 23:30, which reads the same on a 12-hour clock, so hour and minute as printed are not
  // enough to tell that the text may be kept.
  for (const auto& [day, hour, minute] : std::vector<std::array<int, 3>>{
           {0, 23, 59}, {1, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1, 11, 30}, {1, 23, 30}, {1, 12, 0}}) {
    // Each run ends by going back to second 0 in the same minute.
    for (const int second : {0, 1, 29, 59, 0}) values.push_back(at(day, hour, minute, second));
  }
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    values.push_back(39539.0 + static_cast<double>(random() % 4) +
                     static_cast<double>(random() % 86'400) / 86'400);
  }
  for (std::size_t k = 0; k < forms.size(); ++k) {
    SCOPED_TRACE(k);
    // Made once per form and then fed the whole list, so each value meets the text kept from the
    // one before it.
    KeptMinuteText kept_text(forms[k]);
    for (const double value : values) {
      SCOPED_TRACE(value);
      const rtl::DateTimeFields f = rtl::DecodeDateTime(value);
      // Both renderings start from the same decoded fields, so a difference can come only from
      // keeping the text. The buffers have the full room that Render may use.
      char fresh[LocaleTimeText::kRenderRoom];
      char kept[LocaleTimeText::kRenderRoom];
      const std::string_view want(fresh,
                                  static_cast<std::size_t>(forms[k].Render(f, fresh) - fresh));
      const std::string_view got(kept, static_cast<std::size_t>(kept_text.Render(f, kept) - kept));
      ASSERT_EQ(want, got);
    }
  }
}

TEST_F(VeskLogToXmlWriterTest, FailingAccessorClosesTheEntryAndFlushesNothing) {
  // Outlives the writer, which owns its output.
  struct Log {
    std::string text;
    std::size_t writes = 0;
    bool closed = false;
  } log;
  // Records what reaches the output and in how many writes. It refers to the log outside, so the
  // result can still be read once the writer has destroyed its stream.
  struct LogOutputStream : rtl::IOutputStream {
    explicit LogOutputStream(Log& l) : log(l) {}
    void Write(const char* data, std::size_t size) override {
      log.text.append(data, size);
      ++log.writes;
    }
    void Close() override { log.closed = true; }
    Log& log;
  };
  std::string before;
  {
    TVeskLogToXmlWriter writer(std::make_unique<LogOutputStream>(log), -1);
    writer.BeginLog(kSource);
    // BeginLog only prepares the head. It goes out together with the first finished Entry, which
    // is why one record makes one write.
    EXPECT_EQ(0u, log.writes);
    FakeVeskLogRecord good;
    writer.WriteRecord(good);
    EXPECT_EQ(1u, log.writes);
    before = log.text;

    FakeVeskLogRecord bad;
    bad.RelatedIP = "10.0.0.1";
    bad.MessageID = "m1";
    bad.Sender = "never written";
    // Makes the accessor of this name throw. The Sender text is set all the same, to show below
    // that none of it gets into the document.
    bad.FailAt = "GetSender";
    EXPECT_THROW(writer.WriteRecord(bad), rtl::EVariantTypeCastError);
    EXPECT_EQ("GetSender", bad.Calls.back());
    // The Entry that was cut short is held back and not written by the failing call, so the output
    // still ends after the last whole record.
    EXPECT_EQ(1u, log.writes);
    EXPECT_EQ(before, log.text);
    // Destroyed without Finish, as on the run's error path.
  }
  EXPECT_TRUE(log.closed);
  // The second write comes from the destructor and carries the closed Entry and the tail together.
  // Leaving the writer without Finish therefore still gives a complete document and closes the
  // stream.
  EXPECT_EQ(2u, log.writes);
  EXPECT_EQ(before +
                "<Entry><Version>1</Version><Verbose>False</Verbose><Class>Info</Class>"
                "<Time>1899-12-30T00:00:00</Time><Severity>Low</Severity>"
                "<FilteringPoint>SMTP</FilteringPoint><RelatedIP>10.0.0.1</RelatedIP>"
                "<MessageID>m1</MessageID></Entry>\n" +
                kTail,
            log.text);
  ExpectWellFormed(log.text);
}

TEST_F(VeskLogToXmlWriterTest, FailureAtAnyAccessorLeavesAWellFormedDocument) {
  // A first run only collects the names of the accessors as they are called, so the loop below
  // follows the writer when it reads a new one and no second list has to be kept.
  FakeVeskLogRecord names;
  names.Subject = u"s";
  {
    TVeskLogToXmlWriter writer(std::make_unique<testsupport::StringOutputStream>(), -1);
    writer.WriteRecord(names);
  }
  for (const std::string& fail_at : names.Calls) {
    SCOPED_TRACE(fail_at);
    auto output = std::make_unique<testsupport::StringOutputStream>();
    testsupport::StringOutputStream* sink = output.get();
    TVeskLogToXmlWriter writer(std::move(output), -1);
    writer.BeginLog(kSource);
    FakeVeskLogRecord r;
    r.SetAllActions(true);
    // Every optional field is filled, so each element in front of the failing accessor is really
    // there and has to be closed properly.
    r.Server = r.Source = r.RelatedIP = r.MessageID = r.Sender = r.HeloDomain = r.Message = "x";
    r.Recipients = "a;b";
    r.Subject = u"s";
    r.FailAt = fail_at;
    EXPECT_THROW(writer.WriteRecord(r), rtl::EVariantTypeCastError);
    EXPECT_EQ(fail_at, r.Calls.back());
    // No record was completed, so even the head is still held back; Finish then sends head, cut
    // Entry and tail in a single write.
    EXPECT_EQ(0u, sink->WriteCount());
    writer.Finish();
    EXPECT_EQ(1u, sink->WriteCount());
    const std::string& document = sink->Text();
    EXPECT_EQ(kTail, document.substr(document.size() - kTail.size()));
    ExpectWellFormed(document);
    // The earliest failure: the Entry is already open but has no content, and must still be
    // closed.
    if (fail_at == "GetVersion") {
      EXPECT_EQ(kHead + "<Entry></Entry>\n" + kTail, document);
    }
    // Elements already finished stay, and there is no start tag of Sender left behind without its
    // end.
    if (fail_at == "GetSender") {
      EXPECT_EQ("<RelatedIP>x</RelatedIP><MessageID>x</MessageID></Entry>\n",
                Between(document, "</FilteringPoint>", kTail));
    }
  }
}

TEST_F(VeskLogToXmlWriterTest, WithoutBeginLogNothingIsWrittenAndTheFileIsClosed) {
  const std::string path = dir / "out.xml";
  testsupport::WriteFile(path, "<old>content</old>");
  { TVeskLogToXmlWriter writer(path, -1); }
  // The old content is gone although nothing was written: creating the writer for a path already
  // empties the file.
  EXPECT_EQ("", testsupport::ReadFile(path));

  auto output = std::make_unique<testsupport::StringOutputStream>();
  testsupport::StringOutputStream* sink = output.get();
  TVeskLogToXmlWriter writer(std::move(output), -1);
  writer.Finish();
  EXPECT_TRUE(sink->Closed());
  // Finish closes the stream but adds no tail, because there was no head to go with it.
  EXPECT_EQ(0u, sink->WriteCount());
  writer.Finish();  // once only
}

TEST_F(VeskLogToXmlWriterTest, SourcePathWithMarkupIsEscapedInTheNameAttribute) {
  const std::string source = "/logs/a&b <c> \"d\" 'e'.log";
  const std::string path = dir / "out.xml";
  {
    TVeskLogToXmlWriter writer(path, -1);
    writer.BeginLog(source);
    writer.Finish();
  }
  const std::string document = testsupport::ReadFile(path);
  // In the attribute the double quote is escaped and ">" is not, which is the reverse of element
  // text. The single quote stays as it is, since the attribute stands in double quotes.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<VeskLog name=\"/logs/a&amp;b &lt;c> &quot;d&quot; 'e'.log\">\n</VeskLog>",
      document);
  // The exact text above fixes how it is written; reading it back through a parser shows that it
  // still means the same path.
  EXPECT_EQ(source, testsupport::XPathString(path, "/VeskLog/@name"));
  EXPECT_EQ("", testsupport::SchemaErrors(path));
}

TEST_F(VeskLogToXmlWriterTest, HostileTextSurvivesAParserExceptWhatXmlCannotCarry) {
  // Markup, a CDATA end, TAB CR LF, a C0 control, U+FFFE, bytes that are not
  // UTF-8, two-, three- and four-byte characters.
  const std::string hostile =
      "& < > \" ' ]]> \t|\r|\n| \x01 \xEF\xBF\xBE \xFF\xC3 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::string R = "\xEF\xBF\xBD";
  // The control character and U+FFFE become one replacement character each, while the two bytes
  // 0xFF and 0xC3 become two, one for each byte.
  const std::string expected = "& < > \" ' ]]> \t|\r|\n| " + R + " " + R + " " + R + R +
                               " \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  std::u16string subject = rtl::Utf8ToUtf16("& < > \" ' ]]> \t|\r|\n| \x01 ");
  // The lone high surrogate is followed by "|", so it has no partner. The unit appended on the
  // next line puts a lone low surrogate at the very end of the text.
  subject += u"\xFFFE \xD800| \u00E9 \u20AC \U0001F600 ";
  subject += static_cast<char16_t>(0xDC00);
  const std::string expected_subject = "& < > \" ' ]]> \t|\r|\n| " + R + " " + R + " " + R +
                                       "| \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 " + R;

  const std::string path = dir / "out.xml";
  {
    TVeskLogToXmlWriter writer(path, -1);
    writer.BeginLog(hostile);
    FakeVeskLogRecord r;
    r.Version = r.Message = hostile;
    // The hostile text holds no semicolon, so the list splits into exactly two recipients.
    r.Recipients = hostile + ";" + hostile;
    r.Subject = subject;
    writer.WriteRecord(r);
    writer.Finish();
  }
  EXPECT_EQ("", testsupport::SchemaErrors(path));
  // An XML parser turns a literal TAB, CR or LF in an attribute into a blank. They come back
  // unchanged here, so they have to be written as character references.
  EXPECT_EQ(expected, testsupport::XPathString(path, "/VeskLog/@name"));
  for (const char* element : {"Version", "Message", "Recipient[1]", "Recipient[2]"}) {
    SCOPED_TRACE(element);
    EXPECT_EQ(expected, testsupport::XPathString(path, std::string("/VeskLog/Entry/") + element));
  }
  EXPECT_EQ(expected_subject, testsupport::XPathString(path, "/VeskLog/Entry/Subject"));
}

// UTF-16 text escaped by the rules of the document, a unit or a pair at a
// time: what a wide Subject comes out as.
std::string ReferenceWideText(std::u16string_view text) {
  // The replacement character U+FFFD in UTF-8. The tests for pairs and forbidden units come first
  // below, because a surrogate that reached the last branch would be encoded as if it were a
  // character.
  const std::string R = "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins the ten low bits of each half. For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      rtl::AppendUtf8(0x10000 + ((u - 0xD800u) << 10) + (text[i + 1] - 0xDC00u), out);
      // The low half is used up with the high one; without this step it would come round again as
      // a lone surrogate.
      ++i;
    } else if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF ||
               (u < 0x20 && u != '\t' && u != '\n' && u != '\r')) {
      // Reached by surrogates without a partner, the two noncharacters, and controls other than
      // TAB, LF and CR. One unit gives one replacement character.
      out += R;
    } else if (u == '&') {
      out += "&amp;";
    } else if (u == '<') {
      out += "&lt;";
    } else if (u == '>') {
      // XML does not allow "]]>" in element text, and escaping each ">" rules that out without
      // looking at what stands before it.
      out += "&gt;";
    } else if (u == '\r') {
      // A parser reads a literal CR as LF, so only the character reference brings it back.
      out += "&#13;";
    } else {
      rtl::AppendUtf8(u, out);
    }
  }
  return out;
}

// A wide Subject that an accessor hands out is narrowed once and escaped as
// every other text is: markup, controls, characters XML cannot carry and
// lone surrogates, then random texts of every kind of unit, each as the
// rules say.
TEST_F(VeskLogToXmlWriterTest, WideSubjectIsNarrowedAndEscapedByTheRules) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::u16string subject;
    std::string written;
  };
  // The expected texts are written by hand, independent of ReferenceWideText. In the row with
  // three surrogates the first high one has no low one behind it and is replaced, while the second
  // forms the pair U+10000. The null row uses the count constructor, because a literal would end
  // at the null.
  std::vector<Case> cases = {
      {u"plain", "plain"},
      {u"a&b<c>d\"'", "a&amp;b&lt;c&gt;d\"'"},
      {u"\t\n\r", "\t\n&#13;"},
      {u"\x01\x1F", R + R},
      {u"\u00E9\u20AC\u07FF\u0800", "\xC3\xA9\xE2\x82\xAC\xDF\xBF\xE0\xA0\x80"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xFFFE\xFFFF\xFFFD", R + R + R},
      {std::u16string(u"a\xD800!"), "a" + R + "!"},  // lone high surrogate
      {std::u16string(u"a\xDC00"), "a" + R},         // lone low surrogate
      {std::u16string(u"\xD800"), R},                // high surrogate at the end
      {std::u16string(u"\xDC00\xD800"), R + R},      // a pair in the wrong order
      {std::u16string(u"\xD800\xD800\xDC00"), R + "\xF0\x90\x80\x80"},
      {std::u16string(1, u'\0'), R},
  };
  // Includes the units on both sides of the points where UTF-8 goes from one byte to two (0x7F,
  // 0x80) and from two to three (0x7FF, 0x800). The surrogate halves are separate pieces, so
  // random joining gives true pairs as well as lone halves and wrong orders.
  const std::vector<std::u16string> pieces = {u"a",
                                              u" ",
                                              u"&",
                                              u"<",
                                              u">",
                                              u"\t",
                                              u"\n",
                                              u"\r",
                                              u"\x1F",
                                              u"\x7F",
                                              u"\x80",
                                              u"\x7FF",
                                              u"\x800",
                                              u"\xFFFD",
                                              u"\xFFFE",
                                              u"\xFFFF",
                                              u"\U0001F600",
                                              u"\u0416\u0436",
                                              std::u16string(1, u'\0'),
                                              std::u16string(1, u'\xD800'),
                                              std::u16string(1, u'\xDC00'),
                                              u"abcdefghijklmnopqrstuvwxyz"};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::u16string subject;
    const int count = 1 + static_cast<int>(random() % 14);
    // At least one piece is taken and no piece is empty, so the Subject element is present in each
    // case.
    for (int k = 0; k < count; ++k) subject += pieces[random() % pieces.size()];
    cases.push_back({subject, ReferenceWideText(subject)});
  }
  auto output = std::make_unique<testsupport::StringOutputStream>();
  testsupport::StringOutputStream* sink = output.get();
  TVeskLogToXmlWriter writer(std::move(output), -1);
  writer.BeginLog(kSource);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // One writer handles all cases. Each WriteRecord hands its Entry on before it returns, so the
    // text past this size is the Entry just written, with the head in front of it in the first
    // round.
    const std::size_t before = sink->Text().size();
    FakeVeskLogRecord r;
    r.Subject = cases[i].subject;
    writer.WriteRecord(r);
    const std::string entry = sink->Text().substr(before);
    ASSERT_EQ(cases[i].written, Between(entry, "<Subject>", "</Subject>"));
    // The 13 rows written by hand come first in the list. A row added to the table needs this
    // number raised, or the last row is no longer compared with the reference.
    if (i < 13) {  // the rules agree with the table too
      EXPECT_EQ(ReferenceWideText(cases[i].subject), cases[i].written);
    }
  }
  writer.Finish();
  ExpectValid(sink->Text());
}

// A view that holds its Subject as UTF-8, as the reader's whole row does, is
// written from those bytes with no call of the wide accessor, and gives the
// element that its wide text gives and that the same text gives as a
// Message: bytes that are not UTF-8 become U+FFFD one by one either way.
TEST_F(VeskLogToXmlWriterTest, SubjectHeldAsUtf8IsWrittenFromItsBytes) {
  // Beside markup and controls the bytes include a three-byte sequence cut short before "<", an
  // encoded surrogate, an overlong form and a value beyond U+10FFFF. The null character needs the
  // count constructor, and the last text is long and grows when escaped.
  const std::string texts[] = {"",
                               " ",
                               "R\xC3\xA9union \"Q2\" & <b> ]]>",
                               "\t|\r|\n| \x01 \x7F \xC2\x85",
                               "\xEF\xBF\xBE \xEF\xBF\xBF \xEF\xBF\xBD",
                               "\xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x98\x80 \xED\x9F\xBF",
                               "a\xFF\xC3 \xE2\x82< \xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80",
                               std::string(1, '\0') + "x",
                               std::string(5000, '<')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    // Writes the same record in one of two ways and returns the document with the accessors that
    // were called. The return type is deduced as a plain string, so the text is copied before the
    // writer and its stream go.
    const auto write = [&](bool as_utf8, std::vector<std::string>& calls) {
      auto output = std::make_unique<testsupport::StringOutputStream>();
      testsupport::StringOutputStream* sink = output.get();
      TVeskLogToXmlWriter writer(std::move(output), -1);
      writer.BeginLog(kSource);
      FakeVeskLogRecord r;
      // All three fields carry the same text, so the two ways to the Subject and the Message can
      // be compared with one another.
      r.Utf8Subject = text;
      r.Subject = rtl::Utf8ToUtf16(text);
      r.Message = text;
      if (as_utf8) {
        // Naming the concrete record type lets the writer find the UTF-8 text; the plain
        // WriteRecord below goes through the wide accessor. The call counts further down tell the
        // two ways apart.
        writer.WriteRecordOf<FakeVeskLogRecord&>(r);
      } else {
        writer.WriteRecord(r);
      }
      writer.Finish();
      calls = r.Calls;
      return sink->Text();
    };
    std::vector<std::string> utf8_calls, wide_calls;
    const std::string document = write(true, utf8_calls);
    EXPECT_EQ(write(false, wide_calls), document);
    EXPECT_EQ(0, std::count(utf8_calls.begin(), utf8_calls.end(), "GetSubject"));
    // Asked exactly once, for the empty text too, where the answer leads to no element.
    EXPECT_EQ(1, std::count(utf8_calls.begin(), utf8_calls.end(), "Utf8TextOf"));
    EXPECT_EQ(1, std::count(wide_calls.begin(), wide_calls.end(), "GetSubject"));
    if (!text.empty()) {
      // Message is an ordinary byte text, so equality means the Subject gets the same treatment of
      // markup and bad bytes.
      EXPECT_EQ(Between(document, "<Message>", "</Message>"),
                Between(document, "<Subject>", "</Subject>"));
    } else {
      EXPECT_EQ(std::string::npos, document.find("<Subject>"));
    }
    ExpectValid(document);
  }
}

TEST_F(VeskLogToXmlWriterTest, TargetThatCannotBeCreated) {
  // A regular file, used below as if it were a directory.
  testsupport::WriteFile(dir / "file", "x");
  // Mode 0555 lets the directory be entered and read but not written to.
  ASSERT_EQ(0, ::mkdir((dir / "readonly").c_str(), 0555));
  struct Case {
    std::string target, reason;
  };
  std::vector<Case> cases = {
      {dir / "missing/out.xml", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir / "file/out.xml", "Not a directory"},
  };
  // root writes into a read-only directory all the same.
  if (::geteuid() != 0) cases.push_back({dir / "readonly/out.xml", "Permission denied"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    try {
      TVeskLogToXmlWriter writer(c.target, -1);
      // The constructor itself has to refuse the target; getting past it is the failure.
      ADD_FAILURE() << "no error";
    } catch (const rtl::EFCreateError& e) {
      EXPECT_STREQ("EFCreateError", e.ClassName());
      // The message names the target as it was given and ends with the system's reason, so each
      // kind of failure can be told apart by its text.
      EXPECT_EQ("Cannot create file \"" + c.target + "\". " + c.reason, e.Message());
    }
  }
}

TEST_F(VeskLogToXmlWriterTest, TheLogBeingConvertedIsNeverTheTarget) {
  const std::string log = dir / "mail.log";
  testsupport::WriteFile(log, "log content");
  // Names the same file by a detour, in the manner of /tmp/x/../x/mail.log, so the two paths
  // differ as text. Only comparing the files themselves can find the match.
  const std::string target =
      dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) + "/mail.log";
  try {
    // The identity of the log is passed along with the target, for the writer to compare.
    TVeskLogToXmlWriter writer(target, 1033, testsupport::IdentityOf(log));
    ADD_FAILURE() << "no error";
  } catch (const rtl::EFCreateError& e) {
    EXPECT_EQ("Cannot create file \"" + target + "\". It is the log file being converted",
              e.Message());
  }
  // The refusal has to come before the target is emptied, otherwise the log would be lost although
  // the error was raised.
  EXPECT_EQ("log content", testsupport::ReadFile(log));
}

TEST_F(VeskLogToXmlWriterTest, ExistingTargetIsReplacedEvenWhenTheConversionFails) {
  const std::string path = dir / "out.xml";
  // The old content is far longer than the new document, so any of it left behind would show after
  // the tail.
  testsupport::WriteFile(path, "<" + std::string(100000, 'o'));
  {
    TVeskLogToXmlWriter writer(path, -1);
    writer.BeginLog(kSource);
    FakeVeskLogRecord r;
    r.FailAt = "GetClass";
    EXPECT_THROW(writer.WriteRecord(r), rtl::EVariantTypeCastError);
  }
  // The end of the block completes the file: the cut Entry is closed and the tail added although
  // Finish was not called.
  EXPECT_EQ(kHead + "<Entry><Version>1</Version><Verbose>False</Verbose></Entry>\n" + kTail,
            testsupport::ReadFile(path));
}

TEST_F(VeskLogToXmlWriterTest, FailedWritesReachTheCallerThroughWriteRecordAndFinish) {
  {
    // This Linux device can be opened like a file but fails each write as if the disk were full,
    // so the constructor succeeds and the error comes with the first write.
    TVeskLogToXmlWriter writer("/dev/full", -1);
    writer.BeginLog(kSource);
    FakeVeskLogRecord r;
    try {
      // The error shows up here because a finished record is written out at once, with the head in
      // front of it.
      writer.WriteRecord(r);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EOleException& e) {
      EXPECT_EQ("No space left on device", e.Message());
    }
    EXPECT_THROW(writer.Finish(), rtl::EOleException);
    // A Finish that raised still counts as done, so calling it again in clean-up code raises no
    // second error.
    writer.Finish();  // done already: nothing more to report
  }
  {
    TVeskLogToXmlWriter writer("/dev/full", -1);
    writer.BeginLog(kSource);
    // With no record in between, the head is first written here, so BeginLog passes without an
    // error and Finish raises it.
    EXPECT_THROW(writer.Finish(), rtl::EOleException);
  }
  {
    // The destructor swallows what Finish would have raised.
    TVeskLogToXmlWriter writer("/dev/full", -1);
    // Nothing is caught in this block: an exception leaving a destructor would end the whole
    // program, so reaching the end of the test is the check.
    writer.BeginLog(kSource);
  }
}

}  // namespace
