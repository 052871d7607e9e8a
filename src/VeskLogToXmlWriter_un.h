// Writes one converted log as one XML document: the root VeskLog with the
// source path, one Entry per record.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "TimeForm_un.h"
#include "VeskLogColumns_un.h"
#include "VeskLogRecord_un.h"
#include "output/FileStream.h"
#include "platform/Unicode.h"
#include "time/TimeText.h"
#include "xml/XmlWriter.h"

// The tags of the elements of an Entry: those named as their columns, and
// the others.
template <std::size_t column>
inline constexpr rtl::ElementTags kColumnTags(kColumns[column].name);
namespace entry_tags {
inline constexpr rtl::ElementTags kAction(kActionElement);
inline constexpr rtl::ElementTags kRecipient(kRecipientElement);
inline constexpr rtl::ElementTags kEntry("Entry");
}  // namespace entry_tags

// Use: construct, BeginLog once, WriteRecord per record, then Finish. Finish
// closes the root element, ends the document and closes the file, and raises
// when that final write fails; the destructor does the same work when Finish
// was not called, but swallows its errors. So the conversion run calls Finish
// on its normal path, and on a failure path simply lets the writer go.
class TVeskLogToXmlWriter {
 public:
  // Creates the target file, or empties it when it exists, after the locale
  // settings have been loaded (only when ALocale is not -1). Raises
  // EFCreateError `Cannot create file "<TargetFileName>". <reason>`. When
  // ProtectedFile is given (the log being converted, as the reader opened
  // it) and TargetFileName opens that file, the target is refused with that
  // error before it is touched. The target's bytes go out through target_write (write(2) when
  // it is null) and the locale settings come from locale_data (ICU's when it
  // is null).
  TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                      const std::optional<rtl::FileIdentity>& ProtectedFile = std::nullopt,
                      rtl::WriteFunction target_write = nullptr,
                      const rtl::ILocaleData* locale_data = nullptr);
  // The same, writing into `output` instead of a file.
  TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> output, int32_t ALocale,
                      const rtl::ILocaleData* locale_data = nullptr);
  // Calls Finish when it has not been called, ignoring its errors.
  ~TVeskLogToXmlWriter();

  TVeskLogToXmlWriter(const TVeskLogToXmlWriter&) = delete;
  TVeskLogToXmlWriter& operator=(const TVeskLogToXmlWriter&) = delete;

  // Starts the document and opens the root element with `name` =
  // SourceFileName. Writes nothing out yet.
  void BeginLog(const std::string& SourceFileName);
  // Writes one Entry and hands it to the output in one write. When an
  // accessor raises, the Entry keeps the elements written before it and is
  // closed, nothing is written out, and the error propagates. A failed write
  // raises EOleException with the system's reason.
  void WriteRecord(IVeskLogRecord& record);
  // The same for a view whose class is known to the caller: when that class
  // is final and defines its accessors in line, they are called directly and
  // inlined here. Saves a virtual call a value (bench/README.md, "Devices in the code").
  // `Record` is a reference to a record, or a view taken by value: a view's
  // pointers then stay in registers, where through a reference each would
  // be loaded again after each element's stores (bench/README.md, "Devices
  // in the code").
  template <typename Record>
  void WriteRecordOf(Record record);
  // The text of Time in the form chosen at construction: the ISO form when
  // the locale is -1, else the locale's. Used by tests: an Entry's Time is
  // written in place.
  std::string FormatTime(double value) const;
  // When BeginLog has run, closes VeskLog and ends the document; then closes
  // the output, also after a failure of the former. Raises EOleException when
  // the end of the document cannot be written or the file not closed. Runs
  // once; later calls, and the destructor, do nothing.
  void Finish();

 private:
  // Chooses the form of the Time elements by Locale, loading LocaleSettings
  // for the locale form.
  void ChooseTimeForm(const rtl::ILocaleData* locale_data);
  void OpenElement(std::string_view name, const rtl::SaxAttributes& attributes);
  void CloseElement(std::string_view name);
  // The room of an Entry. BeginChild keeps room in advance for each of its
  // elements but the Recipients, as for a text of kShortText bytes:
  // an element within that takes its room without a look at the buffer. A
  // longer text, and each Recipient, has the buffer checked for its own room
  // and the whole kept room again. Saves a look at the buffer an element
  // (bench/README.md, "Devices in the code").
  static constexpr std::size_t kShortText = 320;
  static constexpr std::size_t kKeptElements = kOneElementColumns;
  static constexpr std::size_t kEntryRoom =
      kKeptElements * rtl::XmlWriter::TextElementBound(kShortText);
  // The room of an element holding a text of `size` bytes.
  [[gnu::always_inline]] char* ElementRoom(char* out, std::size_t size) {
    if (size > kShortText) [[unlikely]]
      return Writer.Room(out, rtl::XmlWriter::TextElementBound(size) + kEntryRoom);
    return Writer.KeptRoom(out, rtl::XmlWriter::TextElementBound(size));
  }
  // The element writers of an Entry: each takes the room of its element,
  // writes it at out and returns the end of what it wrote. Inline into
  // WriteRecordOf, with out a local of it rather than a member: saves a load
  // and a store an element (bench/README.md, "Devices in the code").
  // An element holding `text`, escaped.
  [[gnu::always_inline]] char* WriteTextElement(char* out, const rtl::ElementTags& tags,
                                                std::string_view text);
  // The element only when `text` has at least one character.
  [[gnu::always_inline]] char* WriteNonEmptyElement(char* out, const rtl::ElementTags& tags,
                                                    std::string_view text) {
    return text.empty() ? out : WriteTextElement(out, tags, text);
  }
  // An element holding `text`, a constant that needs no escaping.
  [[gnu::always_inline]] char* WritePlainElement(char* out, const rtl::ElementTags& tags,
                                                 std::string_view text);
  // An Action element with `text` when `flag` is set.
  [[gnu::always_inline]] char* WriteActionElement(char* out, bool flag, std::string_view text);
  // The elements of `column` in `record`, as the table says.
  template <std::size_t column, typename Record>
  [[gnu::always_inline]] char* WriteColumn(char* out, Record& record);
  // The value of `column` in `record` as the document takes it: a wide text
  // in UTF-8, as the record holds it where its view hands it out so
  // (Utf8TextOf), else its accessor's text narrowed once.
  template <std::size_t column, typename Record>
  [[gnu::always_inline]] decltype(auto) ReadColumn(Record& record);
  // One Recipient element per piece of the ';'-separated `list`.
  char* WriteRecipientElements(char* out, std::string_view list);
  // The Time element, its text written by the chosen form.
  [[gnu::always_inline]] char* WriteTimeElement(char* out, const rtl::ElementTags& tags,
                                                double value);
  [[gnu::always_inline]] char* WriteLineNrElement(char* out, const rtl::ElementTags& tags,
                                                  int32_t value);
  // Makes `value` the LineNr kept, its text afresh.
  [[gnu::noinline]] void KeepLineNr(int32_t value) noexcept;

  rtl::XmlWriter Writer;
  LocaleTimeFormat LocaleSettings;  // filled only when Locale is not -1
  TimeForm TimeText;                // the form of the Time elements, chosen by Locale
  // The last LineNr and its text.
  struct LineNrText {
    int32_t Value = 0;
    uint32_t Size = 1;
    char Text[kMaxIntText] = {'0'};
  };
  LineNrText KeptLineNr;
  std::string NarrowedText;                 // a wide text narrowed, by ReadColumn
  static constexpr int32_t kNoLocale = -1;  // the Locale of the ISO form
  int32_t Locale;
  bool Started = false;
  bool Finished = false;
};

// The element writers, in line so that WriteRecordOf inlines them.
inline char* TVeskLogToXmlWriter::WriteTextElement(char* out, const rtl::ElementTags& tags,
                                                   std::string_view text) {
  out = ElementRoom(out, text.size());
  return Writer.PutTextElement(out, tags, text);
}

inline char* TVeskLogToXmlWriter::WritePlainElement(char* out, const rtl::ElementTags& tags,
                                                    std::string_view text) {
  // The constants of the Verbose and Action elements, each within its kept
  // room: asserted where they are written.
  out = Writer.KeptRoom(out, rtl::XmlWriter::TextElementBound(text.size()));
  return Writer.PutPlainElement(out, tags, text);
}

inline char* TVeskLogToXmlWriter::WriteActionElement(char* out, bool flag, std::string_view text) {
  return flag ? WritePlainElement(out, entry_tags::kAction, text) : out;
}

inline char* TVeskLogToXmlWriter::WriteTimeElement(char* out, const rtl::ElementTags& tags,
                                                   double value) {
  return std::visit(
      [&](auto& form) __attribute__((always_inline)) {
        using Form = std::remove_cvref_t<decltype(form)>;
        // Within the room that an Entry keeps for each of its elements.
        static_assert(Form::kRoom <= rtl::XmlWriter::TextBound(kShortText));
        out = Writer.KeptRoom(out, rtl::XmlWriter::ElementBound(Form::kRoom));
        out = Writer.PutStartTag(out, tags);
        return Writer.PutEndTag(form.Put(Writer, out, value), tags);
      },
      TimeText);
}

inline char* TVeskLogToXmlWriter::WriteLineNrElement(char* out, const rtl::ElementTags& tags,
                                                     int32_t value) {
  static_assert(kMaxIntText <= kShortText);
  out = Writer.KeptRoom(out, rtl::XmlWriter::TextElementBound(kMaxIntText));
  out = Writer.PutStartTag(out, tags);
  // The records of a log come with rising line numbers, most often one more
  // than the last: unless its last digit is a 9, the kept text is counted up
  // by one in place rather than made afresh (bench/README.md, "Devices in the code").
  LineNrText& kept = KeptLineNr;
  char& last = kept.Text[kept.Size - 1];
  if (value > 0 && value - 1 == kept.Value && last != '9') [[likely]] {
    ++last;
    kept.Value = value;
  } else {
    KeepLineNr(value);
  }
  Writer.AssertRoom(out, kMaxIntText);
  std::memcpy(out, kept.Text, kMaxIntText);
  return Writer.PutEndTag(out + kept.Size, tags);
}

template <std::size_t column, typename Record>
inline decltype(auto) TVeskLogToXmlWriter::ReadColumn(Record& record) {
  if constexpr (kColumns[column].kind != ColumnKind::kWideText) {
    return ColumnAccessor<column>::Get(record);
  } else if constexpr (requires { record.template Utf8TextOf<column>(); }) {
    return std::string_view(record.template Utf8TextOf<column>());
  } else {
    NarrowedText.clear();
    rtl::AppendUtf16ToUtf8(ColumnAccessor<column>::Get(record), NarrowedText);
    return std::string_view(NarrowedText);
  }
}

template <std::size_t column, typename Record>
inline char* TVeskLogToXmlWriter::WriteColumn(char* out, Record& record) {
  constexpr ColumnRow row = kColumns[column];
  constexpr const rtl::ElementTags& tags = kColumnTags<column>;
  decltype(auto) value = ReadColumn<column>(record);
  if constexpr (row.written == ColumnWritten::kAlways) {
    return WriteTextElement(out, tags, value);
  } else if constexpr (row.written == ColumnWritten::kIfNotEmpty) {
    return WriteNonEmptyElement(out, tags, value);
  } else if constexpr (row.written == ColumnWritten::kTrueFalse) {
    static_assert(std::string_view(BoolToText(false)).size() <= kShortText);
    // Each branch a copy of its constant's size.
    return value ? WritePlainElement(out, tags, BoolToText(true))
                 : WritePlainElement(out, tags, BoolToText(false));
  } else if constexpr (row.written == ColumnWritten::kTime) {
    return WriteTimeElement(out, tags, value);
  } else if constexpr (row.written == ColumnWritten::kLineNr) {
    return WriteLineNrElement(out, tags, value);
  } else if constexpr (row.written == ColumnWritten::kAction) {
    static_assert(row.text.size() <= kShortText);  // within its kept room
    return WriteActionElement(out, value, row.text);
  } else {
    static_assert(row.written == ColumnWritten::kRecipients);
    return WriteRecipientElements(out, value);
  }
}

template <typename Record>
void TVeskLogToXmlWriter::WriteRecordOf(Record record) {
  static_assert(std::is_reference_v<Record> || std::is_trivially_copyable_v<Record>,
                "a record that is not a view is passed as a reference");
  // Each value is read just before its element is written, in the order of
  // the elements. When an accessor raises, the Entry keeps the elements
  // written before it and is closed, and nothing goes out.
  char* out = Writer.BeginChild(entry_tags::kEntry, kEntryRoom);
  try {
    [&]<std::size_t... place>(std::index_sequence<place...>) __attribute__((always_inline)) {
      ((out = WriteColumn<kElementOrder[place]>(out, record)), ...);
    }
    (std::make_index_sequence<kColumnCount>());
  } catch (...) {
    Writer.EndChild(entry_tags::kEntry, out);
    throw;
  }
  Writer.EndChild(entry_tags::kEntry, out);
  Writer.Flush();
}
