#include "LogProviderReader_un.h"

#include "platform/Steps.h"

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
  // From here on a failure closes what was opened, the recordset first; an
  // error of a closing call goes on in place of the one that led to it.
  rtl::Steps steps;
  std::unique_ptr<rtl::Recordset> recordset;
  if (steps.Run([&] {
        recordset = std::make_unique<rtl::Recordset>();
        recordset->SetCursorType(rtl::Recordset::adOpenForwardOnly);
        recordset->Open(table, *connection);
      })) {
    if (!steps.Run([&] {
          LogRecordset = std::move(recordset);
          LogConnection = connection;
          LogFields = LogRecordset->GetFields();
          ResolveColumns();
        })) {
      // Kept as held: the reader still refers to the recordset it stored.
      steps.Run([&] { (LogRecordset ? *LogRecordset : *recordset).Close(); });
    }
  }
  if (steps.Failed()) steps.Run([&] { connection->Close(); });
  steps.Raise();
}

void TVeskLogProviderReader::ResolveColumns() {
  usual_layout_ = false;  // until every position is found
  bool usual = true;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    positions_[column] = FindColumn(kColumns[column].name);
    usual = usual && positions_[column] == static_cast<int32_t>(column);
  }
  usual_layout_ = usual;
}

int32_t TVeskLogProviderReader::FindColumn(std::string_view Name) const {
  // From the last position down: of two columns of one name the later wins.
  // The names sought are ASCII, so comparing the UTF-8 bytes gives what
  // comparing the UTF-16 texts would: a byte that is not ASCII never matches.
  for (int32_t position = LogFields.Count() - 1; position >= 0; --position) {
    if (LogFields.Item(position).Name() == Name) return position;
  }
  throw EVeskLogProviderReaderError(IncompatibleProviderMessage);
}

void TVeskLogProviderReader::ThrowNotOpen() { throw EVeskLogProviderReaderError("No file open."); }

void TVeskLogProviderReader::Close() {
  CheckOpen();
  LogRecordset->Close();
  LogConnection->Close();
  LogRecordset.reset();
  LogConnection.reset();
}
