// The read-only view of one log record: the reader's current row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Narrow text is UTF-8; the Subject alone is UTF-16. The view is borrowed for
// one call and never owned by its user. A text accessor hands out the text in
// place, where the record source holds it: it stays valid until the same
// accessor is called again or the row changes. Every accessor reads its
// column afresh and converts it: Empty gives the empty text, False or 0; Null
// or a value that cannot be converted raises EVariantTypeCastError; errors of
// the record source pass through unchanged.
class IVeskLogRecord {
 public:
  virtual std::string_view GetVersion() = 0;
  virtual bool GetVerbose() = 0;
  virtual double GetTime() = 0;
  virtual std::string_view GetClass() = 0;
  virtual std::string_view GetSeverity() = 0;
  virtual std::string_view GetFilteringPoint() = 0;
  virtual int32_t GetLineNr() = 0;
  virtual std::string_view GetServer() = 0;
  virtual std::string_view GetSource() = 0;
  virtual bool GetActionReject() = 0;
  virtual bool GetActionTagSubject() = 0;
  virtual bool GetActionTagHeader() = 0;
  virtual bool GetActionRedirect() = 0;
  virtual bool GetActionReplaceAtt() = 0;
  virtual bool GetActionRemoveRcpt() = 0;
  virtual bool GetActionWhitelistRcpt() = 0;
  virtual std::string_view GetRelatedIP() = 0;
  virtual std::string_view GetMessageID() = 0;
  virtual std::string_view GetSender() = 0;
  virtual std::string_view GetRecipients() = 0;  // entries separated by ';'
  virtual std::string_view GetHeloDomain() = 0;
  virtual const std::u16string& GetSubject() = 0;
  virtual std::string_view GetMessage() = 0;

 protected:
  ~IVeskLogRecord() = default;  // a view: never deleted through it
};
