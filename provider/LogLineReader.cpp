#include "LogLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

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

namespace {

// Compressed data that does not inflate to a whole log. The line reader adds
// the line in which the log stops.
class CompressedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of gzip members one after another, inflated as they are asked for.
// Holds the zlib state (about 45 KiB) and one block of compressed bytes.
// Everything inflated before a fault is delivered first; the following Read
// throws CompressedDataError.
class GzipByteSource final : public ByteSource {
 public:
  // `start` is what has already been read from `compressed`: the first bytes.
  GzipByteSource(ByteSource& compressed, std::string_view start, std::size_t block_size)
      : compressed_(compressed), input_(std::max({block_size, start.size(), std::size_t{2}})) {
    std::memcpy(input_.data(), start.data(), start.size());
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(start.size());
    // 16 + 15: gzip members only, with the largest window.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipByteSource() override { inflateEnd(&stream_); }
  GzipByteSource(const GzipByteSource&) = delete;
  GzipByteSource& operator=(const GzipByteSource&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    if (fault_ != nullptr) throw CompressedDataError(fault_);
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    const uInt room = stream_.avail_out;
    while (stream_.avail_out != 0 && fault_ == nullptr && !finished_) {
      // A member starts with the two magic bytes; between members there must be two to look at.
      const uInt wanted = between_members_ ? 2 : 1;
      if (stream_.avail_in < wanted && !compressed_end_) {
        // Hand over what is inflated before waiting for more compressed bytes.
        if (stream_.avail_out != room) break;
        ReadCompressed();
        continue;
      }
      if (between_members_) {
        const Bytef* next = stream_.next_in;
        if (stream_.avail_in == 0) {
          finished_ = true;
        } else if (stream_.avail_in >= 2 && next[0] == 0x1F && next[1] == 0x8B) {
          inflateReset(&stream_);
          between_members_ = false;
        } else if (stream_.avail_in == 1 && next[0] == 0x1F) {
          fault_ = kCutOff;
        } else {
          fault_ = kNotGzip;
        }
        continue;
      }
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        between_members_ = true;
      } else if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        fault_ = kDamaged;
      } else if (stream_.avail_out != 0 && stream_.avail_in == 0 && compressed_end_) {
        fault_ = kCutOff;  // zlib wants more and the file has no more
      } else if (result == Z_BUF_ERROR && stream_.avail_out != 0 && stream_.avail_in != 0) {
        fault_ = kDamaged;  // no progress with input and room: never loop on it
      }
    }
    const std::size_t produced = room - stream_.avail_out;
    if (produced == 0 && fault_ != nullptr) throw CompressedDataError(fault_);
    return produced;
  }

 private:
  static constexpr const char* kDamaged = "the compressed data is damaged.";
  static constexpr const char* kCutOff = "the compressed data is cut off.";
  static constexpr const char* kNotGzip =
      "the compressed data is followed by bytes that are not gzip data.";

  // Keeps the unread compressed bytes, at the front, and reads more after them.
  void ReadCompressed() {
    const std::size_t kept = stream_.avail_in;
    if (kept != 0) std::memmove(input_.data(), stream_.next_in, kept);
    const std::size_t n = compressed_.Read(input_.data() + kept, input_.size() - kept);
    if (n == 0) compressed_end_ = true;
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(kept + n);
  }

  ByteSource& compressed_;
  std::vector<char> input_;
  z_stream stream_{};
  bool compressed_end_ = false;
  bool between_members_ = true;
  bool finished_ = false;
  const char* fault_ = nullptr;
};

}  // namespace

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

bool LogLineReader::Next(std::span<char>& line) {
  if (!started_) {
    started_ = true;
    while (end_ - begin_ < 3 && !eof_) Fill();
    if (end_ - begin_ >= 2 && std::memcmp(buffer_.get() + begin_, "\x1F\x8B", 2) == 0) {
      // A plain log cannot start so (8B is no first byte in UTF-8): the log is
      // gzip-compressed. The bytes read so far are where inflating starts.
      inflater_ = std::make_unique<GzipByteSource>(
          source_, std::string_view(buffer_.get() + begin_, end_ - begin_), block_size_);
      input_ = inflater_.get();
      begin_ = scan_ = end_ = 0;
      eof_ = false;
      while (end_ - begin_ < 3 && !eof_) Fill();
    }
    if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0) {
      begin_ += 3;
      scan_ = begin_;
    }
  }
  for (;;) {
    char* const base = buffer_.get();
    // The bytes from the line's start on that the look for its end found
    // plain; none where the look starts later (after a Fill).
    std::size_t plain = 0;
    const void* lf = nullptr;
    if (scan_ < end_) {
      if (scan_ == begin_) {
        lf = kernels::FindLineEnd(base + scan_, base + end_, plain);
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
    plain_ = std::min(plain, length);
    if (length > kMaxLineLength) {
      ThrowAtLine(line_number_,
                  "the line is longer than " + std::to_string(kMaxLineLength) + " bytes.");
    }
    return true;
  }
}

}  // namespace vesklog
