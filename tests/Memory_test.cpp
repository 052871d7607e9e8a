// Memory: on hostile logs, peak resident memory stays under twice the
// largest line or Entry plus 16 MB, however the line is built; under a limit
// of the address space, a conversion gives the whole document or reports that
// memory ran out, never more.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Compressors.h"
#include "support/Gzip.h"
#include "support/RunTool.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kLine = 1 << 20;
constexpr std::size_t kMiB = 1 << 20;

const std::string kNames =
    "Version Verbose Time Class Severity FilteringPoint LineNr Server Source Action_Reject "
    "Action_TagSubject Action_TagHeader Action_Redirect Action_ReplaceAtt Action_RemoveRcpt "
    "Action_WhitelistRcpt RelatedIP MessageID Sender Recipients HeloDomain Subject Message";

std::string Record(const std::string& recipients) {
  return "1.0 0 2008-04-01T13:05:00 Filter Information - 1 MAIL01 SMTP 0 0 0 0 0 0 0 - - - " +
         recipients + " - - -\n";
}

TEST(HostileLines, PeakMemoryStaysNearTheLargestLineOrEntry) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
  // A line of one-character column names, and records of as many fields,
  // empty or holding a text each.
  std::string names = "#Fields: " + kNames;
  std::string empty_fields = Record("-");
  empty_fields.pop_back();
  std::string text_fields = empty_fields;
  while (names.size() + 2 <= kLine) {
    names += " x";
    empty_fields += " -";
    text_fields += " a";
  }
  struct Case {
    const char* name;
    std::string log;
    std::size_t largest;  // the largest line or Entry
  };
  const Case cases[] = {
      // A million empty recipients: an Entry of 24 MB.
      {"recipients", "#Fields: " + kNames + "\n" + Record(std::string(kLine - 200, ';')),
       24 * kMiB},
      {"column names", names + "\n" + empty_fields + "\n", kLine},
      {"column names and texts", names + "\n" + text_fields + "\n" + text_fields + "\n", kLine},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(dir / "mail.log", c.log);
    const testsupport::ToolRun run =
        testsupport::RunTool({"-c", dir / "mail.log", dir / "mail.xml"});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_LT(run.peak_memory, 2 * std::max(c.largest, kLine) + 16 * kMiB) << run.peak_memory;
  }
}

// An xz block header fixes the dictionary before the data fills it: one
// that asks for 4 GiB is refused at once, not read into memory that grows
// with the log.
TEST(HostileLines, AnXzDictionaryBeyondTheLimitIsRefusedAtOnce) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
  constexpr std::size_t kLog = 64 * kMiB;
  testsupport::TempDir dir;
  {
    // Gone before the tool starts, which begins as a copy of this process.
    std::string log = "#Fields: " + kNames + "\n";
    while (log.size() < kLog) log += Record("someone@example.com");
    testsupport::WriteFile(dir / "mail.log.xz", testsupport::XzWithDictionaryProperty(log, 40));
  }
  const testsupport::ToolRun run =
      testsupport::RunTool({"-c", dir / "mail.log.xz", dir / "mail.xml"});
  EXPECT_EQ(
      "ERROR: Error converting the file.\nException: EOleException\nMessage: Line 1: the xz data "
      "needs 4097 MiB of memory to be read, more than 128 MiB (its dictionary is larger than xz "
      "-9 makes); decompress it with xz -d first.\n",
      run.out);
  EXPECT_EQ(255, run.exit_code);
  EXPECT_LT(run.peak_memory, kLog / 4) << run.peak_memory;
}

// The two ways a conversion may report that memory ran out: before it
// began (the set-up or the command line) and during it.
const char* const kOutOfMemoryReports[] = {
    "ERROR: Unexpected error.\nException: EOutOfMemory\nMessage: Out of memory.\n",
    "ERROR: Error converting the file.\nException: EOutOfMemory\nMessage: Out of memory.\n",
};

bool IsOutOfMemoryReport(const std::string& out) {
  return std::find(std::begin(kOutOfMemoryReports), std::end(kOutOfMemoryReports), out) !=
         std::end(kOutOfMemoryReports);
}

// Whether the run ended by the program's own exit, not by a signal or a
// failure of the dynamic loader (127, before the program ran).
bool EndedByTheProgram(const testsupport::ToolRun& run) {
  return run.exit_code == 0 || run.exit_code == 255;
}

// A log, and how it is converted.
struct LimitCase {
  const char* name;
  std::string (*file)();  // the log as it is on disk
  const char* locale;     // nullptr: none
};

std::string Example() {
  return testsupport::ReadFile(std::string(VESK_SOURCE_DIR) + "/examples/sample.log");
}

const LimitCase kLimitCases[] = {
    {"Plain", Example, nullptr},
    {"PlainLocale1031", Example, "1031"},
    // A message of 300 kB among short records: the line and the Entry grow
    // their buffers.
    {"LongMessageLocale1033",
     [] {
       const std::string start =
           "1.0 0 2008-04-01T13:05:00 Filter Information - 1 MAIL01 SMTP 0 0 0 0 0 0 0 - - - "
           "a@example.com;b@example.com - \"Subject\" ";
       return "#Fields: " + kNames + "\n" + start + "\"short\"\n" + start + '"' +
              std::string(300000, 'x') + " & <y>\"\n" + start + "-\n";
     },
     "1033"},
    {"Gzip", [] { return testsupport::Gzip(Example()); }, nullptr},
    // A dictionary of 1 MiB, so that the sweep past it stays short.
    {"Xz", [] { return testsupport::Xz(Example(), 1); }, nullptr},
    {"Bzip2", [] { return testsupport::Bzip2(Example()); }, nullptr},
    {"Zstd", [] { return testsupport::Zstd(Example()); }, nullptr},
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class MemoryLimits : public testing::TestWithParam<LimitCase> {};

// From the first limit of the address space at which the program loads, in
// steps of a page, until the log has converted under 256 KiB of limits.
TEST_P(MemoryLimits, EveryLimitGivesTheWholeDocumentOrTheReport) {
  if (kSanitized) {
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start, which no limit "
                    "of the address space admits: the sanitized program cannot start under one";
  }
  constexpr long kMebibyte = 1 << 20;
  constexpr long kPage = 4096;
  const LimitCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string source = dir / "mail.log";
  const std::string target = dir / "mail.xml";
  testsupport::WriteFile(source, c.file());
  std::vector<std::string> args = {"-c", source, target};
  if (c.locale != nullptr) args.emplace_back(c.locale);
  ASSERT_EQ(0, testsupport::RunTool(args).exit_code);
  const std::string document = testsupport::ReadFile(target);
  const auto run_under = [&](long limit) {
    testsupport::ToolOptions options;
    options.address_space_limit = limit;
    return testsupport::RunTool(args, options);
  };
  // The first limit at which the program loads: below it the dynamic loader
  // fails (exit 127, or a crash of its own) before the program runs.
  long low = kMebibyte;
  long high = 1024 * kMebibyte;
  ASSERT_FALSE(EndedByTheProgram(run_under(low)));
  ASSERT_EQ(0, run_under(high).exit_code);
  while (high - low > kPage) {
    const long middle = low + (high - low) / 2 / kPage * kPage;
    (EndedByTheProgram(run_under(middle)) ? high : low) = middle;
  }
  long first_converted = 0;
  int reports = 0;
  for (long limit = high; first_converted == 0 || limit < first_converted + kMebibyte / 4;
       limit += kPage) {
    SCOPED_TRACE(limit);
    ASSERT_LT(limit, high + 256 * kMebibyte) << "no limit lets the log convert";
    const testsupport::ToolRun run = run_under(limit);
    ASSERT_EQ(0, run.signal);
    ASSERT_EQ("", run.err);
    if (run.exit_code == 0) {
      ASSERT_EQ("", run.out);
      ASSERT_EQ(document, testsupport::ReadFile(target));
      if (first_converted == 0) first_converted = limit;
    } else {
      ASSERT_EQ(255, run.exit_code);
      ASSERT_TRUE(IsOutOfMemoryReport(run.out)) << run.out;
      ++reports;
    }
  }
  // The sweep met memory running out, not only conversions.
  EXPECT_GT(reports, 0);
}

INSTANTIATE_TEST_SUITE_P(Logs, MemoryLimits, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
