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

int ExitCode() noexcept { return exit_code; }
void ResetExitCode() noexcept { exit_code = 0; }

void ShowUsage() { rtl::WriteLn(UsageText); }

void ReportException(const rtl::Exception& E) {
  exit_code = kFailureExitCode;
  rtl::WriteLn(std::string("Exception: ") + E.ClassName());
  rtl::WriteLn("Message: " + E.Message());
}

namespace {

// Inside a handler: writes `headline` and reports the error being handled.
// Errors from outside the class library are reported under a class name of
// it, so that nothing ends the program unreported.
void ReportCurrentError(const char* headline) {
  try {
    throw;
  } catch (const rtl::Exception& E) {
    rtl::WriteLn(headline);
    ReportException(E);
  } catch (const std::bad_alloc&) {
    rtl::WriteLn(headline);
    ReportException(rtl::EOutOfMemory("Out of memory."));
  } catch (const std::exception& E) {
    rtl::WriteLn(headline);
    ReportException(rtl::Exception(E.what()));
  }
}

}  // namespace

void ConvertLogFile(const std::string& SourceFileName, const std::string& TargetFileName,
                    int32_t Locale) {
  try {
    // Each clean-up is bound to the success of its acquisition and runs even
    // when an earlier clean-up failed; the error raised last is the one that
    // goes on.
    std::exception_ptr Failure;
    {
      rtl::ComponentRuntimeScope Runtime;
      try {
        auto Reader = std::make_unique<TVeskLogProviderReader>();
        try {
          Reader->Open(SourceFileName);
          try {
            // The log itself is protected: the target may not name it.
            auto Writer =
                std::make_unique<TVeskLogToXmlWriter>(TargetFileName, Locale, SourceFileName);
            try {
              Writer->BeginLog(SourceFileName);
              while (!Reader->Eof()) {
                rtl::CheckInterruption();
                Writer->WriteRecord(*Reader);
                Reader->Next();
              }
              rtl::CheckInterruption();
            } catch (...) {
              Failure = std::current_exception();
            }
            try {
              Writer->Finish();
            } catch (...) {
              Failure = std::current_exception();
            }
          } catch (...) {
            Failure = std::current_exception();
          }
          try {
            Reader->Close();
          } catch (...) {
            Failure = std::current_exception();
          }
        } catch (...) {
          Failure = std::current_exception();
        }
      } catch (...) {
        Failure = std::current_exception();
      }
    }
    if (Failure) std::rethrow_exception(Failure);
  } catch (...) {
    ReportCurrentError("ERROR: Error converting the file.");
  }
}

namespace {

// The body of the program, inside the body handler.
void RunBody() {
  using namespace program;
  try {
    ErrorMessage.clear();
    TargetFileName.clear();
    SourceFileName.clear();
    switch (TCmdLineParameterParser::Parse(SourceFileName, TargetFileName, Locale, ErrorMessage)) {
      case prConvert:
        ConvertLogFile(SourceFileName, TargetFileName, Locale);
        break;
      case prHelp:
        ShowUsage();
        break;
      case prError:
        // An argument error is a failure: nothing was converted.
        exit_code = kFailureExitCode;
        rtl::WriteLn("ERROR: " + ErrorMessage);
        rtl::WriteLn();
        ShowUsage();
        break;
    }
  } catch (...) {
    ReportCurrentError("ERROR: Unexpected error.");
  }
}

}  // namespace

int RunProgram() noexcept {
  try {
    RunBody();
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
