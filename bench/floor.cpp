// vesk-floor IN OUT [DOCUMENT]: the floors of the benchmark (bench/run-bench),
// reading IN in 1 MiB blocks with no parsing and no escaping.
//
// Without DOCUMENT, copies IN to OUT one line per write(2) call: the least
// that any converter pays which hands over each record before it reads the
// next (the log-copy floor).
//
// With DOCUMENT, a converter's finished output for IN made beforehand, writes
// that document to OUT instead, a line of it for each record of IN (each line
// of IN that is neither blank nor a # directive) in one write(2) call, the
// lines before the first record's going with it and those left after the
// last in one call at the end: the least that any converter pays which
// writes this document record by record (the document floor).
//
// Exit status 0 on success, 1 on an I/O error (with the reason on stderr),
// 2 on wrong usage. OUT is created or truncated.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBlock = 1 << 20;

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "vesk-floor: cannot %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// Hands over `size` bytes; one call unless the kernel takes fewer.
void WriteAll(int fd, const char* name, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", name);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The lines of a file, read in blocks. The buffer holds the unfinished line
// from the last block followed by the new block; it grows only when one line
// is longer than a block.
class Lines {
 public:
  explicit Lines(const char* name) : name_(name), buffer_(std::make_unique<char[]>(capacity_)) {
    fd_ = open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("open", name);
  }
  ~Lines() { close(fd_); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // The next line with its line end (a last line may have none); false at
  // the end. Valid until the next call.
  bool Next(std::string_view& line) {
    for (;;) {
      const char* const lf = static_cast<const char*>(
          std::memchr(scan_, '\n', static_cast<std::size_t>(end_ - scan_)));
      if (lf != nullptr) {
        line = std::string_view(line_, static_cast<std::size_t>(lf + 1 - line_));
        line_ = scan_ = lf + 1;
        return true;
      }
      if (!Fill()) {
        if (line_ == end_) return false;
        line = std::string_view(line_, static_cast<std::size_t>(end_ - line_));
        line_ = scan_ = end_;
        return true;
      }
    }
  }

 private:
  // Reads the next block after the unfinished line; false at the end.
  bool Fill() {
    const std::size_t kept = static_cast<std::size_t>(end_ - line_);
    std::memmove(buffer_.get(), line_, kept);
    if (capacity_ - kept < kBlock / 2) {
      auto bigger = std::make_unique<char[]>(capacity_ * 2);
      std::memcpy(bigger.get(), buffer_.get(), kept);
      buffer_ = std::move(bigger);
      capacity_ *= 2;
    }
    line_ = buffer_.get();
    scan_ = end_ = line_ + kept;
    for (;;) {
      const ssize_t n = read(fd_, buffer_.get() + kept, capacity_ - kept);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("read", name_);
      }
      end_ += n;
      return n > 0;
    }
  }

  const char* name_;
  int fd_ = -1;
  std::size_t capacity_ = kBlock;
  std::unique_ptr<char[]> buffer_;
  const char* line_ = buffer_.get();  // the unfinished line's start
  const char* scan_ = line_;          // where its line end is looked for
  const char* end_ = line_;           // the end of what was read
};

bool IsRecord(std::string_view line) {
  return !line.empty() && line[0] != '#' && line[0] != '\n' && line[0] != '\r';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("Usage: vesk-floor IN OUT [DOCUMENT]\n", stderr);
    return 2;
  }
  const char* const out_name = argv[2];
  Lines in(argv[1]);
  const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail("create", out_name);
  std::string_view line;
  if (argc == 3) {
    while (in.Next(line)) WriteAll(out, out_name, line.data(), line.size());
  } else {
    Lines document(argv[3]);
    std::string_view part;
    // The lines before the first record's and that line go out together, as
    // a converter's first write takes the start of its document along.
    std::string first;
    while (document.Next(part)) {
      first.append(part);
      if (part.starts_with("<Entry>")) break;
    }
    bool first_pending = true;
    while (in.Next(line)) {
      if (!IsRecord(line)) continue;
      if (first_pending) {
        WriteAll(out, out_name, first.data(), first.size());
        first_pending = false;
      } else if (document.Next(part)) {
        WriteAll(out, out_name, part.data(), part.size());
      } else {
        break;
      }
    }
    std::string tail = first_pending ? first : std::string();
    while (document.Next(part)) tail.append(part);
    WriteAll(out, out_name, tail.data(), tail.size());
  }
  if (close(out) != 0) Fail("close", out_name);
  return 0;
}
