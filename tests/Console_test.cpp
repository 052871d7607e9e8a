// Console text made safe for a terminal: what comes from outside (log values,
// file names) can show a control, but never send one.
#include "platform/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogProviderReader_un.h"
#include "VeskLogToXml.h"

namespace {

TEST(SafeConsoleText, ControlsAndBytesThatAreNotUtf8BecomeVisibleEscapes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text, 100% \"quoted\" and \\ kept", "plain text, 100% \"quoted\" and \\ kept"},
      {"line 1\nline 2\n\tindented", "line 1\nline 2\n\tindented"},  // LF and TAB stay
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},                    // terminal title
      {"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\r\x01\x08\x0B\x0C\x1F", "\\x0D\\x01\\x08\\x0B\\x0C\\x1F"},
      {"del\x7F", "del\\x7F"},
      // C1 controls: the code point's escape.
      {"\xC2\x80 \xC2\x85 \xC2\x9B[31m \xC2\x9F", "\\x80 \\x85 \\x9B[31m \\x9F"},
      // Other characters stay, whatever their length.
      {"\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      // Not UTF-8: each byte on its own.
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"caf\xE9!", "caf\\xE9!"},                                // Latin-1
      {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},  // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},             // beyond U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                               // cut at the end
      {"\xC2", "\\xC2"},
      {"\xC2\x1B", "\\xC2\\x1B"},
      {"\x85", "\\x85"},  // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, rtl::SafeConsoleText(c.text));
  }
}

TEST(SafeConsoleText, TheProgramsOwnTextsAreUnchanged) {
  for (const char* text : {UsageText, IncompatibleProviderMessage}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text, rtl::SafeConsoleText(text));
  }
}

}  // namespace
