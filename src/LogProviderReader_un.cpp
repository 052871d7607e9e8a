#include "LogProviderReader_un.h"

#include "platform/Unicode.h"

const char* const IncompatibleProviderMessage =
    "The Corvane OLEDB Provider for Vesk Log Files \n"
    "installed on the system is incompatible with this tool.\n"
    "Please update the required component(s).";

void TVeskLogProviderReader::SplitPath(const std::string& Path, std::string& DataSource,
                                       std::string& Table) {
  const std::size_t slash = Path.rfind('/');
  const std::size_t split = slash == std::string::npos ? 0 : slash + 1;
  DataSource = Path.substr(0, split);
  Table = Path.substr(split);
}

std::string TVeskLogProviderReader::MakeConnectionString(const std::string& DataSource) {
  return std::string("PROVIDER=") + rtl::kVeskLogProviderName +
         ";DATA SOURCE=" + rtl::QuoteConnectionValue(DataSource);
}

void TVeskLogProviderReader::Open(const std::string& Path) {
  auto connection = std::make_shared<rtl::Connection>();
  std::string data_source, table;
  SplitPath(Path, data_source, table);
  connection->SetConnectionString(MakeConnectionString(data_source));
  connection->Open();
  try {
    auto recordset = std::make_unique<rtl::Recordset>();
    recordset->SetCursorType(rtl::Recordset::adOpenForwardOnly);
    recordset->Open(table, *connection);
    try {
      LogRecordset = std::move(recordset);
      LogConnection = connection;
      LogFields = LogRecordset->GetFields();
      ResolveColumns();
    } catch (...) {
      // Kept as held: the reader still refers to the recordset it stored.
      (LogRecordset ? *LogRecordset : *recordset).Close();
      throw;
    }
  } catch (...) {
    connection->Close();
    throw;
  }
}

void TVeskLogProviderReader::ResolveColumns() {
  FVersionPos = FindColumn(u"Version");
  FVerbosePos = FindColumn(u"Verbose");
  FTimePos = FindColumn(u"Time");
  FClassPos = FindColumn(u"Class");
  FSeverityPos = FindColumn(u"Severity");
  FFilteringPointPos = FindColumn(u"FilteringPoint");
  FServerPos = FindColumn(u"Server");
  FSourcePos = FindColumn(u"Source");
  FActionRejectPos = FindColumn(u"Action_Reject");
  FActionTagSubjectPos = FindColumn(u"Action_TagSubject");
  FActionTagHeaderPos = FindColumn(u"Action_TagHeader");
  FActionRedirectPos = FindColumn(u"Action_Redirect");
  FActionReplaceAttPos = FindColumn(u"Action_ReplaceAtt");
  FActionRemoveRcptPos = FindColumn(u"Action_RemoveRcpt");
  FActionWhitelistRcptPos = FindColumn(u"Action_WhitelistRcpt");
  FRelatedIPPos = FindColumn(u"RelatedIP");
  FMessageIDPos = FindColumn(u"MessageID");
  FSenderPos = FindColumn(u"Sender");
  FRecipientsPos = FindColumn(u"Recipients");
  FHeloDomainPos = FindColumn(u"HeloDomain");
  FSubjectPos = FindColumn(u"Subject");
  FMessagePos = FindColumn(u"Message");
  FLineNrPos = FindColumn(u"LineNr");
}

int32_t TVeskLogProviderReader::FindColumn(const std::u16string& Name) const {
  // From the last position down: of two columns of one name the later wins.
  for (int32_t position = LogFields.Count() - 1; position >= 0; --position) {
    if (rtl::Utf8ToUtf16(LogFields.Item(position).Name()) == Name) return position;
  }
  throw EVeskLogProviderReaderError(IncompatibleProviderMessage);
}

void TVeskLogProviderReader::ThrowNotOpen() { throw EVeskLogProviderReaderError("No file open."); }

bool TVeskLogProviderReader::Eof() {
  CheckOpen();
  return LogRecordset->Eof();
}

void TVeskLogProviderReader::Next() {
  CheckOpen();
  LogRecordset->MoveNext();
}

void TVeskLogProviderReader::Close() {
  CheckOpen();
  LogRecordset->Close();
  LogConnection->Close();
  LogRecordset.reset();
  LogConnection.reset();
}

const std::string& TVeskLogProviderReader::GetVersion() {
  return Text(FVersionPos, FTextScratch[kTextVersion]);
}
bool TVeskLogProviderReader::GetVerbose() { return Flag(FVerbosePos); }
double TVeskLogProviderReader::GetTime() {
  const rtl::Variant& V = Value(FTimePos);
  if (V.Type() == rtl::VarType::Date || V.Type() == rtl::VarType::Double) return V.DoubleValue();
  return rtl::VarToDouble(V);
}
const std::string& TVeskLogProviderReader::GetClass() {
  return Text(FClassPos, FTextScratch[kTextClass]);
}
const std::string& TVeskLogProviderReader::GetSeverity() {
  return Text(FSeverityPos, FTextScratch[kTextSeverity]);
}
const std::string& TVeskLogProviderReader::GetFilteringPoint() {
  return Text(FFilteringPointPos, FTextScratch[kTextFilteringPoint]);
}
int32_t TVeskLogProviderReader::GetLineNr() {
  const rtl::Variant& V = Value(FLineNrPos);
  if (V.Type() == rtl::VarType::Integer) return V.IntegerValue();
  return rtl::VarToInteger(V);
}
const std::string& TVeskLogProviderReader::GetServer() {
  return Text(FServerPos, FTextScratch[kTextServer]);
}
const std::string& TVeskLogProviderReader::GetSource() {
  return Text(FSourcePos, FTextScratch[kTextSource]);
}
bool TVeskLogProviderReader::GetActionReject() { return Flag(FActionRejectPos); }
bool TVeskLogProviderReader::GetActionTagSubject() { return Flag(FActionTagSubjectPos); }
bool TVeskLogProviderReader::GetActionTagHeader() { return Flag(FActionTagHeaderPos); }
bool TVeskLogProviderReader::GetActionRedirect() { return Flag(FActionRedirectPos); }
bool TVeskLogProviderReader::GetActionReplaceAtt() { return Flag(FActionReplaceAttPos); }
bool TVeskLogProviderReader::GetActionRemoveRcpt() { return Flag(FActionRemoveRcptPos); }
bool TVeskLogProviderReader::GetActionWhitelistRcpt() { return Flag(FActionWhitelistRcptPos); }
const std::string& TVeskLogProviderReader::GetRelatedIP() {
  return Text(FRelatedIPPos, FTextScratch[kTextRelatedIP]);
}
const std::string& TVeskLogProviderReader::GetMessageID() {
  return Text(FMessageIDPos, FTextScratch[kTextMessageID]);
}
const std::string& TVeskLogProviderReader::GetSender() {
  return Text(FSenderPos, FTextScratch[kTextSender]);
}
const std::string& TVeskLogProviderReader::GetRecipients() {
  return Text(FRecipientsPos, FTextScratch[kTextRecipients]);
}
const std::string& TVeskLogProviderReader::GetHeloDomain() {
  return Text(FHeloDomainPos, FTextScratch[kTextHeloDomain]);
}
const std::u16string& TVeskLogProviderReader::GetSubject() {
  const rtl::Variant& V = Value(FSubjectPos);
  if (V.Type() == rtl::VarType::OleStr) return V.OleStrValue();
  return rtl::VarToOleStrRef(V, FSubjectScratch);
}
const std::string& TVeskLogProviderReader::GetMessage() {
  return Text(FMessagePos, FTextScratch[kTextMessage]);
}
