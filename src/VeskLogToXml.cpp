#include "VeskLogToXml.h"

#include <csignal>
#include <exception>
#include <memory>
#include <new>

#include "LogProviderReader_un.h"
#include "Parameters_un.h"
#include "VeskLogToXmlWriter_un.h"
#include "locale/LocaleData.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Interrupt.h"
#include "platform/Steps.h"
#include "platform/System.h"

const char* const UsageText =
    "Corvane Vesk Log To XML Conversion Tool (Version " VESK_VERSION
    ")\n"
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

const ProgramIo& SystemIo() noexcept {
  static const ProgramIo io{rtl::StandardOutput(), nullptr, nullptr};
  return io;
}

int ExitCode() noexcept { return exit_code; }
void ResetExitCode() noexcept { exit_code = 0; }

void ShowUsage(rtl::Console& console) { console.WriteLn(UsageText); }

void ReportException(const rtl::Exception& E, rtl::Console& console) {
  exit_code = kFailureExitCode;
  console.WriteLn(std::string("Exception: ") + E.ClassName());
  console.WriteLn("Message: " + E.Message());
}

namespace {

// Inside a handler: writes `headline` and reports the error being handled.
// Errors from outside the class library are reported under a class name of
// it, so that nothing ends the program unreported.
void ReportCurrentError(const char* headline, rtl::Console& console) {
  try {
    throw;
  } catch (const rtl::Exception& E) {
    console.WriteLn(headline);
    ReportException(E, console);
  } catch (const std::bad_alloc&) {
    console.WriteLn(headline);
    ReportException(rtl::EOutOfMemory("Out of memory."), console);
  } catch (const std::exception& E) {
    console.WriteLn(headline);
    ReportException(rtl::Exception(E.what()), console);
  }
}

}  // namespace

void ConvertLogFile(const std::string& SourceFileName, const std::string& TargetFileName,
                    int32_t Locale, const ProgramIo& io) {
  try {
    // Each clean-up runs only when its acquisition succeeded, and even when
    // an earlier clean-up failed; of several errors the one raised last goes
    // on (steps.Run), except that a failure to end the document never hides
    // an earlier error (steps.RunAfter): the record that failed is the news.
    rtl::Steps steps;
    {
      std::unique_ptr<TVeskLogProviderReader> reader;
      if (steps.Run([&] { reader = std::make_unique<TVeskLogProviderReader>(); }) &&
          steps.Run([&] { reader->Open(SourceFileName); })) {
        {
          std::unique_ptr<TVeskLogToXmlWriter> writer;
          // The log itself is protected: the target may not name it.
          if (steps.Run([&] {
                writer = std::make_unique<TVeskLogToXmlWriter>(
                    TargetFileName, Locale, SourceFileName, io.target_write, io.locale_data);
              })) {
            steps.Run([&] {
              writer->BeginLog(SourceFileName);
              while (!reader->Eof()) {
                rtl::CheckInterruption();
                // The one way of reading a record: the row whole, in the
                // provider's own layout, with one check for all its values.
                // The reader's accessors, which read each value the same way
                // and tell what is wrong, serve the rows it cannot.
                if (auto row = reader->CurrentWholeRow()) {
                  writer->WriteRecordOf(*row);
                } else {
                  writer->WriteRecord(*reader);
                }
                reader->Next();
              }
              // A signal after the last record still ends the run as interrupted.
              rtl::CheckInterruption();
            });
            steps.RunAfter([&] { writer->Finish(); });
          }
        }  // the writer is destroyed
        steps.Run([&] { reader->Close(); });
      }
    }  // the reader is destroyed
    steps.Raise();
  } catch (...) {
    ReportCurrentError("ERROR: Error converting the file.", io.console);
  }
}

namespace {

// The body of the program, inside the body handler.
void RunBody(const ProgramIo& io) {
  try {
    // What Parse fills.
    std::string SourceFileName, TargetFileName, ErrorMessage;
    int32_t Locale = -1;
    switch (TCmdLineParameterParser::Parse(SourceFileName, TargetFileName, Locale, ErrorMessage)) {
      case prConvert:
        ConvertLogFile(SourceFileName, TargetFileName, Locale, io);
        break;
      case prHelp:
        ShowUsage(io.console);
        break;
      case prError:
        // An argument error is a failure: nothing was converted.
        exit_code = kFailureExitCode;
        io.console.WriteLn("ERROR: " + ErrorMessage);
        io.console.WriteLn();
        ShowUsage(io.console);
        break;
    }
  } catch (...) {
    ReportCurrentError("ERROR: Unexpected error.", io.console);
  }
}

}  // namespace

int RunProgram(const ProgramIo& io) noexcept {
  try {
    RunBody(io);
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
