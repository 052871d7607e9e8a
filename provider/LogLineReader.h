// Cuts a byte stream into lines: reads large blocks, decompresses a gzip, xz,
// bzip2 or zstd stream (recognised by its first bytes, see Decompression.h),
// skips a leading byte-order mark, and holds no more than about twice the
// longest line plus one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileIdentity.h"

namespace vesklog {

inline constexpr std::size_t kDefaultBlockSize = 512 * 1024;

// Where the bytes come from. Read gives 0 only at the end; it throws
// rtl::ProviderError when the bytes cannot be read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// A file read with read(2). The constructor throws rtl::ProviderError
// ("Cannot open the log file "path". reason") when it cannot be opened or is
// a directory.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(std::string path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;
  std::size_t Read(char* buffer, std::size_t size) override;
  // The file opened, whatever its name stands for now.
  const rtl::FileIdentity& File() const noexcept { return file_; }

 private:
  std::string path_;
  int fd_ = -1;
  rtl::FileIdentity file_;
};

// Bytes held by the caller, who keeps them alive while they are read.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : rest_(bytes) {}
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  std::string_view rest_;
};

class LogLineReader {
 public:
  LogLineReader(ByteSource& source, std::size_t block_size = kDefaultBlockSize);

  // The next line without its line end (LF, or CR LF), valid until the next
  // call, its bytes the caller's to rewrite in place until then; false at the
  // end. Throws rtl::ProviderError "Line N: ..." for a
  // line longer than kMaxLineLength and for compressed data that is damaged
  // or cut off (N is then the line in which the log stops), and the source's
  // errors.
  bool Next(std::span<char>& line);
  // The number of the line last returned (1 for the first).
  int64_t LineNumber() const noexcept { return line_number_; }
  // How many of the first bytes of the line last returned are known to be
  // ASCII other than NUL (1 to 127), looked at on the way to its end: all
  // of them, or those before the first that is not, or fewer (0 where the
  // look was not made).
  std::size_t PlainPrefix() const noexcept { return plain_; }

 private:
  // The look at the log's first bytes (a compression, a byte-order mark),
  // and the error of a line too long: out of line, so that Next keeps few
  // registers and no stack guard (bench/README.md, "Devices in the code").
  [[gnu::noinline]] void Start();
  [[noreturn, gnu::noinline, gnu::cold]] void ThrowTooLong() const;
  void Fill();

  ByteSource& source_;
  // What lines are cut from: source_ itself, or inflater_ over it.
  ByteSource* input_;
  std::unique_ptr<ByteSource> inflater_;
  std::size_t block_size_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // start of the unreturned bytes
  std::size_t scan_ = 0;   // bytes before this are known to hold no LF
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  int64_t line_number_ = 0;
  std::size_t plain_ = 0;  // PlainPrefix
};

}  // namespace vesklog
