// The command line: turns the program's arguments into a request.
#pragma once

#include <cstdint>
#include <string>

enum TParseResult { prConvert, prHelp, prError };

// Class operations only; keeps no state between calls.
class TCmdLineParameterParser {
 public:
  TCmdLineParameterParser() = delete;

  // Reads the process's arguments (rtl::ParamStr). With prConvert both paths
  // are full paths and Locale holds the identifier or -1; with prError
  // ErrorMessage holds the text for the user. Raises only what reading the
  // current directory raises.
  static TParseResult Parse(std::string& SourceFileName, std::string& TargetFileName,
                            int32_t& Locale, std::string& ErrorMessage);

  // A relative path (one not beginning with '/') joined to the current
  // directory and normalised lexically; an absolute path as typed. On failure
  // ErrorMessage is "'<path>' could not be converted to a full path." and the
  // path is returned unchanged.
  static std::string MakeFullPath(const std::string& Path, std::string& ErrorMessage);

  // The locale argument's number rule: blanks, a sign, then decimal digits or
  // hex digits after "$", "x", "X", "0x" or "0X". False when `text` is not a
  // number or out of range.
  static bool TryParseLocale(const std::string& text, int32_t& value);
};
