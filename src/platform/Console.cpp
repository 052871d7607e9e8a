#include "platform/Console.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Unicode.h"

namespace rtl {

namespace {

// Writes all of `parts` with as few writev(2) calls as the system allows:
// one, unless it takes only part of them.
void WriteAll(int fd, iovec* parts, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SysErrorMessage(errno));
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
}

// How SafeConsoleText writes the piece of `s` (`size` bytes) that starts at
// `i`: `length` bytes, as they are when `escaped` is negative, else as the
// escape of `escaped`.
struct ConsolePiece {
  std::size_t length;
  int escaped;
};

ConsolePiece PieceAt(const unsigned char* s, std::size_t size, std::size_t i) noexcept {
  const unsigned byte = s[i];
  if (byte < 0x80) {
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      return {1, static_cast<int>(byte)};
    }
    return {1, -1};
  }
  const std::size_t length = Utf8SequenceLength(s + i, size - i);
  if (length == 0) return {1, static_cast<int>(byte)};  // not UTF-8: the byte itself
  // C2 80 to C2 9F: U+0080 to U+009F
  if (byte == 0xC2 && s[i + 1] < 0xA0) return {2, static_cast<int>(s[i + 1])};
  return {length, -1};
}

// Whether SafeConsoleText leaves `text` as it is.
bool IsConsoleSafe(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const ConsolePiece piece = PieceAt(s, text.size(), i);
    if (piece.escaped >= 0) return false;
    i += piece.length;
  }
  return true;
}

iovec Part(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

}  // namespace

std::string SafeConsoleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const ConsolePiece piece = PieceAt(s, text.size(), i);
    if (piece.escaped < 0) {
      out.append(text.substr(i, piece.length));
    } else {
      out += "\\x";
      out.push_back(kHex[piece.escaped >> 4]);
      out.push_back(kHex[piece.escaped & 0xF]);
    }
    i += piece.length;
  }
  return out;
}

void Console::WriteLn(std::string_view text) { WriteLn({}, text); }

void Console::WriteLn(std::string_view label, std::string_view text) {
  // One write for the line and its end, so a line never arrives in pieces.
  // A line with nothing to escape, such as every report of the program's
  // own, is written from where it stands: the report that memory ran out
  // needs none.
  static constexpr char kLineEnd = '\n';
  std::string safe;
  if (!IsConsoleSafe(label) || !IsConsoleSafe(text)) {
    safe = SafeConsoleText(label);
    safe += SafeConsoleText(text);
    label = {};
    text = safe;
  }
  iovec parts[] = {Part(label), Part(text), Part({&kLineEnd, 1})};
  WriteAll(fd_, parts, 3);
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
