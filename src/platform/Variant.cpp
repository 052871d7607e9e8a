#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "platform/Unicode.h"

namespace rtl {

const char* VarTypeName(VarType type) noexcept {
  switch (type) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Boolean:
      return "Boolean";
    case VarType::Integer:
      return "Integer";
    case VarType::Double:
      return "Double";
    case VarType::Date:
      return "Date";
    case VarType::String:
      return "String";
    case VarType::OleStr:
      return "OleStr";
  }
  return "Unknown";
}

static_assert(sizeof(Variant) == 16, "one Variant per column of a wide table");

Variant::Variant(const Variant& other)
    : type_(other.type_), bool_(other.bool_), int_(other.int_), double_(0.0) {
  switch (other.type_) {
    case VarType::String:  // a copy holds its text itself, borrowed or not
      narrow_ = new std::string(other.StringValue());
      text_ = Text::kNarrow;
      break;
    case VarType::OleStr:
      wide_ = new std::u16string(*other.wide_);
      text_ = Text::kWide;
      break;
    case VarType::Double:
    case VarType::Date:
      double_ = other.double_;
      break;
    default:
      break;
  }
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), text_(other.text_), bool_(other.bool_), int_(other.int_) {
  // The pointer or the double, whichever the union holds, moves as bytes.
  std::memcpy(static_cast<void*>(&double_), static_cast<const void*>(&other.double_),
              sizeof double_);
  other.type_ = VarType::Empty;  // what was moved from is Empty
  other.text_ = Text::kNone;
  other.double_ = 0.0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) *this = Variant(other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    ReleaseText();
    type_ = other.type_;
    text_ = other.text_;
    bool_ = other.bool_;
    int_ = other.int_;
    std::memcpy(static_cast<void*>(&double_), static_cast<const void*>(&other.double_),
                sizeof double_);
    other.type_ = VarType::Empty;
    other.text_ = Text::kNone;
    other.double_ = 0.0;
  }
  return *this;
}

void Variant::NewText(Text kind) {
  ReleaseText();
  if (kind == Text::kNarrow) {
    narrow_ = new std::string;
  } else {
    wide_ = new std::u16string;
  }
  text_ = kind;
}

void Variant::ReleaseTextSlow() noexcept {  // an own buffer: borrowed bytes never come here
  if (text_ == Text::kNarrow) {
    delete narrow_;
  } else {
    delete wide_;
  }
  text_ = Text::kNone;
  double_ = 0.0;
  // A text kind never stands without its buffer, even if a new one fails.
  if (type_ == VarType::String || type_ == VarType::OleStr) type_ = VarType::Empty;
}

const std::u16string& Variant::EmptyOleStr() noexcept {
  static const std::u16string empty;
  return empty;
}

namespace {

// Throws EVariantTypeCastError for a conversion from `from` to `to`.
[[noreturn]] void ThrowVariantTypeCastError(VarType from, const char* to) {
  std::string message = "Could not convert variant of type (";
  message += VarTypeName(from);
  message += ") into type (";
  message += to;
  message += ")";
  throw EVariantTypeCastError(std::move(message));
}

// A whole number in decimal, or in hex after "$" or "0x"; blanks around it allowed.
bool ParseInteger(std::string_view text, int64_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16, text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16, text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (magnitude > (uint64_t{1} << 62)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A number in the C locale's form ("1.5", "-2e3"); blanks around it allowed.
bool ParseDouble(std::string_view text, double& value) {
  text = TrimBlanks(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Rounds half to even, as the class library's Round does; false when out of range.
bool RoundToInt32(double value, int32_t& result) {
  if (!std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);  // default rounding mode: ties to even
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return false;
  result = static_cast<int32_t>(rounded);
  return true;
}

std::string DoubleToText(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string DateToText(double value) {
  const DateTimeFields f = DecodeDateTime(value);
  char buffer[64];
  int n;
  if (f.hour == 0 && f.minute == 0 && f.second == 0) {
    n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", f.year, f.month, f.day);
  } else {
    n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month,
                      f.day, f.hour, f.minute, f.second);
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Any value as text; the Null check is the caller's.
std::string TextOf(const Variant& value) {
  switch (value.Type()) {
    case VarType::Boolean:
      return value.BooleanValue() ? "True" : "False";
    case VarType::Integer:
      return std::to_string(value.IntegerValue());
    case VarType::Double:
      return DoubleToText(value.DoubleValue());
    case VarType::Date:
      return DateToText(value.DoubleValue());
    case VarType::String:
      return std::string(value.StringValue());
    case VarType::OleStr:
      return Utf16ToUtf8(value.OleStrValue());
    case VarType::Empty:
    case VarType::Null:
      break;
  }
  return {};
}

}  // namespace

std::string_view ConvertToStr(const Variant& value, std::string& scratch) {
  if (value.Type() == VarType::Null) ThrowVariantTypeCastError(value.Type(), "String");
  scratch = TextOf(value);
  return scratch;
}

const std::u16string& ConvertToOleStr(const Variant& value, std::u16string& scratch) {
  if (value.Type() == VarType::Null) ThrowVariantTypeCastError(value.Type(), "OleStr");
  scratch.clear();
  if (value.Type() == VarType::String) {
    AppendUtf8ToUtf16(value.StringValue(), scratch);
  } else if (value.Type() == VarType::OleStr) {
    scratch = value.OleStrValue();
  } else {
    AppendUtf8ToUtf16(TextOf(value), scratch);
  }
  return scratch;
}

std::string_view ConvertToOleStrAsUtf8(const Variant& value, std::string& scratch) {
  if (value.Type() == VarType::Null) ThrowVariantTypeCastError(value.Type(), "OleStr");
  scratch.clear();
  if (value.Type() == VarType::OleStr) {
    AppendUtf16ToUtf8(value.OleStrValue(), scratch);
  } else {
    scratch = TextOf(value);
  }
  return scratch;
}

bool ConvertToBoolean(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
      return false;
    case VarType::Boolean:
      return value.BooleanValue();
    case VarType::Integer:
      return value.IntegerValue() != 0;
    case VarType::Double:
    case VarType::Date:
      return value.DoubleValue() != 0.0;
    case VarType::String:
    case VarType::OleStr: {
      std::string scratch;
      const std::string_view text = VarToStrView(value, scratch);
      const std::string_view trimmed = TrimBlanks(text);
      if (SameText(trimmed, "true")) return true;
      if (SameText(trimmed, "false")) return false;
      double number;
      if (ParseDouble(trimmed, number)) return number != 0.0;
      break;
    }
    case VarType::Null:
      break;
  }
  ThrowVariantTypeCastError(value.Type(), "Boolean");
}

int32_t ConvertToInteger(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
      return 0;
    case VarType::Boolean:
      return value.BooleanValue() ? -1 : 0;
    case VarType::Integer:
      return value.IntegerValue();
    case VarType::Double:
    case VarType::Date: {
      int32_t result;
      if (RoundToInt32(value.DoubleValue(), result)) return result;
      break;
    }
    case VarType::String:
    case VarType::OleStr: {
      std::string scratch;
      const std::string_view text = VarToStrView(value, scratch);
      int64_t whole;
      if (ParseInteger(text, whole)) {
        if (whole >= std::numeric_limits<int32_t>::min() &&
            whole <= std::numeric_limits<int32_t>::max()) {
          return static_cast<int32_t>(whole);
        }
        break;
      }
      double number;
      int32_t result;
      if (ParseDouble(text, number) && RoundToInt32(number, result)) return result;
      break;
    }
    case VarType::Null:
      break;
  }
  ThrowVariantTypeCastError(value.Type(), "Integer");
}

double ConvertToDouble(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
      return 0.0;
    case VarType::Boolean:
      return value.BooleanValue() ? -1.0 : 0.0;
    case VarType::Integer:
      return value.IntegerValue();
    case VarType::Double:
    case VarType::Date:
      return value.DoubleValue();
    case VarType::String:
    case VarType::OleStr: {
      std::string scratch;
      const std::string_view text = VarToStrView(value, scratch);
      double number;
      if (ParseDouble(text, number)) return number;
      break;
    }
    case VarType::Null:
      break;
  }
  ThrowVariantTypeCastError(value.Type(), "Double");
}

}  // namespace rtl
