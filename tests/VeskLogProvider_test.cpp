// The log provider: the log format line by line, its error texts, the
// date-time values, and the file layer behind the record-source interface.
#include "VeskLogProvider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LogLineReader.h"
#include "VeskLogFormat.h"
#include "kernels/Kernels.h"
#include "platform/DataProvider.h"
#include "platform/DateUtils.h"
#include "platform/Unicode.h"
#include "support/Compressors.h"
#include "support/Gzip.h"

namespace {

const std::string kStandardHeader =
    "#Fields: Version Verbose Time Class Severity FilteringPoint LineNr Server Source "
    "Action_Reject Action_TagSubject Action_TagHeader Action_Redirect Action_ReplaceAtt "
    "Action_RemoveRcpt Action_WhitelistRcpt RelatedIP MessageID Sender Recipients HeloDomain "
    "Subject Message";

// The example of the format description.
const std::string kExampleLog =
    "#Software: Vesk 5.2\n"
    "#Version: 1.0\n"
    "#Date: 2008-04-01 13:05:00\n" +
    kStandardHeader +
    "\n"
    "1.0 0 2008-04-01T13:05:00 Filter Information \"On arrival\" 1 MAIL01 SMTP 1 0 0 0 0 0 0 "
    "192.0.2.15 <a1@example.com> alice@example.com bob@example.org;carol@example.org "
    "mx.example.com \"R\xC3\xA9union \"\"Q2\"\"\" \"Sender blacklisted (DNSBL).\"\n"
    "1.0 1 2008-04-01T13:05:09.999 Service Warning - 2 MAIL01 - 0 0 0 0 0 0 0 - - - - - - "
    "\"Configuration reloaded.\"\n";

// A value as one short text: E (empty), B:1, I:-5, D:2008-04-01 13:05:09.999,
// S:text, W:text (UTF-16 shown as UTF-8), or the kind's name for anything else.
std::string Show(const rtl::Variant& value) {
  switch (value.Type()) {
    case rtl::VarType::Empty:
      return "E";
    case rtl::VarType::Boolean:
      return value.BooleanValue() ? "B:1" : "B:0";
    case rtl::VarType::Integer:
      return "I:" + std::to_string(value.IntegerValue());
    case rtl::VarType::Date: {
      const rtl::DateTimeFields f = rtl::DecodeDateTime(value.DoubleValue());
      char text[40];
      std::snprintf(text, sizeof text, "D:%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month,
                    f.day, f.hour, f.minute, f.second, f.millisecond);
      return text;
    }
    case rtl::VarType::String:
      return "S:" + std::string(value.StringValue());
    case rtl::VarType::OleStr:
      return "W:" + rtl::Utf16ToUtf8(value.OleStrValue());
    default:
      return rtl::VarTypeName(value.Type());
  }
}

// Everything a rowset delivers: the column names ("a b"), then one line per
// row with its values joined by '|', then "ERROR: message" if one came.
std::string ReadAll(const std::string& log, std::size_t block_size = 4096) {
  std::string out;
  try {
    auto rowset = OpenVeskLogRowset(log, block_size);
    for (int32_t c = 0; c < rowset->ColumnCount(); ++c) {
      out += c == 0 ? "" : " ";
      out += rowset->ColumnName(c);
    }
    while (!rowset->AtEnd()) {
      out += "\n";
      for (int32_t c = 0; c < rowset->ColumnCount(); ++c) {
        out += (c == 0 ? "" : "|") + Show(rowset->Value(c));
      }
      rowset->MoveNext();
    }
  } catch (const rtl::ProviderError& error) {
    out += std::string("\nERROR: ") + error.what();
  }
  return out;
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

struct Case {
  const char* name;
  std::string log;
  std::string expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ReadAll(c.log));
  }
}

TEST(VeskLogProviderTest, ReadsTheExampleWithKindsAndValues) {
  auto rowset = OpenVeskLogRowset(kExampleLog);
  ASSERT_EQ(23, rowset->ColumnCount());
  for (std::size_t c = 0; c < 23; ++c) {
    EXPECT_EQ(vesklog::kStandardColumns[c], rowset->ColumnName(static_cast<int32_t>(c)));
  }
  const std::vector<std::string> first = {"S:1.0",
                                          "B:0",
                                          "D:2008-04-01 13:05:00.000",
                                          "S:Filter",
                                          "S:Information",
                                          "S:On arrival",
                                          "I:1",
                                          "S:MAIL01",
                                          "S:SMTP",
                                          "B:1",
                                          "B:0",
                                          "B:0",
                                          "B:0",
                                          "B:0",
                                          "B:0",
                                          "B:0",
                                          "S:192.0.2.15",
                                          "S:<a1@example.com>",
                                          "S:alice@example.com",
                                          "S:bob@example.org;carol@example.org",
                                          "S:mx.example.com",
                                          "S:R\xC3\xA9union \"Q2\"",
                                          "S:Sender blacklisted (DNSBL)."};
  const std::vector<std::string> second = {"S:1.0",
                                           "B:1",
                                           "D:2008-04-01 13:05:09.999",
                                           "S:Service",
                                           "S:Warning",
                                           "E",
                                           "I:2",
                                           "S:MAIL01",
                                           "E",
                                           "B:0",
                                           "B:0",
                                           "B:0",
                                           "B:0",
                                           "B:0",
                                           "B:0",
                                           "B:0",
                                           "E",
                                           "E",
                                           "E",
                                           "E",
                                           "E",
                                           "E",
                                           "S:Configuration reloaded."};
  for (const auto* expected : {&first, &second}) {
    ASSERT_FALSE(rowset->AtEnd());
    if (expected == &first) {
      EXPECT_EQ("R\xC3\xA9union \"Q2\"", rowset->Value(21).StringValue());
      EXPECT_EQ(39539.0 + (13 * 3600 + 5 * 60) / 86400.0, rowset->Value(2).DoubleValue());
    }
    for (std::size_t c = 0; c < 23; ++c) {
      SCOPED_TRACE(vesklog::kStandardColumns[c]);
      EXPECT_EQ((*expected)[c], Show(rowset->Value(static_cast<int32_t>(c))));
    }
    rowset->MoveNext();
  }
  EXPECT_TRUE(rowset->AtEnd());
}

TEST(VeskLogProviderTest, BytesAndLines) {
  RunCases({
      {"empty file: standard columns, no rows", "", kStandardHeader.substr(9)},
      {"only a BOM", "\xEF\xBB\xBF", kStandardHeader.substr(9)},
      {"BOM skipped before a directive", "\xEF\xBB\xBF#Fields: a\nx\n", "a\nS:x"},
      {"a second BOM is text", "\xEF\xBB\xBF\xEF\xBB\xBF#Fields: a\n",
       "\nERROR: Line 1: expected 23 fields, found 2."},
      {"CR LF line ends", "#Fields: a b\r\nx y\r\n", "a b\nS:x|S:y"},
      {"last line without line end", "#Fields: a b\nx y\nz w", "a b\nS:x|S:y\nS:z|S:w"},
      {"a CR elsewhere is a character", "#Fields: a b\nx\ry z\r\r\n", "a b\nS:x\ry|S:z\r"},
      {"a CR at the very end is a character", "#Fields: a\nx\r", "a\nS:x\r"},
      {"blank lines skipped", "\n#Fields: a\n \t \n\nx\n\t\n", "a\nS:x"},
      {"blanks around fields", "#Fields: a  b\n \t x \t\ty  \n", "a b\nS:x|S:y"},
      {"invalid UTF-8", "#Fields: a\n\xC3\x28\n", "\nERROR: Line 2: invalid UTF-8 at byte 1."},
      {"overlong UTF-8 form", "#Fields: a\nab\xC0\xAF\n",
       "\nERROR: Line 2: invalid UTF-8 at byte 3."},
      {"UTF-8 surrogate", "#Fields: a\n\xED\xA0\x80\n",
       "\nERROR: Line 2: invalid UTF-8 at byte 1."},
      {"truncated UTF-8 at the end", "#Fields: a\nx\xE2\x82",
       "\nERROR: Line 2: invalid UTF-8 at byte 2."},
      {"invalid UTF-8 in a directive", "#Remark: \xFF\n",
       "\nERROR: Line 1: invalid UTF-8 at byte 10."},
      {"NUL byte", std::string("#Fields: a\nxy\0z\n", 16), "\nERROR: Line 2: NUL byte at byte 3."},
      {"two-, three- and four-byte UTF-8 in the Subject",
       "#Fields: Subject\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x\n",
       "Subject\nS:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x"},
  });
}

TEST(VeskLogProviderTest, Directives) {
  RunCases({
      {"other directives ignored", "#Software: x\n#Fields: a\n#Remark: \"\n#\nv\n#Date: -\n",
       "a\nS:v"},
      {"the last #Fields: before the first record", "#Fields: a b\n#Fields: c\nv\n", "c\nS:v"},
      {"names split by spaces and tabs", "#Fields:\ta \t b\nx y\n", "a b\nS:x|S:y"},
      {"names need no blank after the colon", "#Fields:a b\nx y\n", "a b\nS:x|S:y"},
      {"names are case-sensitive; the prefix too", "#fields: a\nx\n",
       "\nERROR: Line 2: expected 23 fields, found 1."},
      {"#Fields: without names: no columns", "#Fields:\n", ""},
      {"a record in a table without columns", "#Fields: \nx\n",
       "\nERROR: Line 2: expected 0 fields, found 1."},
      {"a directive after blanks is a record", "#Fields: a\n  #Remark\n", "a\nS:#Remark"},
      {"any non-blank run is a name", "#Fields: \"q\" a-b\n1 2\n", "\"q\" a-b\nS:1|S:2"},
      {"the same name twice at opening gives two columns", "#Fields: a a\n1 2\n", "a a\nS:1|S:2"},
      {"a later #Fields: feeds the columns of one name from its field of that name",
       "#Fields: a b a\n1 2 3\n#Fields: b a\n\"p\"\"q\" \"r\"\"s\"\n",
       "a b a\nS:1|S:2|S:3\nS:r\"s|S:p\"q|S:r\"s"},
      {"a #Fields: after the records ends the table but does not change it",
       "#Fields: a b\nx y\n#Fields: a b\n", "a b\nS:x|S:y"},
      {"a later #Fields: lacking a column", "#Fields: a b c\nx y z\n#Remark\n#Fields: c a\n1 2\n",
       "a b c\nS:x|S:y|S:z\nERROR: Line 4: the #Fields: directive lacks the column b of the "
       "table."},
      {"a later #Fields: lacking several columns", "#Fields: a b c\nx y z\n#Fields: b\n1\n",
       "a b c\nS:x|S:y|S:z\nERROR: Line 3: the #Fields: directive lacks the column a and 1 more "
       "of the table."},
      {"a later #Fields: without names", "#Fields: a\nx\n#Fields:\n",
       "a\nS:x\nERROR: Line 3: the #Fields: directive lacks the column a of the table."},
  });
}

TEST(VeskLogProviderTest, FieldForms) {
  RunCases({
      {"dash is no value", "#Fields: a b\n- x\n", "a b\nE|S:x"},
      {"quoted dash is the text", "#Fields: a\n\"-\"\n", "a\nS:-"},
      {"empty quoted is the empty text", "#Fields: a\n\"\"\n", "a\nS:"},
      {"quoted keeps blanks", "#Fields: a b\n\" x \t y \" z\n", "a b\nS: x \t y |S:z"},
      {"doubled quotes", "#Fields: a\n\"\"\"a\"\"b\"\"\"\n", "a\nS:\"a\"b\""},
      {"doubled quotes in field after field",
       "#Fields: a b c d\n\"x\"\"y\" \"\"\"\" \"\"\"z\"\"\"\"\" w\n",
       "a b c d\nS:x\"y|S:\"|S:\"z\"\"|S:w"},
      {"quoted then tab", "#Fields: a b\n\"x\"\ty\n", "a b\nS:x|S:y"},
      {"backslash is ordinary", "#Fields: a b\nc:\\x \"\\\"\n", "a b\nS:c:\\x|S:\\"},
      {"dash inside a text", "#Fields: a b\n-- a-\n", "a b\nS:--|S:a-"},
      {"too few fields", "#Fields: a b\nx\n", "\nERROR: Line 2: expected 2 fields, found 1."},
      {"too many fields", "#Fields: a b\nx y \"z\"\n",
       "\nERROR: Line 2: expected 2 fields, found 3."},
      {"unclosed quote", "#Fields: a b\nx \"y z\n",
       "\nERROR: Line 2: field 2 has no closing quote."},
      {"unclosed after a pair", "#Fields: a\n\"y\"\"\n",
       "\nERROR: Line 2: field 1 has no closing quote."},
      {"lone quote", "#Fields: a\n\"\n", "\nERROR: Line 2: field 1 has no closing quote."},
      {"quote inside a bare field", "#Fields: a b\nx y\"z\n",
       "\nERROR: Line 2: unquoted field 2 holds a quote."},
      {"quote at the end of a bare field", "#Fields: a\nx\"\n",
       "\nERROR: Line 2: unquoted field 1 holds a quote."},
      {"text after the closing quote", "#Fields: a b\n\"x\"y z\n",
       "\nERROR: Line 2: text follows the closing quote of field 1."},
      {"syntax is checked before the count", "#Fields: a b c\nx \"y\n",
       "\nERROR: Line 2: field 2 has no closing quote."},
      {"line numbers count every line", "\n#R\n\n#Fields: a\n\nx\n \ny z\n",
       "a\nS:x\nERROR: Line 8: expected 1 fields, found 2."},
  });
}

TEST(VeskLogProviderTest, TypedColumns) {
  const std::string h = "#Fields: Verbose LineNr Time Subject\n";
  RunCases({
      {"Boolean forms",
       h + "0 1 2008-01-01T00:00:00 s\n1 -1 \"2008-01-01 00:00:00\" s\n"
           "TRUE 0 2008-01-01T00:00:00.1 \"\"\nfAlSe 007 - -\n",
       "Verbose LineNr Time Subject\n"
       "B:0|I:1|D:2008-01-01 00:00:00.000|S:s\n"
       "B:1|I:-1|D:2008-01-01 00:00:00.000|S:s\n"
       "B:1|I:0|D:2008-01-01 00:00:00.100|S:\n"
       "B:0|I:7|E|E"},
      {"quoted plain values and empty quoted in typed columns",
       h + "\"true\" \"-5\" \"2008-01-01T00:00:00.05\" \"-\"\n\"\" \"\" \"\" x\n",
       "Verbose LineNr Time Subject\n"
       "B:1|I:-5|D:2008-01-01 00:00:00.050|S:-\n"
       "E|E|E|S:x"},
      {"integer limits", h + "- 2147483647 - -\n- -2147483648 - -\n- -0 - -\n",
       "Verbose LineNr Time Subject\nE|I:2147483647|E|E\nE|I:-2147483648|E|E\nE|I:0|E|E"},
      {"date limits",
       h + "- - 0001-01-01T00:00:00 -\n- - 9999-12-31T23:59:59.999 -\n"
           "- - 2000-02-29T12:30:45.5 -\n- - 1899-12-29T06:00:00 -\n",
       "Verbose LineNr Time Subject\nE|E|D:0001-01-01 00:00:00.000|E\n"
       "E|E|D:9999-12-31 23:59:59.999|E\nE|E|D:2000-02-29 12:30:45.500|E\n"
       "E|E|D:1899-12-29 06:00:00.000|E"},
      {"one day after another and back",
       h + "- - 2008-04-01T00:00:01 -\n- - 2008-04-01T23:59:59.999 -\n"
           "- - 2008-04-02T00:00:00 -\n- - \"2008-04-01 06:00:00\" -\n",
       "Verbose LineNr Time Subject\nE|E|D:2008-04-01 00:00:01.000|E\n"
       "E|E|D:2008-04-01 23:59:59.999|E\nE|E|D:2008-04-02 00:00:00.000|E\n"
       "E|E|D:2008-04-01 06:00:00.000|E"},
  });
  // Every value a typed column refuses, with the message that names it.
  struct Bad {
    const char* field;
    const char* column;
    const char* message;
  };
  const Bad bad[] = {
      {"yes", "Verbose", "\"yes\" is not a valid value for the Boolean column Verbose."},
      {"2", "Verbose", "\"2\" is not a valid value for the Boolean column Verbose."},
      {"\"-\"", "Verbose", "\"-\" is not a valid value for the Boolean column Verbose."},
      {"\" 1\"", "Verbose", "\" 1\" is not a valid value for the Boolean column Verbose."},
      {"\"t\"\"\"", "Verbose", "\"t\"\"\" is not a valid value for the Boolean column Verbose."},
      {"truee", "Action_Reject",
       "\"truee\" is not a valid value for the Boolean column Action_Reject."},
      {"2147483648", "LineNr",
       "\"2147483648\" is not a valid value for the integer column LineNr."},
      {"-2147483649", "LineNr",
       "\"-2147483649\" is not a valid value for the integer column LineNr."},
      {"99999999999999999999", "LineNr",
       "\"99999999999999999999\" is not a valid value for the integer column LineNr."},
      {"+1", "LineNr", "\"+1\" is not a valid value for the integer column LineNr."},
      {"1.0", "LineNr", "\"1.0\" is not a valid value for the integer column LineNr."},
      {"\"-\"", "LineNr", "\"-\" is not a valid value for the integer column LineNr."},
      {"--1", "LineNr", "\"--1\" is not a valid value for the integer column LineNr."},
      {"0x1", "LineNr", "\"0x1\" is not a valid value for the integer column LineNr."},
      {"\" 1\"", "LineNr", "\" 1\" is not a valid value for the integer column LineNr."},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.field);
    EXPECT_EQ(std::string("\nERROR: Line 3: ") + b.message,
              ReadAll(std::string("#Fields: ") + b.column + "\n\n" + b.field + "\n"));
  }
  const char* bad_times[] = {
      "2008-04-01t13:05:00",      "2008-04-01T13:05",          "2008-04-01T13:05:00.",
      "2008-04-01T13:05:00.1234", "2008-04-01T13:05:00,1",     "2008-4-01T13:05:00",
      "0000-01-01T00:00:00",      "10000-01-01T00:00:00",      "2008-00-01T00:00:00",
      "2008-13-01T00:00:00",      "2008-04-00T00:00:00",       "2008-04-31T00:00:00",
      "2007-02-29T00:00:00",      "1900-02-29T00:00:00",       "2008-04-01T24:00:00",
      "2008-04-01T23:60:00",      "2008-04-01T23:59:60",       "2008-04-01T1:05:00",
      "2008-04-01T13:05:00Z",     "2008-04-01T13:05:00+01:00", " 2008-04-01T13:05:00",
      "2008-04-01  13:05:00",     "2008-04-01T13:05:-1",       "today",
  };
  for (const char* t : bad_times) {
    SCOPED_TRACE(t);
    const std::string quoted = "\"" + std::string(t) + "\"";
    // Bare where it has no blank, else quoted; both refused.
    const std::string field = std::string(t).find(' ') == std::string::npos ? t : quoted;
    EXPECT_EQ("\nERROR: Line 2: " + quoted + " is not a valid value for the date-time column Time.",
              ReadAll("#Fields: Time\n" + field + "\n"));
    // The same after a record of the day most of them name: a day already met
    // is taken over only when its whole date is written the same.
    EXPECT_EQ("Time\nD:2008-04-01 12:00:00.000\nERROR: Line 3: " + quoted +
                  " is not a valid value for the date-time column Time.",
              ReadAll("#Fields: Time\n2008-04-01T12:00:00\n" + field + "\n"));
  }
  // Unquoted, a blank in place of the T splits the value in two.
  EXPECT_EQ("\nERROR: Line 2: expected 1 fields, found 2.",
            ReadAll("#Fields: Time\n2008-04-01 13:05:00\n"));
  // A blank in place of the T only inside quotes; one tab counts as a blank.
  EXPECT_EQ("Time\nD:2008-04-01 13:05:00.000",
            ReadAll("#Fields: Time\n\"2008-04-01\t13:05:00\"\n"));
}

// Records of the standard columns in their order are read by a way of their
// own that knows each field's kind in advance, and a line that this way does
// not take whole is read again the general way. Each case changes fields of
// one such record: the changed column reads as expected (or the record fails
// with the message expected), and the whole row reads as the same record does
// in a table with one column more, which is read the general way.
// The standard way stores its texts without looking for buffers of the
// values' own (only the Subject has one): records read in turn the standard
// way and the general way (fields reordered by a later #Fields:, the Subject
// among them) keep their values (and the sanitizer build finds no buffer
// left behind, the Debug build no text stored over one).
TEST(VeskLogProviderTest, StandardAndReorderedRecordsInTurnKeepTheirValues) {
  const std::string standard =
      "1.0 0 2008-04-01T13:05:00 Filter Information \"On arrival\" 1 MAIL01 SMTP 1 0 0 0 0 0 0 "
      "192.0.2.15 <a1@example.com> alice@example.com bob@example.org mx.example.com "
      "\"R\xC3\xA9union\" \"Sender blacklisted.\"\n";
  // The same record with Subject and Message, and Class and Severity, swapped.
  std::string reordered_header = kStandardHeader;
  reordered_header.replace(reordered_header.find("Class Severity"), 14, "Severity Class");
  reordered_header.replace(reordered_header.find("Subject Message"), 15, "Message Subject");
  std::string reordered = standard;
  reordered.replace(reordered.find("Filter Information"), 18, "Information Filter");
  const std::string last_two = "\"R\xC3\xA9union\" \"Sender blacklisted.\"";
  reordered.replace(reordered.find(last_two), last_two.size(),
                    "\"Sender blacklisted.\" \"R\xC3\xA9union\"");
  const std::string shown =
      "S:1.0|B:0|D:2008-04-01 13:05:00.000|S:Filter|S:Information|S:On arrival|I:1|S:MAIL01|"
      "S:SMTP|B:1|B:0|B:0|B:0|B:0|B:0|B:0|S:192.0.2.15|S:<a1@example.com>|"
      "S:alice@example.com|S:bob@example.org|S:mx.example.com|S:R\xC3\xA9union|"
      "S:Sender blacklisted.";
  const std::string log = kStandardHeader + "\n" + standard + reordered_header + "\n" + reordered +
                          kStandardHeader + "\n" + standard + standard + reordered_header + "\n" +
                          reordered;
  std::string expected = kStandardHeader.substr(9);
  for (int k = 0; k < 5; ++k) expected += "\n" + shown;
  EXPECT_EQ(expected, ReadAll(log));
}

TEST(VeskLogProviderTest, StandardRecordsReadAsInAnyOtherTable) {
  const std::vector<std::string> base = {"1.0",
                                         "0",
                                         "2008-04-01T13:05:00",
                                         "Filter",
                                         "Information",
                                         "\"On arrival\"",
                                         "1",
                                         "MAIL01",
                                         "SMTP",
                                         "1",
                                         "0",
                                         "0",
                                         "0",
                                         "0",
                                         "0",
                                         "0",
                                         "192.0.2.15",
                                         "<a1@example.com>",
                                         "alice@example.com",
                                         "bob@example.org;carol@example.org",
                                         "mx.example.com",
                                         "\"R\xC3\xA9union\"",
                                         "\"Sender blacklisted.\""};
  struct Change {
    std::size_t column;
    std::string field;  // blanks after it are written as part of it
  };
  struct StandardCase {
    const char* name;
    std::vector<Change> changes;
    std::string expected;  // the first changed column's value, or "ERROR: ..."
  };
  std::vector<StandardCase> cases = {
      {"Boolean 1", {{1, "1"}}, "B:1"},
      {"Boolean word", {{1, "tRUe"}}, "B:1"},
      {"Boolean dash", {{1, "-"}}, "E"},
      {"Boolean quoted", {{1, "\"0\""}}, "B:0"},
      {"Boolean before two blanks", {{1, "1 "}}, "B:1"},
      {"Boolean before a tab", {{1, "1\t"}}, "B:1"},
      {"Boolean last of its run", {{15, "1"}}, "B:1"},
      {"actions each set",
       {{9, "1"}, {10, "1"}, {11, "1"}, {12, "0"}, {13, "1"}, {14, "1"}},
       "B:1"},
      {"action word among the actions", {{11, "true"}}, "B:1"},
      {"action before a tab", {{12, "1\t"}}, "B:1"},
      {"actions before two blanks", {{15, "1 "}}, "B:1"},
      {"actions before a quoted field", {{16, "\"192.0.2.15\""}}, "S:192.0.2.15"},
      {"action refused among the actions",
       {{13, "x"}},
       "ERROR: Line 2: \"x\" is not a valid value for the Boolean column Action_ReplaceAtt."},
      {"Boolean refused",
       {{9, "2"}},
       "ERROR: Line 2: \"2\" is not a valid value for the Boolean column Action_Reject."},
      {"Boolean with a pair refused",
       {{1, "\"t\"\"\""}},
       "ERROR: Line 2: \"t\"\"\" is not a valid value for the Boolean column Verbose."},
      {"integer zero", {{6, "0"}}, "I:0"},
      {"integer of seven digits before a tab", {{6, "9876543\t"}}, "I:9876543"},
      {"integer of eight digits", {{6, "12345678"}}, "I:12345678"},
      {"integer of eight digits before two blanks", {{6, "99999999 "}}, "I:99999999"},
      {"integer of nine digits", {{6, "123456789"}}, "I:123456789"},
      {"integer with a letter after eight digits",
       {{6, "12345678x"}},
       "ERROR: Line 2: \"12345678x\" is not a valid value for the integer column LineNr."},
      {"integer with a byte just past the digits",
       {{6, "12:3"}},
       "ERROR: Line 2: \"12:3\" is not a valid value for the integer column LineNr."},
      {"integer with a byte just before the digits",
       {{6, "1/2"}},
       "ERROR: Line 2: \"1/2\" is not a valid value for the integer column LineNr."},
      {"integer of ten digits", {{6, "2147483647"}}, "I:2147483647"},
      {"integer past the limit",
       {{6, "2147483648"}},
       "ERROR: Line 2: \"2147483648\" is not a valid value for the integer column LineNr."},
      {"integer with zeros", {{6, "007"}}, "I:7"},
      {"negative integer", {{6, "-5"}}, "I:-5"},
      {"integer with a letter",
       {{6, "12a"}},
       "ERROR: Line 2: \"12a\" is not a valid value for the integer column LineNr."},
      {"integer quoted", {{6, "\"42\""}}, "I:42"},
      {"integer dash", {{6, "-"}}, "E"},
      {"integer before two blanks", {{6, "3 "}}, "I:3"},
      {"time with tenths", {{2, "2008-04-01T13:05:00.9"}}, "D:2008-04-01 13:05:00.900"},
      {"time with milliseconds", {{2, "2008-04-01T13:05:00.123"}}, "D:2008-04-01 13:05:00.123"},
      {"time with four places",
       {{2, "2008-04-01T13:05:00.1234"}},
       "ERROR: Line 2: \"2008-04-01T13:05:00.1234\" is not a valid value for the date-time "
       "column Time."},
      {"time with a point alone",
       {{2, "2008-04-01T13:05:00."}},
       "ERROR: Line 2: \"2008-04-01T13:05:00.\" is not a valid value for the date-time column "
       "Time."},
      {"time out of range",
       {{2, "2008-04-01T24:00:00"}},
       "ERROR: Line 2: \"2008-04-01T24:00:00\" is not a valid value for the date-time column "
       "Time."},
      {"time quoted with a blank", {{2, "\"2008-04-02 01:02:03\""}}, "D:2008-04-02 01:02:03.000"},
      {"time before a tab", {{2, "2008-04-01T13:05:00\t"}}, "D:2008-04-01 13:05:00.000"},
      {"time dash", {{2, "-"}}, "E"},
      {"text with pairs", {{3, "\"a\"\"b\"\"\""}}, "S:a\"b\""},
      {"texts with pairs around others",
       {{3, "\"\"\"x\""}, {18, "\"y\"\"\""}, {22, "\"\"\"\""}},
       "S:\"x"},
      {"pairs and a later refusal",
       {{3, "\"a\"\"b\""}, {6, "x"}},
       "ERROR: Line 2: \"x\" is not a valid value for the integer column LineNr."},
      {"text dash and quoted dash", {{4, "-"}, {7, "\"-\""}}, "E"},
      {"empty quoted text", {{7, "\"\""}}, "S:"},
      {"Subject with pairs", {{21, "\"\"\"Q\"\"\""}}, "S:\"Q\""},
      {"Message bare", {{22, "done"}}, "S:done"},
      {"blanks after the last field", {{22, "done \t "}}, "S:done"},
      {"one field less", {{22, ""}}, "ERROR: Line 2: expected 23 fields, found 22."},
      {"one field more", {{22, "a b"}}, "ERROR: Line 2: expected 23 fields, found 24."},
      {"quote in a bare text", {{8, "SM\"TP"}}, "ERROR: Line 2: unquoted field 9 holds a quote."},
      {"text after a closing quote",
       {{5, "\"On\"arrival"}},
       "ERROR: Line 2: text follows the closing quote of field 6."},
      {"no closing quote", {{22, "\"open"}}, "ERROR: Line 2: field 23 has no closing quote."},
  };
  // The time of day and its fraction are checked a word at a time: each digit
  // made the byte just below or above the digits, each colon the byte just
  // below or above it, the T and the point their neighbours, and each part
  // at and just past its limit.
  const std::pair<const char*, const char*> times[] = {
      // the Time field, and how it reads ("" where it is refused)
      {"2008-04-01T/3:05:00", ""},
      {"2008-04-01T:3:05:00", ""},
      {"2008-04-01T1/:05:00", ""},
      {"2008-04-01T1::05:00", ""},
      {"2008-04-01T13905:00", ""},
      {"2008-04-01T13;05:00", ""},
      {"2008-04-01T13:/5:00", ""},
      {"2008-04-01T13::5:00", ""},
      {"2008-04-01T13:0/:00", ""},
      {"2008-04-01T13:0::00", ""},
      {"2008-04-01T13:05900", ""},
      {"2008-04-01T13:05;00", ""},
      {"2008-04-01T13:05:/0", ""},
      {"2008-04-01T13:05::0", ""},
      {"2008-04-01T13:05:0/", ""},
      {"2008-04-01T13:05:0:", ""},
      {"2008-04-01S13:05:00", ""},
      {"2008-04-01U13:05:00", ""},
      {"2008-04-01T23:59:59.999", "2008-04-01 23:59:59.999"},
      {"2008-04-01T19:09:09", "2008-04-01 19:09:09.000"},
      {"2008-04-01T00:00:00.0", "2008-04-01 00:00:00.000"},
      {"2008-04-01T30:00:00", ""},
      {"2008-04-01T23:60:00", ""},
      {"2008-04-01T23:59:60", ""},
      {"2008-04-01T23:99:00", ""},
      {"2008-04-01T13:05:00.05", "2008-04-01 13:05:00.050"},
      {"2008-04-01T13:05:00-1", ""},
      {"2008-04-01T13:05:00/12", ""},
      {"2008-04-01T13:05:00.:", ""},
      {"2008-04-01T13:05:00.1/", ""},
      {"2008-04-01T13:05:00.12:", ""},
      {"2008-04-01T13:05:00./23", ""},
  };
  for (const auto& [time, reading] : times) {
    cases.push_back({time,
                     {{2, time}},
                     *reading == '\0' ? "ERROR: Line 2: \"" + std::string(time) +
                                            "\" is not a valid value for the date-time column Time."
                                      : "D:" + std::string(reading)});
  }
  for (const StandardCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> fields = base;
    for (const Change& change : c.changes) fields[change.column] = change.field;
    std::string line;
    for (const std::string& field : fields) {
      if (field.empty()) continue;
      line += (line.empty() ? "" : " ") + field;
    }
    const std::string standard = ReadAll(kStandardHeader + "\n" + line + "\n");
    const std::string general = ReadAll(kStandardHeader + " Extra\n" + line + " x\n");
    const std::size_t error = standard.find("\nERROR: ");
    if (c.expected.rfind("ERROR: ", 0) == 0) {
      EXPECT_EQ("\n" + c.expected, standard.substr(std::min(error, standard.size())));
      continue;
    }
    ASSERT_EQ(std::string::npos, error) << standard;
    const std::string row = standard.substr(standard.find('\n') + 1);
    std::vector<std::string> values;
    for (std::size_t at = 0, bar; at <= row.size(); at = bar + 1) {
      bar = std::min(row.find('|', at), row.size());
      values.push_back(row.substr(at, bar - at));
    }
    ASSERT_EQ(23u, values.size()) << row;
    EXPECT_EQ(c.expected, values[c.changes[0].column]);
    EXPECT_EQ(general.substr(general.find('\n') + 1), row + "|S:x");
  }
}

TEST(VeskLogProviderTest, LongValuesAreCutInMessages) {
  const std::string value = Repeat("\xC3\xA9", 150);
  const std::string got = ReadAll("#Fields: LineNr\n\"" + value + "\"\n");
  EXPECT_EQ("\nERROR: Line 2: \"" + Repeat("\xC3\xA9", 100) +
                "...\" is not a valid value for the integer column LineNr.",
            got);
  const std::string name = Repeat("n", 120);
  EXPECT_EQ(name + "\nS:x\nERROR: Line 3: the #Fields: directive lacks the column " +
                Repeat("n", 100) + "... of the table.",
            ReadAll("#Fields: " + name + "\nx\n#Fields: y\n"));
}

TEST(VeskLogProviderTest, AppendedLogReadsByName) {
  // Restarted with another order, an added column, one name twice, and CR LF.
  const std::string log =
      "#Fields: Time Verbose Message Subject LineNr\n"
      "2008-04-01T13:05:00 1 first \"Sub 1\" 10\n"
      "#Software: Vesk 5.3\r\n"
      "#Fields: LineNr Added Message Subject Time Verbose Message\r\n"
      "\r\n"
      "20 extra dropped \"Sub 2\" \"2008-04-02 00:00:01.002\" false second\r\n"
      "- - - - - - -\r\n"
      "#Fields: Time Verbose Message Subject LineNr\n"
      "2008-04-03T00:00:00 0 third - 30\n";
  EXPECT_EQ(
      "Time Verbose Message Subject LineNr\n"
      "D:2008-04-01 13:05:00.000|B:1|S:first|S:Sub 1|I:10\n"
      "D:2008-04-02 00:00:01.002|B:0|S:second|S:Sub 2|I:20\n"
      "E|E|E|E|E\n"
      "D:2008-04-03 00:00:00.000|B:0|S:third|E|I:30",
      ReadAll(log));
  // Read by name, the column first in the table is the one reported, wherever
  // its field stands; columns of one name all take the field named last.
  RunCases({
      {"first bad column in table order",
       "#Fields: a Verbose LineNr\nx 1 2\n#Fields: LineNr a Verbose\nbad x bad\n",
       "a Verbose LineNr\nS:x|B:1|I:2\nERROR: Line 4: \"bad\" is not a valid value for the "
       "Boolean column Verbose."},
      {"a split error before a bad value", "#Fields: a LineNr\nx 1\n#Fields: LineNr a\nbad \"x\n",
       "a LineNr\nS:x|I:1\nERROR: Line 4: field 2 has no closing quote."},
      {"one name twice in the table", "#Fields: a a b\n1 2 3\n#Fields: b a c a\nx y z w\n",
       "a a b\nS:1|S:2|S:3\nS:w|S:w|S:x"},
  });
  // The dropped column is not checked against a type; the count is the new one.
  EXPECT_EQ("Verbose\nB:1\nB:0\nERROR: Line 5: expected 2 fields, found 1.",
            ReadAll("#Fields: Verbose\n1\n#Fields: LineNr Verbose\nx 0\n1\n"));
}

// A log may name very many columns; the names are stored compactly and each
// must come back whole, wherever it falls, with the values of its column.
TEST(VeskLogProviderTest, WideTablesKeepEveryNameAndValue) {
  const std::size_t count = 20011;  // not a multiple of any stride
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("c" + std::to_string(i * 7919 % count));
  names[9] = "Verbose";
  names[15] = "LineNr";
  names[count - 1] = "Time";
  std::string directive = "#Fields:";
  std::string record, reordered_directive, reordered_record;
  for (std::size_t i = 0; i < count; ++i) {
    directive += (i % 3 == 0 ? "\t" : " ") + names[i];
    record += (i == 0 ? "" : " ") + (i == 9           ? std::string("TRUE")
                                     : i == 15        ? std::string("-42")
                                     : i == count - 1 ? std::string("2008-04-01T13:05:00")
                                                      : "v" + std::to_string(i));
  }
  // Read by name after a restart in the reverse order, with an extra column
  // and one name twice: the last one wins.
  for (std::size_t i = count; i-- > 0;) {
    reordered_directive += " " + names[i];
    reordered_record += (i == 9           ? "0"
                         : i == 15        ? "7"
                         : i == count - 1 ? "-"
                                          : "w" + std::to_string(i));
    reordered_record += " ";
  }
  reordered_directive += " extra c1";
  reordered_record += "x last";
  auto rowset = OpenVeskLogRowset("#Fields: old\n" + directive + "\n" + record + "\n#Fields:" +
                                  reordered_directive + "\n" + reordered_record + "\n");
  ASSERT_EQ(static_cast<int32_t>(count), rowset->ColumnCount());
  for (std::size_t i = 0; i < count; ++i) {
    if (rowset->ColumnName(static_cast<int32_t>(i)) != names[i]) {
      ADD_FAILURE() << "name " << i << ": " << rowset->ColumnName(static_cast<int32_t>(i));
      break;
    }
  }
  EXPECT_EQ("S:v1", Show(rowset->Value(1)));
  EXPECT_EQ("B:1", Show(rowset->Value(9)));
  EXPECT_EQ("I:-42", Show(rowset->Value(15)));
  EXPECT_EQ("S:v16", Show(rowset->Value(16)));
  EXPECT_EQ("D:2008-04-01 13:05:00.000", Show(rowset->Value(static_cast<int32_t>(count - 1))));
  rowset->MoveNext();
  ASSERT_FALSE(rowset->AtEnd());
  const std::size_t c1 = std::find(names.begin(), names.end(), "c1") - names.begin();
  EXPECT_EQ("S:w1", Show(rowset->Value(1)));
  EXPECT_EQ("B:0", Show(rowset->Value(9)));
  EXPECT_EQ("I:7", Show(rowset->Value(15)));
  EXPECT_EQ("S:last", Show(rowset->Value(static_cast<int32_t>(c1))));
  EXPECT_EQ("E", Show(rowset->Value(static_cast<int32_t>(count - 1))));
  rowset->MoveNext();
  EXPECT_TRUE(rowset->AtEnd());

  // Errors name the column, wherever it stands.
  std::string bad = record;
  bad.replace(bad.find("-42"), 3, "x42");
  EXPECT_EQ("\nERROR: Line 3: \"x42\" is not a valid value for the integer column LineNr.",
            ReadAll("#Fields: old\n" + directive + "\n" + bad + "\n"));
  std::string lacking = reordered_directive;
  lacking.replace(lacking.find(" " + names[count - 2] + " "), names[count - 2].size() + 1, "");
  const std::string error = ReadAll(directive + "\n" + record + "\n#Fields:" + lacking + "\n");
  EXPECT_EQ("ERROR: Line 3: the #Fields: directive lacks the column " + names[count - 2] +
                " of the table.",
            error.substr(error.rfind('\n') + 1));
}

TEST(VeskLogProviderTest, BadRecordFailsWhenItBecomesCurrent) {
  const std::string log = "#Fields: LineNr\n1\n2\nthree\n4\n";
  auto rowset = OpenVeskLogRowset(log);
  EXPECT_EQ(1, rowset->Value(0).IntegerValue());
  rowset->MoveNext();
  EXPECT_EQ(2, rowset->Value(0).IntegerValue());
  EXPECT_THROW(
      {
        try {
          rowset->MoveNext();
        } catch (const rtl::ProviderError& e) {
          EXPECT_STREQ("Line 4: \"three\" is not a valid value for the integer column LineNr.",
                       e.what());
          throw;
        }
      },
      rtl::ProviderError);
  // No current row after the failure; a further move repeats it.
  EXPECT_TRUE(rowset->AtEnd());
  EXPECT_THROW(rowset->Value(0), rtl::ProviderError);
  EXPECT_THROW(rowset->MoveNext(), rtl::ProviderError);
  // A bad first record fails the opening.
  EXPECT_THROW(OpenVeskLogRowset("#Fields: LineNr\nx\n"), rtl::ProviderError);
}

TEST(VeskLogProviderTest, RowsetMisuseIsAClearError) {
  auto rowset = OpenVeskLogRowset("#Fields: a\nx\n");
  EXPECT_THROW(rowset->Value(1), rtl::ProviderError);
  EXPECT_THROW(rowset->Value(-1), rtl::ProviderError);
  EXPECT_THROW(rowset->ColumnName(1), rtl::ProviderError);
  rowset->MoveNext();
  EXPECT_TRUE(rowset->AtEnd());
  EXPECT_THROW(rowset->MoveNext(), rtl::ProviderError);
  rowset->Close();
  EXPECT_TRUE(rowset->AtEnd());
  EXPECT_EQ("a", rowset->ColumnName(0));
  try {
    rowset->Value(0);
    ADD_FAILURE();
  } catch (const rtl::ProviderError& e) {
    EXPECT_STREQ("The rowset is closed.", e.what());
  }
}

TEST(VeskLogProviderTest, EveryTruncationEndsInRowsOrAClearError) {
  const std::string full = "\xEF\xBB\xBF" + kExampleLog.substr(0, 60) + "\r\n" +
                           kExampleLog.substr(60) + "\n  \n" + kExampleLog.substr(100) + "#x";
  for (std::size_t size = 0; size <= full.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string prefix = full.substr(0, size);
    for (std::size_t block : {std::size_t{3}, std::size_t{4096}}) {
      try {
        auto rowset = OpenVeskLogRowset(prefix, block);
        while (!rowset->AtEnd()) {
          for (int32_t c = 0; c < rowset->ColumnCount(); ++c) (void)Show(rowset->Value(c));
          rowset->MoveNext();
        }
      } catch (const rtl::ProviderError& e) {
        EXPECT_EQ(0u, std::string(e.what()).rfind("Line ", 0)) << e.what();
      }
    }
  }
}

// The ways of the byte check and the widening that this processor runs.
std::vector<kernels::Way> Ways() {
  std::vector<kernels::Way> ways;
  for (const kernels::WayName& way : kernels::kWays) {
    if (kernels::CanRun(way.way)) ways.push_back(way.way);
  }
  return ways;
}

// The first flaw of a line as the reference decoder sees it.
kernels::Utf8Flaw ReferenceFlaw(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\0') return kernels::Utf8Flaw{kernels::Utf8Flaw::kNulByte, i};
    char32_t cp;
    const std::size_t n = rtl::DecodeUtf8(line.substr(i), cp);
    if (n == 0) return kernels::Utf8Flaw{kernels::Utf8Flaw::kInvalidUtf8, i};
    i += n;
  }
  return kernels::Utf8Flaw{};
}

// Whether the byte check, each way, finds in `line` the first flaw that the
// reference decoder finds, of the same kind at the same offset.
::testing::AssertionResult FlawFoundAsByReference(std::string_view line) {
  const kernels::Utf8Flaw expected = ReferenceFlaw(line);
  for (const kernels::Way way : Ways()) {
    const kernels::Utf8Flaw found = kernels::WaysOf(way).find_utf8_flaw(line.data(), line.size());
    if (found.kind != expected.kind || found.offset != expected.offset) {
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(std::string(line)) << " (" << kernels::NameOf(way)
             << "): kind " << int{found.kind} << " at " << found.offset << ", the reference's kind "
             << int{expected.kind} << " at " << expected.offset;
    }
  }
  return ::testing::AssertionSuccess();
}

// The byte check and the field splitting look at many bytes at once; a flaw
// or a separator must be found wherever it falls in a line, also near its end.
TEST(VeskLogProviderTest, FlawsAndSeparatorsAreFoundAtEveryOffset) {
  const std::vector<std::string> pieces = {std::string(1, '\0'),
                                           "\xC3\xA9",
                                           "\xC3",
                                           "\xC1\xBF",
                                           "\x80",
                                           "\xE0\xA0\x80",
                                           "\xE0\x9F\xBF",
                                           "\xED\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xEF\xBF\xBF",
                                           "\xE2\x82",
                                           "\xF0\x90\x80\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80\x80\x80",
                                           "\xFF",
                                           "\xC3\xA9\xC3\x28",
                                           "\xE2\x82\xAC\x00",
                                           "\xF0\x9F\x98"};
  // Text before and after of one-, two-, three- and four-byte characters, so
  // that a flaw falls at every place of a block of non-ASCII text too.
  const std::vector<std::string> fillers = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& piece : pieces) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 15, 16, 17})
        for (const std::string& filler : fillers) {
          const std::string line =
              Repeat(filler, before) + piece + Repeat(filler == "a" ? "b" : filler, after);
          SCOPED_TRACE(::testing::PrintToString(line));
          EXPECT_TRUE(FlawFoundAsByReference(line));
        }
    }
  }
  // Characters that are not ASCII, then an ASCII tail of every length: the
  // tail's last block reaches back into the characters, which do not count.
  for (const std::string& filler : fillers) {
    for (std::size_t before = 0; before <= 4; ++before) {
      for (std::size_t tail = 0; tail <= 40; ++tail) {
        for (const std::string& end : {std::string(), std::string(1, '\0'), std::string("\xC3")}) {
          const std::string line =
              Repeat("a", before) + Repeat(filler, 12) + Repeat("b", tail) + end;
          SCOPED_TRACE(::testing::PrintToString(line));
          EXPECT_TRUE(FlawFoundAsByReference(line));
        }
      }
    }
  }
  // Fields of every length up to past two blocks, ending in each way a field can end.
  for (std::size_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    const std::string x = Repeat("x", length);
    EXPECT_EQ("a b\nS:" + x + "|S:y", ReadAll("#Fields: a b\n" + x + " y\n"));
    EXPECT_EQ("a b\nS:" + x + "|S:y", ReadAll("#Fields: a b\n" + x + "\ty"));
    EXPECT_EQ("a b\nS:y|S:" + x, ReadAll("#Fields: a b\ny " + x));
    EXPECT_EQ("a b\nS:" + x + " \"|S:y", ReadAll("#Fields: a b\n\"" + x + " \"\"\" y"));
    EXPECT_EQ("\nERROR: Line 2: unquoted field 1 holds a quote.",
              ReadAll("#Fields: a b\n" + x + "\" y"));
    EXPECT_EQ("\nERROR: Line 2: field 2 has no closing quote.", ReadAll("#Fields: a b\ny \"" + x));
  }
}

// The line reader checks the bytes on its way to a line's end, and the byte
// check goes on from where it stopped: a flaw, or a character that is not
// ASCII, at every offset of a line and of the blocks the reader looks at
// (after lines of several lengths), with and without more lines after it,
// a CR LF line end too, is found where it is; what the reader says is
// plain never takes in the first byte that is not.
TEST(VeskLogProviderTest, LineEndsAndFlawsAreFoundTogetherAtEveryOffset) {
  struct Piece {
    std::string bytes;
    const char* error;  // the message's start, or null when the line is read
  };
  const std::vector<Piece> pieces = {{std::string(1, '\0'), "NUL byte"},
                                     {"\xFF", "invalid UTF-8"},
                                     {"\xC3", "invalid UTF-8"},
                                     {"\xC3\xA9", nullptr},
                                     {"\xF0\x9F\x98\x80", nullptr}};
  const std::string after = Repeat("z\n", 40);
  for (const Piece& piece : pieces) {
    for (std::size_t before : {1, 32, 63}) {
      for (std::size_t at = 0; at <= 140; ++at) {
        for (const char* end : {"\n", "\r\n"}) {
          for (const bool more : {false, true}) {
            const std::string line = Repeat("a", at) + piece.bytes + "b";
            const std::string log =
                "#Fields: a\n" + Repeat("x", before) + "\n" + line + end + (more ? after : "");
            SCOPED_TRACE(::testing::PrintToString(line) + end + (more ? " and more" : ""));
            const std::string read = ReadAll(log);
            if (piece.error != nullptr) {
              EXPECT_EQ("a\nS:" + Repeat("x", before) + "\nERROR: Line 3: " + piece.error +
                            " at byte " + std::to_string(at + 1) + ".",
                        read);
            } else {
              EXPECT_EQ(
                  "a\nS:" + Repeat("x", before) + "\nS:" + line + (more ? Repeat("\nS:z", 40) : ""),
                  read);
            }
            vesklog::MemoryByteSource source(log);
            vesklog::LogLineReader reader(source);
            std::span<char> got;
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(reader.Next(got));
            EXPECT_LE(reader.PlainPrefix(), at);
          }
        }
      }
    }
  }
}

// A quoted text's end is looked for 64 bytes at a time past its first 64
// (with AVX2): the closing quote, a pair, a run of pairs and the faults after
// them are found at every offset of the first blocks and across their edges.
TEST(VeskLogProviderTest, QuotesInLongTextsAreFoundAtEveryOffset) {
  for (std::size_t at = 0; at <= 200; ++at) {
    SCOPED_TRACE(at);
    const std::string x = Repeat("x", at);
    const std::string y = Repeat("y", 150);
    EXPECT_EQ("a b\nS:" + x + "|S:z", ReadAll("#Fields: a b\n\"" + x + "\" z\n"));
    EXPECT_EQ("a b\nS:z|S:" + x, ReadAll("#Fields: a b\nz \"" + x + "\""));
    EXPECT_EQ("a b\nS:" + x + "\"" + y + "|S:z",
              ReadAll("#Fields: a b\n\"" + x + "\"\"" + y + "\" z\n"));
    EXPECT_EQ("a b\nS:" + x + "\"\"\"" + y + "\"|S:z",
              ReadAll("#Fields: a b\n\"" + x + "\"\"\"\"\"\"" + y + "\"\"\" z\n"));
    EXPECT_EQ("\nERROR: Line 2: text follows the closing quote of field 1.",
              ReadAll("#Fields: a b\n\"" + x + "\"q z\n"));
    EXPECT_EQ("\nERROR: Line 2: field 2 has no closing quote.",
              ReadAll("#Fields: a b\nz \"" + x + "\"\"" + y + "\n"));
  }
}

// The "" pairs of a long text are undone where it stands, 32 bytes at a
// time (with AVX2): a run of pairs at every offset of the first blocks, and
// pairs at every spacing, come out as one quote each, and the field after
// the text is read whole.
TEST(VeskLogProviderTest, PairsInLongTextsAreUndoneAtEveryOffset) {
  const std::string text = Repeat("abcdefghijklmnopqrstuvwxyz\xC3\xA9\xE2\x82\xAC!", 12);
  const auto undone = [](const std::string& written) {
    std::string out;
    for (std::size_t i = 0; i < written.size(); ++i) {
      out.push_back(written[i]);
      if (written[i] == '"') ++i;
    }
    return out;
  };
  std::vector<std::string> texts;
  for (std::size_t at = 0; at <= 70; ++at) {
    if ((text[at] & 0xC0) == 0x80) continue;  // within a character
    for (std::size_t run = 1; run <= 4; ++run) {
      std::string written = text;
      written.insert(at, Repeat("\"\"", run));
      texts.push_back(written);
    }
  }
  for (std::size_t gap = 0; gap <= 40; ++gap) {
    std::string written;
    while (written.size() < 300) written += "\"\"" + Repeat("x", gap);
    texts.push_back(written);
  }
  for (const std::string& written : texts) {
    SCOPED_TRACE(written);
    EXPECT_EQ("a b\nS:" + undone(written) + "|S:z",
              ReadAll("#Fields: a b\n\"" + written + "\" z\n"));
  }
}

// The Subject is held as its bytes in the line, as every text is: every
// kind of character and a quote pair comes out right wherever it falls,
// also after a longer text of the row before.
TEST(VeskLogProviderTest, SubjectKeepsItsTextAtEveryOffset) {
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\"\"", "\""},
      {"\"\"\xC3\xA9\"\"", "\"\xC3\xA9\""}};
  for (const auto& [written, text] : pieces) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 17}) {
        SCOPED_TRACE(written + " " + std::to_string(before) + " " + std::to_string(after));
        const std::string a = Repeat("a", before);
        const std::string b = Repeat("b", after);
        EXPECT_EQ("Subject\nS:" + Repeat("x", 40) + "\nS:" + a + text + b + "\nS:" + text,
                  ReadAll("#Fields: Subject\n" + Repeat("x", 40) + "\n\"" + a + written + b +
                          "\"\n\"" + written + "\"\n"));
      }
    }
  }
}

// The blocks of the byte check take 32 bytes of any script at a time and
// carry a character's start from one block to the next: each flaw, at each
// place of a 64-byte window in a line of text in several scripts, is found
// where the reference finds it; so is every pair of bytes that a lead byte
// begins, with what may follow it, on both sides of a block's edge.
TEST(VeskLogProviderTest, FlawsInBlocksOfAnyScriptAreFoundWhereTheyAre) {
  const std::string text = Repeat("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xD0\x96\xED\x9F\xBF", 12);
  const std::vector<std::string> flaws = {std::string(1, '\0'),
                                          "\x80",
                                          "\xBF",
                                          "\xC0\x80",
                                          "\xC1\xBF",
                                          "\xC2",
                                          "\xE0\x9F\xBF",
                                          "\xE1\x80",
                                          "\xED\xA0\x80",
                                          "\xEF\xBF",
                                          "\xF0\x8F\xBF\xBF",
                                          "\xF0\x90\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80",
                                          "\xF8",
                                          "\xFF",
                                          "\xC3\xA9\x80",
                                          "\xE2\x82\xAC\xBF"};
  for (const std::string& flaw : flaws) {
    for (std::size_t at = 0; at < 64; ++at) {
      for (const std::size_t lead : {0, 1, 5}) {
        // `lead` ASCII bytes first, so that the blocks start at different places.
        std::string line = Repeat("x", lead) + text;
        line.insert(lead + at, flaw);
        SCOPED_TRACE(::testing::PrintToString(flaw) + " at " + std::to_string(at) + " after " +
                     std::to_string(lead));
        ASSERT_TRUE(FlawFoundAsByReference(line));
      }
    }
  }
  // Every lead byte with every second byte and some third and fourth bytes,
  // across the edge between the first two blocks.
  const std::vector<std::string> tails = {"",         "\x80", "\xBF",    "\x80\x80",
                                          "\x90\xBF", "a",    "\xC3\xA9"};
  for (unsigned first = 0x80; first <= 0xFF; ++first) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (const std::string& tail : tails) {
        for (const std::size_t at : {30, 31}) {
          std::string line = Repeat("\xC3\xA9", 15) + Repeat("a", at - 30) +
                             static_cast<char>(first) + static_cast<char>(second) + tail;
          line += Repeat("\xD0\x96", 40);
          ASSERT_TRUE(FlawFoundAsByReference(line));
        }
      }
    }
  }
}

// The byte check takes two blocks a step (with AVX2) and a second block of
// ASCII only for a character that the first one cuts: each flaw at each
// place of a 200-byte line of text in several scripts or of ASCII, a
// character cut at the end of a step's first block before ASCII, and long
// random lines of characters and flaws are found where the reference finds
// them.
TEST(VeskLogProviderTest, ByteCheckTwoBlocksAStepFindsFlawsWhereTheyAre) {
  const std::vector<std::string> fillers = {"a", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ",
                                            "\xD0\x96"};
  const std::vector<std::string> flaws = {std::string(1, '\0'), "\x80",         "\xC2",
                                          "\xE1\x80",           "\xF0\x90\x80", "\xED\xA0\x80",
                                          "\xC0\x80",           "\xFF"};
  for (const std::string& filler : fillers) {
    for (const std::string& flaw : flaws) {
      for (std::size_t at = 0; at <= 200; ++at) {
        std::string line = Repeat(filler, 200 / filler.size() + 1).substr(0, 200);
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0u) == 0x80u) {
          line.erase(at, 1);  // the piece goes in between two characters
        }
        line.insert(at, flaw);
        SCOPED_TRACE(::testing::PrintToString(line));
        ASSERT_TRUE(FlawFoundAsByReference(line));
      }
    }
  }
  // A lead byte, or a lead and some of its continuation bytes, ending each
  // of the last bytes of a block before a block of ASCII, at every step.
  for (const std::string cut : {"\xC3", "\xE2", "\xE2\x82", "\xF0", "\xF0\x9F", "\xF0\x9F\x98"}) {
    for (std::size_t end = 28; end < 200; ++end) {
      std::string line = Repeat("\xD0\x96", 100).substr(0, end - cut.size());
      if ((static_cast<unsigned char>(line.back()) & 0xC0u) != 0x80u) line.back() = 'a';
      line += cut + Repeat("b", 70);
      ASSERT_EQ(kernels::Utf8Flaw::kInvalidUtf8, ReferenceFlaw(line).kind);
      ASSERT_TRUE(FlawFoundAsByReference(line));
    }
  }
  const std::vector<std::string> all = {"a",
                                        " ",
                                        "\xC3\xA9",
                                        "\xD0\x96",
                                        "\xE4\xBC\x9A",
                                        "\xF0\x9F\x8E\x89",
                                        "\xE2\x80\x93",
                                        "\xEF\xBF\xBF",
                                        "\x80",
                                        "\xE2\x82",
                                        "\xF4\x90\x80\x80",
                                        std::string(1, '\0')};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const auto count = random() % 200;
    // Mostly well-formed text, so that a flaw is found far into the line.
    for (std::size_t k = 0; k < count; ++k)
      line += all[random() % 64 < 62 ? random() % 8 : 8 + random() % 4];
    ASSERT_TRUE(FlawFoundAsByReference(line));
  }
}

TEST(VeskLogProviderTest, TheWayReadsCutTheBytesChangesNothing) {
  const std::string log = "\xEF\xBB\xBF" + kExampleLog + "\r\n\r\n" +
                          kExampleLog.substr(kExampleLog.find("1.0 1 ")) + "1.0";
  const std::string expected = ReadAll(log);
  EXPECT_NE(std::string::npos, expected.find("ERROR: Line 10: expected 23 fields, found 1."));
  for (std::size_t block = 1; block <= 40; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(expected, ReadAll(log, block));
  }
}

TEST(VeskLogProviderTest, LineLengthLimit) {
  const std::size_t max = vesklog::kMaxLineLength;
  const std::string longest = Repeat("x", max - 2);
  const std::string too_long = Repeat("x", max - 1);
  // The value fills the line exactly, with and without CR LF, also as the last line.
  for (std::size_t block : {std::size_t{1000}, std::size_t{512 * 1024}}) {
    SCOPED_TRACE(block);
    for (const char* end : {"\n", "\r\n", ""}) {
      EXPECT_TRUE("a\nS:" + longest == ReadAll("#Fields: a\n\"" + longest + "\"" + end, block));
    }
    for (const char* end : {"\n", "\r\n", "", "\r"}) {
      EXPECT_EQ("a\nS:x\nERROR: Line 3: the line is longer than 1048576 bytes.",
                ReadAll("#Fields: a\nx\n\"" + too_long + "\"" + end + "y\n", block));
    }
    EXPECT_EQ("\nERROR: Line 1: the line is longer than 1048576 bytes.",
              ReadAll("#Remark: " + Repeat("r", max), block));
  }
}

// The example's rows, then an error at line 7, just after its 6 lines.
std::string ExampleWithErrorAtLine7(const std::string& message) {
  return ReadAll(kExampleLog) + "\nERROR: Line 7: the compressed data is " + message;
}

TEST(VeskLogProviderTest, CompressedLogs) {
  const std::string plain = ReadAll(kExampleLog);
  const std::string gz = testsupport::Gzip(kExampleLog);
  const std::size_t n = gz.size();
  // The first two lines, then a break after which the deflate data starts on a byte of its own.
  const std::size_t second_record = kExampleLog.find("1.0 1 ");
  std::size_t at = 0;
  std::string damaged = testsupport::Gzip(kExampleLog.substr(0, second_record),
                                          kExampleLog.substr(second_record), at);
  damaged[at] = '\x07';  // a final block of the reserved type 3
  const std::string first_record_only =
      ReadAll(kExampleLog.substr(0, second_record)) + "\nERROR: Line 6: the compressed data is ";
  auto with_byte = [](std::string bytes, std::size_t offset, char value) {
    bytes[offset] = value;
    return bytes;
  };
  const std::vector<Case> cases = {
      {"one member", gz, plain},
      {"stored, not compressed", testsupport::Gzip(kExampleLog, 0), plain},
      {"smallest", testsupport::Gzip(kExampleLog, 9), plain},
      {"two members split inside a line",
       testsupport::Gzip(kExampleLog.substr(0, 100)) + testsupport::Gzip(kExampleLog.substr(100)),
       plain},
      {"empty members around and between",
       testsupport::Gzip("") + testsupport::Gzip(kExampleLog.substr(0, 7)) + testsupport::Gzip("") +
           testsupport::Gzip(kExampleLog.substr(7)) + testsupport::Gzip(""),
       plain},
      {"an empty member alone is an empty log", testsupport::Gzip(""), kStandardHeader.substr(9)},
      {"a byte-order mark inside", testsupport::Gzip("\xEF\xBB\xBF" + kExampleLog), plain},
      {"a bad line: its line in the uncompressed log",
       testsupport::Gzip("#Fields: Verbose\n\n1\n\nyes\n"),
       "Verbose\nB:1\nERROR: Line 5: \"yes\" is not a valid value for the Boolean column Verbose."},
      {"invalid UTF-8 inside", testsupport::Gzip("#Fields: a\nx\n\xC3\x28\n"),
       "a\nS:x\nERROR: Line 3: invalid UTF-8 at byte 1."},
      {"compressed twice", testsupport::Gzip(gz),
       "\nERROR: Line 1: the gzip data holds gzip-compressed data: the log is compressed twice; "
       "decompress it to a plain log first."},
      {"damaged deflate data", damaged, first_record_only + "damaged."},
      {"cut off where the damage was", damaged.substr(0, at), first_record_only + "cut off."},
      {"wrong check value", with_byte(gz, n - 8, static_cast<char>(gz[n - 8] ^ 1)),
       ExampleWithErrorAtLine7("damaged.")},
      {"wrong length", with_byte(gz, n - 1, static_cast<char>(gz[n - 1] ^ 1)),
       ExampleWithErrorAtLine7("damaged.")},
      {"cut off in the trailer", gz.substr(0, n - 1), ExampleWithErrorAtLine7("cut off.")},
      {"unknown header flag", with_byte(gz, 3, '\x20'),
       "\nERROR: Line 1: the compressed data is damaged."},
      {"the two magic bytes alone", "\x1F\x8B", "\nERROR: Line 1: the compressed data is cut off."},
      {"trailing text", gz + "#Remark: x\n",
       ExampleWithErrorAtLine7("followed by bytes that are not gzip data.")},
      {"trailing zero bytes", gz + std::string(4, '\0'),
       ExampleWithErrorAtLine7("followed by bytes that are not gzip data.")},
      {"a second member cut off after one byte", gz + "\x1F", ExampleWithErrorAtLine7("cut off.")},
      {"a second member cut off after the magic", gz + "\x1F\x8B",
       ExampleWithErrorAtLine7("cut off.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // However the reads cut the compressed bytes, the outcome is the same.
    for (std::size_t block : {1, 7, 4096, 512 * 1024}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(c.expected, ReadAll(c.log, block));
    }
  }
}

// The compressions logrotate uses: gzip by default, the others when told to.
struct Compression {
  const char* name;
  std::string (*compress)(std::string_view text);
  std::size_t magic_length;  // the bytes that tell it from text
};
const Compression kCompressions[] = {
    {"gzip", [](std::string_view text) { return testsupport::Gzip(text); }, 2},
    {"xz", testsupport::Xz, 6},
    {"bzip2", testsupport::Bzip2, 4},
    {"zstd", testsupport::Zstd, 4},
};

// Every rule of gzip logs holds for the others: streams one after another
// make one log, a line counts in the uncompressed text, and the errors say
// where the log stops and why.
TEST(VeskLogProviderTest, XzBzip2AndZstdLogsReadAsGzipOnes) {
  const std::string plain = ReadAll(kExampleLog);
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.compress(kExampleLog);
    const std::string name = c.name;
    const std::string second = c.compress(kExampleLog.substr(100));
    const std::vector<Case> cases = {
        {"one stream", whole, plain},
        {"two streams split inside a line",
         c.compress(kExampleLog.substr(0, 100)) + c.compress(kExampleLog.substr(100)), plain},
        {"empty streams around and between",
         c.compress("") + c.compress(kExampleLog.substr(0, 7)) + c.compress("") +
             c.compress(kExampleLog.substr(7)) + c.compress(""),
         plain},
        {"an empty stream alone is an empty log", c.compress(""), kStandardHeader.substr(9)},
        {"a byte-order mark inside", c.compress("\xEF\xBB\xBF" + kExampleLog), plain},
        {"a bad line: its line in the uncompressed log",
         c.compress("#Fields: Verbose\n\n1\n\nyes\n"),
         "Verbose\nB:1\nERROR: Line 5: \"yes\" is not a valid value for the Boolean column "
         "Verbose."},
        {"the last of two streams cut off in its end",
         c.compress(kExampleLog.substr(0, 100)) + second.substr(0, second.size() - 4),
         ExampleWithErrorAtLine7("cut off.")},
        {"trailing text", whole + "#Remark: x\n",
         ExampleWithErrorAtLine7("followed by bytes that are not " + name + " data.")},
        {"a second stream cut off in its magic bytes", whole + whole.substr(0, c.magic_length - 1),
         ExampleWithErrorAtLine7("cut off.")},
        {"compressed twice", c.compress(whole),
         "\nERROR: Line 1: the " + name + " data holds " + name +
             "-compressed data: the log is compressed twice; decompress it to a plain log first."},
    };
    for (const Case& t : cases) {
      SCOPED_TRACE(t.name);
      for (std::size_t block : {1, 7, 4096}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(t.expected, ReadAll(t.log, block));
      }
    }
  }
}

std::string NotRead(const std::string& what) {
  return "\nERROR: Line 1: the file is " + what +
         ", which is not read; decompress it to a plain log first.";
}

TEST(VeskLogProviderTest, CompressionsThatAreNotReadAndLogsCompressedTwiceAreNamed) {
  const std::string xz = testsupport::Xz(kExampleLog);
  const std::string zip = std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + "mail.log";
  // Zero bytes in fours stand between and after xz streams, as xz(1) allows.
  const std::string zeros(8, '\0');
  // A skippable zstd frame of four bytes, as pzstd writes one before each frame.
  const std::string skippable("\x50\x2A\x4D\x18\x04\0\0\0abcd", 12);
  const std::string example = kExampleLog.substr(0, 100);
  const std::string rest = kExampleLog.substr(100);
  RunCases({
      {"lz4", std::string("\x04\x22\x4D\x18\x64\x40\xA7", 7) + "xyz",
       NotRead("lz4-compressed data")},
      {"lz4, legacy frames", "\x02\x21\x4C\x18" + xz, NotRead("lz4-compressed data")},
      {"compress", "\x1F\x9D\x90#Fields", NotRead("data compressed by compress (.Z)")},
      {"zip", zip, NotRead("a zip archive")},
      {"an empty zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       NotRead("a zip archive")},
      {"lzip", "LZIP\x01\x0C" + xz, NotRead("lzip-compressed data")},
      {"7-Zip", "7z\xBC\xAF\x27\x1C" + xz, NotRead("a 7-Zip archive")},
      {"lzop", std::string("\x89LZO\0\r\n\x1A\n", 9) + xz, NotRead("lzop-compressed data")},
      {"text that begins as bzip2's magic does, but without the digit", "BZhx\n",
       "\nERROR: Line 1: expected 23 fields, found 1."},
      {"gzip inside xz", testsupport::Xz(testsupport::Gzip(kExampleLog)),
       "\nERROR: Line 1: the xz data holds gzip-compressed data: the log is compressed twice; "
       "decompress it to a plain log first."},
      {"zip inside bzip2", testsupport::Bzip2(zip),
       "\nERROR: Line 1: the bzip2 data holds a zip archive: the log is compressed twice; "
       "decompress it to a plain log first."},
      {"xz inside zstd", testsupport::Zstd(xz),
       "\nERROR: Line 1: the zstd data holds xz-compressed data: the log is compressed twice; "
       "decompress it to a plain log first."},
      {"xz streams with padding between and after",
       testsupport::Xz(example) + zeros + testsupport::Xz(rest) + zeros, ReadAll(kExampleLog)},
      {"xz padding that is not in fours", xz + zeros.substr(0, 3),
       ExampleWithErrorAtLine7("damaged.")},
      {"zstd with skippable frames before and between",
       skippable + testsupport::Zstd(example) + skippable + testsupport::Zstd(rest),
       ReadAll(kExampleLog)},
      {"a zstd window beyond 128 MiB", std::string("\x28\xB5\x2F\xFD\x00\xA8xxxxxx", 12),
       "\nERROR: Line 1: the zstd data needs more than 128 MiB of memory to be read (it was made "
       "with --long or --ultra); decompress it with zstd --memory first."},
      // An xz dictionary as its block header states it: 64 MiB (xz -9), 96 MiB,
      // then 128 MiB and 4 GiB, beyond what may be taken.
      {"an xz dictionary of 64 MiB", testsupport::XzWithDictionaryProperty(kExampleLog, 28),
       ReadAll(kExampleLog)},
      {"an xz dictionary of 96 MiB", testsupport::XzWithDictionaryProperty(kExampleLog, 29),
       ReadAll(kExampleLog)},
      {"an xz dictionary of 128 MiB", testsupport::XzWithDictionaryProperty(kExampleLog, 30),
       "\nERROR: Line 1: the xz data needs 129 MiB of memory to be read, more than 128 MiB (its "
       "dictionary is larger than xz -9 makes); decompress it with xz -d first."},
      {"an xz dictionary of 4 GiB", testsupport::XzWithDictionaryProperty(kExampleLog, 40),
       "\nERROR: Line 1: the xz data needs 4097 MiB of memory to be read, more than 128 MiB (its "
       "dictionary is larger than xz -9 makes); decompress it with xz -d first."},
  });
}

// Cut anywhere, a compressed example gives the rows of its whole lines
// before the cut, then the cut at a line that never goes back.
TEST(VeskLogProviderTest, EveryCutOfACompressedLogEndsInRowsAndAClearError) {
  const std::string plain = ReadAll(kExampleLog);
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    const std::string gz = c.compress("\xEF\xBB\xBF" + kExampleLog);
    int last_line = 1;
    for (std::size_t size = c.magic_length; size < gz.size(); ++size) {
      SCOPED_TRACE(size);
      const std::string result = ReadAll(gz.substr(0, size), 3);
      EXPECT_EQ(result, ReadAll(gz.substr(0, size), 4096));
      const std::size_t error = result.find("\nERROR: Line ");
      ASSERT_NE(std::string::npos, error) << result;
      const std::string rows = result.substr(0, error);
      EXPECT_TRUE(plain.rfind(rows, 0) == 0 &&
                  (rows.size() == plain.size() || rows.empty() || plain[rows.size()] == '\n'))
          << result;
      const std::size_t number_end = result.find(':', error + 13);
      const int line = std::stoi(result.substr(error + 13, number_end - error - 13));
      EXPECT_EQ(": the compressed data is cut off.", result.substr(number_end)) << result;
      EXPECT_LE(last_line, line);
      last_line = line;
    }
    EXPECT_EQ(7, last_line);
  }
}

// A damaged byte anywhere ends in a clear error or, where it changes nothing
// of the log, in exactly its rows: never in other rows without an error, and
// never in rows that depend on how the file is read.
TEST(VeskLogProviderTest, EveryDamagedByteOfACompressedLogIsFoundOrHarmless) {
  const std::string plain = ReadAll(kExampleLog);
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    const bool gzip = std::string_view(c.name) == "gzip";
    const std::string compressed = c.compress(kExampleLog);
    const std::size_t n = compressed.size();
    int harmless = 0;
    for (std::size_t offset = 0; offset < n; ++offset) {
      for (int mask : {0x01, 0x80, 0xFF}) {
        std::string bytes = compressed;
        bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
        SCOPED_TRACE(::testing::Message() << offset << " ^ " << mask);
        const std::string result = ReadAll(bytes, 5);
        // However the file is read, the same rows come before the error.
        EXPECT_EQ(result, ReadAll(bytes, 4096));
        if (result != plain) {
          EXPECT_NE(std::string::npos, result.find("\nERROR: Line ")) << result;
        } else if (gzip) {
          ++harmless;
          // The text flag, the time stamp, the compression hint and the
          // system; the padding bits of the last deflate byte.
          EXPECT_TRUE((offset >= 3 && offset < 10) || offset == n - 9);
        }
      }
    }
    // At least every change of gzip's time stamp and system.
    EXPECT_LE(gzip ? 18 : 0, harmless);
  }
}

// The line-length limit stops a compressed log that inflates into one endless
// line, after about 1 MiB of it: its memory is that of a plain log.
TEST(VeskLogProviderTest, AnEndlessCompressedLineStopsAtTheLimit) {
  const std::string endless = testsupport::Gzip("#Fields: a\n" + std::string(16 << 20, 'x'), 9);
  EXPECT_EQ("\nERROR: Line 2: the line is longer than 1048576 bytes.", ReadAll(endless));
  for (const Compression& c : kCompressions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ("\nERROR: Line 2: the line is longer than 1048576 bytes.",
              ReadAll(c.compress("#Fields: a\n" + std::string(4 << 20, 'x'))));
  }

  // Counts the compressed bytes read.
  class CountingSource : public vesklog::ByteSource {
   public:
    explicit CountingSource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(char* buffer, std::size_t size) override {
      const std::size_t n = bytes_.Read(buffer, size);
      read += n;
      return n;
    }
    std::size_t read = 0;

   private:
    vesklog::MemoryByteSource bytes_;
  };
  CountingSource source(endless);
  vesklog::LogLineReader reader(source, 4096);
  std::span<char> line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_THROW(reader.Next(line), rtl::ProviderError);
  // 1 MiB of the line is about 1 KiB compressed: far less than the whole is read.
  EXPECT_GT(endless.size(), 15000u);
  EXPECT_LT(source.read, 8192u);
}

class VeskLogProviderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vesk_provider_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    data_source_ = dir_.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  static std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const rtl::ProviderError& e) {
      return e.what();
    }
    return "no error";
  }

  std::filesystem::path dir_;
  std::string data_source_;
};

TEST_F(VeskLogProviderFileTest, OpensTheFileOfTheDataSource) {
  Write("mail.log", kExampleLog);
  auto session = ConnectVeskLogProvider(data_source_);
  auto rowset = session->OpenRowset("mail.log");
  ASSERT_EQ(23, rowset->ColumnCount());
  ASSERT_FALSE(rowset->AtEnd());
  EXPECT_EQ("Sender blacklisted (DNSBL).", rowset->Value(22).StringValue());
  rowset->MoveNext();
  rowset->MoveNext();
  EXPECT_TRUE(rowset->AtEnd());
  rowset->Close();
  session->Close();
  EXPECT_EQ("The session is closed.", ErrorOf([&] { session->OpenRowset("mail.log"); }));
}

TEST_F(VeskLogProviderFileTest, EmptyDataSourceIsTheCurrentDirectory) {
  Write("cwd.log", "#Fields: a\nhere\n");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  auto session = ConnectVeskLogProvider("");
  auto rowset = session->OpenRowset("cwd.log");
  std::filesystem::current_path(saved);
  EXPECT_EQ("here", rowset->Value(0).StringValue());
}

TEST_F(VeskLogProviderFileTest, FailuresNameThePathAndTheReason) {
  Write("file", "x");
  EXPECT_EQ("The data source \"" + data_source_ + "missing/\" cannot be used. " +
                "No such file or directory",
            ErrorOf([&] { ConnectVeskLogProvider(data_source_ + "missing/"); }));
  EXPECT_EQ("The data source \"" + data_source_ + "file\" cannot be used. Not a directory",
            ErrorOf([&] { ConnectVeskLogProvider(data_source_ + "file"); }));
  auto session = ConnectVeskLogProvider(data_source_);
  EXPECT_EQ("Cannot open the log file \"" + data_source_ + "none.log\". No such file or directory",
            ErrorOf([&] { session->OpenRowset("none.log"); }));
  std::filesystem::create_directory(dir_ / "sub");
  EXPECT_EQ("Cannot open the log file \"" + data_source_ + "sub\". Is a directory",
            ErrorOf([&] { session->OpenRowset("sub"); }));
  EXPECT_EQ("Cannot open the log file \"" + data_source_ + "\". Is a directory",
            ErrorOf([&] { session->OpenRowset(""); }));
  if (::geteuid() != 0) {  // root reads any file
    Write("secret.log", "x");
    ::chmod((dir_ / "secret.log").c_str(), 0);
    EXPECT_EQ("Cannot open the log file \"" + data_source_ + "secret.log\". Permission denied",
              ErrorOf([&] { session->OpenRowset("secret.log"); }));
  }
  // A bad first record fails the opening with its line.
  Write("bad.log", "#Fields: Verbose\n\nyes\n");
  EXPECT_EQ("Line 3: \"yes\" is not a valid value for the Boolean column Verbose.",
            ErrorOf([&] { session->OpenRowset("bad.log"); }));
}

TEST(VeskLogProviderRegistrationTest, RegistersUnderItsName) {
  EXPECT_STREQ("Corvane OLE DB Provider for Vesk Log Files", rtl::kVeskLogProviderName);
  RegisterVeskLogProvider();
  EXPECT_NE(nullptr, rtl::FindProvider(rtl::kVeskLogProviderName));
}

}  // namespace
