// Failing writes of the target: whatever write fails, the run fails with a
// clear report and the target is a document of the records that went out
// whole, or an exact prefix of one that ends at a record boundary. The same
// holds when a signal stops the run, and a target that another run is
// writing is left alone.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeskLogProvider.h"
#include "VeskLogToXml.h"
#include "output/FileStream.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "support/FakeProvider.h"
#include "support/RunTool.h"
#include "support/Variants.h"
#include "support/XmlLint.h"

namespace {

using testsupport::ReadFile;

const std::string kFields =
    "#Fields: Version Verbose Time Class Severity FilteringPoint LineNr Server Source "
    "Action_Reject Action_TagSubject Action_TagHeader Action_Redirect Action_ReplaceAtt "
    "Action_RemoveRcpt Action_WhitelistRcpt RelatedIP MessageID Sender Recipients "
    "HeloDomain Subject Message\n";

// Record `i` (1 to 9) of a small log.
std::string Record(int i) {
  return "1.0 0 2008-04-01T13:05:0" + std::to_string(i % 10) +
         " Filter Information \"On arrival\" " + std::to_string(i) +
         " MAIL01 SMTP 1 0 0 0 0 0 0 192.0.2.15 <a@example.com> a@example.com "
         "b@example.org;c@example.org mx.example.com \"Subject " +
         std::to_string(i) + "\" \"Message " + std::to_string(i) + "\"\n";
}

// The write that fails (counted from 1), and whether the ones after it fail too.
int fail_at = 0;
bool fail_persists = false;
int write_count = 0;

// Like a full disk: the failing write takes half of its data, and the call
// that would write the rest fails with ENOSPC; a passing failure ends there.
ssize_t FailingWrite(int fd, const void* data, std::size_t size) {
  ++write_count;
  if (fail_at == 0 || write_count < fail_at) return ::write(fd, data, size);
  if (write_count == fail_at) {
    return ::write(fd, data, size / 2);
  }
  if (write_count == fail_at + 1 || fail_persists) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterVeskLogProvider();
    console_fd_ = ::open((dir_ / "console.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(console_fd_, 0);
    console_.emplace(console_fd_);
    std::string log = kFields;
    for (int i = 1; i <= 6; ++i) log += Record(i);
    testsupport::WriteFile(dir_ / "mail.log", log);
  }
  void TearDown() override {
    ::close(console_fd_);
    ResetExitCode();
  }

  // Converts with write `at` failing; gives the console output.
  std::string Convert(int at, bool persists) {
    fail_at = at;
    fail_persists = persists;
    write_count = 0;
    ResetExitCode();
    EXPECT_EQ(0, ::ftruncate(console_fd_, 0));
    EXPECT_EQ(0, ::lseek(console_fd_, 0, SEEK_SET));
    ConvertLogFile(dir_ / "mail.log", dir_ / "mail.xml", -1,
                   ProgramIo{*console_, FailingWrite, nullptr});
    return ReadFile(dir_ / "console.txt");
  }

  testsupport::TempDir dir_;
  int console_fd_ = -1;
  std::optional<rtl::Console> console_;
};

TEST_F(WriteFaults, EveryFailingWriteLeavesADocumentOrAPrefixAtARecordBoundary) {
  ASSERT_EQ("", Convert(0, false));
  const int writes = write_count;  // one a record, the first with the head, one for the end
  ASSERT_EQ(6 + 1, writes);
  const std::string reference = ReadFile(dir_ / "mail.xml");
  const std::size_t head_end = reference.find("<Entry>");
  const std::string tail = "</VeskLog>";
  // The record boundaries: the end of the head and the end of each Entry line.
  std::vector<std::size_t> boundaries = {0, head_end};
  for (std::size_t at = reference.find("</Entry>\n"); at != std::string::npos;
       at = reference.find("</Entry>\n", at + 1)) {
    boundaries.push_back(at + 9);
  }
  ASSERT_EQ(2u + 6u, boundaries.size());

  for (const bool persists : {false, true}) {
    bool succeeded = false;
    for (int n = 1; n < 100 && !succeeded; ++n) {
      SCOPED_TRACE((persists ? "every write from " : "only write ") + std::to_string(n));
      const std::string console = Convert(n, persists);
      if (ExitCode() == 0) {
        EXPECT_GT(n, writes);
        succeeded = true;
        EXPECT_EQ(reference, ReadFile(dir_ / "mail.xml"));
        break;
      }
      EXPECT_EQ(
          "ERROR: Error converting the file.\nException: EOleException\nMessage: No space left "
          "on device\n",
          console);
      const std::string result = ReadFile(dir_ / "mail.xml");
      if (result.ends_with(tail)) {
        // A whole document: the head, the records that went out whole, the end.
        const std::string body = result.substr(0, result.size() - tail.size());
        EXPECT_TRUE(reference.starts_with(body) &&
                    std::count(boundaries.begin() + 1, boundaries.end(), body.size()) == 1)
            << result;
        EXPECT_EQ(0, testsupport::RunXmlLint({"--noout", dir_ / "mail.xml"}).exit_code);
      } else {
        // The end could not be written either: a prefix that ends at a boundary.
        EXPECT_TRUE(persists || n == writes) << "a passing failure must still end the document";
        EXPECT_TRUE(reference.starts_with(result) &&
                    std::count(boundaries.begin(), boundaries.end(), result.size()) == 1)
            << result;
      }
    }
    EXPECT_TRUE(succeeded);
  }
}

// A record that fails is the news, even when the end of the document then
// cannot be written either (a disk that fills up on the way); a failure to
// end the document is reported only when nothing failed before it.
TEST_F(WriteFaults, AFailedEndNeverHidesTheRecordThatFailed) {
  testsupport::FakeLogProvider fake;
  for (int i = 1; i <= 6; ++i) fake.table.rows.push_back(testsupport::FakeLogProvider::Row(i));
  fake.table.rows[3][6] = testsupport::NullVariant();  // LineNr of the fourth record
  // Writes 1 to 3 are the first three Entries; the fourth write is the end.
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EVariantTypeCastError\nMessage: Could not "
      "convert variant of type (Null) into type (Integer)\n",
      Convert(4, true));
  EXPECT_EQ(255, ExitCode());
  const std::string result = ReadFile(dir_ / "mail.xml");
  EXPECT_TRUE(result.ends_with("</Entry>\n")) << result;
  EXPECT_EQ(3, std::count(result.begin(), result.end(), '\n') - 2) << result;

  fake.table.rows[3][6] = rtl::Variant(int32_t{4});
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: No space left on "
      "device\n",
      Convert(7, true));
}

TEST(DiskFull, RealDevicesAndFileSizeLimits) {
  testsupport::TempDir dir;
  const std::string sample = std::string(VESK_SOURCE_DIR) + "/examples/sample.log";

  const testsupport::ToolRun full = testsupport::RunTool({"-c", sample, "/dev/full"});
  EXPECT_EQ(255, full.exit_code);
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: No space left on "
      "device\n",
      full.out);

  testsupport::ToolOptions limited;
  limited.file_size_limit = 4096;
  const testsupport::ToolRun run = testsupport::RunTool({"-c", sample, dir / "out.xml"}, limited);
  EXPECT_EQ(255, run.exit_code);
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: File too large\n",
      run.out);
  const std::string result = ReadFile(dir / "out.xml");
  EXPECT_LE(result.size(), 4096u);
  EXPECT_EQ(0, testsupport::RunXmlLint({"--noout", dir / "out.xml"}).exit_code) << result;
  EXPECT_TRUE(result.ends_with("</Entry>\n</VeskLog>")) << result;
}

TEST(DiskFull, FailureReportToAFullOrClosedStandardOutput) {
  testsupport::ToolOptions to_full;
  to_full.stdout_path = "/dev/full";
  testsupport::ToolOptions closed;
  closed.close_stdout = true;
  for (const auto& options : {to_full, closed}) {
    const testsupport::ToolRun run =
        testsupport::RunTool({"-c", "/nonexistent/mail.log", "/nonexistent/mail.xml"}, options);
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ("", run.err);
  }
}

// A named pipe as the log: the test writes records while the tool reads them.
class LogPipe {
 public:
  explicit LogPipe(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~LogPipe() { Close(); }

  // Opens the writing end once the tool has opened the pipe for reading;
  // false when it has not done so within 10 s.
  bool Open() {
    for (int waited = 0; waited < 10000; waited += 10) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0) return ::fcntl(fd_, F_SETFL, 0) == 0;
      ::usleep(10000);
    }
    return false;
  }
  void Write(const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd_, text.data(), text.size()));
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Waits up to 10 s until `path` holds `count` whole Entry elements.
bool WaitForEntries(const std::string& path, int count) {
  const std::string entry_end = "</Entry>\n";
  for (int waited = 0; waited < 10000; waited += 10) {
    if (testsupport::FileExists(path)) {
      const std::string text = ReadFile(path);
      int found = 0;
      for (std::size_t at = text.find(entry_end); at != std::string::npos;
           at = text.find(entry_end, at + 1)) {
        ++found;
      }
      if (found >= count) return true;
    }
    ::usleep(10000);
  }
  return false;
}

std::string EntryCount(const std::string& path) {
  return testsupport::XPathString(path, "count(/VeskLog/Entry)");
}

// The signals that ask for a stop, with the names the report gives them.
struct StopSignal {
  int signal;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

TEST(Interruption, EndsTheDocumentAfterTheLastWholeEntryAndReportsTheSignal) {
  for (const StopSignal& c : kStopSignals) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    LogPipe log(dir / "mail.log");
    testsupport::ToolProcess tool({"-c", dir / "mail.log", dir / "mail.xml"});
    ASSERT_TRUE(log.Open());
    log.Write(kFields + Record(1) + Record(2) + Record(3));
    ASSERT_TRUE(WaitForEntries(dir / "mail.xml", 3));
    // The tool waits for the next record; the signal stops it there, while
    // the log is still open.
    ASSERT_EQ(0, ::kill(tool.pid(), c.signal));
    EXPECT_TRUE(tool.WaitForExit(10000));
    log.Close();
    const testsupport::ToolRun run = tool.Finish();
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(std::string("ERROR: Error converting the file.\nException: EInterrupted\n"
                          "Message: The conversion was interrupted by ") +
                  c.name + ".\n",
              run.out);
    EXPECT_EQ(0, testsupport::RunXmlLint({"--noout", dir / "mail.xml"}).exit_code);
    EXPECT_EQ("3", EntryCount(dir / "mail.xml"));
  }
}

TEST(Interruption, ASignalTheToolWasStartedWithIgnoredStaysIgnored) {
  testsupport::TempDir dir;
  LogPipe log(dir / "mail.log");
  testsupport::ToolOptions nohup;
  nohup.ignored_signals = {SIGHUP};
  testsupport::ToolProcess tool({"-c", dir / "mail.log", dir / "mail.xml"}, nohup);
  ASSERT_TRUE(log.Open());
  log.Write(kFields + Record(1));
  ASSERT_TRUE(WaitForEntries(dir / "mail.xml", 1));
  ASSERT_EQ(0, ::kill(tool.pid(), SIGHUP));
  EXPECT_FALSE(tool.WaitForExit(200));
  log.Write(Record(2));
  log.Close();
  const testsupport::ToolRun run = tool.Finish();
  EXPECT_EQ(0, run.exit_code) << run.out;
  EXPECT_EQ("2", EntryCount(dir / "mail.xml"));
}

TEST(Interruption, ASecondSignalOfTheSameKindEndsTheProcessAtOnce) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rtl::InstallInterruptHandlers();
    ::raise(SIGTERM);  // noted, for the next record boundary
    if (rtl::PendingInterruption() != SIGTERM) ::_exit(1);
    ::raise(SIGTERM);  // the default action
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
}

// The state letter of process `pid` ('S' while it waits in the kernel).
char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() ? stat[at + 2] : '?';
}

const std::string kInterruptedBy =
    "ERROR: Error converting the file.\nException: EInterrupted\n"
    "Message: The conversion was interrupted by ";

// A stalled consumer: the target is a pipe that is opened for reading but
// never read. Once it is full, the tool waits in a write, and a stop ends it
// there at once, as interrupted; the document is left as it stands.
TEST(Interruption, AStopEndsAWriteThatWaitsOnAPipeNobodyReads) {
  for (const StopSignal& c : kStopSignals) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::string text = kFields;
    for (int i = 1; i <= 2000; ++i) text += Record(i);
    testsupport::WriteFile(dir / "mail.log", text);
    ASSERT_EQ(0, ::mkfifo((dir / "mail.xml").c_str(), 0600));
    const int reader = ::open((dir / "mail.xml").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    testsupport::ToolProcess tool({"-c", dir / "mail.log", dir / "mail.xml"});
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    int held = 0;
    for (int waited = 0;
         waited < 10000 && (held < capacity - 4096 || ProcessState(tool.pid()) != 'S');
         waited += 10) {
      ASSERT_EQ(0, ::ioctl(reader, FIONREAD, &held));
      ::usleep(10000);
    }
    ASSERT_GE(held, capacity - 4096);
    ASSERT_EQ(0, ::kill(tool.pid(), c.signal));
    // The reader is still there: only the signal can have ended the run.
    EXPECT_TRUE(tool.WaitForExit(10000));
    const testsupport::ToolRun run = tool.Finish();
    ::close(reader);
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(kInterruptedBy + c.name + ".\n", run.out);
  }
}

// A pipe target without a reader: opening it waits, and a stop ends the wait.
TEST(Interruption, AStopEndsTheWaitForAPipeTargetsReader) {
  for (const StopSignal& c : kStopSignals) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "mail.log", kFields + Record(1));
    ASSERT_EQ(0, ::mkfifo((dir / "mail.xml").c_str(), 0600));
    testsupport::ToolProcess tool({"-c", dir / "mail.log", dir / "mail.xml"});
    // The log is opened before the target; then the tool waits for a reader.
    const std::string fds = "/proc/" + std::to_string(tool.pid()) + "/fd";
    bool waiting = false;
    for (int waited = 0; waited < 10000 && !waiting; waited += 10) {
      ::usleep(10000);
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code link_error;
        if (std::filesystem::read_symlink(entry.path(), link_error) == dir / "mail.log") {
          waiting = ProcessState(tool.pid()) == 'S';
        }
      }
    }
    ASSERT_TRUE(waiting);
    ASSERT_EQ(0, ::kill(tool.pid(), c.signal));
    EXPECT_TRUE(tool.WaitForExit(10000));
    const testsupport::ToolRun run = tool.Finish();
    EXPECT_EQ(255, run.exit_code);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(kInterruptedBy + c.name + ".\n", run.out);
  }
}

TEST(SharedTarget, ASecondConversionIntoATargetBeingWrittenIsRefusedAndChangesNothing) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "other.log", kFields + Record(7) + Record(8) + Record(9));
  LogPipe log(dir / "mail.log");
  testsupport::ToolProcess first({"-c", dir / "mail.log", dir / "mail.xml"});
  ASSERT_TRUE(log.Open());
  log.Write(kFields + Record(1) + Record(2));
  ASSERT_TRUE(WaitForEntries(dir / "mail.xml", 2));
  const std::string written = ReadFile(dir / "mail.xml");

  const testsupport::ToolRun second =
      testsupport::RunTool({"-c", dir / "other.log", dir / "mail.xml"});
  EXPECT_EQ(255, second.exit_code);
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EFCreateError\nMessage: Cannot create "
      "file \"" +
          dir / "mail.xml" + "\". The file is in use by another process\n",
      second.out);
  EXPECT_EQ(written, ReadFile(dir / "mail.xml"));

  log.Write(Record(3));
  log.Close();
  const testsupport::ToolRun run = first.Finish();
  EXPECT_EQ(0, run.exit_code) << run.out;
  EXPECT_EQ("", testsupport::SchemaErrors(dir / "mail.xml"));
  EXPECT_EQ("3", EntryCount(dir / "mail.xml"));
  EXPECT_EQ("Message 2",
            testsupport::XPathString(dir / "mail.xml", "string(/VeskLog/Entry[2]/Message)"));
  // Once the first has finished, the target is free again.
  EXPECT_EQ(0, testsupport::RunTool({"-c", dir / "other.log", dir / "mail.xml"}).exit_code);
}

TEST(SharedTarget, APipeWhoseReaderGoesAwayFailsInsteadOfWaiting) {
  testsupport::TempDir dir;
  std::string text = kFields;
  for (int i = 1; i <= 500; ++i) text += Record(i);
  testsupport::WriteFile(dir / "mail.log", text);
  ASSERT_EQ(0, ::mkfifo((dir / "mail.xml").c_str(), 0600));
  int reader = ::open((dir / "mail.xml").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  testsupport::ToolProcess tool({"-c", dir / "mail.log", dir / "mail.xml"});
  int held = 0;
  for (int waited = 0; waited < 10000 && held == 0; waited += 10) {
    ASSERT_EQ(0, ::ioctl(reader, FIONREAD, &held));
    ::usleep(10000);
  }
  ASSERT_GT(held, 0);
  ::close(reader);
  EXPECT_TRUE(tool.WaitForExit(10000));
  const testsupport::ToolRun run = tool.Finish();
  EXPECT_EQ(255, run.exit_code);
  EXPECT_EQ("ERROR: Error converting the file.\nException: EOleException\nMessage: Broken pipe\n",
            run.out);
}

}  // namespace
