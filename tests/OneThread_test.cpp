// The conversion runs on the one thread of the process, and each Entry is in
// the target before the next record is read: a target that takes its bytes
// slowly holds the reading back.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/RunTool.h"

namespace {

const std::string kFields =
    "#Fields: Version Verbose Time Class Severity FilteringPoint LineNr Server Source "
    "Action_Reject Action_TagSubject Action_TagHeader Action_Redirect Action_ReplaceAtt "
    "Action_RemoveRcpt Action_WhitelistRcpt RelatedIP MessageID Sender Recipients HeloDomain "
    "Subject Message\n";

std::string Record(int line, std::size_t message_size) {
  return "1.0 0 2008-04-01T13:05:00 Filter Information - " + std::to_string(line) +
         " MAIL01 SMTP 0 0 0 0 0 0 0 - - - - - - " + std::string(message_size, 'm') + "\n";
}

int TaskCount(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

int Unread(int fd) {
  int bytes = -1;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

TEST(OneThread, ARecordStaysUnreadWhileTheTargetBlocksInTheWriteOfAnEntry) {
  testsupport::TempDir dir;
  const std::string source = dir / "source.log";
  const std::string target = dir / "target.xml";
  ASSERT_EQ(0, ::mkfifo(source.c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo(target.c_str(), 0600));

  testsupport::ToolProcess tool({"-c", source, target});
  const pid_t pid = tool.pid();

  // The reading end of the target first, so that the tool's open does not wait for it.
  const int target_fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(target_fd, 0);
  const int source_fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(source_fd, 0);
  const int pipe_size = ::fcntl(target_fd, F_GETPIPE_SZ);
  ASSERT_GT(pipe_size, 0);

  // The second Entry is larger than the target can hold: its write blocks.
  // (The first one is small, so that it has gone out whole before.)
  WriteAll(source_fd, kFields + Record(1, 10) + Record(2, 4 * static_cast<std::size_t>(pipe_size)));
  // The target is full when what it holds stops growing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int held = 0;
  int still = 0;
  while (still < 40 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int now = Unread(target_fd);
    still = now == held && now > pipe_size / 2 ? still + 1 : 0;
    held = now;
  }
  ASSERT_GT(held, pipe_size / 2);

  // A record offered now is not read while that write goes on.
  const std::string third = Record(3, 10);
  WriteAll(source_fd, third);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(static_cast<int>(third.size()), Unread(source_fd));
  EXPECT_EQ(1, TaskCount(pid));

  // Taking the target's bytes lets the conversion go on to its end.
  ::close(source_fd);
  std::string document;
  char buffer[65536];
  for (;;) {
    pollfd ready{target_fd, POLLIN, 0};
    ASSERT_GE(::poll(&ready, 1, 20000), 1);
    const ssize_t n = ::read(target_fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EAGAIN) continue;
    ASSERT_GT(n, 0);
    document.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(target_fd);
  const testsupport::ToolRun run = tool.Finish();
  EXPECT_EQ(0, run.exit_code) << run.out;
  EXPECT_TRUE(document.ends_with("<LineNr>3</LineNr></Entry>\n</VeskLog>")) << document.size();
}

}  // namespace
