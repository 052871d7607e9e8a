#include "LogLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "Decompression.h"
#include "VeskLogFormat.h"
#include "kernels/Kernels.h"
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
    } else {
      file_ = {info.st_dev, info.st_ino};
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
    : source_(source), input_(&source), block_size_(block_size == 0 ? 1 : block_size) {}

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
    // Doubling: a line of many blocks is copied a few times, not once a block.
    const std::size_t capacity = std::max(end_ + block_size_, 2 * capacity_);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (end_ != 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  std::size_t n;
  try {
    n = input_->Read(buffer_.get() + end_, capacity_ - end_);
  } catch (const CompressedDataError& error) {
    // Every line before the unfinished one has been returned.
    ThrowAtLine(line_number_ + 1, error.what());
  }
  if (n == 0) eof_ = true;
  end_ += n;
}

void LogLineReader::Start() {
  started_ = true;
  while (end_ - begin_ < kMagicLength && !eof_) Fill();
  const std::string_view start(buffer_.get() + begin_, end_ - begin_);
  const char* const compression = CompressionAt(start);
  try {
    inflater_ = OpenDecompressor(source_, start, block_size_);
  } catch (const CompressedDataError& error) {
    ThrowAtLine(1, error.what());
  }
  if (inflater_) {
    // The log is compressed. The bytes read so far are where decompressing starts.
    input_ = inflater_.get();
    begin_ = scan_ = end_ = 0;
    eof_ = false;
    while (end_ - begin_ < kMagicLength && !eof_) Fill();
    const char* const inner = CompressionAt(std::string_view(buffer_.get(), end_));
    if (inner != nullptr) ThrowAtLine(1, CompressedTwice(compression, inner));
  }
  if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0) {
    begin_ += 3;
    scan_ = begin_;
  }
}

void LogLineReader::ThrowTooLong() const {
  ThrowAtLine(line_number_,
              "the line is longer than " + std::to_string(kMaxLineLength) + " bytes.");
}

bool LogLineReader::Next(std::span<char>& line) {
  if (!started_) [[unlikely]]
    Start();
  for (;;) {
    char* const base = buffer_.get();
    // The bytes from the line's start on that the look for its end found
    // plain; none where the look starts later (after a Fill). Counted into
    // the member, not a local whose address would cost Next a stack guard.
    plain_ = 0;
    const void* lf = nullptr;
    if (scan_ < end_) {
      if (scan_ == begin_) {
        lf = kernels::FindLineEnd(base + scan_, base + end_, plain_);
      } else {
        lf = std::memchr(base + scan_, '\n', end_ - scan_);
      }
    }
    std::size_t length;
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      length = at - begin_;
      if (length != 0 && base[at - 1] == '\r') --length;
      line = std::span<char>(base + begin_, length);
      begin_ = scan_ = at + 1;
    } else if (eof_) {
      if (begin_ == end_) return false;
      length = end_ - begin_;
      line = std::span<char>(base + begin_, length);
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
    plain_ = std::min(plain_, length);
    if (length > kMaxLineLength) [[unlikely]]
      ThrowTooLong();
    return true;
  }
}

}  // namespace vesklog
