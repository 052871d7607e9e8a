// xz, bzip2 and zstd streams made in memory with their libraries, for tests
// of compressed logs (gzip ones: Gzip.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// `text` as one xz stream at `preset` (0 to 9), with a CRC64 check, as xz(1)
// writes by default.
std::string Xz(std::string_view text, int preset);
inline std::string Xz(std::string_view text) { return Xz(text, 6); }
// `text` as Xz(text, 0) gives it, but with a block header whose LZMA2
// dictionary is the one `property` encodes: (2 + property % 2) << (property /
// 2 + 11) bytes, 40 for 4 GiB. The data reads the same with any dictionary at
// least as large as the one it was made with (256 KiB, property 12).
std::string XzWithDictionaryProperty(std::string_view text, std::uint8_t property);
// `text` as one bzip2 stream of 100 kB blocks.
std::string Bzip2(std::string_view text);
// `text` as one zstd frame, with a checksum as zstd(1) writes by default.
std::string Zstd(std::string_view text);

}  // namespace testsupport
