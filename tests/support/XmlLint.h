// Reads documents back with xmllint, a real XML parser.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct XmlLintRun {
  int exit_code = -1;
  std::string out;  // standard output, and standard error when merged
};

// Runs /usr/bin/xmllint with `args`.
XmlLintRun RunXmlLint(const std::vector<std::string>& args, bool merge_stderr = true);

// The string value of an XPath expression on the document in `file`, or
// "<xmllint failed: ...>" when the document cannot be read.
std::string XPathString(const std::string& file, const std::string& expression);

// The path of schema/VeskLog.xsd in the source tree.
std::string VeskLogSchemaPath();

// Empty when `file` is well-formed and valid against schema/VeskLog.xsd,
// else xmllint's messages.
std::string SchemaErrors(const std::string& file);

}  // namespace testsupport
