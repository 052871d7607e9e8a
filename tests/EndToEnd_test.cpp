// Conversions run as a user runs them: the built binary on small logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "support/Compressors.h"
#include "support/Gzip.h"
#include "support/RunTool.h"
#include "support/XmlLint.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kFields =
    "#Fields: Version Verbose Time Class Severity FilteringPoint LineNr Server Source "
    "Action_Reject Action_TagSubject Action_TagHeader Action_Redirect Action_ReplaceAtt "
    "Action_RemoveRcpt Action_WhitelistRcpt RelatedIP MessageID Sender Recipients HeloDomain "
    "Subject Message\n";

std::string Record(int line, const std::string& time = "2008-04-01T13:05:00") {
  return "1.0 0 " + time + " Filter Information \"On arrival\" " + std::to_string(line) +
         " MAIL01 SMTP 1 0 0 0 0 0 0 192.0.2.15 <a@example.com> alice@example.com "
         "bob@example.org;carol@example.org mx.example.com \"R\xC3\xA9union \"\"Q2\"\"\" "
         "\"Sender blacklisted.\"\n";
}

testsupport::ToolOptions InDir(const std::string& dir) {
  testsupport::ToolOptions options;
  options.cwd = dir;
  return options;
}

std::string FailureOutput(const std::string& class_name, const std::string& message) {
  return "ERROR: Error converting the file.\nException: " + class_name + "\nMessage: " + message +
         "\n";
}

TEST(Conversion, SucceedsSilentlyWithAValidDocument) {
  TempDir dir;
  WriteFile(dir / "mail.log", kFields + Record(1) + Record(2) + Record(3));
  const testsupport::ToolRun run = RunTool({"-c", "mail.log", "mail.xml"}, InDir(dir.path()));
  EXPECT_EQ("", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("", testsupport::SchemaErrors(dir / "mail.xml"));
  EXPECT_EQ("3", testsupport::XPathString(dir / "mail.xml", "count(/VeskLog/Entry)"));
  EXPECT_EQ(dir / "mail.log", testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/@name)"));
  EXPECT_EQ("R\xC3\xA9union \"Q2\"",
            testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/Entry[2]/Subject)"));
}

TEST(Conversion, TheBundledExampleConvertsAndValidates) {
  TempDir dir;
  const testsupport::ToolRun run =
      RunTool({"-c", std::string(VESK_SOURCE_DIR) + "/examples/sample.log", dir / "sample.xml"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("", testsupport::SchemaErrors(dir / "sample.xml"));
}

TEST(Conversion, EmptyLogGivesTheRootAlone) {
  TempDir dir;
  WriteFile(dir / "empty.log", "");
  const testsupport::ToolRun run = RunTool({"-c", dir / "empty.log", dir / "empty.xml"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VeskLog name=\"" + dir / "empty.log" +
                "\">\n</VeskLog>",
            ReadFile(dir / "empty.xml"));
}

TEST(Conversion, MissingSourceLeavesTheTargetAsItWas) {
  TempDir dir;
  WriteFile(dir / "out.xml", "precious\n");
  const testsupport::ToolRun run = RunTool({"-c", dir / "missing.log", dir / "out.xml"});
  EXPECT_EQ(255, run.exit_code);
  ASSERT_EQ(0u, run.out.find("ERROR: Error converting the file.\nException: EOleException\n"
                             "Message: "));
  EXPECT_NE(std::string::npos, run.out.find(dir / "missing.log")) << run.out;
  EXPECT_EQ(3, std::count(run.out.begin(), run.out.end(), '\n'));
  EXPECT_EQ("precious\n", ReadFile(dir / "out.xml"));
  EXPECT_FALSE(testsupport::FileExists(dir / "other.xml"));
}

TEST(Conversion, TargetThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "mail.log", kFields + Record(1));
  const std::string target = dir / "no/such/dir/out.xml";
  const testsupport::ToolRun run = RunTool({"-c", dir / "mail.log", target});
  EXPECT_EQ(255, run.exit_code);
  EXPECT_EQ(FailureOutput("EFCreateError",
                          "Cannot create file \"" + target + "\". No such file or directory"),
            run.out);
}

TEST(Conversion, BadRecordInTheMiddleKeepsTheRecordsBeforeIt) {
  TempDir dir;
  WriteFile(dir / "mail.log",
            kFields + Record(1) + Record(2) + "1.0 maybe" + Record(3).substr(5) + Record(4));
  const testsupport::ToolRun run = RunTool({"-c", dir / "mail.log", dir / "mail.xml"});
  EXPECT_EQ(255, run.exit_code);
  EXPECT_EQ(FailureOutput("EOleException",
                          "Line 4: \"maybe\" is not a valid value for the Boolean column Verbose."),
            run.out);
  EXPECT_EQ("", testsupport::SchemaErrors(dir / "mail.xml"));
  EXPECT_EQ("2", testsupport::XPathString(dir / "mail.xml", "count(/VeskLog/Entry)"));
  EXPECT_EQ("2", testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/Entry[2]/LineNr)"));
}

// A #Fields: line that lacks columns: the records after it decide which error
// is reported, as docs/log-format.md tells.
TEST(Conversion, FieldsLineLackingColumns) {
  const std::string incompatible =
      "The Corvane OLEDB Provider for Vesk Log Files \ninstalled on the system is "
      "incompatible with this tool.\nPlease update the required component(s).";
  const struct {
    const char* what;
    std::string records;
    std::string output;
  } cases[] = {
      {"the usual records", Record(1),
       FailureOutput("EOleException", "Line 2: expected 2 fields, found 23.")},
      {"records that match it", "1.0 2008-04-01T06:00:00\n",
       FailureOutput("EVeskLogProviderReaderError", incompatible)},
      {"no records", "", FailureOutput("EVeskLogProviderReaderError", incompatible)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "mail.log", "#Fields: Version Time\n" + c.records);
    const testsupport::ToolRun run = RunTool({"-c", dir / "mail.log", dir / "mail.xml"});
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(c.output, run.out);
    EXPECT_FALSE(testsupport::FileExists(dir / "mail.xml"));
  }
}

TEST(Conversion, LocaleArgumentReachesTheTime) {
  TempDir dir;
  WriteFile(dir / "mail.log", kFields + Record(1) + Record(2, "2008-04-01T00:00:00") +
                                  Record(3, "2008-12-31T09:08:07"));
  struct Case {
    std::vector<std::string> locale;
    std::vector<std::string> times;
  };
  const std::vector<Case> cases = {
      {{}, {"2008-04-01T13:05:00", "2008-04-01T00:00:00", "2008-12-31T09:08:07"}},
      {{"-1"}, {"2008-04-01T13:05:00", "2008-04-01T00:00:00", "2008-12-31T09:08:07"}},
      {{"1033"}, {"4/1/2008 1:05:00 PM", "4/1/2008", "12/31/2008 9:08:07 AM"}},
      {{"$409"}, {"4/1/2008 1:05:00 PM", "4/1/2008", "12/31/2008 9:08:07 AM"}},
      {{"1031"}, {"01.04.2008 13:05:00", "01.04.2008", "31.12.2008 09:08:07"}},
      // Gregorian dates where Windows shows another calendar for the locale.
      {{"1054"}, {"1/4/2008 13:05:00", "1/4/2008", "31/12/2008 9:08:07"}},
      {{"1025"}, {"01/04/08 01:05:00 م", "01/04/08", "31/12/08 09:08:07 ص"}},
  };
  testsupport::ToolOptions french;
  french.env = {"LANG=fr_FR.UTF-8", "LC_ALL=fr_FR.UTF-8"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.empty() ? "none" : c.locale[0]);
    std::vector<std::string> args = {"-c", dir / "mail.log", dir / "mail.xml"};
    args.insert(args.end(), c.locale.begin(), c.locale.end());
    // The machine's own locale settings must not matter.
    const testsupport::ToolRun run = RunTool(args, french);
    ASSERT_EQ(0, run.exit_code) << run.out;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_EQ(c.times[i],
                testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/Entry[" +
                                                               std::to_string(i + 1) + "]/Time)"));
    }
  }
}

TEST(Conversion, UnknownLocaleTakesTheProgramsOwnLocale) {
  TempDir dir;
  WriteFile(dir / "mail.log", kFields + Record(1));
  struct Case {
    std::vector<std::string> env;
    const char* time;
  };
  const std::vector<Case> cases = {
      {{"LC_ALL=", "LC_TIME=de_DE.UTF-8", "LANG=en_US.UTF-8"}, "01.04.2008 13:05:00"},
      {{"LC_ALL=en_US.UTF-8", "LC_TIME=de_DE.UTF-8"}, "4/1/2008 1:05:00 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    testsupport::ToolOptions options;
    options.env = c.env;
    const testsupport::ToolRun run =
        RunTool({"-c", dir / "mail.log", dir / "mail.xml", "99999"}, options);
    ASSERT_EQ(0, run.exit_code) << run.out;
    EXPECT_EQ(c.time, testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/Entry/Time)"));
  }
}

TEST(Conversion, TargetThatIsTheLogItselfIsRefused) {
  TempDir dir;
  const std::string log = kFields + Record(1);
  WriteFile(dir / "mail.log", log);
  ASSERT_EQ(0, ::link((dir / "mail.log").c_str(), (dir / "hard.log").c_str()));
  ASSERT_EQ(0, ::symlink((dir / "mail.log").c_str(), (dir / "soft.log").c_str()));
  ASSERT_EQ(0, ::mkdir((dir / "sub").c_str(), 0700));
  for (const std::string& target :
       std::vector<std::string>{"mail.log", "./mail.log", "sub/../mail.log", "hard.log", "soft.log",
                                (dir / "mail.log")}) {
    SCOPED_TRACE(target);
    const testsupport::ToolRun run = RunTool({"-c", "mail.log", target}, InDir(dir.path()));
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0u, run.out.find("ERROR: Error converting the file.\nException: EFCreateError\n"))
        << run.out;
    EXPECT_EQ(log, ReadFile(dir / "mail.log"));
  }
  // Converting through a link into a new file still works.
  const testsupport::ToolRun run = RunTool({"-c", "soft.log", "out.xml"}, InDir(dir.path()));
  EXPECT_EQ(0, run.exit_code) << run.out;
}

// A shell pattern puts a second log where the target belongs
// (-c mail-*.log all.xml): the log is refused and left as it was, while an
// earlier document, an empty file and a device are replaced as before.
TEST(Conversion, ATargetThatIsNotADocumentIsLeftAlone) {
  TempDir dir;
  const std::vector<std::string> logs = {"mail-a.log", "mail-b.log", "mail-c.log"};
  for (std::size_t i = 0; i < logs.size(); ++i) {
    WriteFile(dir / logs[i], kFields + Record(static_cast<int>(i) + 1));
  }
  const std::vector<std::vector<std::string>> refused = {
      {"-c", "mail-a.log", "mail-b.log", "mail-c.log", "all.xml"},
      {"-c", "mail-a.log", "mail-b.log"},
      {"-c", "mail-c.log", "mail-a.log", "1033"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args[2]);
    const testsupport::ToolRun run = RunTool(args, InDir(dir.path()));
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(FailureOutput("EFCreateError", "Cannot create file \"" + dir / args[2] +
                                                 "\". It exists and is not an XML document; "
                                                 "remove it first to replace it."),
              run.out);
    for (std::size_t i = 0; i < logs.size(); ++i) {
      EXPECT_EQ(kFields + Record(static_cast<int>(i) + 1), ReadFile(dir / logs[i]));
    }
    EXPECT_FALSE(testsupport::FileExists(dir / "all.xml"));
  }
  ASSERT_EQ(0, RunTool({"-c", "mail-a.log", "all.xml"}, InDir(dir.path())).exit_code);
  const std::string document = ReadFile(dir / "all.xml");
  // An earlier document, whole or cut, and an empty file are replaced.
  for (const std::string& old :
       {document, document.substr(0, document.size() / 2), std::string()}) {
    WriteFile(dir / "all.xml", old);
    const testsupport::ToolRun run = RunTool({"-c", "mail-a.log", "all.xml"}, InDir(dir.path()));
    EXPECT_EQ(0, run.exit_code) << run.out;
    EXPECT_EQ(document, ReadFile(dir / "all.xml"));
  }
  const testsupport::ToolRun to_null =
      RunTool({"-c", "mail-a.log", "/dev/null"}, InDir(dir.path()));
  EXPECT_EQ(0, to_null.exit_code) << to_null.out;
}

TEST(Conversion, ValuesAndFileNamesReachTheConsoleAsVisibleEscapes) {
  TempDir dir;
  // A log value that would set the terminal's title.
  WriteFile(dir / "mail.log", kFields + Record(1) + "1.0 \x1B]0;owned\x07" + Record(2).substr(5));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string bad_dir = dir / "no\x1B[2J\xFF\xC2\x9B";
  const std::vector<Case> cases = {
      {{"-c", dir / "mail.log", dir / "mail.xml"},
       FailureOutput("EOleException",
                     "Line 3: \"\\x1B]0;owned\\x07\" is not a valid value for the Boolean column "
                     "Verbose.")},
      {{"-c", dir / "mail.log", bad_dir + "/out.xml"},
       FailureOutput("EFCreateError", "Cannot create file \"" + dir.path() +
                                          "/no\\x1B[2J\\xFF\\x9B/out.xml\". No such file or "
                                          "directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const testsupport::ToolRun run = RunTool(c.args);
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(c.out, run.out);
  }
  // The document keeps the record before the bad one, untouched by the console's escaping.
  EXPECT_EQ("1", testsupport::XPathString(dir / "mail.xml", "count(/VeskLog/Entry)"));
}

TEST(Conversion, TargetsThatAreDevicesAreWrittenAsTheyAre) {
  TempDir dir;
  WriteFile(dir / "mail.log", kFields + Record(1) + Record(2));
  const testsupport::ToolRun to_null = RunTool({"-c", dir / "mail.log", "/dev/null"});
  EXPECT_EQ(0, to_null.exit_code) << to_null.out;
  EXPECT_EQ("", to_null.out);
  // Standard output is a pipe here: the document goes through it.
  const testsupport::ToolRun to_stdout = RunTool({"-c", dir / "mail.log", "/dev/stdout"});
  EXPECT_EQ(0, to_stdout.exit_code) << to_stdout.out;
  WriteFile(dir / "out.xml", to_stdout.out);
  EXPECT_EQ("", testsupport::SchemaErrors(dir / "out.xml"));
  EXPECT_EQ("2", testsupport::XPathString(dir / "out.xml", "count(/VeskLog/Entry)"));
}

// A rotated log read as it lies: the document is that of the plain log, but
// for the name, which is the compressed file's; a damaged one keeps the
// records before the damage.
TEST(Conversion, CompressedLogs) {
  TempDir dir;
  const std::string log = kFields + Record(1) + Record(2) + Record(3);
  WriteFile(dir / "mail.log", log);
  ASSERT_EQ(0, RunTool({"-c", "mail.log", "plain.xml"}, InDir(dir.path())).exit_code);
  const std::string plain = ReadFile(dir / "plain.xml");
  // The deflate data of the third record starts on a byte of its own.
  std::size_t at = 0;
  const std::string two_records = kFields + Record(1) + Record(2);
  const std::string broken = testsupport::Gzip(two_records, Record(3), at);
  std::string damaged = broken;
  damaged[at] = '\x07';  // a final block of the reserved type 3
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // of the error; empty for a success
    int entries;
  };
  const std::vector<Case> cases = {
      {"one member", testsupport::Gzip(log), "", 3},
      {"two members", testsupport::Gzip(two_records) + testsupport::Gzip(Record(3)), "", 3},
      {"cut off", broken.substr(0, at), "Line 4: the compressed data is cut off.", 2},
      {"damaged", damaged, "Line 4: the compressed data is damaged.", 2},
      {"a bad line", testsupport::Gzip(two_records + "1.0 maybe" + Record(3).substr(5)),
       "Line 4: \"maybe\" is not a valid value for the Boolean column Verbose.", 2},
      {"trailing bytes", testsupport::Gzip(log) + "junk\n",
       "Line 5: the compressed data is followed by bytes that are not gzip data.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "mail.log.1.gz", c.bytes);
    const testsupport::ToolRun run =
        RunTool({"-c", "mail.log.1.gz", "mail.xml"}, InDir(dir.path()));
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.message.empty() ? 0 : 255, run.exit_code);
    EXPECT_EQ(c.message.empty() ? "" : FailureOutput("EOleException", c.message), run.out);
    EXPECT_EQ("", testsupport::SchemaErrors(dir / "mail.xml"));
    EXPECT_EQ(std::to_string(c.entries),
              testsupport::XPathString(dir / "mail.xml", "count(/VeskLog/Entry)"));
    const std::string xml = ReadFile(dir / "mail.xml");
    EXPECT_EQ(dir / "mail.log.1.gz",
              testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/@name)"));
    if (c.message.empty()) {
      std::string expected = plain;
      const std::string name = "name=\"" + dir / "mail.log";
      expected.replace(expected.find(name), name.size(), name + ".1.gz");
      EXPECT_EQ(expected, xml);
    }
  }
}

// xz, bzip2 and zstd logs, as logrotate leaves them when told to use them:
// one stream or several, the Entries are those of the plain log; cut in
// half, the run fails with a report and the document ends after the last
// whole record.
TEST(Conversion, XzBzip2AndZstdLogs) {
  TempDir dir;
  std::string log = kFields;
  for (int i = 1; i <= 40; ++i) log += Record(i);
  WriteFile(dir / "mail.log", log);
  ASSERT_EQ(0, RunTool({"-c", "mail.log", "plain.xml"}, InDir(dir.path())).exit_code);
  const std::string plain = ReadFile(dir / "plain.xml");
  const std::size_t half = log.size() / 2;
  struct Format {
    const char* suffix;
    std::string (*compress)(std::string_view);
  };
  for (const Format& f : {Format{".xz", testsupport::Xz}, Format{".bz2", testsupport::Bzip2},
                          Format{".zst", testsupport::Zstd}}) {
    SCOPED_TRACE(f.suffix);
    const std::string name = std::string("mail.log.1") + f.suffix;
    // The plain log's document, with the name given.
    std::string expected = plain;
    const std::string plain_name = "name=\"" + dir / "mail.log";
    expected.replace(expected.find(plain_name), plain_name.size(), "name=\"" + dir / name);
    const std::string whole = f.compress(log);
    for (const std::string& bytes :
         {whole, f.compress(log.substr(0, half)) + f.compress(log.substr(half))}) {
      WriteFile(dir / name, bytes);
      const testsupport::ToolRun run = RunTool({"-c", name, "mail.xml"}, InDir(dir.path()));
      EXPECT_EQ(0, run.exit_code) << run.out;
      EXPECT_EQ("", run.out);
      EXPECT_EQ(expected, ReadFile(dir / "mail.xml"));
    }
    WriteFile(dir / name, whole.substr(0, whole.size() / 2));
    const testsupport::ToolRun run = RunTool({"-c", name, "mail.xml"}, InDir(dir.path()));
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0u, run.out.find("ERROR: Error converting the file.\nException: EOleException\n"
                               "Message: Line "))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find(": the compressed data is cut off.\n")) << run.out;
    EXPECT_EQ("", testsupport::SchemaErrors(dir / "mail.xml"));
    // Its Entries are the first ones of the plain log's.
    const std::string xml = ReadFile(dir / "mail.xml");
    const std::size_t entries_end = xml.rfind("</Entry>\n");
    ASSERT_NE(std::string::npos, entries_end) << xml;
    EXPECT_EQ(0u, expected.find(xml.substr(0, entries_end)));
  }
}

}  // namespace
