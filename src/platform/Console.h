// Console output: standard output only, UTF-8, each line ending with LF.
#pragma once

#include <string_view>

namespace rtl {

// Where console lines go: standard output for the program, a file of their
// own for tests and fuzzers.
class Console {
 public:
  explicit Console(int fd) noexcept : fd_(fd) {}

  // Writes `text` and a line end at once. Raises EInOutError with the
  // system's reason when the line cannot be written in full.
  void WriteLn(std::string_view text = {});

 private:
  int fd_;
};

// The program's console: standard output.
Console& StandardOutput() noexcept;

// Makes sure descriptors 0, 1 and 2 are taken, so that no file the program
// opens later lands on one of them. A closed one is taken by /dev/null opened
// read-only: a write to it fails, as a write to the closed descriptor would.
void ReserveStandardDescriptors() noexcept;

}  // namespace rtl
