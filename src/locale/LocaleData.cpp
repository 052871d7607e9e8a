#include "locale/LocaleData.h"

#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "locale/WindowsLocaleTable.h"
#include "platform/StrUtils.h"
#include "platform/Unicode.h"

namespace rtl {

namespace {

// One piece of an ICU date or time pattern: a run of one pattern letter, or
// literal text (quoted or not; quotes already removed).
struct PatternPiece {
  char letter = 0;  // 0 for literal text
  std::size_t count = 0;
  std::string text;
  bool quoted = false;
};

// Splits an ICU pattern into pieces. Letters are codes; text between
// apostrophes is literal, and a doubled apostrophe is one apostrophe.
std::vector<PatternPiece> SplitPattern(std::string_view pattern) {
  std::vector<PatternPiece> pieces;
  const auto literal = [&pieces](bool quoted) -> std::string& {
    if (pieces.empty() || pieces.back().letter != 0 || pieces.back().quoted != quoted) {
      pieces.push_back(PatternPiece{0, 0, {}, quoted});
    }
    return pieces.back().text;
  };
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        literal(false) += '\'';
        i += 2;
        continue;
      }
      // Quoted text up to the closing apostrophe; '' inside is one apostrophe.
      std::string& text = literal(true);
      ++i;
      while (i < pattern.size()) {
        if (pattern[i] == '\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += pattern[i++];
      }
    } else if (IsAsciiLetter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      pieces.push_back(PatternPiece{c, j - i, {}, false});
      i = j;
    } else {
      literal(false) += c;
      ++i;
    }
  }
  return pieces;
}

// The date picture code of an ICU date code, or empty when pictures have none.
std::string_view DatePictureCode(char letter, std::size_t count) {
  switch (letter) {
    case 'y':
    case 'Y':
    case 'u':
      return "yyyy";
    case 'M':
    case 'L':
      switch (count) {
        case 1:
          return "M";
        case 2:
          return "MM";
        case 4:
          return "MMMM";
        default:
          return "MMM";
      }
    case 'd':
      return count == 1 ? "d" : "dd";
    case 'E':
      return count == 4 ? "dddd" : "ddd";
    case 'c':
    case 'e':
      if (count <= 2) return {};  // the day of the week as a number
      return count == 4 ? "dddd" : "ddd";
    default:
      return {};
  }
}

// Text with its invisible format characters (such as the bidirectional marks
// that some patterns put around separators) removed.
std::string WithoutFormatCharacters(std::string_view text) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t code_point = 0;
    std::size_t length = DecodeUtf8(text.substr(i), code_point);
    if (length == 0) length = 1;
    if (length == 1 || u_charType(static_cast<UChar32>(code_point)) != U_FORMAT_CHAR) {
      result.append(text.substr(i, length));
    }
    i += length;
  }
  return result;
}

// The first character of `text`, or empty.
std::string FirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  char32_t code_point = 0;
  const std::size_t length = DecodeUtf8(text, code_point);
  return std::string(text.substr(0, length == 0 ? 1 : length));
}

// The kept pieces of a date pattern: codes that pictures know, and the
// literal text between them. A dropped code takes its separator with it: the
// literal before it, or after it when it comes first.
std::vector<PatternPiece> KeptDatePieces(std::string_view pattern) {
  std::vector<PatternPiece> kept;
  bool drop_next_separator = false;
  for (PatternPiece& piece : SplitPattern(pattern)) {
    if (piece.letter == 0) {
      if (drop_next_separator && !piece.quoted) {
        drop_next_separator = false;
        continue;
      }
      drop_next_separator = false;
      kept.push_back(std::move(piece));
      continue;
    }
    drop_next_separator = false;
    const std::string_view code = DatePictureCode(piece.letter, piece.count);
    if (!code.empty()) {
      piece.text = code;
      kept.push_back(std::move(piece));
    } else if (kept.size() >= 2 && kept.back().letter == 0 && !kept.back().quoted) {
      kept.pop_back();
    } else if (kept.empty()) {
      drop_next_separator = true;
    }
  }
  return kept;
}

std::optional<std::string> DateSeparatorOf(const std::vector<PatternPiece>& kept) {
  for (std::size_t i = 1; i + 1 < kept.size(); ++i) {
    if (kept[i].letter == 0 && kept[i - 1].letter != 0 && kept[i + 1].letter != 0) {
      std::string separator = FirstCharacter(WithoutFormatCharacters(kept[i].text));
      if (!separator.empty()) return separator;
    }
  }
  return std::nullopt;
}

// Whether a character of literal text would be read as a code in a picture.
bool IsPictureCode(char c, bool date_separator_is_slash) {
  return IsAsciiLetter(c) || c == ':' || c == '"' || c == '\'' ||
         (c == '/' && !date_separator_is_slash);
}

void AppendPictureLiteral(std::string_view text, bool date_separator_is_slash,
                          std::string& picture) {
  bool needs_quotes = false;
  for (const char c : text)
    needs_quotes = needs_quotes || IsPictureCode(c, date_separator_is_slash);
  if (!needs_quotes) {
    picture += text;
  } else if (text.find('"') == std::string_view::npos) {
    picture.append("\"").append(text).append("\"");
  } else if (text.find('\'') == std::string_view::npos) {
    picture.append("'").append(text).append("'");
  } else {
    for (const char c : text) {
      if (c == '"') {
        picture += "'\"'";
      } else if (IsPictureCode(c, date_separator_is_slash)) {
        picture.append("\"").append(1, c).append("\"");
      } else {
        picture += c;
      }
    }
  }
}

std::string DatePicture(const std::vector<PatternPiece>& kept) {
  const bool slash = DateSeparatorOf(kept) == "/";
  std::string picture;
  for (const PatternPiece& piece : kept) {
    if (piece.letter == 0) {
      AppendPictureLiteral(piece.text, slash, picture);
    } else {
      // Two codes of the same letter side by side would read as one run.
      if (!picture.empty() && picture.back() == piece.text.front()) picture += "\"\"";
      picture += piece.text;
    }
  }
  return picture;
}

bool IsHourLetter(char c) { return c == 'h' || c == 'H' || c == 'k' || c == 'K'; }
bool IsDayPeriodLetter(char c) { return c == 'a' || c == 'b' || c == 'B'; }

std::optional<std::string> TimeItem(std::string_view pattern, LocaleItem item) {
  const std::vector<PatternPiece> pieces = SplitPattern(pattern);
  std::size_t hour = 0;
  while (hour < pieces.size() && !IsHourLetter(pieces[hour].letter)) ++hour;
  if (hour == pieces.size()) return std::nullopt;
  const PatternPiece& code = pieces[hour];
  switch (item) {
    case LocaleItem::kTimeClock:
      return std::string(code.letter == 'H' || code.letter == 'k' ? "1" : "0");
    case LocaleItem::kTimeLeadingZero:
      return std::string(code.count >= 2 ? "1" : "0");
    case LocaleItem::kTimeMarkerFirst:
      for (std::size_t i = 0; i < hour; ++i) {
        if (IsDayPeriodLetter(pieces[i].letter)) return std::string("1");
      }
      return std::string("0");
    case LocaleItem::kTimeSeparator: {
      std::string text;
      std::size_t i = hour + 1;
      for (; i < pieces.size() && pieces[i].letter == 0; ++i) text += pieces[i].text;
      if (i == pieces.size() || pieces[i].letter != 'm') return std::nullopt;
      return WithoutFormatCharacters(text);
    }
    default:
      return std::nullopt;
  }
}

struct DateFormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

// A date format of `locale_name` on the Gregorian calendar, or null: the
// dates are Gregorian for every locale, and so are their names, whichever
// calendar ICU prefers for the locale.
DateFormatPtr OpenDateFormat(const std::string& locale_name, UDateFormatStyle time_style,
                             UDateFormatStyle date_style) {
  char name[ULOC_FULLNAME_CAPACITY + 32];
  if (locale_name.size() >= sizeof name) return nullptr;
  std::memcpy(name, locale_name.c_str(), locale_name.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  uloc_setKeywordValue("calendar", "gregorian", name, static_cast<int32_t>(sizeof name), &status);
  if (U_FAILURE(status)) return nullptr;
  static constexpr UChar kUtc[] = {u'U', u'T', u'C', 0};
  DateFormatPtr format(udat_open(time_style, date_style, name, kUtc, -1, nullptr, 0, &status));
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// Reads one text of ICU through `read(buffer, capacity, status)`.
template <typename Read>
std::optional<std::string> ReadIcuText(Read read) {
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = read(buffer, static_cast<int32_t>(std::size(buffer)), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length < 0) {
    return std::nullopt;
  }
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
                                         static_cast<std::size_t>(length)));
}

std::optional<std::string> FormatPattern(const std::string& locale_name,
                                         UDateFormatStyle time_style, UDateFormatStyle date_style) {
  const DateFormatPtr format = OpenDateFormat(locale_name, time_style, date_style);
  if (!format) return std::nullopt;
  return ReadIcuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
    return udat_toPattern(format.get(), false, buffer, capacity, status);
  });
}

std::optional<std::string> Symbol(const std::string& locale_name, UDateFormatSymbolType type,
                                  int32_t index) {
  const DateFormatPtr format = OpenDateFormat(locale_name, UDAT_DEFAULT, UDAT_DEFAULT);
  if (!format) return std::nullopt;
  return ReadIcuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
    return udat_getSymbols(format.get(), type, index, buffer, capacity, status);
  });
}

// Whether ICU has data of its own for `locale_name` (not only the root's).
bool HasIcuData(const std::string& locale_name) {
  if (locale_name.empty() || locale_name == "root") return false;
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, locale_name.c_str(), &status);
  bool found = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
  if (bundle != nullptr) {
    UErrorCode actual_status = U_ZERO_ERROR;
    const char* actual = ures_getLocaleByType(bundle, ULOC_ACTUAL_LOCALE, &actual_status);
    if (U_FAILURE(actual_status) || actual == nullptr || std::strcmp(actual, "root") == 0) {
      found = false;
    }
    ures_close(bundle);
  }
  return found;
}

// The ICU locale of `locale` when ICU maps it exactly: it has data of its own,
// and mapping it back gives the same identifier. ICU's mapping also gives a
// locale for many numbers that name none (12345 gives Hindi, 0x0C7F the POSIX
// locale), by their language part alone.
std::optional<std::string> ExactLocaleName(int32_t locale) {
  if (locale == IcuLocaleData::kOwnLocale) return std::nullopt;
  std::optional<std::string> name = IcuLocaleName(locale);
  if (!name || !HasIcuData(*name)) return std::nullopt;
  if (uloc_getLCID(name->c_str()) != static_cast<uint32_t>(locale)) return std::nullopt;
  return name;
}

// Windows' sort-order variants: identifiers that add a sort ID (bits 16 to
// 19) to a locale, as Microsoft's list of sort order identifiers names them.
// The deprecated Unicode sorts are not among them.
constexpr uint32_t kSortOrderVariants[] = {
    0x1007F,  // x-IV_mathan
    0x10407,  // de-DE_phoneb
    0x1040E,  // hu-HU_technl
    0x10437,  // ka-GE_modern
    0x20804,  // zh-CN_stroke
    0x20C04,  // zh-HK_stroke
    0x21004,  // zh-SG_stroke
    0x21404,  // zh-MO_stroke
    0x30404,  // zh-TW_pronun
    0x40404,  // zh-TW_radstr
    0x40411,  // ja-JP_radstr
    0x40C04,  // zh-HK_radstr
    0x41404,  // zh-MO_radstr
};

// The language and country part of a sort-order variant (0x10407 gives
// 0x0407), or nothing for an identifier that is no such variant.
std::optional<int32_t> SortVariantBase(int32_t locale) {
  const auto id = static_cast<uint32_t>(locale);
  for (const uint32_t variant : kSortOrderVariants) {
    if (id == variant) return static_cast<int32_t>(id & 0xFFFFu);
  }
  return std::nullopt;
}

// The ICU locale of an installed identifier, or nothing. A sort-order variant
// that ICU does not map exactly takes the locale of its language and country.
std::optional<std::string> InstalledLocaleName(int32_t locale) {
  if (std::optional<std::string> name = ExactLocaleName(locale)) return name;
  if (const std::optional<int32_t> base = SortVariantBase(locale)) return ExactLocaleName(*base);
  return std::nullopt;
}

// The ICU locale whose data GetItem reads for `locale`, or nothing.
std::optional<std::string> DataLocaleName(int32_t locale) {
  if (locale == IcuLocaleData::kOwnLocale) return IcuLocaleName(locale);
  return InstalledLocaleName(locale);
}

// The identifier that the language, script and country of ICU's default
// locale name ("en_US_POSIX" gives 1033, "zh_Hant_TW" 1028), or nothing.
std::optional<int32_t> OwnLocaleIdentifier() {
  const char* own = uloc_getDefault();
  char language[ULOC_LANG_CAPACITY] = {};
  char script[ULOC_SCRIPT_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(own, language, static_cast<int32_t>(sizeof language), &status);
  uloc_getScript(own, script, static_cast<int32_t>(sizeof script), &status);
  uloc_getCountry(own, country, static_cast<int32_t>(sizeof country), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || language[0] == '\0' ||
      country[0] == '\0') {
    return std::nullopt;
  }
  std::string name = language;
  if (script[0] != '\0') name.append("_").append(script);
  name.append("_").append(country);
  const uint32_t id = uloc_getLCID(name.c_str());
  if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return std::nullopt;
  return static_cast<int32_t>(id);
}

}  // namespace

std::optional<std::string> IcuLocaleName(int32_t locale) {
  if (locale == IcuLocaleData::kOwnLocale) return std::string(uloc_getDefault());
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(static_cast<uint32_t>(locale), name,
                                               static_cast<int32_t>(sizeof name), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) {
    return std::nullopt;
  }
  return std::string(name, static_cast<std::size_t>(length));
}

void UseProcessTimeLocale() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    name.assign(value, std::strcspn(value, ".@"));
    break;
  }
  if (name.empty() || name == "C" || name == "POSIX") name = "en_US_POSIX";
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(name.c_str(), &status);
}

std::optional<std::string> IcuPatternItem(std::string_view pattern, LocaleItem item) {
  switch (item) {
    case LocaleItem::kShortDate:
    case LocaleItem::kLongDate:
      return DatePicture(KeptDatePieces(pattern));
    case LocaleItem::kDateSeparator:
      return DateSeparatorOf(KeptDatePieces(pattern));
    default:
      return TimeItem(pattern, item);
  }
}

IcuLocaleData::IcuLocaleData() noexcept : IcuLocaleData(WindowsLocaleTable()) {}

IcuLocaleData::IcuLocaleData(std::span<const WindowsLocaleItems> table) noexcept : table_(table) {}

bool IcuLocaleData::IsInstalled(int32_t locale) const {
  return InstalledLocaleName(locale).has_value() || TableOnlyRow(locale) != nullptr;
}

const WindowsLocaleItems* IcuLocaleData::TableOnlyRow(int32_t locale) const {
  if (locale == kOwnLocale) return nullptr;
  const WindowsLocaleItems* row = FindWindowsLocaleItems(table_, locale);
  if (row == nullptr) return nullptr;
  const std::optional<std::string> name = IcuLocaleName(locale);
  if (!name || uloc_getLCID(name->c_str()) != static_cast<uint32_t>(locale)) return nullptr;
  return row;
}

int32_t IcuLocaleData::OwnLocale() const { return kOwnLocale; }

const WindowsLocaleItems* IcuLocaleData::TableRow(int32_t locale) const {
  if (locale == kOwnLocale) {
    const std::optional<int32_t> own = OwnLocaleIdentifier();
    return own ? FindWindowsLocaleItems(table_, *own) : nullptr;
  }
  if (!InstalledLocaleName(locale)) return TableOnlyRow(locale);
  if (const WindowsLocaleItems* row = FindWindowsLocaleItems(table_, locale)) return row;
  const std::optional<int32_t> base = SortVariantBase(locale);
  return base ? FindWindowsLocaleItems(table_, *base) : nullptr;
}

std::optional<std::string> IcuLocaleData::GetItem(int32_t locale, LocaleItem item,
                                                  int index) const {
  const WindowsLocaleItems* const row = TableRow(locale);
  if (row != nullptr) {
    if (std::optional<std::string> text = WindowsLocaleItem(*row, item)) return text;
  }
  const std::optional<std::string> name = DataLocaleName(locale);
  if (!name) return std::nullopt;
  const auto pattern_item = [&](UDateFormatStyle time_style,
                                UDateFormatStyle date_style) -> std::optional<std::string> {
    const std::optional<std::string> pattern = FormatPattern(*name, time_style, date_style);
    if (!pattern) return std::nullopt;
    return IcuPatternItem(*pattern, item);
  };
  switch (item) {
    case LocaleItem::kShortDate:
    case LocaleItem::kDateSeparator:
      return pattern_item(UDAT_NONE, UDAT_SHORT);
    case LocaleItem::kLongDate:
      return pattern_item(UDAT_NONE, UDAT_LONG);
    case LocaleItem::kTimeSeparator:
    case LocaleItem::kTimeLeadingZero:
    case LocaleItem::kTimeClock:
    case LocaleItem::kTimeMarkerFirst:
      return pattern_item(UDAT_MEDIUM, UDAT_NONE);
    case LocaleItem::kAmText:
      return Symbol(*name, UDAT_AM_PMS, 0);
    case LocaleItem::kPmText:
      return Symbol(*name, UDAT_AM_PMS, 1);
    case LocaleItem::kAbbrevMonthName:
    case LocaleItem::kMonthName:
      if (index < 1 || index > 12) return std::nullopt;
      return Symbol(*name, item == LocaleItem::kMonthName ? UDAT_MONTHS : UDAT_SHORT_MONTHS,
                    index - 1);
    case LocaleItem::kAbbrevDayName:
    case LocaleItem::kDayName:
      // ICU counts days from Sunday as 1.
      if (index < 1 || index > 7) return std::nullopt;
      return Symbol(*name, item == LocaleItem::kDayName ? UDAT_WEEKDAYS : UDAT_SHORT_WEEKDAYS,
                    index % 7 + 1);
  }
  return std::nullopt;
}

}  // namespace rtl
