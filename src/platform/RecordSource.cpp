#include "platform/RecordSource.h"

#include <algorithm>
#include <map>

#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace rtl {

namespace {

constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";
constexpr const char* kObjectOpen = "Operation is not allowed when the object is open.";
constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";
constexpr const char* kNoSuchItem =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

std::map<std::string, ProviderFactory, std::less<>>& Registry() {
  static std::map<std::string, ProviderFactory, std::less<>> registry;
  return registry;
}

}  // namespace

void RegisterProvider(const std::string& name, ProviderFactory factory) {
  if (!factory) {
    Registry().erase(name);
    return;
  }
  Registry()[name] = std::move(factory);
}

const ProviderFactory* FindProvider(std::string_view name) {
  const auto found = Registry().find(name);
  return found == Registry().end() ? nullptr : &found->second;
}

std::string QuoteConnectionValue(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool FindConnectionValue(std::string_view text, std::string_view keyword, std::string& value) {
  std::size_t i = 0;
  bool found = false;
  while (i < text.size()) {
    const std::size_t equals = text.find('=', i);
    if (equals == std::string_view::npos) break;
    const std::string_view key = TrimBlanks(text.substr(i, equals - i));
    i = equals + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string item;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      for (;;) {
        if (i >= text.size()) return false;  // a quote left open
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < text.size() && text[i] != ';') ++i;
    } else {
      const std::size_t end = std::min(text.find(';', i), text.size());
      item = TrimBlanks(text.substr(i, end - i));
      i = end;
    }
    if (i < text.size()) ++i;  // the ';'
    if (SameText(key, keyword)) {
      value = std::move(item);  // the last one counts
      found = true;
    }
  }
  return found;
}

// Connection ----------------------------------------------------------------

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::SetConnectionString(std::string connection_string) {
  if (session_) throw EOleException(kObjectOpen);
  connection_string_ = std::move(connection_string);
}

bool Connection::IsOpen() const noexcept { return session_ != nullptr; }

void Connection::Open() {
  if (session_) throw EOleException(kObjectOpen);
  std::string provider_name;
  const ProviderFactory* factory = nullptr;
  if (FindConnectionValue(connection_string_, "PROVIDER", provider_name)) {
    factory = FindProvider(provider_name);
  }
  if (factory == nullptr) {
    throw EOleSysError("Provider cannot be found. It may not be properly installed.");
  }
  std::string data_source;
  FindConnectionValue(connection_string_, "DATA SOURCE", data_source);
  try {
    session_ = (*factory)(data_source);
  } catch (const ProviderError& e) {
    throw EOleException(e.what());
  }
  if (!session_) throw EOleException("The provider gave no connection.");
}

void Connection::Close() {
  if (!session_) throw EOleException(kObjectClosed);
  std::unique_ptr<ISession> session = std::move(session_);
  try {
    session->Close();
  } catch (const ProviderError& e) {
    throw EOleException(e.what());
  }
}

// Fields and Field ------------------------------------------------------------

void ThrowObjectClosed() { throw EOleException(kObjectClosed); }
void ThrowNoSuchItem() { throw EOleException(kNoSuchItem); }

const Variant& ReadFieldValue(const RecordsetState* state, int32_t position) {
  if (!state->rowset) ThrowObjectClosed();
  if (position < 0 || position >= state->column_count) ThrowNoSuchItem();
  if (state->at_end) throw EOleException(kNoCurrentRecord);
  return state->rowset->Value(position);
}

namespace {
// The state of fields given no table: a table closed for ever. Not owned
// (the aliasing form of shared_ptr, without a count).
const RecordsetState kNoTable;
}  // namespace

Fields::Fields() : state_(std::shared_ptr<const RecordsetState>(), &kNoTable) {}

std::string_view Field::Name() const {
  if (!state_->rowset) ThrowObjectClosed();
  return state_->rowset->ColumnName(position_);
}

// Recordset -------------------------------------------------------------------

Recordset::Recordset() = default;
Recordset::~Recordset() {
  // A recordset dropped while open lets its table go without a Close call.
  if (state_) state_->Release();
}

void Recordset::Open(std::string_view source, Connection& active_connection) {
  if (IsOpen()) throw EOleException(kObjectOpen);
  if (!active_connection.IsOpen()) throw EOleException(kObjectClosed);
  auto state = std::make_shared<RecordsetState>();
  try {
    state->rowset = active_connection.session_->OpenRowset(source);
    if (state->rowset) {
      state->column_count = state->rowset->ColumnCount();
      state->Follow();
    }
  } catch (const ProviderError& e) {
    throw EOleException(e.what());
  }
  if (!state->rowset) throw EOleException("The provider gave no table.");
  if (state_) state_->Release();
  state_ = std::move(state);
}

Fields Recordset::GetFields() const {
  if (!IsOpen()) throw EOleException(kObjectClosed);
  return Fields(state_);
}

void Recordset::MoveNext() {
  if (!IsOpen()) ThrowObjectClosed();
  if (state_->at_end) Raise<EOleException>(kNoCurrentRecord);
  try {
    state_->rowset->MoveNext();
  } catch (const ProviderError& e) {
    // A row that failed may still have moved the table on.
    state_->Follow();
    Raise<EOleException>(e.what());
  } catch (...) {
    state_->Follow();
    throw;
  }
  state_->Follow();
}

void Recordset::Close() {
  if (!IsOpen()) throw EOleException(kObjectClosed);
  std::unique_ptr<IRowset> rowset = state_->Release();
  try {
    rowset->Close();
  } catch (const ProviderError& e) {
    throw EOleException(e.what());
  }
}

}  // namespace rtl
