// The forms of an Entry's Time: each writes the text of a time at the
// writer's output and states the room it takes there. The writer chooses one
// at construction (TVeskLogToXmlWriter::ChooseTimeForm) and asks it for
// every record; a new form is a class with the members of these two and one
// line of that choice.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "time/TimeText.h"
#include "xml/XmlWriter.h"

// The ISO form, "yyyy-mm-ddThh:nn:ss", with the text of the date kept from
// one record to the next.
class IsoTimeForm {
 public:
  // The most bytes that Put writes, and may store beyond, at the output.
  static constexpr std::size_t kRoom = kMaxIsoText;
  // Writes the text of `value` at `out`, a place of `writer`'s buffer with
  // kRoom bytes kept, and returns its end. In line: the usual record's time
  // is on the day of the one before (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] char* Put(const rtl::XmlWriter& writer, char* out, double value) noexcept {
    writer.AssertRoom(out, kRoom);
    if (char* const end = decoder_.PutIsoTextOfKeptDay(value, out)) return end;
    return decoder_.PutIsoText(value, out);
  }
  // The same text, on its own. Used by tests, through the writer's FormatTime.
  std::string Text(double value) const;

 private:
  DateTimeDecoder decoder_;
};

// The form of a locale's conventions, with the text of each minute kept
// until the seconds.
class LocaleTimeForm {
 public:
  explicit LocaleTimeForm(const LocaleTimeFormat& format);
  // The most bytes that Put writes, and may store beyond, at the output: a
  // rendering, or the escaped text of one.
  static constexpr std::size_t kRoom = rtl::XmlWriter::TextBound(LocaleTimeText::kRenderRoom);
  // As IsoTimeForm::Put; the text is escaped where the locale's texts need it.
  // In line, as IsoTimeForm::Put is (bench/README.md, "Devices in the code").
  [[gnu::always_inline]] char* Put(const rtl::XmlWriter& writer, char* out, double value) {
    decoder_.Decode(value, fields_);
    if (text_.Text().NeedsNoEscaping()) {
      writer.AssertRoom(out, LocaleTimeText::kRenderRoom);
      return text_.Render(fields_, out);
    }
    return PutEscaped(writer, out);
  }
  std::string Text(double value) const;

 private:
  // Put's way where the locale's texts need escaping.
  [[gnu::noinline]] char* PutEscaped(const rtl::XmlWriter& writer, char* out);

  KeptMinuteText text_;
  DateTimeDecoder decoder_;
  // The fields of the value being put: a member, not a local of Put whose
  // address would cost each record a stack guard (bench/README.md, "Devices
  // in the code").
  rtl::DateTimeFields fields_;
};

// One of the forms.
using TimeForm = std::variant<IsoTimeForm, LocaleTimeForm>;
