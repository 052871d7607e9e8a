// Feeds arbitrary bytes to the log provider as a log file, walks every row and
// reads every value. A ProviderError is a fine outcome; anything else (a
// crash, another exception, a Null value, text that is not well-formed, or a
// different outcome when the bytes arrive in small blocks) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VeskLogProvider.h"
#include "platform/DataProvider.h"
#include "platform/Unicode.h"

namespace {

// A digest of everything the rowset delivers, ending in the error if one came.
std::string Walk(std::string_view bytes, std::size_t block_size) {
  std::string digest;
  try {
    const std::unique_ptr<rtl::IRowset> rowset = OpenVeskLogRowset(bytes, block_size);
    const int32_t count = rowset->ColumnCount();
    for (int32_t c = 0; c < count; ++c) {
      const std::string_view name = rowset->ColumnName(c);
      if (name.empty() || !rtl::IsValidUtf8(name)) std::abort();
      digest += name;
      digest += '\t';
    }
    while (!rowset->AtEnd()) {
      digest += '\n';
      for (int32_t c = 0; c < count; ++c) {
        const rtl::Variant& value = rowset->Value(c);
        switch (value.Type()) {
          case rtl::VarType::Empty:
            digest += "E";
            break;
          case rtl::VarType::Boolean:
            digest += value.BooleanValue() ? "T" : "F";
            break;
          case rtl::VarType::Integer:
            digest += 'I';
            digest += std::to_string(value.IntegerValue());
            break;
          case rtl::VarType::Date:
            digest += 'D';
            digest += std::to_string(value.DoubleValue());
            break;
          case rtl::VarType::String:
            if (!rtl::IsValidUtf8(value.StringValue())) std::abort();
            digest += 'S';
            digest += value.StringValue();
            break;
          case rtl::VarType::OleStr:
            digest += 'W';
            digest += rtl::Utf16ToUtf8(value.OleStrValue());
            break;
          default:  // Null or a kind the provider never delivers
            std::abort();
        }
        digest += '\t';
      }
      rowset->MoveNext();
    }
    rowset->Close();
  } catch (const rtl::ProviderError& error) {
    const std::string_view message = error.what();
    if (message.empty() || !rtl::IsValidUtf8(message)) std::abort();
    digest += "\nERROR ";
    digest += message;
  }
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Lines must come out the same however the reads cut them.
  if (Walk(bytes, 4096) != Walk(bytes, 7)) std::abort();
  return 0;
}
