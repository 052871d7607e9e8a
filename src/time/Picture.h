// The reading of a picture: one reader of the picture codes, which tells a
// handler each code it finds, in order. What is made of the codes (the parts
// of a rendering, a check, a test's record) is the handler's affair.
//
//   struct Count {
//     int numbers = 0;
//     void Number(PictureNumber, std::size_t) { ++numbers; }
//     ...  // the other members of PictureHandler
//   };
//   Count count;
//   ReadPicture("dd.mm.yyyy", count);  // count.numbers == 3
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/StrUtils.h"
#include "platform/Unicode.h"

// The value that a number code gives.
enum class PictureNumber : uint8_t {
  kYear2,  // the year modulo 100
  kYear,
  kMonth,
  kDay,
  kHour,    // on the 24-hour clock
  kHour12,  // on the 12-hour clock: 0 as 12, 13 to 23 as 1 to 11
  kMinute,
  kSecond,
  kMillisecond,
};

// The names that a name code gives.
enum class PictureName : uint8_t { kShortMonth, kLongMonth, kShortDay, kLongDay };

// The pictures of the locale that a code renders in place.
enum class PictureInPlace : uint8_t {
  kShortDate,    // "ddddd"
  kLongDate,     // "dddddd" and longer
  kShortTime,    // "t"
  kLongTime,     // "tt" and longer
  kDateAndTime,  // "c": the short date, then a space and the long time unless at midnight
};

// What the reader tells a handler, code by code:
//   Text          characters that stand for themselves (quoted text without
//                 its quotes, any character that is no code, a whole UTF-8
//                 character); never empty
//   DateSeparator "/"; TimeSeparator ":"
//   Number        a number padded with zeros to `digits`
//   Name          a month or day name
//   AmPm          "AM/PM" or "A/P": the picture's own letters before and
//                 after the slash
//   LocaleAmPm    "AMPM": the locale's AM or PM text
//   InPlace       a picture of the locale rendered in place
template <typename Handler>
concept PictureHandler = requires(Handler& handler, std::string_view text) {
  handler.Text(text);
  handler.DateSeparator();
  handler.TimeSeparator();
  handler.Number(PictureNumber::kDay, std::size_t{2});
  handler.Name(PictureName::kShortMonth);
  handler.AmPm(text, text);
  handler.LocaleAmPm();
  handler.InPlace(PictureInPlace::kShortDate);
};

namespace picture_detail {

// Whether the hour code that ends before `rest` is on the 12-hour clock by
// an AM/PM code after it: the first unquoted "a" before any further "h".
bool AmPmFollows(std::string_view rest) noexcept;

// Where the reading of one picture stands.
class Reading {
 public:
  explicit Reading(std::string_view picture) noexcept : rest_(picture) {}

  // Reads the code at the start of what is left, tells `handler`, and moves
  // past it.
  template <typename Handler>
  void Code(Handler& handler);
  bool AtEnd() const noexcept { return rest_.empty(); }

 private:
  // The first `n` bytes of what is left, which it moves past.
  std::string_view Take(std::size_t n) noexcept {
    const std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(taken.size());
    return taken;
  }
  // The length of the run of the first byte of `rest`.
  static std::size_t RunLength(std::string_view rest) noexcept {
    const std::size_t end = rest.find_first_not_of(rest[0]);
    return end == std::string_view::npos ? rest.size() : end;
  }
  // The same, moving past the run.
  std::size_t TakeRun() noexcept { return Take(RunLength(rest_)).size(); }
  template <typename Handler>
  void Text(Handler& handler, std::string_view text) {
    if (!text.empty()) handler.Text(text);
  }
  // "am/pm", "a/p" and "ampm" (any case), and "aaa" and "aaaa" for the names
  // of the day of the week; any other "a" is text.
  template <typename Handler>
  void CodeStartingWithA(Handler& handler);

  std::string_view rest_;     // the picture from the next code on
  char last_letter_ = 0;      // the last ASCII letter read, in upper case
  bool twelve_hour_ = false;  // an AM/PM code came earlier in this picture
};

template <typename Handler>
void Reading::Code(Handler& handler) {
  const char starter = rest_[0];
  if (static_cast<unsigned char>(starter) >= 0x80) {
    // A character outside ASCII is text, never a code; a byte that starts no
    // well-formed sequence is text on its own.
    char32_t code_point = 0;
    const std::size_t length = rtl::DecodeUtf8(rest_, code_point);
    return Text(handler, Take(length == 0 ? 1 : length));
  }
  char token = rtl::AsciiUpper(starter);
  if (rtl::IsAsciiLetter(starter)) {
    // "m" and "mm" after an hour are its minutes; "mmm" and longer stay names.
    if (token == 'M' && last_letter_ == 'H' && RunLength(rest_) <= 2) token = 'N';
    last_letter_ = token;
  }
  switch (token) {
    case 'Y':  // "y" and "yy" the year in two digits, longer runs in four
      return TakeRun() <= 2 ? handler.Number(PictureNumber::kYear2, 2)
                            : handler.Number(PictureNumber::kYear, 4);
    case 'M': {  // "m", "mm" the month's number, "mmm" its short name, longer its long name
      const std::size_t run = TakeRun();
      if (run <= 2) return handler.Number(PictureNumber::kMonth, run);
      return handler.Name(run == 3 ? PictureName::kShortMonth : PictureName::kLongMonth);
    }
    case 'D': {  // "d", "dd" the day, "ddd", "dddd" the names of the day of the week
      const std::size_t run = TakeRun();
      if (run <= 2) return handler.Number(PictureNumber::kDay, run);
      if (run <= 4) return handler.Name(run == 3 ? PictureName::kShortDay : PictureName::kLongDay);
      return handler.InPlace(run == 5 ? PictureInPlace::kShortDate : PictureInPlace::kLongDate);
    }
    case 'H': {  // on the 12-hour clock when an AM/PM code came before or follows
      const std::size_t run = TakeRun();
      const bool twelve = twelve_hour_ || AmPmFollows(rest_);
      return handler.Number(twelve ? PictureNumber::kHour12 : PictureNumber::kHour,
                            std::min<std::size_t>(run, 2));
    }
    case 'N':
      return handler.Number(PictureNumber::kMinute, std::min<std::size_t>(TakeRun(), 2));
    case 'S':
      return handler.Number(PictureNumber::kSecond, std::min<std::size_t>(TakeRun(), 2));
    case 'Z':
      return handler.Number(PictureNumber::kMillisecond, std::min<std::size_t>(TakeRun(), 3));
    case 'T':
      return handler.InPlace(TakeRun() == 1 ? PictureInPlace::kShortTime
                                            : PictureInPlace::kLongTime);
    case 'C':
      TakeRun();
      return handler.InPlace(PictureInPlace::kDateAndTime);
    case 'A':
      return CodeStartingWithA(handler);
    case '/':
      Take(1);
      return handler.DateSeparator();
    case ':':
      Take(1);
      return handler.TimeSeparator();
    case '\'':
    case '"': {  // up to the closing quote, or to the end
      const char quote = Take(1)[0];
      Text(handler, Take(rest_.find(quote)));
      Take(1);
      return;
    }
    default:
      return Text(handler, Take(1));
  }
}

template <typename Handler>
void Reading::CodeStartingWithA(Handler& handler) {
  using rtl::StartsWithText;
  const std::string_view code = rest_;
  if (StartsWithText(code, "AM/PM")) {
    handler.AmPm(code.substr(0, 2), code.substr(3, 2));
    twelve_hour_ = true;
    Take(5);
  } else if (StartsWithText(code, "A/P")) {
    handler.AmPm(code.substr(0, 1), code.substr(2, 1));
    twelve_hour_ = true;
    Take(3);
  } else if (StartsWithText(code, "AMPM")) {
    handler.LocaleAmPm();
    twelve_hour_ = true;
    Take(4);
  } else if (StartsWithText(code, "AAAA")) {
    handler.Name(PictureName::kLongDay);
    Take(4);
  } else if (StartsWithText(code, "AAA")) {
    handler.Name(PictureName::kShortDay);
    Take(3);
  } else {
    Text(handler, Take(1));
  }
}

}  // namespace picture_detail

// Reads `picture` from left to right and tells `handler` each code. Letters
// are codes in either case; a run counts only repeats of the very same
// character ("MM" is one code, "Mm" two). An AM/PM code puts the hours of
// its own picture on the 12-hour clock, not those of a picture rendered in
// place, which the handler reads with a reading of its own.
template <PictureHandler Handler>
void ReadPicture(std::string_view picture, Handler& handler) {
  picture_detail::Reading reading(picture);
  while (!reading.AtEnd()) reading.Code(handler);
}
