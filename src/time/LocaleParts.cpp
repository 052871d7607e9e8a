// The parts of a LocaleTimeText, built from its pictures as the reader of
// picture codes finds them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernels/Kernels.h"
#include "time/LocaleText.h"
#include "time/Picture.h"

namespace {

// Longest text that one rendering produces, in bytes.
constexpr std::size_t kMaxRenderedText = 256;
// Pictures nest this deep, the outer one counting as the first.
constexpr int kMaxPictureLevel = 2;
// Bytes after the texts, so that a text this short is copied as one block of
// fixed size (LocaleRender.cpp).
constexpr std::size_t kTextPadding = 16;

}  // namespace

// Builds the parts of a rendering, one handler of the picture reader: what a
// code gives depends only on the picture, except for the values and the
// midnight test, which the parts keep for later. Use: construct, read
// pictures, then Finish once.
class PartBuilder {
 public:
  using Part = LocaleTimeText::Part;

  PartBuilder(const LocaleTimeFormat& format, LocaleTimeText& target)
      : format_(format), target_(target) {
    StoreNames(PictureName::kShortMonth, format.ShortMonthNames);
    StoreNames(PictureName::kLongMonth, format.LongMonthNames);
    StoreNames(PictureName::kShortDay, format.ShortDayNames);
    StoreNames(PictureName::kLongDay, format.LongDayNames);
  }
  PartBuilder(const PartBuilder&) = delete;
  PartBuilder& operator=(const PartBuilder&) = delete;

  // `picture` at nesting `level`; above the deepest level it gives nothing.
  void Picture(std::string_view picture, int level) {
    if (level > kMaxPictureLevel) return;
    const int outer = level_;
    level_ = level;
    ReadPicture(picture, *this);
    level_ = outer;
  }

  // The short date picture, and the long time picture unless the time of day
  // is midnight; read as the code "c" of an outer picture.
  void DateAndTime(int level) {
    if (level > kMaxPictureLevel) return;
    Picture(format_.ShortDateFormat, level);
    const std::size_t skip_part = target_.parts_.size();
    Add(Part{.kind = Part::kSkipAtMidnight});
    Text(" ");
    Picture(format_.LongTimeFormat, level);
    target_.parts_[skip_part].skip = static_cast<uint32_t>(target_.parts_.size() - skip_part - 1);
  }

  // Pads the texts (see PartWriter::PutPadded in LocaleRender.cpp) and
  // settles whether a rendering can reach the length limit. The parts render
  // only after it.
  void Finish() {
    target_.texts_.append(kTextPadding, '\0');
    target_.short_ = LongestRendering() <= kMaxRenderedText;
  }

  // The handler of the picture reader.
  void Text(std::string_view text) {
    if (text.empty()) return;  // appending nothing never fills the text
    // A text right after a text stored last becomes part of it: one part to
    // render, not two (bench/README.md, "Devices in the code"). Not when
    // it starts with a continuation byte: then a cut at the join could go
    // back into the text before it, which on its own would have been kept
    // whole.
    if (!target_.parts_.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80) {
      Part& last = target_.parts_.back();
      if (last.kind == Part::kText && last.offset + last.length == target_.texts_.size()) {
        Store(text);
        last.length += static_cast<uint32_t>(text.size());
        return;
      }
    }
    Add(Part{
        .kind = Part::kText, .offset = Store(text), .length = static_cast<uint32_t>(text.size())});
  }
  void DateSeparator() { Text(format_.DateSeparator); }
  void TimeSeparator() { Text(format_.TimeSeparator); }
  void Number(PictureNumber number, std::size_t digits) {
    Add(Part{.kind = NumberPart(number), .digits = static_cast<uint8_t>(digits)});
  }
  void Name(PictureName name) {
    const bool month = name == PictureName::kShortMonth || name == PictureName::kLongMonth;
    Add(Part{.kind = month ? Part::kMonthName : Part::kDayName, .set = static_cast<uint8_t>(name)});
  }
  void AmPm(std::string_view am, std::string_view pm) {
    Add(Part{.kind = Part::kAmPm,
             .offset = Store(am),
             .length = static_cast<uint32_t>(am.size()),
             .offset2 = Store(pm),
             .length2 = static_cast<uint32_t>(pm.size())});
  }
  void LocaleAmPm() { AmPm(format_.TimeAMString, format_.TimePMString); }
  void InPlace(PictureInPlace picture) {
    switch (picture) {
      case PictureInPlace::kShortDate:
        return Picture(format_.ShortDateFormat, level_ + 1);
      case PictureInPlace::kLongDate:
        return Picture(format_.LongDateFormat, level_ + 1);
      case PictureInPlace::kShortTime:
        return Picture(format_.ShortTimeFormat, level_ + 1);
      case PictureInPlace::kLongTime:
        return Picture(format_.LongTimeFormat, level_ + 1);
      case PictureInPlace::kDateAndTime:
        return DateAndTime(level_ + 1);
    }
  }

 private:
  static constexpr Part::Kind NumberPart(PictureNumber number) noexcept {
    switch (number) {
      case PictureNumber::kYear2:
        return Part::kYear2;
      case PictureNumber::kYear:
        return Part::kYear;
      case PictureNumber::kMonth:
        return Part::kMonth;
      case PictureNumber::kDay:
        return Part::kDay;
      case PictureNumber::kHour:
        return Part::kHour;
      case PictureNumber::kHour12:
        return Part::kHour12;
      case PictureNumber::kMinute:
        return Part::kMinute;
      case PictureNumber::kSecond:
        return Part::kSecond;
      case PictureNumber::kMillisecond:
        break;
    }
    return Part::kMillisecond;
  }

  void Add(const Part& part) { target_.parts_.push_back(part); }

  // The most bytes that the parts can give, the limit aside.
  std::size_t LongestRendering() const noexcept {
    const auto longest_name = [this](uint8_t set) {
      std::size_t longest = 0;
      for (const LocaleTimeText::TextSpan& name : target_.names_[set]) {
        longest = std::max<std::size_t>(longest, name.length);
      }
      return longest;
    };
    std::size_t total = 0;
    for (const Part& part : target_.parts_) {
      switch (part.kind) {
        case Part::kText:
          total += part.length;
          break;
        case Part::kYear:
          total += std::max<std::size_t>(part.digits, 8);  // years below 1e10 days
          break;
        case Part::kMonthName:
        case Part::kDayName:
          total += longest_name(part.set);
          break;
        case Part::kAmPm:
          total += std::max(part.length, part.length2);
          break;
        case Part::kSkipAtMidnight:
          break;
        default:
          total += std::max<std::size_t>(part.digits, 3);
          break;
      }
    }
    return total;
  }

  template <std::size_t N>
  void StoreNames(PictureName set, const std::array<std::string, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      target_.names_[static_cast<std::size_t>(set)][i] = {Store(names[i]),
                                                          static_cast<uint32_t>(names[i].size())};
    }
  }

  uint32_t Store(std::string_view text) {
    const auto offset = static_cast<uint32_t>(target_.texts_.size());
    target_.texts_.append(text);
    if (!kernels::IsPlainText(text)) target_.plain_ = false;
    return offset;
  }

  const LocaleTimeFormat& format_;
  LocaleTimeText& target_;
  int level_ = 1;  // of the picture being read
};

static_assert(PictureHandler<PartBuilder>);

LocaleTimeText::LocaleTimeText(const LocaleTimeFormat& format) {
  PartBuilder builder(format, *this);
  builder.DateAndTime(kMaxPictureLevel);
  builder.Finish();
}

LocaleTimeText LocaleTimeText::FromPicture(std::string_view picture,
                                           const LocaleTimeFormat& format) {
  LocaleTimeText text;
  PartBuilder builder(format, text);
  builder.Picture(picture, 1);
  builder.Finish();
  return text;
}

void AppendDateTimeLocaleText(double value, const LocaleTimeFormat& format, std::string& out) {
  LocaleTimeText(format).Append(value, out);
}

std::string DateTimeToLocaleText(double value, const LocaleTimeFormat& format) {
  std::string text;
  AppendDateTimeLocaleText(value, format, text);
  return text;
}

std::string FormatDateTime(std::string_view picture, double value, const LocaleTimeFormat& format) {
  std::string text;
  LocaleTimeText::FromPicture(picture, format).Append(value, text);
  return text;
}
