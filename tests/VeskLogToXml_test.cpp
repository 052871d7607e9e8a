// The entry, the usage text and the error report, in process and as runs of
// the built binary.
#include "VeskLogToXml.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <vector>

#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "support/FakeProvider.h"
#include "support/RunTool.h"
#include "support/XmlLint.h"

namespace {

using testsupport::RunTool;

// Checks a log-to-XML converter at two levels: direct calls whose console output is captured in a
// temporary file, and separate runs of the tool judged by standard output, standard error, exit
// code and signal. The in-process fixtures build on each other: the base one owns the console file
// and resets the exit code around each test, and the derived one adds a fake record source whose
// call log shows what was opened and closed, in which order. Conversion failures are expected as
// console text together with the state of the target file, not as exceptions.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(UsageText, HasItsFixedShape) {
  const std::vector<std::string> lines = Lines(UsageText);
  ASSERT_EQ(27u, lines.size());
  EXPECT_EQ("Corvane Vesk Log To XML Conversion Tool (Version " VESK_VERSION ")", lines[0]);
  EXPECT_EQ("", lines[2]);
  EXPECT_EQ("Usage: vesklogtoxml <help|convert \"source\" \"target\" [locale]>", lines[3]);
  EXPECT_EQ("    Converts an Vesk log file specified by \"source\" and writes it to ", lines[8]);
  EXPECT_EQ("  255  : An error has occured. The output contains the error message.", lines[26]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const bool trailing_blank = i == 8 || i == 11 || i == 12;
    // The empty() test comes first because back() on an empty string is undefined; an empty line
    // counts as having no trailing blank.
    EXPECT_EQ(trailing_blank, !lines[i].empty() && lines[i].back() == ' ');
    EXPECT_EQ(std::string::npos, lines[i].find('\r'));
  }
  // Lines() can't show a final line break, since getline yields no extra line for it, so its
  // absence is checked on the raw text.
  EXPECT_NE('\n', std::string(UsageText).back());
}

// Console output of the in-process calls goes to a file for the test.
class ConsoleToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
    console_.emplace(fd_);
    // The exit code outlives a single test, so a 255 left by an earlier one would spoil the checks
    // for 0.
    ResetExitCode();
  }
  void TearDown() override {
    ::close(fd_);
    ResetExitCode();
  }
  // Reads by path while fd_ is still open, so the console's text must already have reached the
  // file when a call returns.
  std::string Output() const { return testsupport::ReadFile(file_); }

  testsupport::TempDir dir_;
  // Initialised from dir_, which therefore has to be declared before it.
  std::string file_ = dir_ / "console.txt";
  int fd_ = -1;
  // Optional because the descriptor it needs exists only once SetUp has opened the file.
  std::optional<rtl::Console> console_;
  // Descriptor -1 makes each write fail with EBADF, the "Bad file descriptor" expected below.
  rtl::Console closed_console_{-1};
};

TEST_F(ConsoleToFile, ReportExceptionSetsTheExitCodeAndKeepsLineBreaks) {
  EXPECT_EQ(0, ExitCode());
  ReportException(rtl::EOleException("first line \nsecond line\nthird"), *console_);
  EXPECT_EQ(255, ExitCode());
  EXPECT_EQ("Exception: EOleException\nMessage: first line \nsecond line\nthird\n", Output());
}

TEST_F(ConsoleToFile, ReportExceptionSetsTheExitCodeBeforeWriting) {
  // The report can't be written and the call throws, so the 255 checked next must have been set
  // before the write.
  EXPECT_THROW(ReportException(rtl::Exception("x"), closed_console_), rtl::EInOutError);
  EXPECT_EQ(255, ExitCode());
}

TEST_F(ConsoleToFile, FailedConsoleLineRaisesInOutErrorWithTheSystemReason) {
  try {
    closed_console_.WriteLn("lost");
    FAIL() << "no error";
  } catch (const rtl::EInOutError& e) {
    EXPECT_STREQ("EInOutError", e.ClassName());
    EXPECT_EQ("Bad file descriptor", e.Message());
  }
}

// The conversion run over a record source given by the test.
class ConvertOverFake : public ConsoleToFile {
 protected:
  std::string Convert() {
    ConvertLogFile("/logs/mail.log", target_, -1, ProgramIo{*console_, nullptr, nullptr});
    return Output();
  }
  testsupport::FakeLogProvider fake_;
  // Refers into fake_, so rows and failures set here are those the fake holds, and its call log is
  // read back the same way.
  testsupport::FakeTable& table_ = fake_.table;
  std::string target_ = dir_ / "out.xml";
};

TEST_F(ConvertOverFake, SuccessClosesEverythingAndPrintsNothing) {
  table_.rows = {testsupport::FakeLogProvider::Row(1), testsupport::FakeLogProvider::Row(2)};
  EXPECT_EQ("", Convert());
  EXPECT_EQ(0, ExitCode());
  EXPECT_EQ((std::vector<std::string>{"connect /logs/", "open mail.log", "close rowset",
                                      "close session"}),
            table_.calls);
  EXPECT_EQ("2", testsupport::XPathString(target_, "count(/VeskLog/Entry)"));
}

TEST_F(ConvertOverFake, TargetThatCannotBeCreatedStillClosesTheReader) {
  // The parent directory doesn't exist, so creation fails when the reader is already open; the
  // call log must still show both closes.
  target_ = dir_ / "missing/out.xml";
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EFCreateError\nMessage: Cannot "
      "create file \"" +
          target_ + "\". No such file or directory\n",
      Convert());
  EXPECT_EQ(255, ExitCode());
  EXPECT_EQ((std::vector<std::string>{"connect /logs/", "open mail.log", "close rowset",
                                      "close session"}),
            table_.calls);
}

TEST_F(ConvertOverFake, FailedOpenCreatesNoTarget) {
  table_.fail_open = "Cannot open the log file.";
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: Cannot open "
      "the log file.\n",
      Convert());
  EXPECT_FALSE(testsupport::FileExists(target_));
}

TEST_F(ConvertOverFake, FailedRecordStillEndsTheDocumentBeforeTheReaderCloses) {
  table_.rows = {testsupport::FakeLogProvider::Row(1), testsupport::FakeLogProvider::Row(2)};
  table_.fail_move = "Line 3: unclosed quote.";
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: Line 3: "
      "unclosed quote.\n",
      Convert());
  // The query needs a well-formed file, so a count of 1 shows both that the first row was kept and
  // that the root was closed after the failure.
  EXPECT_EQ("1", testsupport::XPathString(target_, "count(/VeskLog/Entry)"));
  EXPECT_EQ("close session", table_.calls.back());
}

TEST_F(ConvertOverFake, TheLastErrorOfTheCleanUpsIsReported) {
  table_.rows = {testsupport::FakeLogProvider::Row(1)};
  table_.rows[0][6] = testsupport::NullVariant();  // LineNr: the record fails
  // Two errors arise in one run, the null field first and this one during clean-up; the report
  // must carry the later one.
  table_.fail_close = "The table could not be closed.";
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: The table "
      "could not be closed.\n",
      Convert());
  // The failed Entry is closed and the document ended all the same.
  EXPECT_EQ(0, testsupport::RunXmlLint({"--noout", target_}).exit_code);
  // The Message element written before the null field was reached stays in the output.
  EXPECT_EQ("1", testsupport::XPathString(target_, "count(/VeskLog/Entry/Message)"));
  EXPECT_EQ("close rowset", table_.calls.back());  // the connection's close is left undone
}

// UsageText has no final line break; the tool's output ends with one.
const std::string kUsage = std::string(UsageText) + "\n";

TEST(ToolRun, HelpAndNoArguments) {
  // The last case shows that the option ignores case and that further arguments after it don't
  // matter.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-h"}, {"/?"}, {"-HELP", "a", "b"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const testsupport::ToolRun run = RunTool(args);
    EXPECT_EQ(kUsage, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_code);
  }
}

TEST(ToolRun, ArgumentErrorsPrintTheErrorAndTheUsageAndFail) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"c", "a", "b"}, "Invalid arguments."},
      {{"-c", "a.log"}, "Invalid number of arguments."},
      {{"-c", "", "b.xml"}, "'' could not be converted to a full path."},
      {{"-c", "a.log", "b.xml", "1033x"}, "1033x is not a valid locale identifier."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const testsupport::ToolRun run = RunTool(c.args);
    // Errors go to standard output, with an empty line between message and usage; standard error
    // stays empty.
    EXPECT_EQ("ERROR: " + c.message + "\n\n" + kUsage, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(255, run.exit_code);
  }
}

TEST(ToolRun, ClosedOrFullStandardOutputFailsQuietly) {
  testsupport::ToolOptions closed;
  closed.close_stdout = true;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-x"}, {"-c", "/nonexistent/a.log", "/nonexistent/b.xml"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const testsupport::ToolRun run = RunTool(args, closed);
    // Even -h, which otherwise exits with 0, must give 255 when its text can't be written.
    EXPECT_EQ(255, run.exit_code);
    // Signal 0 means that the process ended by itself and was not killed.
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ("", run.err);
  }

  testsupport::ToolOptions full;
  // Opening /dev/full succeeds but writing to it fails with ENOSPC, so this covers a failing write
  // on a valid descriptor.
  full.stdout_path = "/dev/full";
  const testsupport::ToolRun run = RunTool({"-h"}, full);
  EXPECT_EQ(255, run.exit_code);
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ("", run.err);
}

}  // namespace
