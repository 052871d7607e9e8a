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
  // is touched.
  TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                      const std::string& ProtectedFileName = {});
  // The same, writing into `Output` instead of a file.
  TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> Output, int32_t ALocale);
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

  // The output the document goes to, owned by the writer.
  rtl::IOutputStream* Output() const noexcept { return Writer.Output(); }

 private:
  // The values of one record as its accessors handed them out, in the order
  // of their elements.
  struct RecordValues {
    const std::string* Version = nullptr;
    bool Verbose = false;
    const std::string* Class = nullptr;
    const std::string* Server = nullptr;
    const std::string* Source = nullptr;
    double Time = 0;
    bool Actions[7] = {};
    const std::string* Severity = nullptr;
    const std::string* FilteringPoint = nullptr;
    const std::string* RelatedIP = nullptr;
    const std::string* MessageID = nullptr;
    const std::string* Sender = nullptr;
    const std::string* Recipients = nullptr;
    const std::string* HeloDomain = nullptr;
    const std::u16string* Subject = nullptr;
    const std::string* Message = nullptr;
    int32_t LineNr = 0;
  };

  void InitLocale();
  void AppendTime(double Value, std::string& Out) const;
  void OpenElement(std::string_view Name, const rtl::SaxAttributes& Attributes);
  void CloseElement(std::string_view Name);
  // The Entry of the first `Read` values of `V` (all of them when Whole).
  template <bool Whole>
  void WriteEntry(const RecordValues& V, int Read);
  // The element writers below write at `Out`, into room reserved for the
  // whole Entry, and return the end of what they wrote.
  // An element holding `Text`, escaped.
  char* WriteTextElement(char* Out, const rtl::ElementTags& Tags, std::string_view Text) const;
  char* WriteTextElement(char* Out, const rtl::ElementTags& Tags, std::u16string_view Text) const;
  // The element only when `Value` has at least one character.
  template <typename Text>
  char* WriteNonEmptyElement(char* Out, const rtl::ElementTags& Tags, const Text& Value) const {
    return Value.empty() ? Out : WriteTextElement(Out, Tags, Value);
  }
  // An Action element with `Text` when `Flag` is set.
  char* WriteActionElement(char* Out, bool Flag, std::string_view Text) const;
  // One Recipient element per piece of the ';'-separated `List`.
  char* WriteRecipientElements(char* Out, std::string_view List) const;
  // The Time element.
  char* WriteTimeElement(char* Out, double Value) const;

  rtl::XmlWriter Writer;
  LocaleTimeFormat LocaleSettings;  // filled only when Locale is not -1
  LocaleTimeText LocaleText;        // LocaleSettings made ready for each record
  int32_t Locale;
  bool Started = false;
  bool Finished = false;
};
