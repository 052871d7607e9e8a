// Variant values, as record sources deliver them, and the class library's
// standard conversions between their kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum class VarType : uint8_t { Empty, Null, Boolean, Integer, Double, Date, String, OleStr };

// The fixed type name of a kind: "Empty", "Null", "Boolean", "Integer",
// "Double", "Date", "String", "OleStr".
const char* VarTypeName(VarType type) noexcept;

// One value of any kind. Text is UTF-8 (String) or UTF-16 (OleStr); a Date is
// the date-time double (days since 1899-12-30). The setters keep the text
// buffers' capacity, so a record source can refill one Variant per column for
// every row without allocating.
class Variant {
 public:
  Variant() = default;  // Empty
  explicit Variant(bool value) { SetBoolean(value); }
  explicit Variant(int32_t value) { SetInteger(value); }
  explicit Variant(std::string_view value) { SetString(value); }
  explicit Variant(const char* value) { SetString(value); }
  explicit Variant(std::u16string_view value) { SetOleStr(value); }
  static Variant Null() {
    Variant v;
    v.SetNull();
    return v;
  }
  static Variant Double(double value) {
    Variant v;
    v.SetDouble(value);
    return v;
  }
  static Variant Date(double value) {
    Variant v;
    v.SetDate(value);
    return v;
  }

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }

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
    type_ = VarType::Double;
    double_ = value;
  }
  void SetDate(double value) noexcept {
    type_ = VarType::Date;
    double_ = value;
  }
  void SetString(std::string_view value) {
    type_ = VarType::String;
    text_.assign(value);
  }
  void SetOleStr(std::u16string_view value) {
    type_ = VarType::OleStr;
    wide_.assign(value);
  }
  // Makes this a String and hands out its buffer to be filled in place.
  std::string& StringBuffer() noexcept {
    type_ = VarType::String;
    return text_;
  }
  // Makes this an OleStr and hands out its buffer to be filled in place.
  std::u16string& OleStrBuffer() noexcept {
    type_ = VarType::OleStr;
    return wide_;
  }

  // The raw payloads; meaningful only for the matching kind.
  bool BooleanValue() const noexcept { return bool_; }
  int32_t IntegerValue() const noexcept { return int_; }
  double DoubleValue() const noexcept { return double_; }  // Double and Date
  const std::string& StringValue() const noexcept { return text_; }
  const std::u16string& OleStrValue() const noexcept { return wide_; }

 private:
  VarType type_ = VarType::Empty;
  bool bool_ = false;
  int32_t int_ = 0;
  double double_ = 0.0;
  std::string text_;
  std::u16string wide_;
};

// The standard conversions. Each gives a value of its own kind unchanged and
// Empty as the empty text, False, 0 or 0.0; Null, and any value that cannot
// be converted, raise EVariantTypeCastError with
// "Could not convert variant of type (Null) into type (String)" and the like.
std::string VarToStr(const Variant& value);        // target "String"
std::u16string VarToOleStr(const Variant& value);  // target "OleStr"
bool VarToBoolean(const Variant& value);           // target "Boolean"
int32_t VarToInteger(const Variant& value);        // target "Integer"
double VarToDouble(const Variant& value);          // target "Double"

// The same for text, without copying: a value of the target kind is handed
// out in place; any other kind is converted into `scratch`, which is handed
// out instead.
const std::string& VarToStrRef(const Variant& value, std::string& scratch);
const std::u16string& VarToOleStrRef(const Variant& value, std::u16string& scratch);

// Throws EVariantTypeCastError for a conversion from `from` to `to`.
[[noreturn]] void ThrowVariantTypeCastError(VarType from, const char* to);

}  // namespace rtl
