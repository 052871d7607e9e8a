// Writes one converted log as one XML document: the root VeskLog with the
// source path, one Entry per record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "TimeText_un.h"
#include "VeskLogRecord_un.h"
#include "output/FileStream.h"
#include "xml/XmlWriter.h"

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
  // ProtectedFileName is given (the log being converted) and names the same
  // file as TargetFileName, the target is refused with that error before it
  // is touched. The target's bytes go out through TargetWrite (write(2) when
  // it is null) and the locale settings come from LocaleData (ICU's when it
  // is null).
  TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                      const std::string& ProtectedFileName = {},
                      rtl::WriteFunction TargetWrite = nullptr,
                      const rtl::ILocaleData* LocaleData = nullptr);
  // The same, writing into `Output` instead of a file.
  TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> Output, int32_t ALocale,
                      const rtl::ILocaleData* LocaleData = nullptr);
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
  void WriteRecord(IVeskLogRecord& Record);
  // The text of Time: the ISO form when the locale is -1, else the form of
  // the locale loaded at construction.
  std::string FormatTime(double Value) const;
  // When BeginLog has run, closes VeskLog and ends the document; then closes
  // the output, also after a failure of the former. Raises EOleException when
  // the end of the document cannot be written or the file not closed. Runs
  // once; later calls, and the destructor, do nothing.
  void Finish();

 private:
  void InitLocale(const rtl::ILocaleData* LocaleData);
  void AppendTime(double Value, std::string& Text) const;
  void OpenElement(std::string_view Name, const rtl::SaxAttributes& Attributes);
  void CloseElement(std::string_view Name);
  // The element writers of an Entry: each reserves the room of its element,
  // writes it at Out and returns the end of what it wrote. Inline into
  // WriteRecord, with Out a local of it rather than a member: 243 instructions
  // a record fewer (ISO form, callgrind, a generated log of 20,000 records).
  // An element holding `Text`, escaped.
  [[gnu::always_inline]] char* WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                                std::string_view Text);
  [[gnu::always_inline]] char* WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                                std::u16string_view Text);
  // The element only when `Value` has at least one character.
  template <typename Text>
  [[gnu::always_inline]] char* WriteNonEmptyElement(char* Out, const rtl::ElementTags& Tags,
                                                    const Text& Value) {
    return Value.empty() ? Out : WriteTextElement(Out, Tags, Value);
  }
  // An element holding `Text`, a constant that needs no escaping.
  [[gnu::always_inline]] char* WritePlainElement(char* Out, const rtl::ElementTags& Tags,
                                                 std::string_view Text);
  // An Action element with `Text` when `Flag` is set.
  [[gnu::always_inline]] char* WriteActionElement(char* Out, bool Flag, std::string_view Text);
  // One Recipient element per piece of the ';'-separated `List`.
  char* WriteRecipientElements(char* Out, std::string_view List);
  char* WriteTimeElement(char* Out, double Value);
  char* WriteLineNrElement(char* Out, int32_t Value);

  rtl::XmlWriter Writer;
  LocaleTimeFormat LocaleSettings;      // filled only when Locale is not -1
  LocaleTimeText LocaleText;            // LocaleSettings made ready for each record
  DateTimeDecoder Decoder;              // the Time values
  LocaleTimeText::DateText LocaleDate;  // the date's text of the last Time value
  int32_t Locale;
  bool Started = false;
  bool Finished = false;
};
