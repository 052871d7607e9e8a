#include "Parameters_un.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/System.h"
#include "support/RunTool.h"

namespace {

struct ParseOutcome {
  TParseResult result;
  std::string source;
  std::string target;
  int32_t locale;
  std::string error;
};

ParseOutcome ParseArgs(std::vector<std::string> args) {
  rtl::SetParams(std::move(args));
  ParseOutcome o{prError, "stale", "stale", 12345, "stale"};
  o.result = TCmdLineParameterParser::Parse(o.source, o.target, o.locale, o.error);
  return o;
}

// Runs each test in a known current directory.
class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = rtl::GetCurrentDir();
    ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    cwd_ = rtl::GetCurrentDir();
  }
  void TearDown() override {
    ASSERT_EQ(0, ::chdir(old_cwd_.c_str()));
    rtl::SetParams({});
  }
  testsupport::TempDir dir_;
  std::string old_cwd_;
  std::string cwd_;
};

TEST_F(ParametersTest, HelpForms) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"-?"},
                                             {"/?"},
                                             {"-h"},
                                             {"/H"},
                                             {"-help"},
                                             {"/HELP"},
                                             {"-Help", "x", "y", "1033"},
                                             {"-h", "a.log", "b.xml"},
                                             {"/?", "-c"}}) {
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
    const ParseOutcome o = ParseArgs(args);
    EXPECT_EQ(prHelp, o.result);
    EXPECT_EQ("", o.source);
    EXPECT_EQ("", o.target);
  }
}

TEST_F(ParametersTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"c", "a", "b"}, "Invalid arguments."},
      {{"-", "a", "b"}, "Invalid arguments."},
      {{"/"}, "Invalid arguments."},
      {{""}, "Invalid arguments."},
      {{"--c", "a", "b"}, "Invalid arguments."},
      {{"-conv", "a", "b"}, "Invalid arguments."},
      {{"-x"}, "Invalid arguments."},
      {{"-c "}, "Invalid arguments."},
      {{"-\xC3\xA7", "a", "b"}, "Invalid arguments."},
      {{"-c"}, "Invalid number of arguments."},
      {{"-c", "a.log"}, "Invalid number of arguments."},
      {{"-c", "", "b.xml"}, "'' could not be converted to a full path."},
      {{"-c", "a.log", ""}, "'' could not be converted to a full path."},
      {{"-c", "a.log", "b.xml", "1033x"}, "1033x is not a valid locale identifier."},
      {{"-c", "a.log", "b.xml", ""}, " is not a valid locale identifier."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome o = ParseArgs(c.args);
    EXPECT_EQ(prError, o.result);
    EXPECT_EQ(c.message, o.error);
  }
}

TEST_F(ParametersTest, ConvertForms) {
  for (const char* option : {"-c", "/c", "-C", "-convert", "/Convert", "/CONVERT"}) {
    SCOPED_TRACE(option);
    const ParseOutcome o = ParseArgs({option, "a.log", "b.xml"});
    EXPECT_EQ(prConvert, o.result);
    EXPECT_EQ(cwd_ + "/a.log", o.source);
    EXPECT_EQ(cwd_ + "/b.xml", o.target);
    EXPECT_EQ(-1, o.locale);
    EXPECT_EQ("", o.error);
  }
}

TEST_F(ParametersTest, LocaleArgument) {
  struct Case {
    std::vector<std::string> args;
    int32_t locale;
  };
  const std::vector<Case> cases = {
      {{"-c", "a", "b"}, -1},
      {{"-c", "a", "b", "1033"}, 1033},
      {{"-c", "a", "b", "1033", "extra"}, -1},
      {{"-c", "a", "b", "not a number", "extra"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome o = ParseArgs(c.args);
    EXPECT_EQ(prConvert, o.result);
    EXPECT_EQ(c.locale, o.locale);
  }
}

TEST(LocaleNumberRule, AcceptedAndRejected) {
  struct Case {
    const char* text;
    bool accepted;
    int32_t value;
  };
  const Case cases[] = {
      {"1033", true, 1033},
      {"+1033", true, 1033},
      {" 1033", true, 1033},
      {"   1033", true, 1033},
      {"$409", true, 1033},
      {"0x409", true, 1033},
      {"x409", true, 1033},
      {"0X409", true, 1033},
      {"X409", true, 1033},
      {"$409", true, 1033},
      {"-$409", true, -1033},
      {"-0x409", true, -1033},
      {"-1", true, -1},
      {"$FFFFFFFF", true, -1},
      {"$ffffffff", true, -1},
      {"$00000000FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, -2147483647 - 1},
      {"0", true, 0},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"00000000002147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"$1FFFFFFFF", false, 0},
      {"1033x", false, 0},
      {"1033 ", false, 0},
      {"\t1033", false, 0},
      {"1033\t", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"x", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"$G", false, 0},
      {"1,033", false, 0},
      {"1.0", false, 0},
      {"- 1", false, 0},
      {"$ 1", false, 0},
      {"0x0x1", false, 0},
      {"\xEF\xBC\x91", false, 0},  // a full-width digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    int32_t value = 424242;
    EXPECT_EQ(c.accepted, TCmdLineParameterParser::TryParseLocale(c.text, value));
    if (c.accepted) {
      EXPECT_EQ(c.value, value);
    }
  }
}

TEST_F(ParametersTest, FullPaths) {
  struct Case {
    std::string path;
    std::string full;  // with "@" standing for the current directory
  };
  const std::vector<Case> cases = {
      {"a.log", "@/a.log"},
      {"logs/a.log", "@/logs/a.log"},
      {"./a.log", "@/a.log"},
      {"logs/./a.log", "@/logs/a.log"},
      {"logs//a.log", "@/logs/a.log"},
      {"logs/../a.log", "@/a.log"},
      {"logs/x/../../a.log", "@/a.log"},
      {".", "@"},
      {"logs/", "@/logs/"},
      {"a b;c\"d.log", "@/a b;c\"d.log"},
      {"r\xC3\xA9sum\xC3\xA9.log", "@/r\xC3\xA9sum\xC3\xA9.log"},
      {"/logs/a.log", "/logs/a.log"},
      {"/logs/../a.log", "/logs/../a.log"},  // absolute: exactly as typed
      {"//x/./y", "//x/./y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error = "stale";
    std::string expected = c.full;
    if (expected.starts_with('@')) expected = cwd_ + expected.substr(1);
    EXPECT_EQ(expected, TCmdLineParameterParser::MakeFullPath(c.path, error));
    EXPECT_EQ("", error);
  }
}

TEST_F(ParametersTest, DotDotStopsAtTheRoot) {
  std::string error;
  std::string up;
  for (int i = 0; i < 64; ++i) up += "../";
  EXPECT_EQ("/etc/passwd", TCmdLineParameterParser::MakeFullPath(up + "etc/passwd", error));
  EXPECT_EQ("", error);
  EXPECT_EQ("/", TCmdLineParameterParser::MakeFullPath(up, error));
}

TEST_F(ParametersTest, OverlongPathCannotBeMadeFull) {
  const std::string fits(4095 - cwd_.size() - 1, 'a');
  std::string error;
  EXPECT_EQ(cwd_ + "/" + fits, TCmdLineParameterParser::MakeFullPath(fits, error));
  EXPECT_EQ("", error);

  const std::string too_long = fits + "b";
  EXPECT_EQ(too_long, TCmdLineParameterParser::MakeFullPath(too_long, error));
  EXPECT_EQ("'" + too_long + "' could not be converted to a full path.", error);
}

TEST_F(ParametersTest, SourceErrorStopsBeforeTheTarget) {
  const std::string too_long(5000, 's');
  const ParseOutcome o = ParseArgs({"-c", too_long, ""});
  EXPECT_EQ(prError, o.result);
  EXPECT_EQ("'" + too_long + "' could not be converted to a full path.", o.error);
  EXPECT_EQ("", o.target);

  const ParseOutcome t = ParseArgs({"-c", "a.log", too_long, "1033"});
  EXPECT_EQ(prError, t.result);
  EXPECT_EQ("'" + too_long + "' could not be converted to a full path.", t.error);
}

}  // namespace
