// Memory on hostile logs: peak resident memory stays under twice the largest
// line or Entry plus 16 MB, however the line is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

}  // namespace
