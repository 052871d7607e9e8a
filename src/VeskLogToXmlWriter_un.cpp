#include "VeskLogToXmlWriter_un.h"

#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "platform/DateUtils.h"
#include "platform/Steps.h"

TVeskLogToXmlWriter::TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                                         const std::optional<rtl::FileIdentity>& ProtectedFile,
                                         rtl::WriteFunction target_write,
                                         const rtl::ILocaleData* locale_data)
    : Locale(ALocale) {
  ChooseTimeForm(locale_data);
  // The target is created last, so that nothing before it can leave an
  // existing file emptied by a writer that never came to be.
  Writer.SetOutput(
      std::make_unique<rtl::FileOutputStream>(TargetFileName, ProtectedFile, target_write));
}

TVeskLogToXmlWriter::TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> output,
                                         int32_t ALocale, const rtl::ILocaleData* locale_data)
    : Locale(ALocale) {
  ChooseTimeForm(locale_data);
  Writer.SetOutput(std::move(output));
}

TVeskLogToXmlWriter::~TVeskLogToXmlWriter() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; Finish is the call that does.
  }
}

void TVeskLogToXmlWriter::ChooseTimeForm(const rtl::ILocaleData* locale_data) {
  // A form is a line of this choice.
  if (Locale == kNoLocale) {
    TimeText.emplace<IsoTimeForm>();
    return;
  }
  LocaleSettings = locale_data != nullptr ? LoadLocaleTimeFormat(Locale, *locale_data)
                                          : LoadLocaleTimeFormat(Locale);
  TimeText.emplace<LocaleTimeForm>(LocaleSettings);
}

void TVeskLogToXmlWriter::BeginLog(const std::string& SourceFileName) {
  rtl::SaxAttributes attributes;
  attributes.AddAttribute("name", SourceFileName);
  Writer.StartDocument();
  OpenElement("VeskLog", attributes);
  Started = true;
}

void TVeskLogToXmlWriter::WriteRecord(IVeskLogRecord& record) {
  WriteRecordOf<IVeskLogRecord&>(record);
}

void TVeskLogToXmlWriter::KeepLineNr(int32_t value) noexcept {
  KeptLineNr.Value = value;
  KeptLineNr.Size = static_cast<uint32_t>(PutIntText(value, KeptLineNr.Text) - KeptLineNr.Text);
}

char* TVeskLogToXmlWriter::WriteRecipientElements(char* out, std::string_view list) {
  // Every piece that a ';' closes is an element, empty ones too; the piece
  // after the last ';' only when it is not empty.
  const char* p = list.data();
  const char* const end = p + list.size();
  while (p < end) {
    const void* found = std::memchr(p, ';', static_cast<std::size_t>(end - p));
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
    const std::string_view piece(p, static_cast<std::size_t>(stop - p));
    // Not among the kept elements: its room, and the kept room again.
    out = Writer.Room(out, rtl::XmlWriter::TextElementBound(piece.size()) + kEntryRoom);
    out = Writer.PutTextElement(out, entry_tags::kRecipient, piece);
    p = stop + 1;
  }
  return out;
}

std::string TVeskLogToXmlWriter::FormatTime(double value) const {
  return std::visit([&](const auto& form) { return form.Text(value); }, TimeText);
}

void TVeskLogToXmlWriter::Finish() {
  if (Finished) return;
  Finished = true;
  rtl::Steps steps;
  if (Started) {
    steps.Run([&] {
      CloseElement("VeskLog");
      Writer.EndDocument();
    });
  }
  // The file is closed even when the end of the document failed.
  steps.RunAfter([&] { Writer.Close(); });
  steps.Raise();
}

void TVeskLogToXmlWriter::OpenElement(std::string_view name, const rtl::SaxAttributes& attributes) {
  Writer.StartElement(name, attributes);
}

void TVeskLogToXmlWriter::CloseElement(std::string_view name) { Writer.EndElement(name); }
