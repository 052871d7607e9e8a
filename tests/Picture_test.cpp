#include "time/Picture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Writes down what the reader tells it, one word a code.
class Recorder {
 public:
  void Text(std::string_view text) { Word("'" + std::string(text) + "'"); }
  void DateSeparator() { Word("/"); }
  void TimeSeparator() { Word(":"); }
  void Number(PictureNumber number, std::size_t digits) {
    static constexpr const char* kNames[] = {"year2",  "year",   "month",  "day",        "hour",
                                             "hour12", "minute", "second", "millisecond"};
    Word(std::string(kNames[static_cast<std::size_t>(number)]) + ":" + std::to_string(digits));
  }
  void Name(PictureName name) {
    static constexpr const char* kNames[] = {"shortmonth", "longmonth", "shortday", "longday"};
    Word(kNames[static_cast<std::size_t>(name)]);
  }
  void AmPm(std::string_view am, std::string_view pm) {
    Word("ampm(" + std::string(am) + "," + std::string(pm) + ")");
  }
  void LocaleAmPm() { Word("AMPM"); }
  void InPlace(PictureInPlace picture) {
    static constexpr const char* kNames[] = {"<shortdate>", "<longdate>", "<shorttime>",
                                             "<longtime>", "<dateandtime>"};
    Word(kNames[static_cast<std::size_t>(picture)]);
  }

  const std::string& Words() const { return words_; }

 private:
  void Word(const std::string& word) {
    if (!words_.empty()) words_ += ' ';
    words_ += word;
  }
  std::string words_;
};
static_assert(PictureHandler<Recorder>);

std::string Read(std::string_view picture) {
  Recorder recorder;
  ReadPicture(picture, recorder);
  return recorder.Words();
}

TEST(PictureReaderTest, TellsEachCodeInOrder) {
  const struct {
    const char* picture;
    const char* codes;
  } cases[] = {
      {"", ""},
      {"dd.mm.yyyy", "day:2 '.' month:2 '.' year:4"},
      {"d/M/yy", "day:1 / month:1 / year2:2"},
      {"y yyy YYYYYY", "year2:2 ' ' year:4 ' ' year:4"},
      {"Mm DdD", "month:1 month:1 ' ' day:1 day:1 day:1"},  // runs of the very same letter
      {"mmm mmmm mmmmmm", "shortmonth ' ' longmonth ' ' longmonth"},
      {"ddd dddd ddddd dddddd ddddddddd",
       "shortday ' ' longday ' ' <shortdate> ' ' <longdate> ' ' <longdate>"},
      {"aaa AAAA aAaA", "shortday ' ' longday ' ' longday"},
      {"t tt TTT c cc",
       "<shorttime> ' ' <longtime> ' ' <longtime> ' ' <dateandtime> ' ' <dateandtime>"},
      {"nnn sss zzzz z", "minute:2 ' ' second:2 ' ' millisecond:3 ' ' millisecond:1"},
      // m and mm right after an hour are its minutes; longer runs the month's names.
      {"h:m hh:mm:ss", "hour:1 : minute:1 ' ' hour:2 : minute:2 : second:2"},
      {"h mmm", "hour:1 ' ' shortmonth"},
      {"hmmmm", "hour:1 longmonth"},
      {"hhhh:mmm m", "hour:2 : shortmonth ' ' month:1"},
      {"h d m", "hour:1 ' ' day:1 ' ' month:1"},
      {"h 'x' m", "hour:1 ' ' 'x' ' ' minute:1"},
      {"m h", "month:1 ' ' hour:1"},
      // The 12-hour clock: an AM/PM code before the hour, or the first
      // unquoted a after it before another h.
      {"h:nn AMPM", "hour12:1 : minute:2 ' ' AMPM"},
      {"AM/PM h", "ampm(AM,PM) ' ' hour12:1"},
      {"hh aM/Pm", "hour12:2 ' ' ampm(aM,Pm)"},
      {"h 'a' a/p", "hour12:1 ' ' 'a' ' ' ampm(a,p)"},
      {"h ax am/pm", "hour:1 ' ' 'a' 'x' ' ' ampm(am,pm)"},
      {"h h am/pm", "hour:1 ' ' hour12:1 ' ' ampm(am,pm)"},
      {"a/p t", "ampm(a,p) ' ' <shorttime>"},
      // Quotes, separators and characters that are no code.
      {"'it''s' \"x\"", "'it' 's' ' ' 'x'"},
      {"''", ""},
      {"\"open", "'open'"},
      {"yyyy'-'mm", "year:4 '-' month:2"},
      {"é/\xFF:", "'é' / '\xFF' :"},
      {"#1", "'#' '1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(c.codes, Read(c.picture));
  }
}

}  // namespace
