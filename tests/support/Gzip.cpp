#include "support/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace testsupport {
namespace {

class Deflater {
 public:
  explicit Deflater(int level) {
    // 16 + 15: a gzip member with the largest window.
    if (deflateInit2(&stream_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `text` and ends with `flush` (Z_FULL_FLUSH or Z_FINISH).
  void Add(std::string_view text, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    int result;
    do {
      char chunk[16384];
      stream_.next_out = reinterpret_cast<Bytef*>(chunk);
      stream_.avail_out = sizeof chunk;
      result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out_.append(chunk, sizeof chunk - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  const std::string& Out() const { return out_; }

 private:
  z_stream stream_{};
  std::string out_;
};

}  // namespace

std::string Gzip(std::string_view text, int level) {
  Deflater deflater(level);
  deflater.Add(text, Z_FINISH);
  return deflater.Out();
}

std::string Gzip(std::string_view before, std::string_view after, std::size_t& after_offset) {
  Deflater deflater(6);
  // A full flush ends with an empty stored block, so what follows is byte-aligned.
  deflater.Add(before, Z_FULL_FLUSH);
  after_offset = deflater.Out().size();
  deflater.Add(after, Z_FINISH);
  return deflater.Out();
}

}  // namespace testsupport
