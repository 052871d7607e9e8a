#include "VeskLogToXml.h"

#include <csignal>
#include <exception>
#include <memory>
#include <new>

#include "LogProviderReader_un.h"
#include "Parameters_un.h"
#include "VeskLogToXmlWriter_un.h"
#include "locale/LocaleData.h"
#include "platform/ComponentRuntime.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Interrupt.h"
#include "platform/Steps.h"
#include "platform/System.h"

const char* const UsageText =
    "Corvane Vesk Log To XML Conversion Tool (Version 1.1)\n"
    "Free software from the VeskLogToXml developers; it comes with no warranty.\n"
    "\n"
    "Usage: vesklogtoxml <help|convert \"source\" \"target\" [locale]>\n"
    "\n"
    "Options:\n"
    "\n"
    "  -convert (or -c)\n"
    "    Converts an Vesk log file specified by \"source\" and writes it to \n"
    "    the file specified by \"target\".\n"
    "\n"
    "    The \"locale\" parameter is optional and should specify a locale \n"
    "    identifier (LCID) for formatting the Time field. The default is \n"
    "    to use the ISO 8601:1988(E) standard format.\n"
    "\n"
    "  -help (or -h)\n"
    "  Displays this help page.\n"
    "\n"
    "Example:\n"
    "\n"
    "  vesklogtoxml -c sample.log sample.xml\n"
    "  vesklogtoxml -c \"c:\\log files\\vesk-2008-04-01.log\" \"converted.xml\" 1033\n"
    "\n"
    "Exit Codes:\n"
    "\n"
    "  0    : Operation succeeded.\n"
    "  255  : An error has occured. The output contains the error message.";

namespace {

int exit_code = 0;
constexpr int kFailureExitCode = 255;

}  // namespace

// The program-wide values that Parse fills.
namespace program {
std::string SourceFileName;
std::string TargetFileName;
int32_t Locale = -1;
std::string ErrorMessage;
}  // namespace program

const ProgramIo& SystemIo() noexcept {
  static const ProgramIo Io{rtl::StandardOutput(), nullptr, nullptr};
  return Io;
}

int ExitCode() noexcept { return exit_code; }
void ResetExitCode() noexcept { exit_code = 0; }

void ShowUsage(rtl::Console& Console) { Console.WriteLn(UsageText); }

void ReportException(const rtl::Exception& E, rtl::Console& Console) {
  exit_code = kFailureExitCode;
  Console.WriteLn(std::string("Exception: ") + E.ClassName());
  Console.WriteLn("Message: " + E.Message());
}

namespace {

// Inside a handler: writes `headline` and reports the error being handled.
// Errors from outside the class library are reported under a class name of
// it, so that nothing ends the program unreported.
void ReportCurrentError(const char* headline, rtl::Console& Console) {
  try {
    throw;
  } catch (const rtl::Exception& E) {
    Console.WriteLn(headline);
    ReportException(E, Console);
  } catch (const std::bad_alloc&) {
    Console.WriteLn(headline);
    ReportException(rtl::EOutOfMemory("Out of memory."), Console);
  } catch (const std::exception& E) {
    Console.WriteLn(headline);
    ReportException(rtl::Exception(E.what()), Console);
  }
}

}  // namespace

void ConvertLogFile(const std::string& SourceFileName, const std::string& TargetFileName,
                    int32_t Locale, const ProgramIo& Io) {
  try {
    // Each clean-up runs only when its acquisition succeeded, and even when
    // an earlier clean-up failed; of several errors the one raised last goes
    // on (Steps.Run), except that a failure to end the document never hides
    // an earlier error (Steps.RunAfter): the record that failed is the news.
    rtl::Steps Steps;
    {
      rtl::ComponentRuntimeScope Runtime;
      std::unique_ptr<TVeskLogProviderReader> Reader;
      if (Steps.Run([&] { Reader = std::make_unique<TVeskLogProviderReader>(); }) &&
          Steps.Run([&] { Reader->Open(SourceFileName); })) {
        {
          std::unique_ptr<TVeskLogToXmlWriter> Writer;
          // The log itself is protected: the target may not name it.
          if (Steps.Run([&] {
                Writer = std::make_unique<TVeskLogToXmlWriter>(
                    TargetFileName, Locale, SourceFileName, Io.TargetWrite, Io.LocaleData);
              })) {
            Steps.Run([&] {
              Writer->BeginLog(SourceFileName);
              while (!Reader->Eof()) {
                rtl::CheckInterruption();
                Writer->WriteRecord(*Reader);
                Reader->Next();
              }
              // A signal after the last record still ends the run as interrupted.
              rtl::CheckInterruption();
            });
            Steps.RunAfter([&] { Writer->Finish(); });
          }
        }  // the writer is destroyed
        Steps.Run([&] { Reader->Close(); });
      }
    }  // the reader is destroyed, then the runtime is released
    Steps.Raise();
  } catch (...) {
    ReportCurrentError("ERROR: Error converting the file.", Io.Console);
  }
}

namespace {

// The body of the program, inside the body handler.
void RunBody(const ProgramIo& Io) {
  using namespace program;
  try {
    ErrorMessage.clear();
    TargetFileName.clear();
    SourceFileName.clear();
    switch (TCmdLineParameterParser::Parse(SourceFileName, TargetFileName, Locale, ErrorMessage)) {
      case prConvert:
        ConvertLogFile(SourceFileName, TargetFileName, Locale, Io);
        break;
      case prHelp:
        ShowUsage(Io.Console);
        break;
      case prError:
        // An argument error is a failure: nothing was converted.
        exit_code = kFailureExitCode;
        Io.Console.WriteLn("ERROR: " + ErrorMessage);
        Io.Console.WriteLn();
        ShowUsage(Io.Console);
        break;
    }
  } catch (...) {
    ReportCurrentError("ERROR: Unexpected error.", Io.Console);
  }
}

}  // namespace

int RunProgram(const ProgramIo& Io) noexcept {
  try {
    RunBody(Io);
  } catch (...) {
    // The report itself could not be written: end quietly, as a failure.
    exit_code = kFailureExitCode;
  }
  return exit_code;
}

int VeskLogToXmlMain(int argc, char** argv) noexcept {
  // A closed pipe or a file-size limit must give a write error, not end the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  rtl::InstallInterruptHandlers();
  rtl::ReserveStandardDescriptors();
  // The program's own locale, which stands in for an unknown locale identifier.
  rtl::UseProcessTimeLocale();
  try {
    rtl::SetCommandLine(argc, argv);
  } catch (...) {
    return kFailureExitCode;
  }
  return RunProgram();
}
