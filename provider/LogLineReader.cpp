#include "LogLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VeskLogFormat.h"
#include "platform/DataProvider.h"
#include "platform/Exceptions.h"
#include "platform/Interrupt.h"

namespace vesklog {

FileByteSource::FileByteSource(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd_ < 0 ? errno : 0;
  if (error == 0) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    }
  }
  if (error != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Opening a pipe waits for its writer; a stop asked meanwhile is reported as such.
    if (error == EINTR) rtl::CheckInterruption();
    throw rtl::ProviderError("Cannot open the log file \"" + path_ + "\". " +
                             rtl::SysErrorMessage(error));
  }
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileByteSource::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      throw rtl::ProviderError("Cannot read the log file \"" + path_ + "\". " +
                               rtl::SysErrorMessage(errno));
    }
    // A read that waits on a pipe stops there when the program is asked to stop.
    rtl::CheckInterruption();
  }
}

std::size_t MemoryByteSource::Read(char* buffer, std::size_t size) {
  const std::size_t n = size < rest_.size() ? size : rest_.size();
  if (n == 0) return 0;
  std::memcpy(buffer, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

LogLineReader::LogLineReader(ByteSource& source, std::size_t block_size)
    : source_(source), block_size_(block_size == 0 ? 1 : block_size) {}

void LogLineReader::Fill() {
  // Keep only the unreturned bytes, at the front, and room for one more block.
  const std::size_t pending = end_ - begin_;
  if (begin_ != 0) {
    if (pending != 0) std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    scan_ -= begin_;
    begin_ = 0;
    end_ = pending;
  }
  if (capacity_ - end_ < block_size_) {
    const std::size_t capacity = end_ + block_size_;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (end_ != 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  const std::size_t n = source_.Read(buffer_.get() + end_, capacity_ - end_);
  if (n == 0) eof_ = true;
  end_ += n;
}

bool LogLineReader::Next(std::string_view& line) {
  if (!started_) {
    started_ = true;
    while (end_ - begin_ < 3 && !eof_) Fill();
    if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0) {
      begin_ += 3;
      scan_ = begin_;
    }
  }
  for (;;) {
    const char* const base = buffer_.get();
    const void* lf = scan_ < end_ ? std::memchr(base + scan_, '\n', end_ - scan_) : nullptr;
    std::size_t length;
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      length = at - begin_;
      if (length != 0 && base[at - 1] == '\r') --length;
      line = std::string_view(base + begin_, length);
      begin_ = scan_ = at + 1;
    } else if (eof_) {
      if (begin_ == end_) return false;
      length = end_ - begin_;
      line = std::string_view(base + begin_, length);
      begin_ = scan_ = end_;
    } else {
      // One CR may still turn out to be part of the line end.
      if (end_ - begin_ > kMaxLineLength + 1)
        length = end_ - begin_;
      else {
        scan_ = end_;
        Fill();
        continue;
      }
    }
    ++line_number_;
    if (length > kMaxLineLength) {
      throw rtl::ProviderError("Line " + std::to_string(line_number_) +
                               ": the line is longer than " + std::to_string(kMaxLineLength) +
                               " bytes.");
    }
    return true;
  }
}

}  // namespace vesklog
