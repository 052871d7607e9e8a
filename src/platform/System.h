// The process as the program sees it: its arguments and its current directory.
#pragma once

#include <string>
#include <vector>

namespace rtl {

// Records the process's arguments once at start-up; argv[0] is the program's
// own name and is not counted.
void SetCommandLine(int argc, const char* const* argv);
// Replaces the arguments (without the program's name); for tests.
void SetParams(std::vector<std::string> params);
// The number of arguments, not counting the program's name.
int ParamCount() noexcept;
// Argument `index`, counted from 1; the empty text outside 1 to ParamCount().
const std::string& ParamStr(int index) noexcept;

// The current directory. Raises EOSError with the system's reason when it
// cannot be read.
std::string GetCurrentDir();

}  // namespace rtl
