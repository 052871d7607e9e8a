#include "platform/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Unicode.h"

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

std::string SafeConsoleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto escape = [](std::string& out, unsigned value) {
    out += "\\x";
    out.push_back(kHex[value >> 4]);
    out.push_back(kHex[value & 0xFu]);
  };
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned byte = s[i];
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
        escape(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(s + i, size - i);
    if (length == 0) {
      escape(out, byte);  // not UTF-8: the byte itself
      ++i;
    } else if (byte == 0xC2 && s[i + 1] < 0xA0) {
      escape(out, s[i + 1]);  // C2 80 to C2 9F: U+0080 to U+009F
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

void Console::WriteLn(std::string_view text) {
  // One write for the line and its end, so a line never arrives in pieces.
  std::string line = SafeConsoleText(text);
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
