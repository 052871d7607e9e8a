#include "platform/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Exceptions.h"

namespace rtl {

namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SysErrorMessage(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void Console::WriteLn(std::string_view text) {
  // One write for the line and its end, so a line never arrives in pieces.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  WriteAll(fd_, line.data(), line.size());
}

Console& StandardOutput() noexcept {
  static Console console(STDOUT_FILENO);
  return console;
}

void ReserveStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int taken = ::open("/dev/null", O_RDONLY);
      if (taken >= 0 && taken != fd) {
        ::dup2(taken, fd);
        ::close(taken);
      }
    }
  }
}

}  // namespace rtl
