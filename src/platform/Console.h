// Console output: standard output only, UTF-8, each line ending with LF.
#pragma once

#include <string_view>

namespace rtl {

// Writes `text` and a line end at once. Raises EInOutError with the system's
// reason when the line cannot be written in full.
void WriteLn(std::string_view text = {});

// The descriptor console lines go to (1 unless a test redirects it).
int ConsoleFd() noexcept;
void SetConsoleFd(int fd) noexcept;

// Makes sure descriptors 0, 1 and 2 are taken, so that no file the program
// opens later lands on one of them. A closed one is taken by /dev/null opened
// read-only: a write to it fails, as a write to the closed descriptor would.
void ReserveStandardDescriptors() noexcept;

}  // namespace rtl
