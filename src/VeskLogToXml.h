// The main module: the entry, the usage text, the error report and the
// conversion run.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {
class Exception;
}

// The usage text, without a final line end.
extern const char* const UsageText;

// Writes the usage text and one line end.
void ShowUsage();

// Sets the exit code to 255, then writes "Exception: <class name>" and
// "Message: <message>". Raises EInOutError when a line cannot be written.
void ReportException(const rtl::Exception& E);

// Converts one log file into one XML document. Reports its own failure
// ("ERROR: Error converting the file." and the error) and lets nothing out
// but an error raised while that report is written.
void ConvertLogFile(const std::string& SourceFileName, const std::string& TargetFileName,
                    int32_t Locale);

// The process-wide exit code: 0 until an error is reported, then 255.
int ExitCode() noexcept;
void ResetExitCode() noexcept;  // for tests

// The whole program for arguments already recorded with rtl::SetCommandLine;
// gives the exit code. Never throws.
int RunProgram() noexcept;

// The process entry: records the arguments and runs the program.
int VeskLogToXmlMain(int argc, char** argv) noexcept;
