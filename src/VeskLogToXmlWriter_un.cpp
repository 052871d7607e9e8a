#include "VeskLogToXmlWriter_un.h"

#include <cstring>
#include <exception>
#include <optional>
#include <utility>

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

// The texts of the Action elements, in the order of the flags.
constexpr std::string_view kActionTexts[7] = {
    "Reject",           "Tag Subject",        "Tag Header", "Redirect Email", "Replace Attachment",
    "Remove Recipient", "Whitelist Recipient"};

// Number of values of a record.
constexpr int kAllValues = 23;
// Room of the elements whose size does not depend on the record: Verbose,
// Time (a locale's text may be escaped), the Actions and LineNr.
constexpr std::size_t kFixedRoom = rtl::XmlWriter::TextElementBound(5) +
                                   rtl::XmlWriter::TextElementBound(LocaleTimeText::kRenderRoom) +
                                   7 * rtl::XmlWriter::TextElementBound(19) +
                                   rtl::XmlWriter::TextElementBound(kMaxIntText);

}  // namespace

TVeskLogToXmlWriter::TVeskLogToXmlWriter(const std::string& TargetFileName, int32_t ALocale,
                                         const std::string& ProtectedFileName)
    : Locale(ALocale) {
  InitLocale();
  // The target is created last, so that nothing before it can leave an
  // existing file emptied by a writer that never came to be.
  std::optional<rtl::FileIdentity> Protected;
  if (!ProtectedFileName.empty()) Protected = rtl::GetFileIdentity(ProtectedFileName);
  Writer.SetOutput(std::make_unique<rtl::FileOutputStream>(TargetFileName, Protected));
}

TVeskLogToXmlWriter::TVeskLogToXmlWriter(std::unique_ptr<rtl::IOutputStream> Output,
                                         int32_t ALocale)
    : Locale(ALocale) {
  InitLocale();
  Writer.SetOutput(std::move(Output));
}

TVeskLogToXmlWriter::~TVeskLogToXmlWriter() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; Finish is the call that does.
  }
}

void TVeskLogToXmlWriter::InitLocale() {
  if (Locale != kNoLocale) {
    LocaleSettings = LoadLocaleTimeFormat(Locale);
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

void TVeskLogToXmlWriter::WriteRecord(IVeskLogRecord& Record) {
  // The values are read first, in the order of their elements, so that the
  // whole Entry can be written in one reservation; when an accessor raises,
  // the elements of the values read before it are written.
  RecordValues V;
  int Read = 0;
  try {
    V.Version = &Record.GetVersion();
    Read = 1;
    V.Verbose = Record.GetVerbose();
    Read = 2;
    V.Class = &Record.GetClass();
    Read = 3;
    V.Server = &Record.GetServer();
    Read = 4;
    V.Source = &Record.GetSource();
    Read = 5;
    V.Time = Record.GetTime();
    Read = 6;
    V.Actions[0] = Record.GetActionReject();
    Read = 7;
    V.Actions[1] = Record.GetActionTagSubject();
    Read = 8;
    V.Actions[2] = Record.GetActionTagHeader();
    Read = 9;
    V.Actions[3] = Record.GetActionRedirect();
    Read = 10;
    V.Actions[4] = Record.GetActionReplaceAtt();
    Read = 11;
    V.Actions[5] = Record.GetActionRemoveRcpt();
    Read = 12;
    V.Actions[6] = Record.GetActionWhitelistRcpt();
    Read = 13;
    V.Severity = &Record.GetSeverity();
    Read = 14;
    V.FilteringPoint = &Record.GetFilteringPoint();
    Read = 15;
    V.RelatedIP = &Record.GetRelatedIP();
    Read = 16;
    V.MessageID = &Record.GetMessageID();
    Read = 17;
    V.Sender = &Record.GetSender();
    Read = 18;
    V.Recipients = &Record.GetRecipients();
    Read = 19;
    V.HeloDomain = &Record.GetHeloDomain();
    Read = 20;
    V.Subject = &Record.GetSubject();
    Read = 21;
    V.Message = &Record.GetMessage();
    Read = 22;
    V.LineNr = Record.GetLineNr();
  } catch (...) {
    WriteEntry<false>(V, Read);
    throw;
  }
  WriteEntry<true>(V, kAllValues);
  Writer.Flush();
}

template <bool Whole>
void TVeskLogToXmlWriter::WriteEntry(const RecordValues& V, int Read) {
  const auto Has = [Read](int Index) { return Whole || Index < Read; };
  using W = rtl::XmlWriter;
  // Every text element is counted with the room of its tags; the recipients
  // as one element each, at most one per byte and one more.
  std::size_t TextBytes = 0;
  std::size_t Elements = 0;
  const auto Count = [&](bool Present, std::size_t Size) {
    if (Present) {
      TextBytes += Size;
      ++Elements;
    }
  };
  Count(Has(0), Has(0) ? V.Version->size() : 0);
  Count(Has(2), Has(2) ? V.Class->size() : 0);
  Count(Has(3), Has(3) ? V.Server->size() : 0);
  Count(Has(4), Has(4) ? V.Source->size() : 0);
  Count(Has(13), Has(13) ? V.Severity->size() : 0);
  Count(Has(14), Has(14) ? V.FilteringPoint->size() : 0);
  Count(Has(15), Has(15) ? V.RelatedIP->size() : 0);
  Count(Has(16), Has(16) ? V.MessageID->size() : 0);
  Count(Has(17), Has(17) ? V.Sender->size() : 0);
  Count(Has(19), Has(19) ? V.HeloDomain->size() : 0);
  Count(Has(20), Has(20) ? V.Subject->size() : 0);
  Count(Has(21), Has(21) ? V.Message->size() : 0);
  if (Has(18)) {
    TextBytes += V.Recipients->size();
    Elements += V.Recipients->size() + 1;
  }
  const std::size_t Bound =
      W::TextElementBound(0) * Elements + W::TextElementBound(TextBytes) + kFixedRoom;

  char* Out = Writer.BeginChild(kEntry, Bound);
  if (Has(0)) Out = WriteTextElement(Out, kVersion, *V.Version);
  if (Has(1)) Out = WriteTextElement(Out, kVerbose, std::string_view(BoolToText(V.Verbose)));
  if (Has(2)) Out = WriteTextElement(Out, kClass, *V.Class);
  if (Has(3)) Out = WriteNonEmptyElement(Out, kServer, *V.Server);
  if (Has(4)) Out = WriteNonEmptyElement(Out, kSource, *V.Source);
  if (Has(5)) Out = WriteTimeElement(Out, V.Time);
  for (int I = 0; I < 7; ++I) {
    if (Has(6 + I)) Out = WriteActionElement(Out, V.Actions[I], kActionTexts[I]);
  }
  if (Has(13)) Out = WriteTextElement(Out, kSeverity, *V.Severity);
  if (Has(14)) Out = WriteTextElement(Out, kFilteringPoint, *V.FilteringPoint);
  if (Has(15)) Out = WriteNonEmptyElement(Out, kRelatedIP, *V.RelatedIP);
  if (Has(16)) Out = WriteNonEmptyElement(Out, kMessageID, *V.MessageID);
  if (Has(17)) Out = WriteNonEmptyElement(Out, kSender, *V.Sender);
  if (Has(18)) Out = WriteRecipientElements(Out, *V.Recipients);
  if (Has(19)) Out = WriteNonEmptyElement(Out, kHeloDomain, *V.HeloDomain);
  if (Has(20)) Out = WriteNonEmptyElement(Out, kSubject, *V.Subject);
  if (Has(21)) Out = WriteNonEmptyElement(Out, kMessage, *V.Message);
  if (Has(22)) {
    Out = Writer.PutStartTag(Out, kLineNr);
    Writer.AssertRoom(Out, kMaxIntText);
    Out = PutIntText(V.LineNr, Out);
    Out = Writer.PutEndTag(Out, kLineNr);
  }
  Writer.EndChild(kEntry, Out);
}

char* TVeskLogToXmlWriter::WriteTimeElement(char* Out, double Value) const {
  Out = Writer.PutStartTag(Out, kTime);
  if (Locale == kNoLocale) {
    Writer.AssertRoom(Out, kMaxIsoText);
    Out = PutDateTimeIsoText(Value, Out);
  } else if (LocaleText.NeedsNoEscaping()) {
    Writer.AssertRoom(Out, LocaleTimeText::kRenderRoom);
    Out = LocaleText.Render(Value, Out);
  } else {
    char Text[LocaleTimeText::kRenderRoom];
    const char* const End = LocaleText.Render(Value, Text);
    Out = Writer.PutText(Out, std::string_view(Text, static_cast<std::size_t>(End - Text)));
  }
  return Writer.PutEndTag(Out, kTime);
}

char* TVeskLogToXmlWriter::WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                            std::string_view Text) const {
  return Writer.PutTextElement(Out, Tags, Text);
}

char* TVeskLogToXmlWriter::WriteTextElement(char* Out, const rtl::ElementTags& Tags,
                                            std::u16string_view Text) const {
  return Writer.PutTextElement(Out, Tags, Text);
}

char* TVeskLogToXmlWriter::WriteActionElement(char* Out, bool Flag, std::string_view Text) const {
  if (!Flag) return Out;
  Out = Writer.PutStartTag(Out, kAction);
  Out = Writer.PutPlain(Out, Text);
  return Writer.PutEndTag(Out, kAction);
}

char* TVeskLogToXmlWriter::WriteRecipientElements(char* Out, std::string_view List) const {
  // Every piece that a ';' closes is an element, empty ones too; the piece
  // after the last ';' only when it is not empty.
  const char* P = List.data();
  const char* const End = P + List.size();
  while (P < End) {
    const void* Found = std::memchr(P, ';', static_cast<std::size_t>(End - P));
    const char* Stop = Found != nullptr ? static_cast<const char*>(Found) : End;
    Out = Writer.PutTextElement(Out, kRecipient,
                                std::string_view(P, static_cast<std::size_t>(Stop - P)));
    P = Stop + 1;
  }
  return Out;
}

std::string TVeskLogToXmlWriter::FormatTime(double Value) const {
  std::string Text;
  AppendTime(Value, Text);
  return Text;
}

void TVeskLogToXmlWriter::AppendTime(double Value, std::string& Out) const {
  if (Locale == kNoLocale) {
    AppendDateTimeIsoText(Value, Out);
  } else {
    LocaleText.Append(Value, Out);
  }
}

void TVeskLogToXmlWriter::Finish() {
  if (Finished) return;
  Finished = true;
  std::exception_ptr Error;
  if (Started) {
    try {
      CloseElement("VeskLog");
      Writer.EndDocument();
    } catch (...) {
      Error = std::current_exception();
    }
  }
  // The file is closed even when the end of the document failed.
  try {
    Writer.Close();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
  if (Error) std::rethrow_exception(Error);
}

void TVeskLogToXmlWriter::OpenElement(std::string_view Name, const rtl::SaxAttributes& Attributes) {
  Writer.StartElement(Name, Attributes);
}

void TVeskLogToXmlWriter::CloseElement(std::string_view Name) { Writer.EndElement(Name); }
