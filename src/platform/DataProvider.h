// What a data provider offers the record-source layer: a session on a data
// source, and read-only, forward-only rowsets of named columns opened on it.
// Providers register under a name; a connection string names the provider.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/FileIdentity.h"
#include "platform/Variant.h"

namespace rtl {

// The name under which the Vesk log provider registers, and by which the
// tool asks for it in its connection string.
inline constexpr const char* kVeskLogProviderName = "Corvane OLE DB Provider for Vesk Log Files";

// How a provider reports a failure: the description is what the user sees
// (the record-source layer raises it as EOleException).
class ProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One open table. The current row is the first one right after opening, if
// there is one. Column positions 0 to ColumnCount() - 1 stay fixed while the
// rowset is open.
class IRowset {
 public:
  virtual ~IRowset() = default;
  virtual int32_t ColumnCount() const = 0;
  // The name of a column; valid while the rowset lives.
  virtual std::string_view ColumnName(int32_t position) const = 0;
  // True when there is no current row.
  virtual bool AtEnd() const = 0;
  // The current row's value at a position; valid, with any text it borrows
  // from the rowset (Variant::SetStringView), until the next MoveNext.
  virtual const Variant& Value(int32_t position) const = 0;
  // The current row's values, ColumnCount() of them in position order, valid
  // until the next MoveNext or Close; nullptr when there is no current row or
  // the rowset hands out its values only one at a time through Value.
  virtual const Variant* RowValues() const { return nullptr; }
  // Moves one row on; throws ProviderError when the next row is bad.
  virtual void MoveNext() = 0;
  virtual void Close() = 0;
  // The file the table is read from, as it was opened: the same file
  // whatever its name has come to stand for since. Nothing when the rowset
  // reads no file, or is closed.
  virtual std::optional<FileIdentity> File() const { return std::nullopt; }
};

// A connection to one data source.
class ISession {
 public:
  virtual ~ISession() = default;
  // Opens the table `table` of the data source; throws ProviderError.
  virtual std::unique_ptr<IRowset> OpenRowset(std::string_view table) = 0;
  virtual void Close() = 0;
};

// Connects to a data source (for a file provider, a directory: its text is
// joined directly before a table name). Throws ProviderError.
using ProviderFactory = std::function<std::unique_ptr<ISession>(const std::string& data_source)>;

// Makes a provider findable by its name; a second registration replaces the
// first, and an empty factory takes the name out of the registry.
void RegisterProvider(const std::string& name, ProviderFactory factory);
// The factory of a registered provider, or nullptr.
const ProviderFactory* FindProvider(std::string_view name);

}  // namespace rtl
