// The log provider: presents one Vesk log file as a read-only, forward-only
// table of named, typed columns through the record-source layer.
//
// Connecting: the data source is a directory text that is joined directly
// before a table name (so it carries its trailing '/'); an empty one means the
// current directory. A non-empty data source must name an existing directory,
// else ProviderError: The data source "/no/such/" cannot be used. No such file or directory
//
// Opening a table opens the file data source + table, fixes the columns and
// checks the first record. Failures are rtl::ProviderError, e.g.
//   Cannot open the log file "/var/log/vesk/mail.log". No such file or directory
//   Line 12: "yes" is not a valid value for the Boolean column Verbose.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DataProvider.h"

// Registers the provider with rtl::RegisterProvider under rtl::kVeskLogProviderName.
void RegisterVeskLogProvider();

// The provider's factory: a session on `data_source`. Throws rtl::ProviderError
// when the data source is not empty and not an existing directory.
std::unique_ptr<rtl::ISession> ConnectVeskLogProvider(const std::string& data_source);

// Opens log bytes held in memory as a table, read in blocks of `block_size`
// bytes as a file would be; `bytes` must outlive the rowset. Throws
// rtl::ProviderError like opening a file.
std::unique_ptr<rtl::IRowset> OpenVeskLogRowset(std::string_view bytes,
                                                std::size_t block_size = 512 * 1024);
