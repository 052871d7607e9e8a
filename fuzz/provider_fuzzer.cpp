// Feeds arbitrary bytes to the log provider as a log file, walks every row and
// reads every value. A ProviderError is a fine outcome; anything else (a
// crash, another exception, a Null value, text that is not well-formed, or a
// different outcome when the bytes arrive in small blocks, or when they are
// compressed in one stream or in two) is a finding. Inputs that start with
// a compression's magic bytes go through the decompressing path themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Decompression.h"
#include "VeskLogProvider.h"
#include "platform/DataProvider.h"
#include "platform/Unicode.h"
#include "support/Compressors.h"
#include "support/Gzip.h"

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
  const std::string plain = Walk(bytes, 4096);
  if (plain != Walk(bytes, 7)) std::abort();
  // Every rule holds for the uncompressed log, wherever a stream ends. (Bytes
  // that are compressed already would be a log compressed twice.) gzip each
  // time; one of the others, by the input's size, to keep each run short.
  if (vesklog::CompressionAt(bytes.substr(0, vesklog::kMagicLength)) == nullptr) {
    using Compress = std::string (*)(std::string_view);
    const Compress others[] = {[](std::string_view text) { return testsupport::Xz(text, 0); },
                               testsupport::Bzip2, testsupport::Zstd};
    const Compress ways[] = {[](std::string_view text) { return testsupport::Gzip(text); },
                             others[size % 3]};
    const std::size_t half = size / 2;
    for (const Compress compress : ways) {
      if (Walk(compress(bytes), 4096) != plain) std::abort();
      const std::string two = compress(bytes.substr(0, half)) + compress(bytes.substr(half));
      if (Walk(two, 7) != plain) std::abort();
    }
  }
  return 0;
}
