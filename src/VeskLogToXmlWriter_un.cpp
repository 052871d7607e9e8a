#include "VeskLogToXmlWriter_un.h"

#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "platform/DateUtils.h"
#include "platform/Steps.h"

namespace {

constexpr int32_t kNoLocale = -1;

constexpr rtl::ElementTags kVersion("Version");
constexpr rtl::ElementTags kVerbose("Verbose");
constexpr rtl::ElementTags kClass("Class");
constexpr rtl::ElementTags kServer("Server");
constexpr rtl::ElementTags kSource("Source");
constexpr rtl::ElementTags kTime("Time");
constexpr rtl::ElementTags kAction("Action");
constexpr rtl::ElementTags kSeverity("Severity");
constexpr rtl::ElementTags kFilteringPoint("FilteringPoint");
constexpr rtl::ElementTags kRelatedIP("RelatedIP");
constexpr rtl::ElementTags kMessageID("MessageID");
constexpr rtl::ElementTags kSender("Sender");
constexpr rtl::ElementTags kRecipient("Recipient");
constexpr rtl::ElementTags kHeloDomain("HeloDomain");
constexpr rtl::ElementTags kSubject("Subject");
constexpr rtl::ElementTags kMessage("Message");
constexpr rtl::ElementTags kLineNr("LineNr");
constexpr rtl::ElementTags kEntry("Entry");

}  // namespace

TVeskLogToXmlWriter::TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                                         const std::string& ProtectedFileName,
                                         rtl::WriteFunction TargetWrite,
                                         const rtl::ILocaleData* LocaleData)
    : Locale(ALocale) {
  InitLocale(LocaleData);
  // The target is created last, so that nothing before it can leave an
  // existing file emptied by a writer that never came to be.
  std::optional<rtl::FileIdentity> Protected;
  if (!ProtectedFileName.empty()) Protected = rtl::GetFileIdentity(ProtectedFileName);
  Writer.SetOutput(std::make_unique<rtl::FileOutputStream>(TargetFileName, Protected, TargetWrite));
}

TVeskLogToXmlWriter::TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> Output,
                                         int32_t ALocale, const rtl::ILocaleData* LocaleData)
    : Locale(ALocale) {
  InitLocale(LocaleData);
  Writer.SetOutput(std::move(Output));
}

TVeskLogToXmlWriter::~TVeskLogToXmlWriter() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; Finish is the call that does.
  }
}

void TVeskLogToXmlWriter::InitLocale(const rtl::ILocaleData* LocaleData) {
  if (Locale != kNoLocale) {
    LocaleSettings = LocaleData != nullptr ? LoadLocaleTimeFormat(Locale, *LocaleData)
                                           : LoadLocaleTimeFormat(Locale);
    LocaleText = LocaleTimeText(LocaleSettings);
  }
}

void TVeskLogToXmlWriter::BeginLog(const std::string& SourceFileName) {
  rtl::SaxAttributes Attributes;
  Attributes.AddAttribute("name", SourceFileName);
  Writer.StartDocument();
  OpenElement("VeskLog", Attributes);
  Started = true;
}

// Defined before WriteRecord, which inlines them.
inline char* TVeskLogToXmlWriter::WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                                   std::string_view Text) {
  Out = Writer.Room(Out, rtl::XmlWriter::TextElementBound(Text.size()));
  return Writer.PutTextElement(Out, Tags, Text);
}

inline char* TVeskLogToXmlWriter::WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                                   std::u16string_view Text) {
  Out = Writer.Room(Out, rtl::XmlWriter::TextElementBound(Text.size()));
  return Writer.PutTextElement(Out, Tags, Text);
}

inline char* TVeskLogToXmlWriter::WritePlainElement(char* Out, const rtl::ElementTags& Tags,
                                                    std::string_view Text) {
  Out = Writer.Room(Out, rtl::XmlWriter::TextElementBound(Text.size()));
  return Writer.PutPlainElement(Out, Tags, Text);
}

inline char* TVeskLogToXmlWriter::WriteActionElement(char* Out, bool Flag, std::string_view Text) {
  return Flag ? WritePlainElement(Out, kAction, Text) : Out;
}

void TVeskLogToXmlWriter::WriteRecord(IVeskLogRecord& Record) {
  // Each value is read just before its element is written, in the order of
  // the elements. When an accessor raises, the Entry keeps the elements
  // written before it and is closed, and nothing goes out.
  char* Out = Writer.BeginChild(kEntry, 0);
  try {
    Out = WriteTextElement(Out, kVersion, Record.GetVersion());
    // Each branch a copy of its constant's size.
    Out = Record.GetVerbose() ? WritePlainElement(Out, kVerbose, BoolToText(true))
                              : WritePlainElement(Out, kVerbose, BoolToText(false));
    Out = WriteTextElement(Out, kClass, Record.GetClass());
    Out = WriteNonEmptyElement(Out, kServer, Record.GetServer());
    Out = WriteNonEmptyElement(Out, kSource, Record.GetSource());
    Out = WriteTimeElement(Out, Record.GetTime());
    Out = WriteActionElement(Out, Record.GetActionReject(), "Reject");
    Out = WriteActionElement(Out, Record.GetActionTagSubject(), "Tag Subject");
    Out = WriteActionElement(Out, Record.GetActionTagHeader(), "Tag Header");
    Out = WriteActionElement(Out, Record.GetActionRedirect(), "Redirect Email");
    Out = WriteActionElement(Out, Record.GetActionReplaceAtt(), "Replace Attachment");
    Out = WriteActionElement(Out, Record.GetActionRemoveRcpt(), "Remove Recipient");
    Out = WriteActionElement(Out, Record.GetActionWhitelistRcpt(), "Whitelist Recipient");
    Out = WriteTextElement(Out, kSeverity, Record.GetSeverity());
    Out = WriteTextElement(Out, kFilteringPoint, Record.GetFilteringPoint());
    Out = WriteNonEmptyElement(Out, kRelatedIP, Record.GetRelatedIP());
    Out = WriteNonEmptyElement(Out, kMessageID, Record.GetMessageID());
    Out = WriteNonEmptyElement(Out, kSender, Record.GetSender());
    Out = WriteRecipientElements(Out, Record.GetRecipients());
    Out = WriteNonEmptyElement(Out, kHeloDomain, Record.GetHeloDomain());
    Out = WriteNonEmptyElement(Out, kSubject, Record.GetSubject());
    Out = WriteNonEmptyElement(Out, kMessage, Record.GetMessage());
    Out = WriteLineNrElement(Out, Record.GetLineNr());
  } catch (...) {
    Writer.EndChild(kEntry, Out);
    throw;
  }
  Writer.EndChild(kEntry, Out);
  Writer.Flush();
}

char* TVeskLogToXmlWriter::WriteTimeElement(char* Out, double Value) {
  using W = rtl::XmlWriter;
  Out = Writer.Room(Out, W::TextElementBound(LocaleTimeText::kRenderRoom));
  Out = Writer.PutStartTag(Out, kTime);
  if (Locale == kNoLocale) {
    Writer.AssertRoom(Out, kMaxIsoText);
    return Writer.PutEndTag(Decoder.PutIsoText(Value, Out), kTime);
  }
  rtl::DateTimeFields Fields;
  Decoder.Decode(Value, Fields);
  if (LocaleText.NeedsNoEscaping()) {
    Writer.AssertRoom(Out, LocaleTimeText::kRenderRoom);
    Out = LocaleText.Render(Fields, Out, LocaleDate);
  } else {
    char Text[LocaleTimeText::kRenderRoom];
    const char* const End = LocaleText.Render(Fields, Text, LocaleDate);
    Out = Writer.PutText(Out, std::string_view(Text, static_cast<std::size_t>(End - Text)));
  }
  return Writer.PutEndTag(Out, kTime);
}

char* TVeskLogToXmlWriter::WriteLineNrElement(char* Out, int32_t Value) {
  using W = rtl::XmlWriter;
  Out = Writer.Room(Out, W::TextElementBound(kMaxIntText));
  Out = Writer.PutStartTag(Out, kLineNr);
  Writer.AssertRoom(Out, kMaxIntText);
  Out = PutIntText(Value, Out);
  return Writer.PutEndTag(Out, kLineNr);
}

char* TVeskLogToXmlWriter::WriteRecipientElements(char* Out, std::string_view List) {
  // Every piece that a ';' closes is an element, empty ones too; the piece
  // after the last ';' only when it is not empty.
  const char* P = List.data();
  const char* const End = P + List.size();
  while (P < End) {
    const void* Found = std::memchr(P, ';', static_cast<std::size_t>(End - P));
    const char* Stop = Found != nullptr ? static_cast<const char*>(Found) : End;
    Out =
        WriteTextElement(Out, kRecipient, std::string_view(P, static_cast<std::size_t>(Stop - P)));
    P = Stop + 1;
  }
  return Out;
}

std::string TVeskLogToXmlWriter::FormatTime(double Value) const {
  std::string Text;
  AppendTime(Value, Text);
  return Text;
}

void TVeskLogToXmlWriter::AppendTime(double Value, std::string& Text) const {
  if (Locale == kNoLocale) {
    AppendDateTimeIsoText(Value, Text);
  } else {
    LocaleText.Append(Value, Text);
  }
}

void TVeskLogToXmlWriter::Finish() {
  if (Finished) return;
  Finished = true;
  rtl::Steps Steps;
  if (Started) {
    Steps.Run([&] {
      CloseElement("VeskLog");
      Writer.EndDocument();
    });
  }
  // The file is closed even when the end of the document failed.
  Steps.RunAfter([&] { Writer.Close(); });
  Steps.Raise();
}

void TVeskLogToXmlWriter::OpenElement(std::string_view Name, const rtl::SaxAttributes& Attributes) {
  Writer.StartElement(Name, Attributes);
}

void TVeskLogToXmlWriter::CloseElement(std::string_view Name) { Writer.EndElement(Name); }
