#include "VeskLogFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "kernels/Kernels.h"
#include "platform/DataProvider.h"
#include "platform/DateUtils.h"
#include "platform/StrUtils.h"
#include "platform/Unicode.h"

namespace vesklog {

namespace {

// Longest stretch of a value or name quoted in an error message, in characters.
constexpr std::size_t kMessageTextLimit = 100;

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
// IsBlank for a byte that is seldom one (the byte after a blank, the first
// of a field), most often one above the space: that one is told apart with
// one compare (bench/README.md, "Devices in the code").
[[gnu::always_inline]] inline bool IsSeldomBlank(char c) noexcept {
  return static_cast<unsigned char>(c) <= ' ' && IsBlank(c);
}
inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The words below are read from the line with its first byte lowest.
static_assert(std::endian::native == std::endian::little);

// How many of the eight bytes of `word` (the first in its lowest byte) are
// digits before the first that is not: 0 to 8.
inline unsigned LeadingDigits(uint64_t word) noexcept {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr uint64_t kThrees = 0x3333333333333333ULL;
  // A digit is 0x30 to 0x39: its high half is 3, and stays 3 with 6 added.
  // A carry of the addition runs only from a byte that is no digit into the
  // bytes after it, which do not count.
  const uint64_t off = ((word & kHigh) | (((word + 0x0606060606060606ULL) & kHigh) >> 4)) ^ kThrees;
  return off == 0 ? 8u : static_cast<unsigned>(std::countr_zero(off)) / 8;
}

// The number written by the first `digits` (1 to 8) bytes of `word`, all digits.
inline uint32_t DigitsValue(uint64_t word, unsigned digits) noexcept {
  // The digits moved up behind leading zeros, then joined in pairs, fours
  // and eights with a multiplication each.
  uint64_t v = (word & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - digits));
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return static_cast<uint32_t>(((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32);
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

const char* TypeWord(ColumnKind type) noexcept {
  switch (type) {
    case ColumnKind::kBoolean:
      return "Boolean";
    case ColumnKind::kInteger:
      return "integer";
    case ColumnKind::kDateTime:
      return "date-time";
    default:
      return "text";
  }
}

constexpr ColumnKind ColumnKindOf(std::string_view name) noexcept {
  for (const ColumnRow& column : kStandardLayout) {
    if (name == column.name) return column.kind;
  }
  return ColumnKind::kText;
}

// The kinds of the standard columns, in their order.
constexpr std::array<ColumnKind, kStandardLayout.size()> kStandardTypes = [] {
  std::array<ColumnKind, kStandardLayout.size()> types{};
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = kStandardLayout[i].kind;
  return types;
}();
// The run of action columns (kFirstActionColumn, kActionColumns), which the
// standard way reads as two words where they stand as usual: written for
// seven, each 0 or 1 and a blank, with a field after them.
static_assert(kActionColumns == 7 && kFirstActionColumn + kActionColumns < kColumnCount);
// The text columns whose "" pairs the standard way undoes after the split,
// one bit each.
using PairsMask = uint32_t;
static_assert(kColumnCount <= std::numeric_limits<PairsMask>::digits);

bool ParseBoolean(std::string_view text, bool& value) noexcept {
  if (text.size() == 1) {
    if (text[0] == '0' || text[0] == '1') {
      value = text[0] == '1';
      return true;
    }
    return false;
  }
  if (rtl::SameText(text, "true")) {
    value = true;
    return true;
  }
  if (rtl::SameText(text, "false")) {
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

// The value of a date-time's text, none when it is not one.
std::optional<double> ParseDateTime(std::string_view text, bool quoted, DayCache& cache) noexcept;

// ParseDateTime of a value of 19 to 23 bytes whose date is not the one in
// `cache`: the date read and kept there, then the value read again, now
// with its day known. A new day is rare: apart, with ParseDateTime ending
// in a jump here rather than a call, its registers cost the usual record
// nothing (bench/README.md, "Devices in the code").
[[gnu::noinline]] std::optional<double> ParseDateTimeOfNewDay(std::string_view text, bool quoted,
                                                              DayCache& cache) noexcept {
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  // "YYYY-MM-" read as one word, as the time of day is: xor with the bytes
  // "0000-00-" leaves a digit its value and a dash 0, then 6 added to a
  // digit (15 to a dash) reaches the high half exactly where it was not one
  // (bench/README.md, "Devices in the code").
  uint64_t word;
  std::memcpy(&word, s, 8);
  const uint64_t values = word ^ 0x2D30302D30303030ULL;
  bool bad = ((values | (values + 0x0F06060F06060606ULL)) & 0xF0F0F0F0F0F0F0F0ULL) != 0;
  // Each byte ten times its digit plus the next: the year's two pairs in
  // bytes 0 and 2, the month in byte 5.
  const uint64_t pairs = values * 10 + (values >> 8);
  const int year = static_cast<int>(pairs & 0xFF) * 100 + static_cast<int>((pairs >> 16) & 0xFF);
  const int month = static_cast<int>((pairs >> 40) & 0xFF);
  const unsigned tens = s[8] - unsigned{'0'};
  const unsigned ones = s[9] - unsigned{'0'};
  bad |= tens > 9 || ones > 9;
  const auto day = static_cast<int>(tens * 10 + ones);
  // The day number straight into the cache: a local whose address the call
  // takes would have the function set and check a stack guard
  // (bench/README.md, "Devices in the code"). A failed look leaves no day.
  if (bad || !rtl::TryEncodeDayNumber(year, month, day, cache.days)) {
    cache.known = false;
    return std::nullopt;
  }
  std::memcpy(cache.date, s, sizeof cache.date);
  cache.known = true;
  return ParseDateTime(text, quoted, cache);
}

std::optional<double> ParseDateTime(std::string_view text, bool quoted, DayCache& cache) noexcept {
  // YYYY-MM-DDThh:mm:ss, then optionally . and 1 to 3 digits: 19, 21, 22
  // or 23 bytes, one bit each (bench/README.md, "Devices in the code").
  const std::size_t n = text.size();
  if (n > 23 || ((0xE80000U >> n) & 1) == 0) return std::nullopt;
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  // The records of a log come in time order, so most have the date of the
  // one before: its day number is taken over when its ten bytes are the same
  // (bench/README.md, "Devices in the code").
  if (!cache.known || std::memcmp(s, cache.date, sizeof cache.date) != 0) {
    return ParseDateTimeOfNewDay(text, quoted, cache);
  }
  // Every check is folded into `bad`, so a well-formed value costs no branch per check.
  bool bad = false;
  // hh:mm:ss read as one word: six digits and two colons checked at once,
  // the digits joined in pairs with one multiplication, the three limits
  // checked with one addition (bench/README.md, "Devices in the code"). Xor with the bytes
  // "00:00:00" leaves a digit its value and a colon 0; a byte whose high half was not 3 keeps a
  // high half, and 6 added to a digit's value (15 to a colon's) reaches the high half exactly where
  // the byte was above '9' (not ':').
  uint64_t clock;
  std::memcpy(&clock, s + 11, 8);
  const uint64_t values = clock ^ 0x30303A30303A3030ULL;
  bad |= ((values | (values + 0x06060F06060F0606ULL)) & 0xF0F0F0F0F0F0F0F0ULL) != 0;
  // Each byte ten times its digit plus the next: hours in byte 0, minutes in
  // byte 3, seconds in byte 6, each at most 99, so no byte carries.
  const uint64_t pairs = (values * 10 + (values >> 8)) & 0x00FF0000FF0000FFULL;
  // 104 added to an hour and 68 to a minute or second sets bit 7 of its byte
  // exactly where it is past 23 or 59.
  bad |= ((pairs + 0x0044000044000068ULL) & 0x0080000080000080ULL) != 0;
  const int hour = static_cast<int>(pairs & 0xFF);
  const int minute = static_cast<int>((pairs >> 24) & 0xFF);
  const int second = static_cast<int>(pairs >> 48);
  bad |= !(s[10] == 'T' || (quoted && IsBlank(static_cast<char>(s[10]))));
  int millisecond = 0;
  if (n > 19) {
    // The point and its 1 to 3 digits as one word too: the four bytes that
    // end the value moved down to put the point first, the digits missing
    // written as zeros, then checked as above (bench/README.md, "Devices in the code").
    uint32_t fraction;
    std::memcpy(&fraction, s + n - 4, 4);
    fraction = (fraction >> (8 * (23 - n))) | (0x30303000U << (8 * (n - 20)));
    const uint32_t digits = fraction ^ 0x3030302EU;
    bad |= ((digits | (digits + 0x0606060FU)) & 0xF0F0F0F0U) != 0;
    millisecond = static_cast<int>((((digits >> 8) & 0xFF) * 10 + ((digits >> 16) & 0xFF)) * 10 +
                                   (digits >> 24));
  }
  if (bad) return std::nullopt;
  return rtl::DateTimeValue(cache.days, ((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

}  // namespace

namespace {

// Hands each name of a #Fields: directive's list (runs of non-blanks) with
// its position in `names` to `on_name`.
template <typename OnName>
void ForEachName(std::string_view names, OnName&& on_name) {
  for (std::size_t pos = 0; pos < names.size();) {
    if (IsBlank(names[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < names.size() && !IsBlank(names[pos])) ++pos;
    on_name(start, names.substr(start, pos - start));
  }
}

// Why a record line cannot be split.
struct SplitError {
  enum Kind : uint8_t { kNone, kUnclosedQuote, kQuoteInBareField, kTextAfterQuote } kind = kNone;
  std::size_t field = 0;  // 1-based number of the bad field
};

// Reads the field that starts at `p` (neither a blank nor past the line)
// into `field` and leaves `p` just after it.
[[gnu::always_inline]] inline SplitError::Kind ReadField(const char*& p, const char* const end,
                                                         Field& field) noexcept {
  if (*p == '"') {
    const char* const start = ++p;
    bool pairs = false;  // not the field's member, which would have to stay in memory
    p = kernels::FindClosingQuote(p, end, pairs);
    if (p == end) return SplitError::kUnclosedQuote;
    field.doubled_quotes = pairs;
    field.form = Field::kQuoted;
    field.raw = std::string_view(start, static_cast<std::size_t>(p - start));
    ++p;
    if (p != end && !IsBlank(*p)) return SplitError::kTextAfterQuote;
    return SplitError::kNone;
  }
  const char* const start = p;
  p = kernels::FindFieldEnd(p + 1, end);  // the first byte is neither a blank nor a quote
  if (p != end && *p == '"') return SplitError::kQuoteInBareField;
  field.raw = std::string_view(start, static_cast<std::size_t>(p - start));
  field.form = p - start == 1 && *start == '-' ? Field::kDash : Field::kBare;
  return SplitError::kNone;
}

// Skips the blanks after a field, which ended at the end of the line or at a
// blank; false when the line ends.
[[gnu::always_inline]] inline bool SkipBlanks(const char*& p, const char* const end) noexcept {
  if (p == end) return false;
  do {
    ++p;
  } while (p != end && IsSeldomBlank(*p));
  return p != end;
}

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
    const SplitError::Kind error = ReadField(p, end, field);
    if (error != SplitError::kNone) return {error, count + 1};
    on_field(count++, field);
    if (!SkipBlanks(p, end)) return {};
  }
}

}  // namespace

namespace {

using kernels::UndoPairs;

// The text of a quoted field with "" pairs, the pairs undone where the text
// stands in `line`; the bytes after it, which are still to be split, stay as
// they are.
inline std::string_view UndoPairsInPlace(std::span<char> line, std::string_view raw) {
  char* const start = line.data() + (raw.data() - line.data());
  return std::string_view(start,
                          static_cast<std::size_t>(UndoPairs(start, start + raw.size()) - start));
}

}  // namespace

namespace {

// The error of a line with a flaw, out of line (bench/README.md, "Devices in
// the code").
[[noreturn, gnu::cold, gnu::noinline]] void ThrowFlaw(int64_t line_number, kernels::Utf8Flaw flaw) {
  const char* const what =
      flaw.kind == kernels::Utf8Flaw::kInvalidUtf8 ? "invalid UTF-8 at byte " : "NUL byte at byte ";
  ThrowAtLine(line_number, what + std::to_string(flaw.offset + 1) + ".");
}

}  // namespace

bool VeskLogTable::ParseLine(std::span<char> writable_line, int64_t line_number, Row& row,
                             std::size_t plain_prefix) {
  const std::string_view line(writable_line.data(), writable_line.size());
  // The plain prefix ends at a character's start: the rest is checked alone.
  kernels::Utf8Flaw flaw;
  if (plain_prefix < line.size()) {
    flaw = kernels::FindUtf8Flaw(line.substr(plain_prefix));
    flaw.offset += plain_prefix;
  }
  if (flaw.kind != kernels::Utf8Flaw::kNone) [[unlikely]]
    ThrowFlaw(line_number, flaw);
  std::size_t first = 0;
  while (first < line.size() && IsSeldomBlank(line[first])) ++first;
  if (first == line.size()) return false;
  if (line[0] == '#') {
    ParseDirective(line, line_number);
    return false;
  }
  if (!fixed_) FixColumns();
  // A line that the standard way does not take whole (a fault in it, or
  // another number of fields) is read again the general way, which tells
  // what is wrong. Tried from here, not from the general way's function
  // (bench/README.md, "Devices in the code").
  if (in_order_ && standard_types_) {
    // The row's texts stored without a look for a buffer of their own
    // (bench/README.md, "Devices in the code"): the general way unmarks it.
    std::vector<rtl::Variant>& values = row.values_;
    values.resize(kStandardTypes.size());
    if (!row.without_buffers_) {
      for (rtl::Variant& value : values) value.Clear();
      row.without_buffers_ = true;
    }
    if (ParseStandardRecord(writable_line, first, values.data(),
                            std::make_index_sequence<kStandardTypes.size()>()))
      return true;
  }
  ParseRecord(writable_line, first, line_number, row);
  return true;
}

void VeskLogTable::EndOfInput() {
  if (!fixed_) FixColumns();
}

std::string_view ColumnNames::operator[](std::size_t i) const noexcept {
  const char* p = text_.data() + starts_[i / kStride];
  const char* const end = text_.data() + text_.size();
  const auto next_blank = [end](const char* from) {
    return static_cast<const char*>(std::memchr(from, ' ', static_cast<std::size_t>(end - from)));
  };
  for (std::size_t skip = i % kStride; skip != 0; --skip) p = next_blank(p) + 1;
  return std::string_view(p, static_cast<std::size_t>(next_blank(p) - p));
}

void ColumnNames::Add(std::string_view name) {
  // A line is at most kMaxLineLength bytes, so every start fits.
  if (count_ % kStride == 0) starts_.push_back(static_cast<uint32_t>(text_.size()));
  text_.append(name);
  text_.push_back(' ');
  ++count_;
}

void ColumnNames::AssignFromDirective(std::string_view names) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  ForEachName(names, [&](std::size_t, std::string_view name) {
    ++count;
    bytes += name.size() + 1;
  });
  *this = ColumnNames();
  text_.reserve(bytes);
  starts_.reserve((count + kStride - 1) / kStride);
  ForEachName(names, [this](std::size_t, std::string_view name) { Add(name); });
}

void ColumnNames::Assign(const std::string_view* names, std::size_t count) {
  *this = ColumnNames();
  for (std::size_t i = 0; i < count; ++i) Add(names[i]);
}

void VeskLogTable::FixColumns() {
  if (seen_fields_) {
    columns_ = std::move(pending_);
    pending_ = ColumnNames();
  } else {
    columns_.Assign(kStandardColumns.data(), kStandardColumns.size());
  }
  types_.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) types_[i] = ColumnKindOf(columns_[i]);
  fields_in_force_ = columns_.size();
  in_order_ = true;
  standard_types_ =
      std::equal(types_.begin(), types_.end(), kStandardTypes.begin(), kStandardTypes.end());
  fixed_ = true;
}

void VeskLogTable::ParseDirective(std::string_view line, int64_t line_number) {
  static constexpr std::string_view kFields = "#Fields:";
  if (line.substr(0, kFields.size()) != kFields) return;  // other directives say nothing we use
  if (!fixed_) {
    seen_fields_ = true;
    pending_.AssignFromDirective(line.substr(kFields.size()));
    return;
  }
  // After the first record: records that follow are read by name. The
  // directive's names stay in the line, noted by where they start there; the
  // positions in the order of their names let each column find its name by
  // halving, and of equal names the last one wins.
  const std::string_view names = line.substr(kFields.size());
  const auto name_at = [names](uint32_t start) {
    std::size_t end = start;
    while (end < names.size() && !IsBlank(names[end])) ++end;
    return names.substr(start, end - start);
  };
  std::vector<uint32_t> starts;
  ForEachName(names, [&starts](std::size_t start, std::string_view) {
    starts.push_back(static_cast<uint32_t>(start));
  });
  // Each field feeds the first column that takes it; a later column of the
  // same name gets a copy of that column's value.
  std::vector<uint32_t> column_of_field(starts.size(), kNoColumn);
  std::vector<Copy> copies;
  bool in_order = starts.size() == columns_.size();
  std::size_t missing = 0;
  std::size_t first_missing = 0;
  {
    // Sorted by name, then by position: the last of equal names is the one
    // that counts.
    std::vector<uint32_t> by_name(starts.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = static_cast<uint32_t>(i);
    std::sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) {
      const std::string_view x = name_at(starts[a]);
      const std::string_view y = name_at(starts[b]);
      return x < y || (x == y && a < b);
    });
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string_view name = columns_[c];
      const auto after =
          std::upper_bound(by_name.begin(), by_name.end(), name,
                           [&](std::string_view n, uint32_t i) { return n < name_at(starts[i]); });
      if (after == by_name.begin() || name_at(starts[*(after - 1)]) != name) {
        if (missing++ == 0) first_missing = c;
        continue;
      }
      const uint32_t field = *(after - 1);
      in_order = in_order && field == c;
      uint32_t& column = column_of_field[field];
      if (column == kNoColumn) {
        column = static_cast<uint32_t>(c);
      } else {
        copies.push_back({static_cast<uint32_t>(c), column});
      }
    }
  }
  if (missing != 0) {
    std::string what = "the #Fields: directive lacks the column ";
    AppendShortened(columns_[first_missing], what);
    if (missing > 1) what += " and " + std::to_string(missing - 1) + " more";
    what += " of the table.";
    ThrowAtLine(line_number, what);
  }
  fields_in_force_ = starts.size();
  in_order_ = in_order;
  if (in_order) {
    column_of_field_ = std::vector<uint32_t>();
    copies_.clear();
  } else {
    column_of_field_.swap(column_of_field);
    copies_.swap(copies);
  }
}

// Inlined into the record loops: a call per field costs more than its work
// (bench/README.md, "Devices in the code").
[[gnu::always_inline]] inline bool VeskLogTable::StoreValue(ColumnKind type, const Field& field,
                                                            std::span<char> line,
                                                            rtl::Variant& value) {
  if (field.form == Field::kDash) {
    value.SetEmpty();
    return true;
  }
  switch (type) {
    case ColumnKind::kText:
    case ColumnKind::kWideText:
      // Borrowed where the line holds it: no copy, and no memory per column
      // beyond the value itself (bench/README.md, "Devices in the code").
      value.SetStringView(field.doubled_quotes ? UndoPairsInPlace(line, field.raw) : field.raw);
      return true;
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
    case ColumnKind::kBoolean: {
      // 0 and 1, the usual values, without a call (bench/README.md, "Devices in the code").
      if (field.raw.size() == 1 && static_cast<unsigned char>(field.raw[0] - '0') <= 1) {
        value.SetBoolean(field.raw[0] == '1');
        return true;
      }
      bool b;
      if (!ParseBoolean(field.raw, b)) return false;
      value.SetBoolean(b);
      return true;
    }
    case ColumnKind::kInteger: {
      int32_t i;
      if (!ParseInt32(field.raw, i)) return false;
      value.SetInteger(i);
      return true;
    }
    case ColumnKind::kDateTime: {
      const std::optional<double> d =
          ParseDateTime(field.raw, field.form == Field::kQuoted, day_cache_);
      if (!d) return false;
      value.SetDate(*d);
      return true;
    }
    default:
      return true;
  }
}

// The standard columns in their order, the splitting unrolled so that each
// field's kind is known where the field is read: no lookup of the kind and
// no choice among the kinds per field (bench/README.md, "Devices in the code"). Text values borrow
// the line with their "" pairs; the pairs are undone only once the whole line has split, so that a
// line given up on is read again as it came.
template <std::size_t... I>
bool VeskLogTable::ParseStandardRecord(std::span<char> writable_line, std::size_t first,
                                       rtl::Variant* values, std::index_sequence<I...>) {
  const char* p = writable_line.data() + first;
  const char* const end = writable_line.data() + writable_line.size();
  PairsMask pairs = 0;        // the text columns whose "" pairs are still to be undone
  bool actions_read = false;  // the seven action columns were read at once
  const auto step = [&]<std::size_t column>(std::integral_constant<std::size_t, column>)
      __attribute__((always_inline)) {
    constexpr ColumnKind type = kStandardTypes[column];
    rtl::Variant& value = values[column];
    if constexpr (column == kFirstActionColumn) {
      // The seven actions as they usually stand, each 0 or 1 and one space,
      // then the next field: read as two words (bench/README.md, "Devices in the code").
      if (end - p >= 16 && !IsSeldomBlank(p[14])) {
        uint64_t low, high;
        std::memcpy(&low, p, 8);
        std::memcpy(&high, p + 8, 8);
        // Bytes "0 0 0 0 " and "0 0 0 " with bit 0 of each digit free.
        low ^= 0x2030203020302030ULL;
        high = (high & 0x0000FFFFFFFFFFFFULL) ^ 0x0000203020302030ULL;
        if (((low & ~0x0001000100010001ULL) | (high & ~0x0000000100010001ULL)) == 0) {
          for (std::size_t k = 0; k < 4; ++k) values[column + k].SetBoolean((low >> (16 * k)) & 1);
          for (std::size_t k = 0; k < 3; ++k)
            values[column + 4 + k].SetBoolean((high >> (16 * k)) & 1);
          p += 14;
          actions_read = true;
          return true;
        }
      }
    } else if constexpr (column > kFirstActionColumn &&
                         column < kFirstActionColumn + kActionColumns) {
      if (actions_read) return true;
    }
    if constexpr (type == ColumnKind::kBoolean && column + 1 < kStandardTypes.size()) {
      // The usual Boolean: 0 or 1 and one blank before the next field, with
      // no search for the field's end (bench/README.md, "Devices in the code").
      if (end - p > 2 && static_cast<unsigned char>(p[0] - '0') <= 1 && IsBlank(p[1]) &&
          !IsSeldomBlank(p[2])) {
        value.SetBoolean(p[0] == '1');
        p += 2;
        return true;
      }
    } else if constexpr (type == ColumnKind::kInteger && column + 1 < kStandardTypes.size()) {
      // Up to eight digits read as one word, and one blank; any other form
      // is read as a field (bench/README.md, "Devices in the code").
      if (end - p >= 10) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const unsigned digits = LeadingDigits(word);
        if (digits != 0 && IsBlank(p[digits]) && !IsSeldomBlank(p[digits + 1])) {
          value.SetInteger(static_cast<int32_t>(DigitsValue(word, digits)));
          p += digits + 1;
          return true;
        }
      }
    } else if constexpr (type == ColumnKind::kDateTime && column + 1 < kStandardTypes.size()) {
      // A bare date-time, with or without its fraction of a second, and one
      // blank: the date-time's check vouches for every byte before the blank.
      std::size_t n = 19;
      if (end - p > 20 && p[19] == '.') {
        n = 20;
        while (n < 23 && end - p > static_cast<std::ptrdiff_t>(n) && IsDigit(p[n])) ++n;
      }
      if (end - p > static_cast<std::ptrdiff_t>(n + 1) && IsBlank(p[n]) &&
          !IsSeldomBlank(p[n + 1])) {
        if (const std::optional<double> date =
                ParseDateTime(std::string_view(p, n), false, day_cache_)) {
          value.SetDate(*date);
          p += n + 1;
          return true;
        }
      }
    }
    if constexpr (type == ColumnKind::kText || type == ColumnKind::kWideText) {
      // A text is stored where each form is read, so that a bare text keeps
      // nothing about pairs (bench/README.md, "Devices in the code").
      if (*p == '"') {
        Field field;
        if (ReadField(p, end, field) != SplitError::kNone) return false;
        value.SetBorrowedString(field.raw.data(), static_cast<uint32_t>(field.raw.size()));
        if (field.doubled_quotes) pairs |= PairsMask{1} << column;
      } else {
        const char* const start = p;
        p = kernels::FindFieldEnd(p + 1, end);
        if (p != end && *p == '"') return false;
        if (p - start == 1 && *start == '-') {
          value.SetEmpty();
        } else {
          value.SetBorrowedString(start, static_cast<uint32_t>(p - start));
        }
      }
    } else {
      Field field;
      if (ReadField(p, end, field) != SplitError::kNone) return false;
      if (field.form == Field::kDash) {
        value.SetEmpty();
      } else if (!StoreValue(type, field, writable_line, value)) {
        return false;
      }
    }
    const bool more = SkipBlanks(p, end);
    return column + 1 < kStandardTypes.size() ? more : !more;
  };
  if (!(step(std::integral_constant<std::size_t, I>()) && ...)) return false;
  while (pairs != 0) {
    rtl::Variant& value = values[std::countr_zero(pairs)];
    value.SetStringView(UndoPairsInPlace(writable_line, value.StringValue()));
    pairs &= pairs - 1;
  }
  return true;
}

void VeskLogTable::ParseRecord(std::span<char> writable_line, std::size_t first,
                               int64_t line_number, Row& whole_row) {
  whole_row.without_buffers_ = false;
  std::vector<rtl::Variant>& row = whole_row.values_;
  const std::string_view line(writable_line.data(), writable_line.size());
  const std::size_t columns = columns_.size();
  row.resize(columns);
  // The values are stored as the fields are split, with no list of fields in
  // between. The column first in the table whose field it does not accept is
  // reported, but only when the line splits into the right number of fields.
  std::size_t bad_column = columns;
  Field bad_field;
  std::size_t found = 0;
  const ColumnKind* const types = types_.data();
  rtl::Variant* const values = row.data();
  // Read by name, each field feeds the column noted for it, if any. The
  // splitter is made once for each way, so that in order no field looks for
  // its column.
  const auto split = [&, this](auto by_name) {
    return SplitFieldsInto(line, first, [&, this](std::size_t position, const Field& field) {
      found = position + 1;
      std::size_t column = position;
      if constexpr (decltype(by_name)::value) {
        if (position >= column_of_field_.size()) return;
        column = column_of_field_[position];
        if (column == kNoColumn) return;
      } else {
        if (position >= columns) return;
      }
      if (!StoreValue(types[column], field, writable_line, values[column]) && column < bad_column) {
        bad_column = column;
        bad_field = field;
      }
    });
  };
  const SplitError error = in_order_ ? split(std::false_type()) : split(std::true_type());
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
  if (bad_column != columns) ThrowBadValue(bad_column, bad_field, line_number);
  // A copy of a text borrows it too, like the column it copies.
  for (const auto& [column, from] : copies_) {
    if (row[from].Type() == rtl::VarType::String) {
      row[column].SetStringView(row[from].StringValue());
    } else {
      row[column] = row[from];
    }
  }
}

void VeskLogTable::ThrowBadValue(std::size_t column, const Field& field, int64_t line_number) {
  // The value is quoted as the log would write it, its quotes doubled.
  std::string text(field.raw);
  if (field.doubled_quotes)
    text.resize(
        static_cast<std::size_t>(UndoPairs(text.data(), text.data() + text.size()) - text.data()));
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

void ThrowAtLine(int64_t line_number, std::string_view what) {
  std::string message = "Line " + std::to_string(line_number) + ": ";
  message.append(what);
  throw rtl::ProviderError(message);
}

}  // namespace vesklog
