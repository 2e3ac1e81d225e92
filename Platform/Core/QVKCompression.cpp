/*
 * Turns one whole buffer into another with zlib or zstd. The zlib functions loop, feeding input
 * and output room in pieces that fit the library's 32-bit counters, while the zstd ones make a
 * single call on the full buffer. Results are built in local memory and reach `out` only on
 * success, so a failed call leaves the caller's vector as it was. Decompression checks sizes
 * before allocating and again after decoding, and gives a reason when it refuses.
 */
#include "Platform/Core/QVKCompression.h"

#include "Platform/Core/QVKText.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace qvk {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// zlib counts in 32-bit units; larger buffers are fed in pieces of this size.
constexpr uint64_t ZlibPiece = 1ull << 30;

// Frees what zlib allocated inside the stream, not the z_stream itself, which is a local of the
// caller. The guard is made only once the init call has succeeded.
struct FInflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};
struct FDeflateEnd {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

} // namespace

bool ZlibCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level) {
  z_stream stream{};
  // The clamp turns -1, zlib's value for its default level, into 0, which stores the data without
  // compressing it.
  if (deflateInit(&stream, std::clamp(level, 0, 9)) != Z_OK) {
    return false;
  }
  std::unique_ptr<z_stream, FDeflateEnd> guard(&stream);
  std::vector<uint8_t> result;
  // The bound covers one piece, so input up to 1 GiB normally fits without growing; larger input
  // relies on the doubling below.
  result.resize(static_cast<size_t>(deflateBound(
                    &stream, static_cast<uLong>(std::min<uint64_t>(in.size(), ZlibPiece)))) +
                64);
  size_t consumed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && consumed < in.size()) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(in.size() - consumed, ZlibPiece));
      stream.next_in = const_cast<Bytef*>(in.data() + consumed);
      stream.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    if (stream.total_out >= result.size()) {
      result.resize(result.size() * 2);
    }
    const size_t written = static_cast<size_t>(stream.total_out);
    const size_t room = std::min<size_t>(result.size() - written, ZlibPiece);
    // Set again on each round, because growing the vector may have moved its memory.
    stream.next_out = result.data() + written;
    stream.avail_out = static_cast<uInt>(room);
    // Z_FINISH starts once the last piece has been handed over and stays on until the stream ends:
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB, finishing from the third. Empty input finishes on the
    // first round and still gives a valid stream.
    const int flush = (consumed == in.size()) ? Z_FINISH : Z_NO_FLUSH;
    status = deflate(&stream, flush);
    // Z_BUF_ERROR only means that no progress was possible this round; the next one brings more
    // room or input.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return false;
    }
  }
  result.resize(static_cast<size_t>(stream.total_out));
  out = std::move(result);
  return true;
}

bool ZlibDecompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t expectedSize,
                    std::string* reason, uint64_t maxBytes) {
  if (expectedSize > maxBytes) {
    SetReason(reason, Printf("The expected size of %llu bytes is above the limit of %llu bytes.",
                             static_cast<unsigned long long>(expectedSize),
                             static_cast<unsigned long long>(maxBytes)));
    return false;
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    SetReason(reason, "The zlib decoder could not be started.");
    return false;
  }
  std::unique_ptr<z_stream, FInflateEnd> guard(&stream);
  const bool bKnownSize = expectedSize > 0;
  std::vector<uint8_t> result;
  // An unknown size starts at four times the input, kept between 4 KiB and 64 MiB and never above
  // maxBytes: 100 bytes start at 4096, 1 MiB at 4 MiB.
  result.resize(static_cast<size_t>(
      bKnownSize ? expectedSize
                 : std::min<uint64_t>(maxBytes,
                                      std::clamp<uint64_t>(in.size() * 4ull, 4096, 64ull << 20))));
  size_t consumed = 0;
  uint64_t written = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && consumed < in.size()) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(in.size() - consumed, ZlibPiece));
      stream.next_in = const_cast<Bytef*>(in.data() + consumed);
      stream.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    if (written == result.size()) {
      // A known size never grows, so a stream still open with its room full is refused. An unknown
      // one doubles until it reaches maxBytes.
      if (bKnownSize || result.size() >= maxBytes) {
        SetReason(reason,
                  Printf("The zlib data holds more than the %llu bytes expected.",
                         static_cast<unsigned long long>(bKnownSize ? expectedSize : maxBytes)));
        return false;
      }
      result.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, result.size() * 2ull)));
    }
    const uint64_t room = std::min<uint64_t>(result.size() - written, ZlibPiece);
    stream.next_out = result.data() + written;
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    // Inflate lowers avail_out by what it wrote: with 4096 of room and 1000 left over, 3096 bytes
    // are new.
    written += room - stream.avail_out;
    // With all input used and room to write, no progress means a truncated stream; without this
    // exit the loop would never end. Empty input ends here too.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == in.size()) {
      SetReason(reason, "The zlib data ends before its stream is complete.");
      return false;
    }
    // Also refuses a stream that asks for a preset dictionary, since Z_NEED_DICT is not among the
    // accepted results.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      SetReason(reason, std::string("The zlib data is damaged: ") +
                            (stream.msg ? stream.msg : "unknown error") + ".");
      return false;
    }
  }
  // Both tests are needed: avail_in shows bytes left over in the current piece, consumed shows
  // pieces that were never fed.
  if (stream.avail_in != 0 || consumed != in.size()) {
    SetReason(reason, "The zlib data has bytes after the end of its stream.");
    return false;
  }
  // Only a result that is too short can fail here, as the room was never larger than expectedSize.
  if (bKnownSize && written != expectedSize) {
    SetReason(reason, Printf("The zlib data holds %llu bytes; %llu bytes were expected.",
                             static_cast<unsigned long long>(written),
                             static_cast<unsigned long long>(expectedSize)));
    return false;
  }
  result.resize(static_cast<size_t>(written));
  out = std::move(result);
  return true;
}

namespace {
struct FCCtxFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
} // namespace

bool ZstdCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level) {
  std::unique_ptr<ZSTD_CCtx, FCCtxFree> context(ZSTD_createCCtx());
  if (!context) {
    return false;
  }
  // The checksum lets a damaged frame be refused instead of decoded into wrong values.
  if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel,
                                          std::clamp(level, ZSTD_minCLevel(), ZSTD_maxCLevel()))) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
    return false;
  }
  // The frame fills only the start of the room its bound asks for: the room is not cleared
  // first, so a large input's room takes pages only where the frame is written.
  const size_t bound = ZSTD_compressBound(in.size());
  const std::unique_ptr<uint8_t[]> room = std::make_unique_for_overwrite<uint8_t[]>(bound);
  const size_t size = ZSTD_compress2(context.get(), room.get(), bound, in.data(), in.size());
  if (ZSTD_isError(size)) {
    return false;
  }
  // Copies just the frame, so the caller does not keep memory the size of the bound.
  out.assign(room.get(), room.get() + size);
  return true;
}

bool ZstdDecompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t expectedSize,
                    std::string* reason) {
  if (!IsZstdFrame(in)) {
    SetReason(reason, "The data is not a zstd frame.");
    return false;
  }
  const unsigned long long declared = ZSTD_getFrameContentSize(in.data(), in.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) {
    SetReason(reason, "The zstd frame header is damaged.");
    return false;
  }
  // A frame may leave its size out; such a frame goes on and is held to expectedSize by the room
  // and the final check.
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != expectedSize) {
    SetReason(reason, Printf("The zstd frame holds %llu bytes; %llu bytes were expected.", declared,
                             static_cast<unsigned long long>(expectedSize)));
    return false;
  }
  // The size comes from a file's header; a damaged one must not ask for any amount of memory.
  constexpr uint64_t MaxBytes = 1ull << 32;
  if (expectedSize > MaxBytes) {
    SetReason(reason, Printf("The expected size of %llu bytes is above the limit of %llu bytes.",
                             static_cast<unsigned long long>(expectedSize),
                             static_cast<unsigned long long>(MaxBytes)));
    return false;
  }
  std::vector<uint8_t> result(static_cast<size_t>(expectedSize));
  // The room is exactly expectedSize, so data that decodes to more makes this call fail instead of
  // writing past the end.
  const size_t size = ZSTD_decompress(result.data(), result.size(), in.data(), in.size());
  if (ZSTD_isError(size)) {
    SetReason(reason, std::string("The zstd data is damaged: ") + ZSTD_getErrorName(size) + ".");
    return false;
  }
  if (size != expectedSize) {
    SetReason(reason, Printf("The zstd data holds %zu bytes; %llu bytes were expected.", size,
                             static_cast<unsigned long long>(expectedSize)));
    return false;
  }
  out = std::move(result);
  return true;
}

bool IsZstdFrame(std::span<const uint8_t> in) {
  if (in.size() < 4) {
    return false;
  }
  // Put together byte by byte, lowest first, so the result does not depend on the host's byte
  // order or on alignment. The bytes 28 B5 2F FD give 0xFD2FB528. Only this mark is checked, not
  // the rest of the frame.
  const uint32_t magic = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                         (static_cast<uint32_t>(in[2]) << 16) |
                         (static_cast<uint32_t>(in[3]) << 24);
  return magic == ZSTD_MAGICNUMBER;
}

} // namespace qvk
