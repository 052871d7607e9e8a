#include "output/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/Exceptions.h"
#include "platform/Interrupt.h"
#include "platform/Steps.h"

namespace rtl {

namespace {

[[noreturn]] void RaiseCreateError(const std::string& file_name, const std::string& reason) {
  throw EFCreateError("Cannot create file \"" + file_name + "\". " + reason);
}

// Whether the file open at `fd` begins as an XML document does: an optional
// UTF-8 byte-order mark, blanks, then "<". Sets errno and gives nothing when
// the file cannot be read.
std::optional<bool> BeginsAsXml(int fd) {
  char buffer[4096];
  off_t at = 0;
  bool first = true;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return false;
    std::size_t i = 0;
    if (first && n >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) i = 3;
    first = false;
    for (; i < static_cast<std::size_t>(n); ++i) {
      const char c = buffer[i];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '<';
    }
    at += n;
  }
}

}  // namespace

FileOutputStream::FileOutputStream(const std::string& file_name,
                                   const std::optional<FileIdentity>& protect,
                                   WriteFunction write_function)
    : file_name_(file_name), write_(write_function != nullptr ? write_function : ::write) {
  // A named pipe is opened for writing alone: opened for reading too, it
  // would neither wait for its reader nor report a reader that went away, and
  // a write to a full pipe would wait for ever. Everything else is opened for
  // reading and writing, and without O_TRUNC so that nothing is emptied
  // before the checks below have passed.
  struct stat info;
  const bool fifo = ::stat(file_name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  int fd;
  for (;;) {
    fd = ::open(file_name.c_str(), (fifo ? O_WRONLY : O_RDWR) | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) break;
    // Opening a pipe waits for its reader; a stop asked meanwhile ends the run.
    CheckInterruption();
  }
  if (fd < 0) RaiseCreateError(file_name, SysErrorMessage(errno));
  const auto fail = [&](const std::string& reason) {
    ::close(fd);
    RaiseCreateError(file_name, reason);
  };
  if (::fstat(fd, &info) != 0) fail(SysErrorMessage(errno));
  if (protect && FileIdentity{info.st_dev, info.st_ino} == *protect) {
    fail("It is the log file being converted");
  }
  // Only a regular file holds a document that a second writer could spoil;
  // it stays locked until it is closed. A pipe or a device (/dev/null,
  // /dev/stdout) is shared by design, and is written as it is, as O_TRUNC
  // would leave it.
  if (S_ISREG(info.st_mode)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      fail(errno == EWOULDBLOCK ? "The file is in use by another process" : SysErrorMessage(errno));
    }
    if (info.st_size != 0) {
      // A file that is not a document is most likely a log that a shell
      // pattern put in the target's place (-c *.log out.xml): never emptied.
      const std::optional<bool> xml = BeginsAsXml(fd);
      if (!xml) fail(SysErrorMessage(errno));
      if (!*xml) fail("It exists and is not an XML document; remove it first to replace it.");
      if (::ftruncate(fd, 0) != 0) fail(SysErrorMessage(errno));
    }
  }
  fd_ = fd;
  regular_ = S_ISREG(info.st_mode);
}

FileOutputStream::~FileOutputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void FileOutputStream::Write(const char* data, std::size_t size) {
  if (fd_ < 0) ThrowClosed();
  if (stopped_) CheckInterruption();
  if (dirty_) CutBack();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write_(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR && PendingInterruption() == 0) continue;
    if (n <= 0) ThrowFailed(n, done);
    done += static_cast<std::size_t>(n);
  }
  committed_ += size;
}

void FileOutputStream::ThrowClosed() const {
  throw EOleException("The file \"" + file_name_ + "\" is closed");
}

void FileOutputStream::ThrowFailed(ssize_t n, std::size_t done) {
  const int error = n < 0 ? errno : EIO;
  dirty_ = done > 0 || regular_;
  if (error == EINTR) {
    // A write that waits on a pipe nobody reads was interrupted by a
    // stop: the document cannot be ended there, so nothing more is
    // written, and the run ends as interrupted.
    stopped_ = true;
    CheckInterruption();
  }
  throw EOleException(SysErrorMessage(error));
}

void FileOutputStream::CutBack() {
  if (regular_) {
    const auto size = static_cast<off_t>(committed_);
    if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) != size) {
      throw EOleException(SysErrorMessage(errno));
    }
  }
  dirty_ = false;
}

void FileOutputStream::Close() {
  if (fd_ < 0) return;
  Steps steps;
  if (dirty_) steps.Run([&] { CutBack(); });
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close() reports an error, so it
  // is never retried; the error still means data may be lost.
  steps.RunAfter([&] {
    if (::close(fd) != 0 && errno != EINTR) throw EOleException(SysErrorMessage(errno));
  });
  steps.Raise();
}

}  // namespace rtl
