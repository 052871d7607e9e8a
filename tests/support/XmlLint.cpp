#include "support/XmlLint.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

XmlLintRun RunXmlLint(const std::vector<std::string>& args, bool merge_stderr) {
  std::string command = "/usr/bin/xmllint";
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  command += merge_stderr ? " 2>&1" : " 2>/dev/null";
  XmlLintRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string XPathString(const std::string& file, const std::string& expression) {
  const XmlLintRun run = RunXmlLint({"--xpath", "string(" + expression + ")", file});
  if (run.exit_code != 0) return "<xmllint failed: " + run.out + ">";
  // xmllint ends the value with a line break of its own.
  std::string value = run.out;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string VeskLogSchemaPath() { return std::string(VESK_SOURCE_DIR) + "/schema/VeskLog.xsd"; }

std::string SchemaErrors(const std::string& file) {
  const XmlLintRun run = RunXmlLint({"--noout", "--schema", VeskLogSchemaPath(), file});
  return run.exit_code == 0 ? std::string() : run.out;
}

}  // namespace testsupport
