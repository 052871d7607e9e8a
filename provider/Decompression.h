// Compressed logs, as logrotate leaves them: gzip, xz, bzip2 and zstd, each
// of one or more streams one after another, decompressed as they are read.
// Other compressions are recognised by their magic bytes and named, so that
// such a file is never taken for a log with bad text.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "LogLineReader.h"

namespace vesklog {

// How many of a file's first bytes tell every compression known here apart
// from text.
inline constexpr std::size_t kMagicLength = 9;

// Compressed data that does not decompress to a whole log, or a file in a
// compression that is not read. The line reader adds the line in which the
// log stops.
class CompressedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the compression whose magic bytes `start` begins with ("gzip",
// "xz", "lz4", ...), or nullptr when it begins otherwise, as text does.
// `start` holds kMagicLength bytes, or all of a shorter file.
const char* CompressionAt(std::string_view start) noexcept;

// The decompressed bytes of `compressed` when `start`, the first bytes
// already read from it, begins a gzip, xz, bzip2 or zstd stream; nullptr
// when it begins as no compression does. Throws CompressedDataError for a
// compression that is not read. Everything decompressed before a fault is
// handed over first; the Read after it throws CompressedDataError saying
// whether the data is damaged, cut off, or followed by bytes that are not
// data of its format.
std::unique_ptr<ByteSource> OpenDecompressor(ByteSource& compressed, std::string_view start,
                                             std::size_t block_size);

// The text of the error for a log compressed twice: data of compression
// `outer` that decompresses to data of compression `inner`.
std::string CompressedTwice(const char* outer, const char* inner);

}  // namespace vesklog
