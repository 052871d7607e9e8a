// Where the XML writer's bytes go: the target file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileIdentity.h"

namespace rtl {

// Where the XML writer hands its bytes. Each Write either takes all of `data`
// or raises; a sink never keeps part of a failed write as if it were done.
class IOutputStream {
 public:
  virtual ~IOutputStream() = default;

  // Writes all `size` bytes. Raises EOleException with the system's reason
  // when they cannot be written (disk full, I/O error).
  virtual void Write(const char* data, std::size_t size) = 0;
  // Releases the sink; later writes raise. Raises EOleException when the
  // system reports an error at closing. Closing twice does nothing.
  virtual void Close() = 0;
};

// The system's write(2), or a stand-in that tests pass to make writes fail.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

// The target file: created, or emptied when it exists, with mode 0666 less
// the umask, opened for reading and writing, and closed by Close or the
// destructor. A regular file is held with an exclusive lock (flock) from
// before it is emptied until it is closed, so that a second writer cannot
// spoil the document. After a failed Write the file is cut back to
// CommittedSize() before anything more is written, and at Close, so that it
// never ends inside a piece that did not go out whole.
class FileOutputStream final : public IOutputStream {
 public:
  // Raises EFCreateError `Cannot create file "<file_name>". <reason>` when the
  // file cannot be created, locked or emptied; a file that another process
  // holds locked gives the reason "The file is in use by another process",
  // and is left as it is. When `protect` is given and is the file that
  // `file_name` opens (e.g. the log being converted), the file is refused
  // with the same error before anything in it is touched; so is a regular
  // file that is not empty and does not begin as an XML document (an
  // optional byte-order mark, blanks, then "<"). A stop asked while opening
  // waits for a pipe's reader raises EInterrupted. Every write goes through
  // `write_function`.
  explicit FileOutputStream(const std::string& file_name,
                            const std::optional<FileIdentity>& protect = std::nullopt,
                            WriteFunction write_function = nullptr);
  ~FileOutputStream() override;  // closes the file; errors are not reported

  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  // One write() system call for all of `data`; repeated only when the system
  // takes part of it or is interrupted by something other than a stop. A
  // write interrupted by a stop (SIGINT, SIGTERM, SIGHUP) raises EInterrupted,
  // and so does every later Write: a pipe that is not read cannot take the
  // rest of the document.
  void Write(const char* data, std::size_t size) override;
  // Raises EOleException when the file cannot be cut back or closed.
  void Close() override;

  const std::string& FileName() const noexcept { return file_name_; }
  // Used by tests. Bytes of the file that complete Write calls put there: the end of the
  // last whole piece handed over. A failed Write may have left bytes beyond it.
  std::uint64_t CommittedSize() const noexcept { return committed_; }

 private:
  // Drops what a failed Write left beyond the committed size.
  void CutBack();
  // The errors of Write, out of line (bench/README.md, "Devices in the code"):
  // the file closed, and a write that took nothing, `done` bytes having gone.
  [[noreturn, gnu::cold, gnu::noinline]] void ThrowClosed() const;
  [[noreturn, gnu::cold, gnu::noinline]] void ThrowFailed(ssize_t n, std::size_t done);

  std::string file_name_;
  WriteFunction write_;
  int fd_ = -1;
  bool regular_ = false;  // only a regular file can be cut back
  bool dirty_ = false;    // a failed Write may have left bytes beyond committed_
  bool stopped_ = false;  // a Write was interrupted by a stop
  std::uint64_t committed_ = 0;
};

}  // namespace rtl
