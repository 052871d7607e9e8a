// Reads a log file as a table through the record-source layer and the log
// provider, and presents the current row as an IVeskLogRecord.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeskLogRecord_un.h"
#include "platform/Exceptions.h"
#include "platform/RecordSource.h"

// The reader's own errors: an incompatible provider, or no file open.
// The message for a provider that does not offer the 23 columns.
extern const char* const IncompatibleProviderMessage;

class EVeskLogProviderReaderError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EVeskLogProviderReaderError"; }
};

// Open once, then Eof / the accessors / Next for each row, then Close. Every
// operation but Open raises EVeskLogProviderReaderError "No file open." when
// no file is open; errors of the record source pass through unchanged.
// Final, with its accessors in line, so that the writer's WriteRecordOf
// reads the values without a call each.
class TVeskLogProviderReader final : public IVeskLogRecord {
 public:
  TVeskLogProviderReader() = default;
  TVeskLogProviderReader(const TVeskLogProviderReader&) = delete;
  TVeskLogProviderReader& operator=(const TVeskLogProviderReader&) = delete;
  virtual ~TVeskLogProviderReader() = default;

  // Opens the log file at `Path` (data source: the path up to and including
  // its last '/'; table: the rest) and finds the 23 columns. On a failure
  // after connecting, the recordset and then the connection are closed
  // before the error goes on.
  void Open(const std::string& Path);
  bool Eof();
  void Next();
  void Close();

  // Splits a path at its last '/' into the data source (up to and including
  // it) and the table (the rest).
  static void SplitPath(const std::string& Path, std::string& DataSource, std::string& Table);
  // The connection string for a data source, its value quoted.
  static std::string MakeConnectionString(const std::string& DataSource);

  std::string_view GetVersion() override { return Text(FVersionPos, FTextScratch[kTextVersion]); }
  bool GetVerbose() override { return Flag(FVerbosePos); }
  double GetTime() override { return rtl::VarToDouble(Value(FTimePos)); }
  std::string_view GetClass() override { return Text(FClassPos, FTextScratch[kTextClass]); }
  std::string_view GetSeverity() override {
    return Text(FSeverityPos, FTextScratch[kTextSeverity]);
  }
  std::string_view GetFilteringPoint() override {
    return Text(FFilteringPointPos, FTextScratch[kTextFilteringPoint]);
  }
  int32_t GetLineNr() override { return rtl::VarToInteger(Value(FLineNrPos)); }
  std::string_view GetServer() override { return Text(FServerPos, FTextScratch[kTextServer]); }
  std::string_view GetSource() override { return Text(FSourcePos, FTextScratch[kTextSource]); }
  bool GetActionReject() override { return Flag(FActionRejectPos); }
  bool GetActionTagSubject() override { return Flag(FActionTagSubjectPos); }
  bool GetActionTagHeader() override { return Flag(FActionTagHeaderPos); }
  bool GetActionRedirect() override { return Flag(FActionRedirectPos); }
  bool GetActionReplaceAtt() override { return Flag(FActionReplaceAttPos); }
  bool GetActionRemoveRcpt() override { return Flag(FActionRemoveRcptPos); }
  bool GetActionWhitelistRcpt() override { return Flag(FActionWhitelistRcptPos); }
  std::string_view GetRelatedIP() override {
    return Text(FRelatedIPPos, FTextScratch[kTextRelatedIP]);
  }
  std::string_view GetMessageID() override {
    return Text(FMessageIDPos, FTextScratch[kTextMessageID]);
  }
  std::string_view GetSender() override { return Text(FSenderPos, FTextScratch[kTextSender]); }
  std::string_view GetRecipients() override {
    return Text(FRecipientsPos, FTextScratch[kTextRecipients]);
  }
  std::string_view GetHeloDomain() override {
    return Text(FHeloDomainPos, FTextScratch[kTextHeloDomain]);
  }
  const std::u16string& GetSubject() override {
    return rtl::VarToOleStrRef(Value(FSubjectPos), FSubjectScratch);
  }
  std::string_view GetMessage() override { return Text(FMessagePos, FTextScratch[kTextMessage]); }

  // The current row, read as the accessors read it but with one check for
  // all its values rather than one each; see CurrentWholeRow.
  class WholeRow;
  // The current row as a WholeRow when the file is open, a row is current
  // and the table has the log provider's own layout; none otherwise, and the
  // accessors then tell what is wrong. Good until the reader moves or closes.
  std::optional<WholeRow> CurrentWholeRow();

 private:
  // Where the log provider's own layout has each column.
  enum UsualPosition : int32_t {
    kVersionAt,
    kVerboseAt,
    kTimeAt,
    kClassAt,
    kSeverityAt,
    kFilteringPointAt,
    kLineNrAt,
    kServerAt,
    kSourceAt,
    kActionRejectAt,
    kActionTagSubjectAt,
    kActionTagHeaderAt,
    kActionRedirectAt,
    kActionReplaceAttAt,
    kActionRemoveRcptAt,
    kActionWhitelistRcptAt,
    kRelatedIPAt,
    kMessageIDAt,
    kSenderAt,
    kRecipientsAt,
    kHeloDomainAt,
    kSubjectAt,
    kMessageAt,
  };
  void CheckOpen() const {
    if (!LogRecordset) ThrowNotOpen();
  }
  [[noreturn]] static void ThrowNotOpen();
  void ResolveColumns();
  // The position of the column `Name` (ASCII).
  int32_t FindColumn(std::string_view Name) const;
  // The current row's value at a column position. A value that the fields
  // serve at once is one of an open recordset's, which only an open reader
  // holds: the reader's own check is left for the other cases. With the
  // fields' fast way a single comparison, 100 instructions a record fewer
  // (callgrind, ISO form, a generated log of 20,000 records).
  const rtl::Variant& Value(int32_t Position) {
    if (!LogFields.IsCurrent(Position)) CheckOpen();
    return LogFields.Value(Position);
  }
  // The value at a column position as narrow text, converted into `Scratch`
  // when it is not text already.
  std::string_view Text(int32_t Position, std::string& Scratch) {
    return rtl::VarToStrView(Value(Position), Scratch);
  }
  // The value at a column position as a Boolean.
  bool Flag(int32_t Position) { return rtl::VarToBoolean(Value(Position)); }

  // Null after Close: kept as the platform keeps a late-bound reference.
  std::shared_ptr<rtl::Connection> LogConnection;
  std::unique_ptr<rtl::Recordset> LogRecordset;
  rtl::Fields LogFields;
  // Where each text accessor puts a value it had to convert to text.
  enum {
    kTextVersion,
    kTextClass,
    kTextSeverity,
    kTextFilteringPoint,
    kTextServer,
    kTextSource,
    kTextRelatedIP,
    kTextMessageID,
    kTextSender,
    kTextRecipients,
    kTextHeloDomain,
    kTextMessage,
    kTextCount
  };
  std::string FTextScratch[kTextCount];
  std::u16string FSubjectScratch;

  int32_t FVersionPos = 0;
  int32_t FVerbosePos = 0;
  int32_t FTimePos = 0;
  int32_t FClassPos = 0;
  int32_t FSeverityPos = 0;
  int32_t FFilteringPointPos = 0;
  int32_t FServerPos = 0;
  int32_t FSourcePos = 0;
  int32_t FActionRejectPos = 0;
  int32_t FActionTagSubjectPos = 0;
  int32_t FActionTagHeaderPos = 0;
  int32_t FActionRedirectPos = 0;
  int32_t FActionReplaceAttPos = 0;
  int32_t FActionRemoveRcptPos = 0;
  int32_t FActionWhitelistRcptPos = 0;
  int32_t FRelatedIPPos = 0;
  int32_t FMessageIDPos = 0;
  int32_t FSenderPos = 0;
  int32_t FRecipientsPos = 0;
  int32_t FHeloDomainPos = 0;
  int32_t FSubjectPos = 0;
  int32_t FMessagePos = 0;
  int32_t FLineNrPos = 0;
  // Whether every position is the one of the provider's own layout.
  bool FUsualLayout = false;
};

// The values at the positions of the provider's own layout, converted as the
// reader's accessors convert them, into the reader's scratch texts. With the
// positions constants and no check per value, 110 instructions a record fewer
// than the reader's accessors (ISO form, callgrind, a generated log of 20,000
// records).
class TVeskLogProviderReader::WholeRow {
 public:
  std::string_view GetVersion() { return Text(kVersionAt, kTextVersion); }
  bool GetVerbose() { return Flag(kVerboseAt); }
  double GetTime() { return rtl::VarToDouble(values_[kTimeAt]); }
  std::string_view GetClass() { return Text(kClassAt, kTextClass); }
  std::string_view GetSeverity() { return Text(kSeverityAt, kTextSeverity); }
  std::string_view GetFilteringPoint() { return Text(kFilteringPointAt, kTextFilteringPoint); }
  int32_t GetLineNr() { return rtl::VarToInteger(values_[kLineNrAt]); }
  std::string_view GetServer() { return Text(kServerAt, kTextServer); }
  std::string_view GetSource() { return Text(kSourceAt, kTextSource); }
  bool GetActionReject() { return Flag(kActionRejectAt); }
  bool GetActionTagSubject() { return Flag(kActionTagSubjectAt); }
  bool GetActionTagHeader() { return Flag(kActionTagHeaderAt); }
  bool GetActionRedirect() { return Flag(kActionRedirectAt); }
  bool GetActionReplaceAtt() { return Flag(kActionReplaceAttAt); }
  bool GetActionRemoveRcpt() { return Flag(kActionRemoveRcptAt); }
  bool GetActionWhitelistRcpt() { return Flag(kActionWhitelistRcptAt); }
  std::string_view GetRelatedIP() { return Text(kRelatedIPAt, kTextRelatedIP); }
  std::string_view GetMessageID() { return Text(kMessageIDAt, kTextMessageID); }
  std::string_view GetSender() { return Text(kSenderAt, kTextSender); }
  std::string_view GetRecipients() { return Text(kRecipientsAt, kTextRecipients); }
  std::string_view GetHeloDomain() { return Text(kHeloDomainAt, kTextHeloDomain); }
  const std::u16string& GetSubject() {
    return rtl::VarToOleStrRef(values_[kSubjectAt], reader_->FSubjectScratch);
  }
  std::string_view GetMessage() { return Text(kMessageAt, kTextMessage); }

 private:
  friend class TVeskLogProviderReader;
  WholeRow(const rtl::Variant* values, TVeskLogProviderReader& reader)
      : values_(values), reader_(&reader) {}
  std::string_view Text(UsualPosition at, int scratch) {
    return rtl::VarToStrView(values_[at], reader_->FTextScratch[scratch]);
  }
  bool Flag(UsualPosition at) { return rtl::VarToBoolean(values_[at]); }

  const rtl::Variant* values_;
  TVeskLogProviderReader* reader_;
};

inline std::optional<TVeskLogProviderReader::WholeRow> TVeskLogProviderReader::CurrentWholeRow() {
  // The fields serve no row unless the file is open and a row current; a
  // row of the usual layout has every column of the 23.
  const rtl::Variant* const values = LogFields.CurrentValues();
  if (values == nullptr || !FUsualLayout) return std::nullopt;
  return WholeRow(values, *this);
}
