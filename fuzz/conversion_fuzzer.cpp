// Feeds arbitrary bytes to a whole conversion as the log file. Every input
// must end either with exit code 255 and the three report lines, or with
// nothing printed and a document that a strict XML parser accepts; after a
// failure, a target that was written must be well-formed as well.
// Built with VESK_EVERY_WAY (ways_fuzzer), each input is converted through
// every way of the kernels that the processor runs, and each must give the
// same exit code, report and document.
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "VeskLogProvider.h"
#include "VeskLogToXml.h"
#include "kernels/Kernels.h"
#include "platform/Console.h"

namespace {

struct Scratch {
  std::string dir;
  std::string log;
  std::string target;
  std::string console;
  int console_fd = -1;
  std::optional<rtl::Console> console_out;

  // A folder of its own in the system's temporary directory ($TMPDIR).
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vesk-conversion-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    log = dir + "/fuzz.log";
    target = dir + "/fuzz.xml";
    console = dir + "/console.txt";
    console_fd = ::open(console.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (console_fd < 0) std::abort();
    console_out.emplace(console_fd);
    RegisterVeskLogProvider();
    xmlInitParser();
  }
  // The folder goes when the process ends: libFuzzer and the replay end it
  // with exit(), a finding before it aborts.
  ~Scratch() { Remove(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  void Remove() noexcept {
    if (console_fd >= 0) ::close(console_fd);
    console_fd = -1;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::string ReadAll(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream content;
  if (exists) content << in.rdbuf();
  return content.str();
}

bool WellFormed(const std::string& document) {
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "fuzz.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  const xmlNode* root = xmlDocGetRootElement(doc);
  const bool ok =
      root != nullptr && std::string_view(reinterpret_cast<const char*>(root->name)) == "VeskLog";
  xmlFreeDoc(doc);
  return ok;
}

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "conversion fuzzer: %s\n%s\n", what, detail.c_str());
  TheScratch().Remove();
  std::abort();
}

// What a conversion of the log in the scratch folder left.
struct Outcome {
  int exit_code = 0;
  std::string console;
  bool target_exists = false;
  std::string document;
};

Outcome Convert(Scratch& s, int32_t locale) {
  ::unlink(s.target.c_str());
  if (::ftruncate(s.console_fd, 0) != 0 || ::lseek(s.console_fd, 0, SEEK_SET) != 0) std::abort();
  ResetExitCode();
  ConvertLogFile(s.log, s.target, locale, ProgramIo{*s.console_out, nullptr, nullptr});
  Outcome outcome;
  outcome.exit_code = ExitCode();
  bool console_exists = false;
  outcome.console = ReadAll(s.console, console_exists);
  outcome.document = ReadAll(s.target, outcome.target_exists);
  return outcome;
}

#ifdef VESK_EVERY_WAY
// Converts the log again through each other way the processor runs, and
// requires what the first conversion left.
void CompareWays(Scratch& s, int32_t locale, const Outcome& first) {
  const kernels::Way chosen = kernels::ChosenWay();
  for (const kernels::WayName& named : kernels::kWays) {
    const kernels::Way way = named.way;
    if (way == chosen || !kernels::CanRun(way)) continue;
    kernels::ChooseForTests(way);
    const Outcome other = Convert(s, locale);
    kernels::ChooseForTests(chosen);
    const std::string name(kernels::NameOf(way));
    if (other.exit_code != first.exit_code) Finding("another exit code by the way", name);
    if (other.console != first.console) {
      Finding("another report by the way", name + ":\n" + other.console + "\n" + first.console);
    }
    if (other.target_exists != first.target_exists || other.document != first.document) {
      Finding("another document by the way", name);
    }
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = TheScratch();
  // The first byte picks the time form; the rest is the log.
  int32_t locale = -1;
  if (size > 0) {
    locale = data[0] % 3 == 0 ? -1 : (data[0] % 3 == 1 ? 1033 : 1031);
    ++data, --size;
  }
  {
    std::ofstream out(s.log, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Outcome outcome = Convert(s, locale);
  const std::string& console = outcome.console;
  const std::string& document = outcome.document;
  const bool target_exists = outcome.target_exists;
  if (outcome.exit_code == 0) {
    if (!console.empty()) Finding("success printed something", console);
    if (!target_exists || !WellFormed(document)) Finding("success left a bad document", document);
  } else {
    const std::string head = "ERROR: Error converting the file.\nException: E";
    const std::size_t message = console.find("\nMessage: ");
    if (outcome.exit_code != 255 || !console.starts_with(head) || message == std::string::npos ||
        console.size() <= message + 11 || console.back() != '\n') {
      Finding("failure without a clear report", console);
    }
    if (target_exists && !document.empty() && !WellFormed(document)) {
      Finding("failure left a document that is not well-formed", console + document);
    }
  }
#ifdef VESK_EVERY_WAY
  CompareWays(s, locale, outcome);
#endif
  return 0;
}
