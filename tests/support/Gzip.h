// gzip members made in memory with zlib, for tests of compressed logs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// `text` as one gzip member, at zlib's compression `level` (0 stores, 9 is the
// smallest).
std::string Gzip(std::string_view text, int level = 6);

// `before` and `after` as one gzip member in which the deflate data of `after`
// starts on a byte of its own, at `after_offset`: the byte there holds that
// block's header, so a test can damage or cut the data exactly at the end of
// `before`.
std::string Gzip(std::string_view before, std::string_view after, std::size_t& after_offset);

}  // namespace testsupport
