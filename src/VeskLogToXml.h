// The main module: the entry, the usage text, the error report and the
// conversion run.
#pragma once

#include <cstdint>
#include <string>

#include "output/FileStream.h"

namespace rtl {
class Console;
class Exception;
class ILocaleData;
}  // namespace rtl

// What the program reaches outside the process, handed in so that tests and
// fuzzers can give their own: where console lines go, how the target's
// bytes are written, and where locale settings come from.
struct ProgramIo {
  rtl::Console& console;
  rtl::WriteFunction target_write;      // null: write(2)
  const rtl::ILocaleData* locale_data;  // null: ICU's
};

// The system's own: standard output, write(2) and ICU.
const ProgramIo& SystemIo() noexcept;

// The usage text, without a final line end.
extern const char* const UsageText;

// Writes the usage text and one line end.
void ShowUsage(rtl::Console& console);

// Sets the exit code to 255, then writes "Exception: <class name>" and
// "Message: <message>". Raises EInOutError when a line cannot be written.
void ReportException(const rtl::Exception& E, rtl::Console& console);

// Converts one log file into one XML document. Reports its own failure
// ("ERROR: Error converting the file." and the error) and lets nothing out
// but an error raised while that report is written.
void ConvertLogFile(const std::string& SourceFileName, const std::string& TargetFileName,
                    int32_t Locale, const ProgramIo& io = SystemIo());

// The process-wide exit code: 0 until an error is reported, then 255.
int ExitCode() noexcept;
void ResetExitCode() noexcept;  // for tests

// The whole program for arguments already recorded with rtl::SetCommandLine;
// gives the exit code. Never throws.
int RunProgram(const ProgramIo& io = SystemIo()) noexcept;

// The process entry: makes memory that runs out a reported error, registers
// the providers with `register_providers`, records the arguments and runs
// the program, everything that can fail inside the body handler.
int VeskLogToXmlMain(int argc, char** argv, void (*register_providers)()) noexcept;
