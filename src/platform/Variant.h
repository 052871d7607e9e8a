// Variant values, as record sources deliver them, and the class library's
// standard conversions between their kinds.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace rtl {

enum class VarType : uint8_t { Empty, Null, Boolean, Integer, Double, Date, String, OleStr };

// The fixed type name of a kind: "Empty", "Null", "Boolean", "Integer",
// "Double", "Date", "String", "OleStr".
const char* VarTypeName(VarType type) noexcept;

// One value of any kind, in 16 bytes as the platform's own variant: a table
// of hundreds of thousands of columns keeps one per column. Text is UTF-8
// (String) or UTF-16 (OleStr); a Date is the date-time double (days since
// 1899-12-30).
//
// A text is either held in a buffer of the value's own, or, for a String,
// borrowed (SetStringView): the value then refers to bytes that its setter
// keeps alive and unchanged while the value is read, which lets a record
// source hand out the texts of a row where the row's line holds them, with
// no copy and no memory per column beyond the 16 bytes. A copy of a value
// always holds its text itself. An own buffer outlives a change to Empty,
// Null, Boolean or Integer and keeps its capacity, so a value refilled for
// every row does not allocate.
class Variant {
 public:
  Variant() noexcept : double_(0.0) {}  // Empty
  explicit Variant(bool value) : Variant() { SetBoolean(value); }
  explicit Variant(int32_t value) : Variant() { SetInteger(value); }
  explicit Variant(std::string_view value) : Variant() { SetString(value); }
  explicit Variant(const char* value) : Variant() { SetString(value); }
  explicit Variant(std::u16string_view value) : Variant() { SetOleStr(value); }

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { ReleaseText(); }

  VarType Type() const noexcept { return type_; }

  void SetEmpty() noexcept { type_ = VarType::Empty; }
  void SetNull() noexcept { type_ = VarType::Null; }
  void SetBoolean(bool value) noexcept {
    type_ = VarType::Boolean;
    bool_ = value;
  }
  void SetInteger(int32_t value) noexcept {
    type_ = VarType::Integer;
    int_ = value;
  }
  void SetDouble(double value) noexcept {
    ReleaseText();
    type_ = VarType::Double;
    double_ = value;
  }
  // Always inline too: the log provider's record loop sets a date a record
  // (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] void SetDate(double value) noexcept {
    ReleaseText();
    type_ = VarType::Date;
    double_ = value;
  }
  void SetString(std::string_view value) { StringBuffer().assign(value); }
  // Makes this a String that borrows `value`'s bytes (see the class comment).
  // Always inline, like ReleaseText: a record source's unrolled loops would
  // otherwise call them for every field.
  [[gnu::always_inline]] void SetStringView(std::string_view value) {
    if (value.size() > UINT32_MAX) [[unlikely]] {
      SetString(value);
      return;
    }
    SetStringView(value.data(), static_cast<uint32_t>(value.size()));
  }
  // The same for `size` bytes at `data`, for a caller whose texts are known
  // to be shorter than 4 GiB (the log provider's, of lines of at most 1 MiB):
  // no look at the size, and only an own buffer let go (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] void SetStringView(const char* data, uint32_t size) noexcept {
    if (HoldsBuffer()) ReleaseTextSlow();
    SetBorrowedString(data, size);
  }
  // The same for a value that holds no buffer of its own (HoldsBuffer false,
  // asserted in Debug builds), for a caller that keeps its values so: there
  // is nothing to let go.
  [[gnu::always_inline]] void SetBorrowedString(const char* data, uint32_t size) noexcept {
    assert(!HoldsBuffer());
    type_ = VarType::String;
    text_ = Text::kBorrowed;
    borrowed_ = data;
    borrowed_size_ = size;
  }
  // Whether the value holds a text buffer of its own (kept while it is
  // Empty, Null, a Boolean or an Integer too).
  bool HoldsBuffer() const noexcept { return text_ == Text::kNarrow || text_ == Text::kWide; }
  // Makes this Empty and lets a buffer of its own go.
  void Clear() noexcept {
    ReleaseText();
    type_ = VarType::Empty;
  }
  void SetOleStr(std::u16string_view value) { OleStrBuffer().assign(value); }
  // Makes this a String and hands out its buffer to be filled in place.
  std::string& StringBuffer() {
    if (text_ != Text::kNarrow) NewText(Text::kNarrow);
    type_ = VarType::String;
    return *narrow_;
  }
  // Makes this an OleStr and hands out its buffer to be filled in place.
  std::u16string& OleStrBuffer() {
    if (text_ != Text::kWide) NewText(Text::kWide);
    type_ = VarType::OleStr;
    return *wide_;
  }

  // The payloads; each gives its kind's value, and a fixed one (false, 0,
  // 0.0, the empty text) for a value of another kind.
  bool BooleanValue() const noexcept { return type_ == VarType::Boolean && bool_; }
  int32_t IntegerValue() const noexcept { return type_ == VarType::Integer ? int_ : 0; }
  double DoubleValue() const noexcept {  // Double and Date
    return type_ == VarType::Double || type_ == VarType::Date ? double_ : 0.0;
  }
  std::string_view StringValue() const noexcept {
    if (type_ != VarType::String) return {};
    if (text_ == Text::kBorrowed) return BorrowedStringValue();
    return *narrow_;
  }
  // Whether this is a String that borrows its bytes: one look at the kind
  // and the text's form together (a record source's texts, most often).
  bool IsBorrowedString() const noexcept {
    static_assert(offsetof(Variant, text_) == offsetof(Variant, type_) + 1);
    uint16_t kind_and_form;
    std::memcpy(&kind_and_form, &type_, sizeof kind_and_form);
    return kind_and_form == kBorrowedString;
  }
  // The bytes of a borrowed String (IsBorrowedString).
  std::string_view BorrowedStringValue() const noexcept {
    return std::string_view(borrowed_, borrowed_size_);
  }
  const std::u16string& OleStrValue() const noexcept {
    return type_ == VarType::OleStr ? *wide_ : EmptyOleStr();
  }

 private:
  // What the pointer of the union holds, if anything: an own buffer of
  // either kind, or borrowed bytes.
  enum class Text : uint8_t { kNone, kNarrow, kWide, kBorrowed };

  void NewText(Text kind);
  // Lets an own buffer go; borrowed bytes are only forgotten, in line
  // (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] void ReleaseText() noexcept {
    if (text_ == Text::kBorrowed) {
      text_ = Text::kNone;
    } else if (text_ != Text::kNone) {
      ReleaseTextSlow();
    }
  }
  void ReleaseTextSlow() noexcept;
  static const std::u16string& EmptyOleStr() noexcept;

  VarType type_ = VarType::Empty;
  Text text_ = Text::kNone;
  // IsBorrowedString's value of the two bytes above, in memory order.
  static constexpr uint16_t kBorrowedString =
      std::endian::native == std::endian::little
          ? static_cast<uint16_t>(static_cast<uint16_t>(VarType::String) |
                                  static_cast<uint16_t>(Text::kBorrowed) << 8)
          : static_cast<uint16_t>(static_cast<uint16_t>(VarType::String) << 8 |
                                  static_cast<uint16_t>(Text::kBorrowed));
  bool bool_ = false;
  union {
    int32_t int_ = 0;
    uint32_t borrowed_size_;
  };
  // A Double or Date holds no text buffer; a text buffer, once made, is owned
  // here until the value becomes a Double or Date, borrows a text or takes
  // the other kind of text.
  union {
    double double_;
    std::string* narrow_;
    std::u16string* wide_;
    const char* borrowed_;
  };
};

// The conversions of a value that is not of the target kind, out of line;
// callers use the VarTo... functions below.
std::string_view ConvertToStr(const Variant& value, std::string& scratch);
const std::u16string& ConvertToOleStr(const Variant& value, std::u16string& scratch);
std::string_view ConvertToOleStrAsUtf8(const Variant& value, std::string& scratch);
bool ConvertToBoolean(const Variant& value);
int32_t ConvertToInteger(const Variant& value);
double ConvertToDouble(const Variant& value);

// The standard conversions, each looking at the kind once: a value of the
// target kind is handed out here, any other is converted out of line. Empty
// gives the empty text, False, 0 or 0.0; Null, and any value that cannot be
// converted, raise EVariantTypeCastError with "Could not convert variant of
// type (Null) into type (String)" and the like (targets "String", "OleStr",
// "Boolean", "Integer", "Double"). Text is handed out in place; a value of
// another kind is converted into `scratch`, which is handed out instead.
// Empty, as a record source gives an empty field, is handed out here too,
// with no conversion into the scratch text (bench/README.md, "Devices in the code").
inline std::string_view VarToStrView(const Variant& value, std::string& scratch) {
  // A borrowed text first, with one comparison (bench/README.md, "Devices in the code").
  if (value.IsBorrowedString()) return value.BorrowedStringValue();
  if (value.Type() == VarType::String) return value.StringValue();
  if (value.Type() == VarType::Empty) return {};
  return ConvertToStr(value, scratch);
}
inline const std::u16string& VarToOleStrRef(const Variant& value, std::u16string& scratch) {
  // OleStrValue gives the empty text for Empty.
  if (value.Type() == VarType::OleStr || value.Type() == VarType::Empty) return value.OleStrValue();
  return ConvertToOleStr(value, scratch);
}
// The text VarToOleStrRef gives, in UTF-8, with its errors ("OleStr" for a
// Null): for a reader that takes UTF-8, a String is handed out as it stands,
// with no round trip through UTF-16; an OleStr is narrowed into `scratch`.
inline std::string_view VarToOleStrAsUtf8(const Variant& value, std::string& scratch) {
  if (value.IsBorrowedString()) return value.BorrowedStringValue();
  if (value.Type() == VarType::String) return value.StringValue();
  if (value.Type() == VarType::Empty) return {};
  return ConvertToOleStrAsUtf8(value, scratch);
}
inline bool VarToBoolean(const Variant& value) {
  if (value.Type() == VarType::Boolean) return value.BooleanValue();
  return ConvertToBoolean(value);
}
inline int32_t VarToInteger(const Variant& value) {
  if (value.Type() == VarType::Integer) return value.IntegerValue();
  return ConvertToInteger(value);
}
inline double VarToDouble(const Variant& value) {  // a Date gives its date-time value
  if (value.Type() == VarType::Double || value.Type() == VarType::Date) {
    return value.DoubleValue();
  }
  return ConvertToDouble(value);
}

}  // namespace rtl
