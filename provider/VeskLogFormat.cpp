#include "VeskLogFormat.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/DataProvider.h"
#include "platform/Unicode.h"

namespace vesklog {

// clang-format off
const std::array<std::string_view, 23> kStandardColumns = {
    "Version", "Verbose", "Time", "Class", "Severity", "FilteringPoint", "LineNr", "Server",
    "Source", "Action_Reject", "Action_TagSubject", "Action_TagHeader", "Action_Redirect",
    "Action_ReplaceAtt", "Action_RemoveRcpt", "Action_WhitelistRcpt", "RelatedIP", "MessageID",
    "Sender", "Recipients", "HeloDomain", "Subject", "Message"};
// clang-format on

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t kEpochShift = 25569;
// Longest stretch of a value or name quoted in an error message, in characters.
constexpr std::size_t kMessageTextLimit = 100;

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
// The bytes that end an unquoted field: the blanks, and the quote it may not hold.
constexpr std::array<bool, 256> kStopsBareField = [] {
  std::array<bool, 256> stops{};
  stops[' '] = stops['\t'] = stops['"'] = true;
  return stops;
}();

// The first byte at or after `i` that is NUL or not ASCII; `n` when none is.
inline std::size_t SkipPlainAscii(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A byte's top bit marks it as not ASCII; the comparison marks a NUL.
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t high = w & 0x8080808080808080ULL;
    const uint64_t zero_bytes = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if ((high | zero_bytes) != 0) break;
    i += 8;
  }
  while (i < n && p[i] != 0 && p[i] < 0x80) ++i;
  return i;
}

// The first blank or quote at or after `p`; `end` when there is none.
inline const char* FindBareStop(const char* p, const char* const end) noexcept {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i quote = _mm_set1_epi8('"');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)), _mm_cmpeq_epi8(v, quote));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && !kStopsBareField[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The first quote at or after `p`; `end` when there is none.
inline const char* FindQuote(const char* p, const char* const end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && *p != '"') ++p;
  return p;
}

inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
  return kDays[month - 1];
}

// At most kMessageTextLimit characters of valid UTF-8 text, "..." marking a cut.
void AppendShortened(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size(); ++count) {
    if (count == kMessageTextLimit) {
      out.append(text.substr(0, pos));
      out.append("...");
      return;
    }
    char32_t cp;
    const std::size_t n = rtl::DecodeUtf8(text.substr(pos), cp);
    pos += n == 0 ? 1 : n;
  }
  out.append(text);
}

// Appends well-formed UTF-8 as UTF-16: at most one unit per byte, written in
// place after one resize instead of unit by unit.
void AppendValidUtf8ToUtf16(std::string_view text, std::u16string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char16_t* const first = out.data() + start;
  char16_t* q = first;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
#if defined(__SSE2__)
    // Eight ASCII bytes widen to eight units at once.
    if (end - p >= 8) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      if ((_mm_movemask_epi8(bytes) & 0xFF) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                         _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        p += 8;
        q += 8;
        continue;
      }
    }
#endif
    const unsigned b = *p;
    if (b < 0x80) {
      *q++ = static_cast<char16_t>(b);
      ++p;
    } else if (b < 0xE0) {
      *q++ = static_cast<char16_t>(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
      p += 2;
    } else if (b < 0xF0) {
      *q++ = static_cast<char16_t>(((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
      p += 3;
    } else {
      const char32_t cp =
          (((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)) -
          0x10000u;
      *q++ = static_cast<char16_t>(0xD800u + (cp >> 10));
      *q++ = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
      p += 4;
    }
  }
  out.resize(start + static_cast<std::size_t>(q - first));
}

std::string LinePrefix(int64_t line_number) { return "Line " + std::to_string(line_number) + ": "; }

[[noreturn]] void ThrowAtLine(int64_t line_number, std::string_view what) {
  std::string message = LinePrefix(line_number);
  message.append(what);
  throw rtl::ProviderError(message);
}

const char* TypeWord(ColumnType type) noexcept {
  switch (type) {
    case ColumnType::kBoolean:
      return "Boolean";
    case ColumnType::kInteger:
      return "integer";
    case ColumnType::kDateTime:
      return "date-time";
    default:
      return "text";
  }
}

}  // namespace

ColumnType ColumnTypeOf(std::string_view name) noexcept {
  static constexpr std::string_view kBooleans[] = {
      "Verbose",         "Action_Reject",     "Action_TagSubject", "Action_TagHeader",
      "Action_Redirect", "Action_ReplaceAtt", "Action_RemoveRcpt", "Action_WhitelistRcpt"};
  for (std::string_view b : kBooleans) {
    if (name == b) return ColumnType::kBoolean;
  }
  if (name == "LineNr") return ColumnType::kInteger;
  if (name == "Time") return ColumnType::kDateTime;
  if (name == "Subject") return ColumnType::kWideText;
  return ColumnType::kText;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) noexcept {
  const int64_t days = DaysFromCivil(year, month, day) + kEpochShift;
  const int64_t ms_of_day = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  // One division of two exact integers: the nearest double to the true value,
  // which splits back to the same millisecond.
  if (days >= 0) return static_cast<double>(days * kMsPerDay + ms_of_day) / kMsPerDay;
  return -static_cast<double>(-days * kMsPerDay + ms_of_day) / kMsPerDay;
}

bool ParseBoolean(std::string_view text, bool& value) noexcept {
  if (text.size() == 1) {
    if (text[0] == '0' || text[0] == '1') {
      value = text[0] == '1';
      return true;
    }
    return false;
  }
  auto equals_folded = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (equals_folded("true")) {
    value = true;
    return true;
  }
  if (equals_folded("false")) {
    value = false;
    return true;
  }
  return false;
}

bool ParseInt32(std::string_view text, int32_t& value) noexcept {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) pos = 1;
  if (pos == text.size()) return false;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    if (!IsDigit(text[pos])) return false;
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ParseDateTime(std::string_view text, bool quoted, double& value) noexcept {
  // YYYY-MM-DDThh:mm:ss, then optionally . and 1 to 3 digits.
  const std::size_t n = text.size();
  if (n != 19 && (n < 21 || n > 23)) return false;
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  // Every check is folded into `bad`, so a well-formed value costs no branch per character.
  bool bad = false;
  auto digit = [s, &bad](std::size_t i) {
    const unsigned d = s[i] - unsigned{'0'};
    bad |= d > 9;
    return static_cast<int>(d);
  };
  const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  const int month = digit(5) * 10 + digit(6);
  const int day = digit(8) * 10 + digit(9);
  const int hour = digit(11) * 10 + digit(12);
  const int minute = digit(14) * 10 + digit(15);
  const int second = digit(17) * 10 + digit(18);
  bad |= s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':';
  bad |= !(s[10] == 'T' || (quoted && IsBlank(static_cast<char>(s[10]))));
  int millisecond = 0;
  if (n > 19) {
    bad |= s[19] != '.';
    for (std::size_t i = 20; i < 23; ++i) millisecond = millisecond * 10 + (i < n ? digit(i) : 0);
  }
  if (bad || year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  value = EncodeDateTime(year, month, day, hour, minute, second, millisecond);
  return true;
}

ByteFlaw FindByteFlaw(std::string_view line) noexcept {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t i = 0;
  for (;;) {
    i = SkipPlainAscii(p, i, n);
    if (i == n) return {};
    if (p[i] == 0) return {ByteFlaw::kNulByte, i};
    // Text that is not ASCII tends to come in runs: decode the whole run.
    do {
      const std::size_t length = rtl::Utf8SequenceLength(p + i, n - i);
      if (length == 0) return {ByteFlaw::kInvalidUtf8, i};
      i += length;
    } while (i < n && p[i] >= 0x80);
  }
}

namespace {

// Splits a record line, handing each field with its 0-based position to
// `on_field` as soon as it is found.
template <typename OnField>
SplitError SplitFieldsInto(std::string_view line, std::size_t first, OnField&& on_field) {
  const char* p = line.data() + first;
  const char* const end = line.data() + line.size();
  std::size_t count = 0;
  if (p == end) return {};
  for (;;) {
    // Here *p is neither a blank nor past the line.
    Field field;
    if (*p == '"') {
      const char* const start = ++p;
      for (;;) {
        p = FindQuote(p, end);
        if (p == end) return {SplitError::kUnclosedQuote, count + 1};
        if (p + 1 != end && p[1] == '"') {
          field.doubled_quotes = true;
          p += 2;
          continue;
        }
        break;
      }
      field.form = Field::kQuoted;
      field.raw = std::string_view(start, static_cast<std::size_t>(p - start));
      ++p;
      if (p != end && !IsBlank(*p)) return {SplitError::kTextAfterQuote, count + 1};
    } else {
      const char* const start = p;
      p = FindBareStop(p + 1, end);  // the first byte is neither a blank nor a quote
      if (p != end && *p == '"') return {SplitError::kQuoteInBareField, count + 1};
      field.raw = std::string_view(start, static_cast<std::size_t>(p - start));
      field.form = p - start == 1 && *start == '-' ? Field::kDash : Field::kBare;
    }
    on_field(count++, field);
    // The field ended at the end of the line or at a blank: skip the run of blanks.
    if (p == end) return {};
    do {
      ++p;
    } while (p != end && IsBlank(*p));
    if (p == end) return {};
  }
}

}  // namespace

void AppendFieldText(const Field& field, std::string& out) {
  if (!field.doubled_quotes) {
    out.append(field.raw);
    return;
  }
  std::string_view rest = field.raw;
  for (;;) {
    const std::size_t q = rest.find('"');
    if (q == std::string_view::npos) {
      out.append(rest);
      return;
    }
    out.append(rest.substr(0, q + 1));
    rest.remove_prefix(q + 2);  // the pair stands for one quote
  }
}

bool VeskLogTable::ParseLine(std::string_view line, int64_t line_number,
                             std::vector<rtl::Variant>& row) {
  const ByteFlaw flaw = FindByteFlaw(line);
  if (flaw.kind == ByteFlaw::kInvalidUtf8) {
    ThrowAtLine(line_number, "invalid UTF-8 at byte " + std::to_string(flaw.offset + 1) + ".");
  }
  if (flaw.kind == ByteFlaw::kNulByte) {
    ThrowAtLine(line_number, "NUL byte at byte " + std::to_string(flaw.offset + 1) + ".");
  }
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size()) return false;
  if (line[0] == '#') {
    ParseDirective(line, line_number);
    return false;
  }
  if (!fixed_) FixColumns();
  ParseRecord(line, first, line_number, row);
  return true;
}

void VeskLogTable::EndOfInput() {
  if (!fixed_) FixColumns();
}

void VeskLogTable::FixColumns() {
  columns_.clear();
  if (seen_fields_) {
    columns_.swap(pending_);
  } else {
    columns_.assign(kStandardColumns.begin(), kStandardColumns.end());
  }
  types_.clear();
  source_.clear();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    types_.push_back(ColumnTypeOf(columns_[i]));
    source_.push_back(i);
  }
  fields_in_force_ = columns_.size();
  in_order_ = true;
  fixed_ = true;
}

void VeskLogTable::ParseDirective(std::string_view line, int64_t line_number) {
  static constexpr std::string_view kFields = "#Fields:";
  if (line.substr(0, kFields.size()) != kFields) return;  // other directives say nothing we use
  std::vector<std::string_view> names;
  std::string_view rest = line.substr(kFields.size());
  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && IsBlank(rest[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < rest.size() && !IsBlank(rest[pos])) ++pos;
    if (pos > start) names.push_back(rest.substr(start, pos - start));
  }
  if (!fixed_) {
    seen_fields_ = true;
    pending_.assign(names.begin(), names.end());
    return;
  }
  // After the first record: records that follow are read by name.
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) position[names[i]] = i;  // the last one wins
  std::vector<std::size_t> source(columns_.size());
  std::size_t missing = 0;
  std::size_t first_missing = 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const auto found = position.find(columns_[c]);
    if (found == position.end()) {
      if (missing++ == 0) first_missing = c;
    } else {
      source[c] = found->second;
    }
  }
  if (missing != 0) {
    std::string what = "the #Fields: directive lacks the column ";
    AppendShortened(columns_[first_missing], what);
    if (missing > 1) what += " and " + std::to_string(missing - 1) + " more";
    what += " of the table.";
    ThrowAtLine(line_number, what);
  }
  source_.swap(source);
  fields_in_force_ = names.size();
  in_order_ = fields_in_force_ == columns_.size();
  for (std::size_t c = 0; in_order_ && c < columns_.size(); ++c) in_order_ = source_[c] == c;
}

void VeskLogTable::ParseRecord(std::string_view line, std::size_t first, int64_t line_number,
                               std::vector<rtl::Variant>& row) {
  const std::size_t columns = columns_.size();
  row.resize(columns);
  SplitError error;
  // The first field that its column does not accept; reported only when the
  // line splits into the right number of fields.
  std::size_t bad_column = columns;
  Field bad_field;
  std::size_t found = 0;
  if (in_order_) {
    const ColumnType* const types = types_.data();
    rtl::Variant* const values = row.data();
    error = SplitFieldsInto(line, first, [&, this](std::size_t position, const Field& field) {
      found = position + 1;
      if (position >= columns) return;
      rtl::Variant& value = values[position];
      // The common forms are stored here, without a call; the rest, and every
      // value refused here, by StoreValue.
      if (field.form == Field::kDash) {
        value.SetEmpty();
        return;
      }
      if (!field.doubled_quotes) {
        const std::string_view raw = field.raw;
        switch (types[position]) {
          case ColumnType::kText: {
            std::string& text = value.StringBuffer();
            text.clear();
            text.append(raw.data(), raw.size());
            return;
          }
          case ColumnType::kBoolean:
            if (raw.size() == 1 && static_cast<unsigned char>(raw[0] - '0') <= 1) {
              value.SetBoolean(raw[0] == '1');
              return;
            }
            break;
          case ColumnType::kInteger: {
            int32_t number;
            if (ParseInt32(raw, number)) {
              value.SetInteger(number);
              return;
            }
            break;
          }
          case ColumnType::kDateTime: {
            double date;
            if (ParseDateTime(raw, field.form == Field::kQuoted, date)) {
              value.SetDate(date);
              return;
            }
            break;
          }
          default:
            break;
        }
      }
      if (!this->StoreValue(types[position], field, value) && bad_column == columns) {
        bad_column = position;
        bad_field = field;
      }
    });
  } else {
    fields_.clear();
    error = SplitFieldsInto(line, first,
                            [this](std::size_t, const Field& field) { fields_.push_back(field); });
    found = fields_.size();
  }
  switch (error.kind) {
    case SplitError::kNone:
      break;
    case SplitError::kUnclosedQuote:
      ThrowAtLine(line_number, "field " + std::to_string(error.field) + " has no closing quote.");
    case SplitError::kQuoteInBareField:
      ThrowAtLine(line_number, "unquoted field " + std::to_string(error.field) + " holds a quote.");
    case SplitError::kTextAfterQuote:
      ThrowAtLine(line_number,
                  "text follows the closing quote of field " + std::to_string(error.field) + ".");
  }
  if (found != fields_in_force_) {
    ThrowAtLine(line_number, "expected " + std::to_string(fields_in_force_) + " fields, found " +
                                 std::to_string(found) + ".");
  }
  if (in_order_) {
    if (bad_column != columns) ThrowBadValue(bad_column, bad_field, line_number);
    return;
  }
  for (std::size_t c = 0; c < columns; ++c) {
    const Field& field = fields_[source_[c]];
    if (!StoreValue(types_[c], field, row[c])) ThrowBadValue(c, field, line_number);
  }
}

bool VeskLogTable::StoreValue(ColumnType type, const Field& field, rtl::Variant& value) {
  if (field.form == Field::kDash) {
    value.SetEmpty();
    return true;
  }
  switch (type) {
    case ColumnType::kText: {
      std::string& text = value.StringBuffer();
      text.clear();
      if (!field.doubled_quotes) {
        text.append(field.raw);  // the one copy of the text
      } else {
        AppendFieldText(field, text);
      }
      return true;
    }
    case ColumnType::kWideText: {
      std::u16string& text = value.OleStrBuffer();
      text.clear();
      if (field.doubled_quotes) {
        scratch_.clear();
        AppendFieldText(field, scratch_);
        AppendValidUtf8ToUtf16(scratch_, text);
      } else {
        AppendValidUtf8ToUtf16(field.raw, text);
      }
      return true;
    }
    default:
      break;
  }
  if (field.raw.empty()) {  // only a quoted field can be empty
    value.SetEmpty();
    return true;
  }
  // A typed value never holds a quote, so a field with "" pairs is refused as written.
  if (field.doubled_quotes) return false;
  switch (type) {
    case ColumnType::kBoolean: {
      bool b;
      if (field.raw.size() == 1 && (field.raw[0] == '0' || field.raw[0] == '1')) {
        b = field.raw[0] == '1';
      } else if (!ParseBoolean(field.raw, b)) {
        return false;
      }
      value.SetBoolean(b);
      return true;
    }
    case ColumnType::kInteger: {
      int32_t i;
      if (!ParseInt32(field.raw, i)) return false;
      value.SetInteger(i);
      return true;
    }
    case ColumnType::kDateTime: {
      double d;
      if (!ParseDateTime(field.raw, field.form == Field::kQuoted, d)) return false;
      value.SetDate(d);
      return true;
    }
    default:
      return true;
  }
}

void VeskLogTable::ThrowBadValue(std::size_t column, const Field& field, int64_t line_number) {
  // The value is quoted as the log would write it, its quotes doubled.
  std::string text;
  AppendFieldText(field, text);
  std::string shown;
  AppendShortened(text, shown);
  std::string what = "\"";
  for (char c : shown) {
    what.push_back(c);
    if (c == '"') what.push_back('"');
  }
  what += "\" is not a valid value for the ";
  what += TypeWord(types_[column]);
  what += " column ";
  AppendShortened(columns_[column], what);
  what += ".";
  ThrowAtLine(line_number, what);
}

}  // namespace vesklog
