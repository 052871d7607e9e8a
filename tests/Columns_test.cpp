// The table of the standard columns (columns/Columns.def) against every
// place outside the code that states the columns again: the schema of the
// document, the README, the log format's description and the benchmark's log
// generator. A column added to the table and not there, or the other way
// round, fails here.
#include "columns/Columns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunTool.h"
#include "support/XmlLint.h"

namespace {

std::string SourceFile(const std::string& name) {
  return testsupport::ReadFile(std::string(VESK_SOURCE_DIR) + "/" + name);
}

// The table's names in the standard order, separated by blanks.
std::string TableNames() {
  std::string names;
  for (const ColumnRow& column : kColumns) {
    if (!names.empty()) names += ' ';
    names += column.name;
  }
  return names;
}

// The text of `text` that follows `start`, up to `end` (both excluded).
std::string Between(const std::string& text, std::string_view start, std::string_view end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return "<no " + std::string(start) + ">";
  const std::size_t to = text.find(end, from + start.size());
  if (to == std::string::npos) return "<no " + std::string(end) + ">";
  return text.substr(from + start.size(), to - from - start.size());
}

// The value of attribute `name` in the serialised element `element`, or
// "-" when it has none.
std::string Attribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "-";
  const std::size_t start = at + name.size() + 3;
  return element.substr(start, element.find('"', start) - start);
}

// An Entry's elements as the schema has them, one line each: name, type,
// minOccurs, maxOccurs.
std::string Describe(std::string_view name, const std::string& type, const std::string& min,
                     const std::string& max) {
  return std::string(name) + " " + type + " " + min + " " + max;
}

// The Entry's sequence in the schema is the table's element order, each
// element of the type, the number of occurrences and, for the actions, the
// texts that the table's way of writing it gives.
TEST(Columns, SchemaHasTheElementsOfTheTableInTheirOrder) {
  const testsupport::XmlLintRun run = testsupport::RunXmlLint(
      {"--xpath", "//*[local-name()='complexType'][@name='EntryType']/*[local-name()='sequence']/*",
       testsupport::VeskLogSchemaPath()});
  ASSERT_EQ(0, run.exit_code) << run.out;
  std::vector<std::string> in_schema;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ASSERT_EQ(0u, line.find("<xs:element ")) << line;
    in_schema.push_back(Describe(Attribute(line, "name"), Attribute(line, "type"),
                                 Attribute(line, "minOccurs"), Attribute(line, "maxOccurs")));
  }
  std::vector<std::string> in_table;
  for (std::size_t place = 0; place < kElementOrder.size(); ++place) {
    const ColumnRow& column = kColumns[kElementOrder[place]];
    const std::string_view name = ElementName(column);
    switch (column.written) {
      case ColumnWritten::kAlways:
      case ColumnWritten::kTime:
        in_table.push_back(Describe(name, "xs:string", "-", "-"));
        break;
      case ColumnWritten::kIfNotEmpty:
        in_table.push_back(Describe(name, "NonEmptyText", "0", "-"));
        break;
      case ColumnWritten::kTrueFalse:
        in_table.push_back(Describe(name, "BooleanText", "-", "-"));
        break;
      case ColumnWritten::kLineNr:
        in_table.push_back(Describe(name, "xs:int", "-", "-"));
        break;
      case ColumnWritten::kAction:
        // The run of actions is one element that occurs once for each.
        if (place == 0 || kColumns[kElementOrder[place - 1]].written != ColumnWritten::kAction) {
          in_table.push_back(Describe(name, "ActionText", "0", std::to_string(kActionColumns)));
        }
        break;
      case ColumnWritten::kRecipients:
        in_table.push_back(Describe(name, "xs:string", "0", "unbounded"));
        break;
    }
  }
  EXPECT_EQ(in_table, in_schema);

  const testsupport::XmlLintRun texts = testsupport::RunXmlLint(
      {"--xpath",
       "//*[local-name()='simpleType'][@name='ActionText']//*[local-name()='enumeration']",
       testsupport::VeskLogSchemaPath()});
  ASSERT_EQ(0, texts.exit_code) << texts.out;
  std::string expected;
  for (const ColumnRow& column : kColumns) {
    if (column.written == ColumnWritten::kAction) expected += std::string(column.text) + "|";
  }
  std::string found;
  std::istringstream enumerations(texts.out);
  for (std::string line; std::getline(enumerations, line);) {
    if (!line.empty()) found += Attribute(line, "value") + "|";
  }
  EXPECT_EQ(expected, found);
}

// The lists of the columns that a #Fields: line must name, in the README and
// the manual page, with the count before them.
TEST(Columns, UserDocumentsListTheColumnsOfTheTable) {
  const std::string count = std::to_string(kColumnCount);
  struct Case {
    const char* file;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"README.md", "lacks at least one of the " + count + " columns: ", ". "},
      {"docs/vesklogtoxml.1",
       "lacks at least one of the " + count + " columns the program reads:\n.nh\n.na\n", ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string list = Between(SourceFile(c.file), c.before, c.after);
    for (char& ch : list) ch = ch == '\n' ? ' ' : ch;
    EXPECT_EQ(TableNames(), list);
  }
}

// The log format's example header names the columns in the standard order;
// its table of columns has each of them once, with its kind.
TEST(Columns, LogFormatDescribesTheColumnsOfTheTable) {
  const std::string format = SourceFile("docs/log-format.md");
  EXPECT_EQ(TableNames(), Between(format, "\n#Fields: ", "\n"));
  const std::string table =
      Between(format, "## The " + std::to_string(kColumnCount) + " columns\n", "\n\n");
  std::multiset<std::string> described;
  std::istringstream rows(table);
  for (std::string row; std::getline(rows, row);) {
    if (row.rfind("| ", 0) != 0 || row.rfind("| Column ", 0) == 0) continue;
    const std::string names = Between(row, "| ", " |");
    const std::string type = Between(row, names + " | ", " |");
    std::istringstream each(names);
    for (std::string name; std::getline(each, name, ',');) {
      if (name.front() == ' ') name.erase(0, 1);
      described.insert(name + ": " + type);
    }
  }
  std::multiset<std::string> expected;
  for (const ColumnRow& column : kColumns) {
    const char* type = "text";
    if (column.kind == ColumnKind::kBoolean) type = "Boolean";
    if (column.kind == ColumnKind::kInteger) type = "integer";
    if (column.kind == ColumnKind::kDateTime) type = "date-time";
    expected.insert(std::string(column.name) + ": " + type);
  }
  EXPECT_EQ(expected, described);
}

// The benchmark's generated logs name the columns of the table, in order.
TEST(Columns, GeneratedLogsNameTheColumnsOfTheTable) {
  const testsupport::TempDir dir;
  const std::string log = dir / "generated.log";
  ASSERT_EQ(0, std::system((std::string(VESK_LOGGEN_PATH) + " --records 1 -o " + log).c_str()));
  EXPECT_EQ(TableNames(), Between(testsupport::ReadFile(log), "\n#Fields: ", "\n"));
}

}  // namespace
