#include "Parameters_un.h"

#include <climits>
#include <vector>

#include "platform/StrUtils.h"
#include "platform/System.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kMaxPath = 4096;  // PATH_MAX, the terminator included

}  // namespace

bool TCmdLineParameterParser::TryParseLocale(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true, i += 2;
  }
  if (i == text.size()) return false;  // no digits

  if (hex) {
    uint32_t bits = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0 || bits > 0x0FFFFFFFu) return false;
      bits = bits << 4 | static_cast<uint32_t>(digit);
    }
    // The 32 bits read as a signed number, then negated for "-".
    const auto as_signed = static_cast<int64_t>(static_cast<int32_t>(bits));
    const int64_t result = negative ? -as_signed : as_signed;
    if (result < INT32_MIN || result > INT32_MAX) return false;  // -$80000000
    value = static_cast<int32_t>(result);
    return true;
  }

  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

std::string TCmdLineParameterParser::MakeFullPath(const std::string& Path,
                                                  std::string& ErrorMessage) {
  ErrorMessage.clear();
  if (!Path.empty() && Path.front() == '/') return Path;

  const auto fail = [&] {
    ErrorMessage = "'" + Path + "' could not be converted to a full path.";
    return Path;
  };
  if (Path.empty()) return fail();

  // Join and normalise lexically: "." and empty segments go, ".." takes the
  // segment before it (and stays at the root when there is none).
  const std::string joined = rtl::GetCurrentDir() + "/" + Path;
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string full;
  for (const std::string_view segment : segments) {
    full += '/';
    full += segment;
  }
  if (full.empty() || Path.back() == '/') full += '/';
  if (full.size() >= kMaxPath) return fail();
  return full;
}

TParseResult TCmdLineParameterParser::Parse(std::string& SourceFileName,
                                            std::string& TargetFileName, int32_t& Locale,
                                            std::string& ErrorMessage) {
  SourceFileName.clear();
  TargetFileName.clear();
  ErrorMessage.clear();

  const int count = rtl::ParamCount();
  if (count == 0) return prHelp;

  ErrorMessage = "Invalid arguments.";
  const std::string& first = rtl::ParamStr(1);
  if (first.size() < 2) return prError;
  if (first[0] != '-' && first[0] != '/') return prError;
  const std::string option = first.substr(1);

  const bool convert = rtl::SameText(option, "c") || rtl::SameText(option, "convert");
  if (!convert) {
    if (rtl::SameText(option, "h") || rtl::SameText(option, "help") || rtl::SameText(option, "?")) {
      return prHelp;
    }
    return prError;
  }

  if (count < 3) {
    ErrorMessage = "Invalid number of arguments.";
    return prError;
  }
  SourceFileName = MakeFullPath(rtl::ParamStr(2), ErrorMessage);
  if (!ErrorMessage.empty()) return prError;
  TargetFileName = MakeFullPath(rtl::ParamStr(3), ErrorMessage);
  if (!ErrorMessage.empty()) return prError;

  if (count != 4) {
    Locale = -1;
    return prConvert;
  }
  if (TryParseLocale(rtl::ParamStr(4), Locale)) return prConvert;
  ErrorMessage = rtl::ParamStr(4) + " is not a valid locale identifier.";
  return prError;
}
