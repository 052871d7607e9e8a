// A log record whose values a test sets directly, and which can be told to
// fail at one accessor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VeskLogRecord_un.h"
#include "platform/Exceptions.h"

namespace testsupport {

class FakeVeskLogRecord final : public IVeskLogRecord {
 public:
  std::string Version = "1";
  bool Verbose = false;
  double Time = 0.0;
  std::string Class = "Info";
  std::string Severity = "Low";
  std::string FilteringPoint = "SMTP";
  int32_t LineNr = 1;
  std::string Server, Source;
  bool ActionReject = false, ActionTagSubject = false, ActionTagHeader = false,
       ActionRedirect = false, ActionReplaceAtt = false, ActionRemoveRcpt = false,
       ActionWhitelistRcpt = false;
  std::string RelatedIP, MessageID, Sender, Recipients, HeloDomain;
  std::u16string Subject;
  std::string Message;
  // The Subject's UTF-8 text, which a writer that knows this class reads
  // (WriteRecordOf), as it reads the reader's whole row; WriteRecord reads
  // GetSubject.
  std::string Utf8Subject;

  // The accessor (e.g. "GetSender") that raises EVariantTypeCastError.
  std::string FailAt;
  // Every accessor called, in order.
  std::vector<std::string> Calls;

  void SetAllActions(bool value) {
    ActionReject = ActionTagSubject = ActionTagHeader = ActionRedirect = ActionReplaceAtt =
        ActionRemoveRcpt = ActionWhitelistRcpt = value;
  }

  std::string_view GetVersion() override { return Get("GetVersion", Version); }
  bool GetVerbose() override { return Get("GetVerbose", Verbose); }
  double GetTime() override { return Get("GetTime", Time); }
  std::string_view GetClass() override { return Get("GetClass", Class); }
  std::string_view GetSeverity() override { return Get("GetSeverity", Severity); }
  std::string_view GetFilteringPoint() override { return Get("GetFilteringPoint", FilteringPoint); }
  int32_t GetLineNr() override { return Get("GetLineNr", LineNr); }
  std::string_view GetServer() override { return Get("GetServer", Server); }
  std::string_view GetSource() override { return Get("GetSource", Source); }
  bool GetActionReject() override { return Get("GetActionReject", ActionReject); }
  bool GetActionTagSubject() override { return Get("GetActionTagSubject", ActionTagSubject); }
  bool GetActionTagHeader() override { return Get("GetActionTagHeader", ActionTagHeader); }
  bool GetActionRedirect() override { return Get("GetActionRedirect", ActionRedirect); }
  bool GetActionReplaceAtt() override { return Get("GetActionReplaceAtt", ActionReplaceAtt); }
  bool GetActionRemoveRcpt() override { return Get("GetActionRemoveRcpt", ActionRemoveRcpt); }
  bool GetActionWhitelistRcpt() override {
    return Get("GetActionWhitelistRcpt", ActionWhitelistRcpt);
  }
  std::string_view GetRelatedIP() override { return Get("GetRelatedIP", RelatedIP); }
  std::string_view GetMessageID() override { return Get("GetMessageID", MessageID); }
  std::string_view GetSender() override { return Get("GetSender", Sender); }
  std::string_view GetRecipients() override { return Get("GetRecipients", Recipients); }
  std::string_view GetHeloDomain() override { return Get("GetHeloDomain", HeloDomain); }
  const std::u16string& GetSubject() override { return Get("GetSubject", Subject); }
  std::string_view GetMessage() override { return Get("GetMessage", Message); }
  template <std::size_t column>
  std::string_view Utf8TextOf() {
    static_assert(column == kSubjectColumn);
    return Get("Utf8TextOf", Utf8Subject);
  }

 private:
  template <typename T>
  const T& Get(const char* name, const T& value) {
    Calls.emplace_back(name);
    if (FailAt == name) {
      throw rtl::EVariantTypeCastError(
          "Could not convert variant of type (Null) into type (String)");
    }
    return value;
  }
};

}  // namespace testsupport
