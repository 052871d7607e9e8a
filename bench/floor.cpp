// vesk-floor IN OUT: copies IN to OUT one line per write(2) call, reading IN
// in 1 MiB blocks, with no parsing and no escaping. Its time is the least that
// any converter pays which hands over each record before it reads the next,
// and so the yardstick of the benchmark (bench/run-bench).
//
// Exit status 0 on success, 1 on an I/O error (with the reason on stderr),
// 2 on wrong usage. OUT is created or truncated; it ends up a copy of IN.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kBlock = 1 << 20;

const char* g_in_name = "";
const char* g_out_name = "";

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "vesk-floor: cannot %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// Hands over `size` bytes; one call unless the kernel takes fewer.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", g_out_name);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: vesk-floor IN OUT\n", stderr);
    return 2;
  }
  g_in_name = argv[1];
  g_out_name = argv[2];
  const int in = open(g_in_name, O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open", g_in_name);
  const int out = open(g_out_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail("create", g_out_name);

  // The buffer holds the unfinished line from the last block followed by the
  // new block; it grows only when one line is longer than a block.
  std::size_t capacity = kBlock;
  auto buffer = std::make_unique<char[]>(capacity);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  for (;;) {
    if (capacity - kept < kBlock / 2) {
      auto bigger = std::make_unique<char[]>(capacity * 2);
      std::memcpy(bigger.get(), buffer.get(), kept);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = read(in, buffer.get() + kept, capacity - kept);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", g_in_name);
    }
    if (n == 0) break;
    const char* line = buffer.get();
    const char* const end = buffer.get() + kept + static_cast<std::size_t>(n);
    const char* scan = buffer.get() + kept;
    while (const char* lf = static_cast<const char*>(
               std::memchr(scan, '\n', static_cast<std::size_t>(end - scan)))) {
      WriteAll(out, line, static_cast<std::size_t>(lf + 1 - line));
      line = scan = lf + 1;
    }
    kept = static_cast<std::size_t>(end - line);
    std::memmove(buffer.get(), line, kept);
  }
  if (kept > 0) WriteAll(out, buffer.get(), kept);  // a last line without line end
  if (close(out) != 0) Fail("close", g_out_name);
  close(in);
  return 0;
}
