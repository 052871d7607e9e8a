#include "Decompression.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/OutOfMemory.h"

namespace vesklog {

namespace {

using namespace std::string_view_literals;

constexpr const char* kDamaged = "the compressed data is damaged.";
constexpr const char* kCutOff = "the compressed data is cut off.";

// One decompressor library, one stream at a time.
class Codec {
 public:
  virtual ~Codec() = default;
  // Ready for a stream that starts with the next byte given to Run.
  virtual void Begin() = 0;
  // Decompresses from `in` (`in_size` bytes) into `out` (`out_size` bytes),
  // moving both on past what it took and gave; sets `end` when the stream
  // is whole. Gives the text of a fault, or nullptr.
  virtual const char* Run(const char*& in, std::size_t& in_size, char*& out, std::size_t& out_size,
                          bool& end) = 0;
};

// What a library takes and gives at once: at most what its counters hold.
unsigned int Part(std::size_t size) {
  return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX));
}

class GzipCodec final : public Codec {
 public:
  GzipCodec() {
    // 16 + 15: gzip members only, with the largest window.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) rtl::ThrowOutOfMemory();
  }
  ~GzipCodec() override { inflateEnd(&stream_); }
  GzipCodec(const GzipCodec&) = delete;
  GzipCodec& operator=(const GzipCodec&) = delete;

  void Begin() override { inflateReset(&stream_); }
  const char* Run(const char*& in, std::size_t& in_size, char*& out, std::size_t& out_size,
                  bool& end) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream_.avail_in = Part(in_size);
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = Part(out_size);
    const uInt in_given = stream_.avail_in;
    const uInt out_given = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    in += in_given - stream_.avail_in;
    in_size -= in_given - stream_.avail_in;
    out += out_given - stream_.avail_out;
    out_size -= out_given - stream_.avail_out;
    if (result == Z_STREAM_END) end = true;
    if (result == Z_MEM_ERROR) rtl::ThrowOutOfMemory();
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) return kDamaged;
    return nullptr;
  }

 private:
  z_stream stream_{};
};

// The most memory an xz stream may ask for: what xz -9 (a dictionary of
// 64 MiB) needs with room to spare, and as much as a zstd frame may take.
// A block header fixes what it asks for, up to 4 GiB, before the data needs
// it; the dictionary then fills as the log is read.
constexpr std::uint64_t kXzMemoryLimit = std::uint64_t{128} << 20;

class XzCodec final : public Codec {
 public:
  ~XzCodec() override { lzma_end(&stream_); }
  XzCodec() = default;
  XzCodec(const XzCodec&) = delete;
  XzCodec& operator=(const XzCodec&) = delete;

  void Begin() override {
    const lzma_ret result = lzma_stream_decoder(&stream_, kXzMemoryLimit, 0);
    if (result != LZMA_OK) rtl::ThrowOutOfMemory();
  }
  const char* Run(const char*& in, std::size_t& in_size, char*& out, std::size_t& out_size,
                  bool& end) override {
    stream_.next_in = reinterpret_cast<const uint8_t*>(in);
    stream_.avail_in = in_size;
    stream_.next_out = reinterpret_cast<uint8_t*>(out);
    stream_.avail_out = out_size;
    const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
    in += in_size - stream_.avail_in;
    in_size = stream_.avail_in;
    out += out_size - stream_.avail_out;
    out_size = stream_.avail_out;
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:
        return nullptr;
      case LZMA_STREAM_END:
        end = true;
        return nullptr;
      case LZMA_MEM_ERROR:
        rtl::ThrowOutOfMemory();
      case LZMA_MEMLIMIT_ERROR: {
        constexpr std::uint64_t kMiB = 1 << 20;
        const std::uint64_t asked = (lzma_memusage(&stream_) + kMiB - 1) / kMiB;
        over_limit_ = "the xz data needs " + std::to_string(asked) +
                      " MiB of memory to be read, more than " +
                      std::to_string(kXzMemoryLimit / kMiB) +
                      " MiB (its dictionary is larger than xz -9 makes); decompress it with "
                      "xz -d first.";
        return over_limit_.c_str();
      }
      default:
        return kDamaged;
    }
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::string over_limit_;  // the text of that fault
};

class Bzip2Codec final : public Codec {
 public:
  ~Bzip2Codec() override { End(); }
  Bzip2Codec() = default;
  Bzip2Codec(const Bzip2Codec&) = delete;
  Bzip2Codec& operator=(const Bzip2Codec&) = delete;

  void Begin() override {
    End();
    stream_ = bz_stream{};
    // Not the small mode: bzip2(1) reads the same way, in about 4 MB.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) rtl::ThrowOutOfMemory();
    open_ = true;
  }
  const char* Run(const char*& in, std::size_t& in_size, char*& out, std::size_t& out_size,
                  bool& end) override {
    stream_.next_in = const_cast<char*>(in);
    stream_.avail_in = Part(in_size);
    stream_.next_out = out;
    stream_.avail_out = Part(out_size);
    const unsigned int in_given = stream_.avail_in;
    const unsigned int out_given = stream_.avail_out;
    const int result = BZ2_bzDecompress(&stream_);
    in += in_given - stream_.avail_in;
    in_size -= in_given - stream_.avail_in;
    out += out_given - stream_.avail_out;
    out_size -= out_given - stream_.avail_out;
    if (result == BZ_STREAM_END) end = true;
    if (result == BZ_MEM_ERROR) rtl::ThrowOutOfMemory();
    if (result != BZ_OK && result != BZ_STREAM_END) return kDamaged;
    return nullptr;
  }

 private:
  void End() {
    if (open_) BZ2_bzDecompressEnd(&stream_);
    open_ = false;
  }

  bz_stream stream_{};
  bool open_ = false;
};

// zstd's own limit on the window a frame may ask for, stated here so that
// the error can name it: 128 MiB, as zstd(1) reads without --memory.
constexpr int kZstdWindowLog = 27;

class ZstdCodec final : public Codec {
 public:
  ZstdCodec() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) rtl::ThrowOutOfMemory();
    ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kZstdWindowLog);
  }
  ~ZstdCodec() override { ZSTD_freeDStream(stream_); }
  ZstdCodec(const ZstdCodec&) = delete;
  ZstdCodec& operator=(const ZstdCodec&) = delete;

  void Begin() override { ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only); }
  const char* Run(const char*& in, std::size_t& in_size, char*& out, std::size_t& out_size,
                  bool& end) override {
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    in += input.pos;
    in_size -= input.pos;
    out += output.pos;
    out_size -= output.pos;
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_memory_allocation:
          rtl::ThrowOutOfMemory();
        case ZSTD_error_frameParameter_windowTooLarge:
          return "the zstd data needs more than 128 MiB of memory to be read (it was made with "
                 "--long or --ultra); decompress it with zstd --memory first.";
        default:
          return kDamaged;
      }
    }
    // 0: the frame is whole and everything of it handed over.
    if (result == 0) end = true;
    return nullptr;
  }

 private:
  ZSTD_DStream* stream_;
};

enum class Match { kNo, kPrefix, kYes };

// How `start` compares with `magic`: it holds all of it, only its beginning
// (the data stops before the magic is whole), or something else.
Match Against(std::string_view start, std::string_view magic) {
  const std::size_t n = std::min(start.size(), magic.size());
  if (start.substr(0, n) != magic.substr(0, n)) return Match::kNo;
  return n == magic.size() ? Match::kYes : Match::kPrefix;
}

Match Gzip(std::string_view s) { return Against(s, "\x1F\x8B"sv); }
Match Xz(std::string_view s) {
  return Against(s,
                 "\xFD"
                 "7zXZ\0"sv);
}
Match Bzip2(std::string_view s) {
  const Match match = Against(s, "BZh"sv);
  if (match != Match::kYes) return match;
  if (s.size() == 3) return Match::kPrefix;
  return s[3] >= '1' && s[3] <= '9' ? Match::kYes : Match::kNo;
}
Match Zstd(std::string_view s) {
  const Match frame = Against(s, "\x28\xB5\x2F\xFD"sv);
  if (frame != Match::kNo || s.empty()) return frame;
  // A skippable frame (50 to 5F, 2A 4D 18), as pzstd writes before each frame.
  if ((static_cast<unsigned char>(s[0]) & 0xF0) != 0x50) return Match::kNo;
  return Against(s.substr(1), "\x2A\x4D\x18"sv);
}
Match Lz4(std::string_view s) {
  return std::max(Against(s, "\x04\x22\x4D\x18"sv), Against(s, "\x02\x21\x4C\x18"sv));
}
Match Compress(std::string_view s) { return Against(s, "\x1F\x9D"sv); }
Match Zip(std::string_view s) {
  return std::max(
      {Against(s, "PK\x03\x04"sv), Against(s, "PK\x05\x06"sv), Against(s, "PK\x07\x08"sv)});
}
Match Lzip(std::string_view s) { return Against(s, "LZIP\x01"sv); }
Match SevenZip(std::string_view s) { return Against(s, "7z\xBC\xAF\x27\x1C"sv); }
Match Lzop(std::string_view s) { return Against(s, "\x89LZO\0\r\n\x1A\n"sv); }

template <typename T>
std::unique_ptr<Codec> Make() {
  return std::make_unique<T>();
}

struct Format {
  const char* name;
  const char* what;  // what a file of it is, in a sentence
  Match (*match)(std::string_view start);
  std::unique_ptr<Codec> (*make)();  // nullptr: not read
  bool padding = false;              // zero bytes in fours may stand between streams (xz)
  // 0: the library is called with the caller's room and whatever input is
  // there. Otherwise what it hands over before a fault would depend on that
  // (libbz2 and libzstd drop what a failing call decoded; liblzma, given
  // another room, decodes damaged data differently), so each call gets at
  // most this many compressed bytes, up to the next multiple of it in the
  // file, and a room of the source's own: the same calls however the file
  // is read.
  std::size_t step = 0;
};

constexpr std::size_t kStep = 4096;

const Format kFormats[] = {
    {"gzip", "gzip-compressed data", Gzip, Make<GzipCodec>},
    {"xz", "xz-compressed data", Xz, Make<XzCodec>, true, kStep},
    {"bzip2", "bzip2-compressed data", Bzip2, Make<Bzip2Codec>, false, kStep},
    {"zstd", "zstd-compressed data", Zstd, Make<ZstdCodec>, false, kStep},
    {"lz4", "lz4-compressed data", Lz4, nullptr},
    {"compress", "data compressed by compress (.Z)", Compress, nullptr},
    {"zip", "a zip archive", Zip, nullptr},
    {"lzip", "lzip-compressed data", Lzip, nullptr},
    {"7-Zip", "a 7-Zip archive", SevenZip, nullptr},
    {"lzop", "lzop-compressed data", Lzop, nullptr},
};

const Format* FormatAt(std::string_view start) noexcept {
  if (start.empty()) return nullptr;
  for (const Format& format : kFormats) {
    if (format.match(start) == Match::kYes) return &format;
  }
  return nullptr;
}

// The streams of one format one after another, decompressed as they are
// asked for. Holds the library's state and one block of compressed bytes.
class DecompressingSource final : public ByteSource {
 public:
  // `start` is what has already been read from `compressed`: the first bytes.
  DecompressingSource(const Format& format, ByteSource& compressed, std::string_view start,
                      std::size_t block_size)
      : format_(format),
        codec_(format.make()),
        compressed_(compressed),
        input_(std::max({block_size, start.size(), kMagicLength, 2 * format.step})),
        staged_(format.step != 0 ? kStagedSize : 0) {
    std::memcpy(input_.data(), start.data(), start.size());
    next_ = input_.data();
    available_ = start.size();
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    char* out = buffer;
    std::size_t room = size;
    while (room != 0) {
      if (staged_begin_ != staged_end_) {
        const std::size_t n = std::min(room, staged_end_ - staged_begin_);
        std::memcpy(out, staged_.data() + staged_begin_, n);
        staged_begin_ += n;
        out += n;
        room -= n;
        continue;
      }
      if (!fault_.empty() || finished_) break;
      if (between_streams_ && format_.padding) {
        while (available_ != 0 && *next_ == '\0') {
          ++next_;
          --available_;
          ++padding_;
        }
      }
      // A stream starts with its magic bytes; between streams there must be
      // enough to look at.
      const std::size_t wanted =
          between_streams_ ? kMagicLength : std::max(format_.step, std::size_t{1});
      if (available_ < wanted && !compressed_end_) {
        // Hand over what is decompressed before waiting for more compressed bytes.
        if (room != size) break;
        ReadCompressed();
        continue;
      }
      if (between_streams_) {
        NextStream();
      } else {
        Step(out, room);
      }
    }
    const std::size_t produced = size - room;
    if (produced == 0 && !fault_.empty()) throw CompressedDataError(fault_);
    return produced;
  }

 private:
  static constexpr std::size_t kStagedSize = 128 * 1024;

  // One call of the library: into the caller's room, or into the staging
  // buffer (see Format::step).
  void Step(char*& out, std::size_t& room) {
    const bool staged = format_.step != 0;
    const char* in = next_;
    std::size_t in_size =
        staged ? std::min(available_, format_.step - taken_ % format_.step) : available_;
    char* to = staged ? staged_.data() : out;
    std::size_t to_room = staged ? staged_.size() : room;
    const std::size_t in_given = in_size;
    const std::size_t room_given = to_room;
    bool end = false;
    const char* const fault = codec_->Run(in, in_size, to, to_room, end);
    const std::size_t took = in_given - in_size;
    const std::size_t made = room_given - to_room;
    next_ += took;
    available_ -= took;
    taken_ += took;
    if (staged) {
      staged_begin_ = 0;
      staged_end_ = made;
    } else {
      out += made;
      room -= made;
    }
    if (fault != nullptr) {
      fault_ = fault;
    } else if (end) {
      between_streams_ = true;
    } else if (took == 0 && made == 0) {
      // No progress: the library waits for bytes that the file does not
      // have, or does not take the ones it has (never loop on them).
      if (available_ != 0) {
        fault_ = kDamaged;
      } else if (compressed_end_) {
        fault_ = kCutOff;
      }
    }
  }

  // At the end of a stream: the end of the data, or the start of another stream.
  void NextStream() {
    // xz(1) pads a stream to four bytes and accepts padding in fours.
    const bool padded = padding_ % 4 == 0;
    if (available_ == 0) {
      if (padded) {
        finished_ = true;
      } else {
        fault_ = kDamaged;
      }
      return;
    }
    switch (format_.match(std::string_view(next_, std::min(available_, kMagicLength)))) {
      case Match::kYes:
        if (!padded) {
          fault_ = kDamaged;
          return;
        }
        padding_ = 0;
        codec_->Begin();
        between_streams_ = false;
        return;
      case Match::kPrefix:  // only where the data ends
        fault_ = kCutOff;
        return;
      case Match::kNo:
        fault_ = std::string("the compressed data is followed by bytes that are not ") +
                 format_.name + " data.";
        return;
    }
  }

  // Keeps the unread compressed bytes, at the front, and reads more after them.
  void ReadCompressed() {
    if (available_ != 0) std::memmove(input_.data(), next_, available_);
    next_ = input_.data();
    const std::size_t n = compressed_.Read(input_.data() + available_, input_.size() - available_);
    if (n == 0) compressed_end_ = true;
    available_ += n;
  }

  const Format& format_;
  std::unique_ptr<Codec> codec_;
  ByteSource& compressed_;
  std::vector<char> input_;
  const char* next_ = nullptr;  // the unread compressed bytes in input_
  std::size_t available_ = 0;
  std::size_t padding_ = 0;   // zero bytes since the last stream
  std::uint64_t taken_ = 0;   // compressed bytes the library has taken
  std::vector<char> staged_;  // decompressed, not yet handed over (see Format::step)
  std::size_t staged_begin_ = 0;
  std::size_t staged_end_ = 0;
  bool compressed_end_ = false;
  bool between_streams_ = true;
  bool finished_ = false;
  std::string fault_;
};

}  // namespace

const char* CompressionAt(std::string_view start) noexcept {
  const Format* format = FormatAt(start);
  return format != nullptr ? format->name : nullptr;
}

std::unique_ptr<ByteSource> OpenDecompressor(ByteSource& compressed, std::string_view start,
                                             std::size_t block_size) {
  const Format* format = FormatAt(start);
  if (format == nullptr) return nullptr;
  if (format->make == nullptr) {
    throw CompressedDataError(std::string("the file is ") + format->what +
                              ", which is not read; decompress it to a plain log first.");
  }
  return std::make_unique<DecompressingSource>(*format, compressed, start, block_size);
}

std::string CompressedTwice(const char* outer, const char* inner) {
  const Format* format = nullptr;
  for (const Format& f : kFormats) {
    if (std::strcmp(f.name, inner) == 0) format = &f;
  }
  return std::string("the ") + outer + " data holds " + (format != nullptr ? format->what : inner) +
         ": the log is compressed twice; decompress it to a plain log first.";
}

}  // namespace vesklog
