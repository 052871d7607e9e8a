#include "LogProviderReader_un.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "VeskLogProvider.h"
#include "VeskLogToXmlWriter_un.h"
#include "platform/RecordSource.h"
#include "platform/Unicode.h"
#include "support/FakeProvider.h"
#include "support/RunTool.h"

namespace {

using rtl::Variant;

using testsupport::FakeTable;
using testsupport::kStandardColumns;

class ReaderTest : public ::testing::Test {
 protected:
  static std::vector<Variant> Row(int32_t line) { return testsupport::FakeLogProvider::Row(line); }
  testsupport::FakeLogProvider fake_;
  FakeTable& table_ = fake_.table;
};

TEST(ReaderPaths, SplitAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* data_source;
    const char* table;
  };
  const Case cases[] = {
      {"/logs/mail.log", "/logs/", "mail.log"},
      {"mail.log", "", "mail.log"},
      {"/mail.log", "/", "mail.log"},
      {"/a/b/c.d/mail", "/a/b/c.d/", "mail"},
      {"/logs/", "/logs/", ""},
      {"C:\\Logs\\mail.log", "", "C:\\Logs\\mail.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string data_source, table;
    TVeskLogProviderReader::SplitPath(c.path, data_source, table);
    EXPECT_EQ(c.data_source, data_source);
    EXPECT_EQ(c.table, table);
  }
}

TEST(ReaderPaths, DataSourceIsQuotedInTheConnectionString) {
  EXPECT_EQ("PROVIDER=Corvane OLE DB Provider for Vesk Log Files;DATA SOURCE=\"/logs/\"",
            TVeskLogProviderReader::MakeConnectionString("/logs/"));
  // A directory name cannot add or change a property.
  const std::string hostile = "/x;PROVIDER=Other;DATA SOURCE=\"/etc/\" \"/";
  std::string value;
  ASSERT_TRUE(rtl::FindConnectionValue(TVeskLogProviderReader::MakeConnectionString(hostile),
                                       "DATA SOURCE", value));
  EXPECT_EQ(hostile, value);
  ASSERT_TRUE(rtl::FindConnectionValue(TVeskLogProviderReader::MakeConnectionString(hostile),
                                       "PROVIDER", value));
  EXPECT_EQ(rtl::kVeskLogProviderName, value);
}

// The reader knows the log by the file it opened: a name that moves on
// afterwards, as a swap of files makes it, cannot lead the writer onto the
// log under another name.
TEST(ReaderOpenFile, IsTheFileOpenedWhateverItsNameStandsForLater) {
  RegisterVeskLogProvider();
  testsupport::TempDir dir;
  const std::string log = dir / "mail.log";
  const std::string moved = dir / "mail.xml";
  const std::string content =
      testsupport::ReadFile(std::string(VESK_SOURCE_DIR) + "/examples/sample.log");
  testsupport::WriteFile(log, content);
  TVeskLogProviderReader reader;
  EXPECT_FALSE(reader.OpenFile());
  reader.Open(log);
  const rtl::FileIdentity opened = testsupport::IdentityOf(log);
  EXPECT_EQ(opened, reader.OpenFile());
  // The log moves to the target's name, another file takes its own.
  ASSERT_EQ(0, std::rename(log.c_str(), moved.c_str()));
  testsupport::WriteFile(log, "<another/>");
  EXPECT_EQ(opened, reader.OpenFile());
  try {
    TVeskLogToXmlWriter writer(moved, -1, reader.OpenFile());
    ADD_FAILURE() << "no error";
  } catch (const rtl::EFCreateError& e) {
    EXPECT_EQ("Cannot create file \"" + moved + "\". It is the log file being converted",
              e.Message());
  }
  EXPECT_EQ(content, testsupport::ReadFile(moved));
  reader.Close();
  EXPECT_FALSE(reader.OpenFile());
}

TEST_F(ReaderTest, ReadsEveryColumnOfEveryRowInOrder) {
  table_.rows = {Row(1), Row(2)};
  TVeskLogProviderReader reader;
  reader.Open("/logs/mail.log");
  EXPECT_EQ((std::vector<std::string>{"connect /logs/", "open mail.log"}), table_.calls);
  for (int32_t line = 1; line <= 2; ++line) {
    SCOPED_TRACE(line);
    ASSERT_FALSE(reader.Eof());
    const std::string n = std::to_string(line);
    EXPECT_EQ("Version-" + n, reader.GetVersion());
    EXPECT_EQ("Version-" + n, reader.GetVersion());  // read afresh, same value
    EXPECT_TRUE(reader.GetVerbose());
    EXPECT_EQ(39539.5, reader.GetTime());
    EXPECT_EQ("Class-" + n, reader.GetClass());
    EXPECT_EQ("Severity-" + n, reader.GetSeverity());
    EXPECT_EQ("FilteringPoint-" + n, reader.GetFilteringPoint());
    EXPECT_EQ(line, reader.GetLineNr());
    EXPECT_EQ("Server-" + n, reader.GetServer());
    EXPECT_EQ("Source-" + n, reader.GetSource());
    EXPECT_FALSE(reader.GetActionReject());
    EXPECT_TRUE(reader.GetActionTagSubject());
    EXPECT_FALSE(reader.GetActionTagHeader());
    EXPECT_TRUE(reader.GetActionRedirect());
    EXPECT_FALSE(reader.GetActionReplaceAtt());
    EXPECT_TRUE(reader.GetActionRemoveRcpt());
    EXPECT_FALSE(reader.GetActionWhitelistRcpt());
    EXPECT_EQ("RelatedIP-" + n, reader.GetRelatedIP());
    EXPECT_EQ("MessageID-" + n, reader.GetMessageID());
    EXPECT_EQ("Sender-" + n, reader.GetSender());
    EXPECT_EQ("Recipients-" + n, reader.GetRecipients());
    EXPECT_EQ("HeloDomain-" + n, reader.GetHeloDomain());
    EXPECT_EQ(u"Subj\u00e9ct", reader.GetSubject());
    EXPECT_EQ("Message-" + n, reader.GetMessage());
    reader.Next();
  }
  EXPECT_TRUE(reader.Eof());
  reader.Close();
  EXPECT_EQ("close session", table_.calls.back());
}

TEST_F(ReaderTest, LogWithoutRowsIsAtItsEndAtOnce) {
  TVeskLogProviderReader reader;
  reader.Open("/logs/mail.log");
  EXPECT_TRUE(reader.Eof());
  reader.Close();
}

TEST_F(ReaderTest, ColumnsInAnotherOrderExtraColumnsAndDuplicates) {
  std::vector<std::string> columns(kStandardColumns.rbegin(), kStandardColumns.rend());
  columns.insert(columns.begin() + 3, "Extra");
  columns.push_back("Sender");  // a second Sender: the later one is read
  table_.columns = columns;
  std::vector<Variant> row;
  for (const std::string& name : columns) row.emplace_back(std::string_view(name));
  row.back() = Variant("the later Sender");
  row[columns.size() - 1 - 1 - 6] = Variant(int32_t{7});  // LineNr, counted from the end
  table_.rows = {row};

  TVeskLogProviderReader reader;
  reader.Open("/logs/mail.log");
  EXPECT_EQ("the later Sender", reader.GetSender());
  EXPECT_EQ("Message", reader.GetMessage());
  EXPECT_EQ("Version", reader.GetVersion());
  EXPECT_EQ(7, reader.GetLineNr());
}

TEST_F(ReaderTest, MissingColumnsMakeTheProviderIncompatible) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
  };
  const Case cases[] = {
      {"no LineNr", [](auto& c) { std::erase(c, "LineNr"); }},
      {"version in lower case", [](auto& c) { c[0] = "version"; }},
      {"no columns at all", [](auto& c) { c.clear(); }},
      {"a trailing blank", [](auto& c) { c[22] = "Message "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_ = FakeTable{};
    c.change(table_.columns);
    TVeskLogProviderReader reader;
    try {
      reader.Open("/logs/mail.log");
      FAIL() << "opened";
    } catch (const EVeskLogProviderReaderError& e) {
      EXPECT_EQ(
          "The Corvane OLEDB Provider for Vesk Log Files \ninstalled on the system is "
          "incompatible with this tool.\nPlease update the required component(s).",
          e.Message());
    }
    EXPECT_EQ((std::vector<std::string>{"connect /logs/", "open mail.log", "close rowset",
                                        "close session"}),
              table_.calls);
    // The reader keeps the closed recordset: it counts as open, the recordset does not.
    EXPECT_THROW(reader.Eof(), rtl::EOleException);
  }
}

TEST_F(ReaderTest, ProviderFailuresPassThroughAndCloseWhatWasOpened) {
  table_.fail_open = "Line 3: unclosed quote.";
  TVeskLogProviderReader reader;
  try {
    reader.Open("/logs/mail.log");
    FAIL() << "opened";
  } catch (const rtl::EOleException& e) {
    EXPECT_EQ("Line 3: unclosed quote.", e.Message());
  }
  EXPECT_EQ((std::vector<std::string>{"connect /logs/", "open mail.log", "close session"}),
            table_.calls);
  EXPECT_THROW(reader.Eof(), EVeskLogProviderReaderError);
}

TEST_F(ReaderTest, AnErrorWhileClosingReplacesTheOneThatLedToIt) {
  table_.columns.clear();
  table_.fail_close = "cannot close the table";
  TVeskLogProviderReader reader;
  try {
    reader.Open("/logs/mail.log");
    FAIL() << "opened";
  } catch (const rtl::EOleException& e) {
    EXPECT_EQ("cannot close the table", e.Message());
  }
  EXPECT_EQ("close session", table_.calls.back());
}

TEST_F(ReaderTest, UnknownProvider) {
  rtl::RegisterProvider(rtl::kVeskLogProviderName, nullptr);
  TVeskLogProviderReader reader;
  try {
    reader.Open("/logs/mail.log");
    FAIL() << "opened";
  } catch (const rtl::EOleSysError& e) {
    EXPECT_STREQ("EOleSysError", e.ClassName());
    EXPECT_EQ("Provider cannot be found. It may not be properly installed.", e.Message());
  }
}

TEST_F(ReaderTest, NothingWorksBeforeOpenOrAfterClose) {
  table_.rows = {Row(1)};
  TVeskLogProviderReader reader;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"Eof", [&] { reader.Eof(); }},
      {"Next", [&] { reader.Next(); }},
      {"Close", [&] { reader.Close(); }},
      {"GetVersion", [&] { reader.GetVersion(); }},
      {"GetVerbose", [&] { reader.GetVerbose(); }},
      {"GetTime", [&] { reader.GetTime(); }},
      {"GetLineNr", [&] { reader.GetLineNr(); }},
      {"GetSubject", [&] { reader.GetSubject(); }},
      {"GetMessage", [&] { reader.GetMessage(); }},
  };
  const auto expect_not_open = [&](const char* when) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + " " + when);
      try {
        operation();
        ADD_FAILURE() << "no error";
      } catch (const EVeskLogProviderReaderError& e) {
        EXPECT_EQ("No file open.", e.Message());
      }
    }
  };
  expect_not_open("before Open");
  reader.Open("/logs/mail.log");
  reader.Close();
  expect_not_open("after Close");
}

TEST_F(ReaderTest, NullAndWrongKindsThroughEachAccessorKind) {
  struct Case {
    const char* column;
    Variant value;
    std::function<void(TVeskLogProviderReader&)> read;
    const char* message;  // empty: no error
    bool whole = false;   // the row read whole
  };
  const auto str = [](TVeskLogProviderReader& r) { r.GetMessage(); };
  const auto ole = [](TVeskLogProviderReader& r) { r.GetSubject(); };
  const auto boolean = [](TVeskLogProviderReader& r) { r.GetActionReject(); };
  const auto integer = [](TVeskLogProviderReader& r) { r.GetLineNr(); };
  const auto date = [](TVeskLogProviderReader& r) { r.GetTime(); };
  // The Subject's UTF-8 text, as the writer reads a whole row.
  const auto utf8 = [](TVeskLogProviderReader& r) {
    auto row = r.CurrentWholeRow();
    ASSERT_TRUE(row);
    row->Utf8TextOf<kSubjectColumn>();
  };
  const Case cases[] = {
      {"Message", testsupport::NullVariant(), str,
       "Could not convert variant of type (Null) into type (String)"},
      {"Subject", testsupport::NullVariant(), ole,
       "Could not convert variant of type (Null) into type (OleStr)"},
      {"Action_Reject", testsupport::NullVariant(), boolean,
       "Could not convert variant of type (Null) into type (Boolean)"},
      {"LineNr", testsupport::NullVariant(), integer,
       "Could not convert variant of type (Null) into type (Integer)"},
      {"Time", testsupport::NullVariant(), date,
       "Could not convert variant of type (Null) into type (Double)"},
      {"LineNr", Variant("twelve"), integer,
       "Could not convert variant of type (String) into type (Integer)"},
      {"Action_Reject", Variant("perhaps"), boolean,
       "Could not convert variant of type (String) into type (Boolean)"},
      {"Time", Variant("noon"), date,
       "Could not convert variant of type (String) into type (Double)"},
      {"LineNr", Variant("12"), integer, ""},
      {"Action_Reject", Variant(int32_t{2}), boolean, ""},
      {"Message", Variant(int32_t{-7}), str, ""},
      {"Subject", Variant(true), ole, ""},
      {"Subject", testsupport::NullVariant(), utf8,
       "Could not convert variant of type (Null) into type (OleStr)", true},
      {"Subject", Variant(true), utf8, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.message);
    table_ = FakeTable{};
    table_.rows = {Row(1)};
    table_.whole_rows = c.whole;
    const auto at = std::find(kStandardColumns.begin(), kStandardColumns.end(), c.column);
    table_.rows[0][static_cast<std::size_t>(at - kStandardColumns.begin())] = c.value;
    TVeskLogProviderReader reader;
    reader.Open("/logs/mail.log");
    if (*c.message == '\0') {
      EXPECT_NO_THROW(c.read(reader));
    } else {
      try {
        c.read(reader);
        ADD_FAILURE() << "no error";
      } catch (const rtl::EVariantTypeCastError& e) {
        EXPECT_STREQ("EVariantTypeCastError", e.ClassName());
        EXPECT_EQ(c.message, e.Message());
      }
    }
    // The other accessors of the row still work.
    EXPECT_EQ("Version-1", reader.GetVersion());
    reader.Close();
  }
}

TEST_F(ReaderTest, EmptyValuesGiveEmptyTextFalseAndZero) {
  table_.rows = {std::vector<Variant>(kStandardColumns.size())};
  TVeskLogProviderReader reader;
  reader.Open("/logs/mail.log");
  EXPECT_EQ("", reader.GetVersion());
  EXPECT_FALSE(reader.GetVerbose());
  EXPECT_FALSE(reader.GetActionWhitelistRcpt());
  EXPECT_EQ(0.0, reader.GetTime());
  EXPECT_EQ(0, reader.GetLineNr());
  EXPECT_EQ(u"", reader.GetSubject());
}

// Whether the provider hands out whole rows or single values, fields read the
// current row and fail the same way once it is gone or the table is closed.
TEST_F(ReaderTest, FieldsSeeTheSameRowsAndErrorsWithWholeRows) {
  const std::string kNoRecord =
      "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
      "requires a current record.";
  const std::string kClosed = "Operation is not allowed when the object is closed.";
  const auto error_of = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const rtl::EOleException& e) {
      return e.Message();
    }
    return "no error";
  };
  for (const bool whole_rows : {false, true}) {
    SCOPED_TRACE(whole_rows);
    table_ = FakeTable{};
    table_.rows = {Row(1), Row(2)};
    table_.whole_rows = whole_rows;
    rtl::Connection connection;
    connection.SetConnectionString(TVeskLogProviderReader::MakeConnectionString("/logs/"));
    connection.Open();
    rtl::Fields fields;
    {
      rtl::Recordset recordset;
      recordset.Open("mail.log", connection);
      fields = recordset.GetFields();
      const rtl::Field message = fields.Item(22);
      EXPECT_EQ("Message-1", message.Value().StringValue());
      EXPECT_EQ(1, fields.Value(6).IntegerValue());
      EXPECT_EQ(error_of([&] { fields.Value(23); }), error_of([&] { fields.Item(23); }));
      EXPECT_EQ(error_of([&] { fields.Value(-1); }), error_of([&] { fields.Item(-1); }));
      recordset.MoveNext();
      EXPECT_EQ("Message-2", message.Value().StringValue());
      EXPECT_EQ(2, fields.Value(6).IntegerValue());
      recordset.MoveNext();
      ASSERT_TRUE(recordset.Eof());
      EXPECT_EQ(kNoRecord, error_of([&] { message.Value(); }));
      EXPECT_EQ(kNoRecord, error_of([&] { fields.Value(6); }));
      recordset.Close();
      EXPECT_EQ(kClosed, error_of([&] { message.Value(); }));
      EXPECT_EQ(kClosed, error_of([&] { fields.Value(6); }));
      recordset.Open("mail.log", connection);
      fields = recordset.GetFields();
      EXPECT_EQ("Message-1", fields.Value(22).StringValue());
    }
    // The recordset went away while open: its fields are closed, not dangling.
    EXPECT_EQ(kClosed, error_of([&] { fields.Value(22); }));
    connection.Close();
  }
  // Fields given no table, and fields moved from, find the recordset closed
  // or read on as before.
  rtl::Fields none;
  EXPECT_EQ(kClosed, error_of([&] { none.Value(0); }));
  EXPECT_EQ(kClosed, error_of([&] { none.Count(); }));
  EXPECT_EQ(kClosed, error_of([&] { none.Item(0); }));
  table_ = FakeTable{};
  table_.rows = {Row(1)};
  rtl::Connection connection;
  connection.SetConnectionString(TVeskLogProviderReader::MakeConnectionString("/logs/"));
  connection.Open();
  rtl::Recordset recordset;
  recordset.Open("mail.log", connection);
  rtl::Fields moved = recordset.GetFields();
  const rtl::Fields taken = std::move(moved);
  EXPECT_EQ("Message-1", taken.Value(22).StringValue());
  EXPECT_EQ("Message-1", moved.Value(22).StringValue());  // NOLINT(bugprone-use-after-move): copied
  recordset.Close();
  EXPECT_EQ(kClosed, error_of([&] { moved.Value(22); }));
}

// What a record view gives, each value as text.
template <typename Record>
std::vector<std::string> AllValues(Record& r) {
  const std::u16string& subject = r.GetSubject();
  return {std::string(r.GetVersion()),
          std::to_string(r.GetVerbose()),
          std::to_string(r.GetTime()),
          std::string(r.GetClass()),
          std::string(r.GetSeverity()),
          std::string(r.GetFilteringPoint()),
          std::to_string(r.GetLineNr()),
          std::string(r.GetServer()),
          std::string(r.GetSource()),
          std::to_string(r.GetActionReject()),
          std::to_string(r.GetActionTagSubject()),
          std::to_string(r.GetActionTagHeader()),
          std::to_string(r.GetActionRedirect()),
          std::to_string(r.GetActionReplaceAtt()),
          std::to_string(r.GetActionRemoveRcpt()),
          std::to_string(r.GetActionWhitelistRcpt()),
          std::string(r.GetRelatedIP()),
          std::string(r.GetMessageID()),
          std::string(r.GetSender()),
          std::string(r.GetRecipients()),
          std::string(r.GetHeloDomain()),
          std::string(subject.begin(), subject.end()),
          std::string(r.GetMessage())};
}

// A whole row reads what the accessors read, values of other kinds converted
// alike; it is there only for a current row of the provider's own layout.
TEST_F(ReaderTest, WholeRowReadsWhatTheAccessorsRead) {
  std::vector<Variant> other_kinds = Row(2);
  other_kinds[1] = Variant(int32_t{2});                 // Verbose
  other_kinds[6] = Variant("12");                       // LineNr
  other_kinds[17] = Variant(int32_t{-7});               // MessageID
  other_kinds[21] = Variant(true);                      // Subject
  other_kinds[22] = testsupport::DateVariant(39539.5);  // Message
  table_.rows = {Row(1), other_kinds};
  table_.whole_rows = true;
  TVeskLogProviderReader reader;
  EXPECT_FALSE(reader.CurrentWholeRow());
  reader.Open("/logs/mail.log");
  for (int line = 1; line <= 2; ++line) {
    SCOPED_TRACE(line);
    auto row = reader.CurrentWholeRow();
    ASSERT_TRUE(row);
    const std::vector<std::string> expected = AllValues(reader);
    EXPECT_EQ(std::to_string(line == 1 ? 1 : 12), expected[6]);
    EXPECT_EQ(expected, AllValues(*row));
    // The Subject's UTF-8 text, read for the writer, is the accessor's
    // wide text narrowed: an OleStr of the row (line 1) is narrowed too.
    EXPECT_EQ(line == 1 ? "Subj\xC3\xA9"
                          "ct"
                        : "True",
              row->Utf8TextOf<kSubjectColumn>());
    EXPECT_EQ(rtl::Utf16ToUtf8(reader.GetSubject()), row->Utf8TextOf<kSubjectColumn>());
    reader.Next();
  }
  EXPECT_FALSE(reader.CurrentWholeRow());  // at the end
  reader.Close();
  EXPECT_FALSE(reader.CurrentWholeRow());

  // Another layout, or a provider that hands out single values: none.
  for (const bool reordered : {false, true}) {
    table_ = FakeTable{};
    table_.rows = {Row(1)};
    table_.whole_rows = reordered;
    if (reordered) std::swap(table_.columns[0], table_.columns[3]);
    reader.Open("/logs/mail.log");
    EXPECT_FALSE(reader.CurrentWholeRow());
    EXPECT_EQ(reordered ? "Class-1" : "Version-1", reader.GetVersion());
    reader.Close();
  }
}

TEST_F(ReaderTest, FailuresOfMovingAndClosingPassThrough) {
  table_.rows = {Row(1), Row(2)};
  table_.fail_move = "Line 9: invalid UTF-8.";
  TVeskLogProviderReader reader;
  reader.Open("/logs/mail.log");
  try {
    reader.Next();
    FAIL() << "moved";
  } catch (const rtl::EOleException& e) {
    EXPECT_EQ("Line 9: invalid UTF-8.", e.Message());
  }
  table_.fail_close = "close failed";
  EXPECT_THROW(reader.Close(), rtl::EOleException);
  EXPECT_EQ("close rowset", table_.calls.back());  // the connection's close is left undone
}

}  // namespace
