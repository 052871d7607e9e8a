// Console output: standard output only, UTF-8, each line ending with LF.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// Where console lines go: standard output for the program, a file of their
// own for tests and fuzzers.
class Console {
 public:
  explicit Console(int fd) noexcept : fd_(fd) {}

  // Writes `text`, made safe for a terminal by SafeConsoleText, and a line
  // end at once. Raises EInOutError with the system's reason when the line
  // cannot be written in full. A text that is safe as it is takes no memory.
  void WriteLn(std::string_view text = {});
  // Writes `label`, a text of the program's own ("Message: "), and `text` as
  // one line, as WriteLn with the two joined would.
  void WriteLn(std::string_view label, std::string_view text);

 private:
  int fd_;
};

// The program's console: standard output.
Console& StandardOutput() noexcept;

// `text` with everything that could steer a terminal written as a visible
// escape: a C0 control other than LF and TAB, and DEL, as `\xNN` of its byte
// ("\x1B"); a C1 control (U+0080 to U+009F) as `\xNN` of its code point
// ("\x85" for U+0085); and each byte that is not part of well-formed UTF-8
// as `\xNN` of that byte ("\xFF"). Everything else, a backslash included,
// stays as it is, so the program's own texts are unchanged.
std::string SafeConsoleText(std::string_view text);

// Makes sure descriptors 0, 1 and 2 are taken, so that no file the program
// opens later lands on one of them. A closed one is taken by /dev/null opened
// read-only: a write to it fails, as a write to the closed descriptor would.
void ReserveStandardDescriptors() noexcept;

}  // namespace rtl
