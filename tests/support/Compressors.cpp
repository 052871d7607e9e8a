#include "support/Compressors.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace testsupport {

std::string Xz(std::string_view text, int preset) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(static_cast<uint32_t>(preset), LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &size,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode failed");
  }
  out.resize(size);
  return out;
}

std::string XzWithDictionaryProperty(std::string_view text, std::uint8_t property) {
  std::string xz = Xz(text, 0);
  // The block header after the 12 bytes of the stream header: its size in
  // fours less one; its flags (the number of filters less one in the low
  // bits, then whether the compressed and the uncompressed size follow, each
  // a number of 7-bit groups); the filter's ID (LZMA2, 0x21), the size of its
  // properties (1) and the property; zero padding; the CRC32 of everything
  // before it.
  constexpr std::size_t kHeader = 12;
  const std::size_t size = (static_cast<unsigned char>(xz[kHeader]) + 1u) * 4u;
  const auto flags = static_cast<unsigned char>(xz[kHeader + 1]);
  std::size_t at = kHeader + 2;
  for (const unsigned size_flag : {0x40u, 0x80u}) {
    if ((flags & size_flag) == 0) continue;
    while ((static_cast<unsigned char>(xz[at]) & 0x80) != 0) ++at;
    ++at;
  }
  if ((flags & 0x03) != 0 || xz.compare(at, 2, "\x21\x01", 2) != 0) {
    throw std::runtime_error("not the block header of one LZMA2 filter");
  }
  xz[at + 2] = static_cast<char>(property);
  const std::uint32_t crc =
      lzma_crc32(reinterpret_cast<const uint8_t*>(xz.data() + kHeader), size - 4, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    xz[kHeader + size - 4 + i] = static_cast<char>(crc >> (8 * i));
  }
  return xz;
}

std::string Bzip2(std::string_view text) {
  // The bound bzip2's manual gives: 1% more, and 600 bytes.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                               static_cast<unsigned int>(text.size()), 1, 0, 0) != BZ_OK) {
    throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  }
  out.resize(size);
  return out;
}

std::string Zstd(std::string_view text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2 failed");
  out.resize(size);
  return out;
}

}  // namespace testsupport
