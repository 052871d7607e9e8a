#include "VeskLogToXml.h"

#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "LogProviderReader_un.h"
#include "Parameters_un.h"
#include "VeskLogToXmlWriter_un.h"
#include "locale/LocaleData.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Interrupt.h"
#include "platform/OutOfMemory.h"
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

constexpr std::string_view kBodyHeadline = "ERROR: Unexpected error.";
constexpr std::string_view kConversionHeadline = "ERROR: Error converting the file.";

// The headline that the report of an error raised now would have: the
// conversion run's while it runs, else the body handler's.
std::string_view current_headline = kBodyHeadline;
// Whether a report has been begun.
bool reporting = false;

// The conversion run's headline for as long as it lives.
class ConversionHeadline {
 public:
  ConversionHeadline() noexcept : saved_(current_headline) {
    current_headline = kConversionHeadline;
  }
  ~ConversionHeadline() { current_headline = saved_; }
  ConversionHeadline(const ConversionHeadline&) = delete;
  ConversionHeadline& operator=(const ConversionHeadline&) = delete;

 private:
  std::string_view saved_;
};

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
  console.WriteLn("Exception: ", E.ClassName());
  console.WriteLn("Message: ", E.Message());
}

namespace {

// Inside a handler: writes `headline` and reports the error being handled.
// Errors from outside the class library are reported under a class name of
// it, so that nothing ends the program unreported. The report that memory
// ran out takes none: its lines are written from where they stand, and its
// message fits a string's own room.
void ReportCurrentError(std::string_view headline, rtl::Console& console) {
  reporting = true;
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
  const ConversionHeadline headline;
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
          // The log itself is protected: the target may not be the file
          // the reader opened, whatever name either has come to have.
          if (steps.Run([&] {
                writer = std::make_unique<TVeskLogToXmlWriter>(
                    TargetFileName, Locale, reader->OpenFile(), io.target_write, io.locale_data);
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
    ReportCurrentError(kConversionHeadline, io.console);
  }
}

namespace {

// The body of the program.
void RunBody(const ProgramIo& io) {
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
      io.console.WriteLn("ERROR: ", ErrorMessage);
      io.console.WriteLn();
      ShowUsage(io.console);
      break;
  }
}

// Runs `body` inside the body handler; gives the exit code.
template <typename Body>
int RunInBodyHandler(const ProgramIo& io, Body&& body) noexcept {
  try {
    try {
      std::forward<Body>(body)();
    } catch (...) {
      ReportCurrentError(kBodyHeadline, io.console);
    }
  } catch (...) {
    // The report itself could not be written: end quietly, as a failure.
    exit_code = kFailureExitCode;
  }
  return exit_code;
}

std::terminate_handler default_terminate = nullptr;

// The last resort, where an error cannot even be raised: the C++ library
// ends the program when it finds no memory for the error object (its own
// reserve for them is missing where the process started with little
// memory), and so it does without an error being handled. That, or an
// error met after memory ran out, is reported as out of memory with a
// fixed text in one writev(2), unless a report was begun already, and
// the program ends as after any failure. Anything else is a fault of the
// program: the C++ library's own report, and an abort.
[[noreturn]] void OnTerminate() noexcept {
  if (rtl::MemoryRanOut() || !std::current_exception()) {
    if (!reporting) {
      static constexpr std::string_view kReport =
          "\nException: EOutOfMemory\nMessage: Out of memory.\n";
      iovec parts[] = {{const_cast<char*>(current_headline.data()), current_headline.size()},
                       {const_cast<char*>(kReport.data()), kReport.size()}};
      // What cannot be written cannot be reported either.
      if (::writev(STDOUT_FILENO, parts, 2) < 0) std::_Exit(kFailureExitCode);
    }
    std::_Exit(kFailureExitCode);
  }
  if (default_terminate != nullptr) default_terminate();
  std::abort();
}

}  // namespace

int RunProgram(const ProgramIo& io) noexcept {
  return RunInBodyHandler(io, [&] { RunBody(io); });
}

int VeskLogToXmlMain(int argc, char** argv, void (*register_providers)()) noexcept {
  // First of all, before anything that needs memory: from here on, memory
  // that runs out is an error reported like any other.
  rtl::InstallOutOfMemoryHandler();
  default_terminate = std::set_terminate(OnTerminate);
  // A closed pipe or a file-size limit must give a write error, not end the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  rtl::InstallInterruptHandlers();
  rtl::ReserveStandardDescriptors();
  const ProgramIo& io = SystemIo();
  return RunInBodyHandler(io, [&] {
    register_providers();
    // The program's own locale, which stands in for an unknown locale identifier.
    rtl::UseProcessTimeLocale();
    rtl::SetCommandLine(argc, argv);
    RunBody(io);
  });
}
