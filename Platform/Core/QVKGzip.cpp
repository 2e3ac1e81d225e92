/*
 * Packs and unpacks gzip data in memory with zlib. Unpacking reads the size announced in the last
 * four bytes, tests it against the caller's limit and the packed length, and only then allocates
 * the output and inflates into it. It succeeds only when the stream ends exactly at that size.
 * Packing reserves a worst-case buffer and deflates in one call.
 */
#include "Platform/Core/QVKGzip.h"

#include "Platform/Core/QVKText.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qvk {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

// Deflate never packs better than about 1032 to 1, so a trailer announcing more than that is a
// lie or damage, whatever it says.
constexpr uint64_t MaxDeflateRatio = 1032;
// A gzip member: 10 header bytes, at least 2 of deflate data, 8 trailer bytes (CRC and size).
constexpr size_t MinGzipBytes = 18;

} // namespace

// On failure `out` is left empty, never partly filled. `in` must not view the storage of `out`,
// which is cleared and resized along the way.
bool GunzipCapped(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t maxBytes,
                  std::string* reason) {
  out.clear();
  // Also keeps the read of in[end - 4] below inside the buffer.
  if (in.size() < MinGzipBytes) {
    SetReason(reason, Printf("The data is %zu bytes long, too short for a gzip file.", in.size()));
    return false;
  }
  const size_t end = in.size();
  // Little-endian: last bytes 00 00 01 00 announce 65536.
  const uint64_t announced =
      static_cast<uint64_t>(in[end - 4]) | (static_cast<uint64_t>(in[end - 3]) << 8) |
      (static_cast<uint64_t>(in[end - 2]) << 16) | (static_cast<uint64_t>(in[end - 1]) << 24);
  if (announced == 0 || announced > maxBytes) {
    SetReason(reason, Printf("The gzip file announces %llu unpacked bytes; 1 to %llu are accepted.",
                             static_cast<unsigned long long>(announced),
                             static_cast<unsigned long long>(maxBytes)));
    return false;
  }
  // The division rounds down, so borderline sizes pass: 1,000,000 announced bytes give 968, so 967
  // packed bytes are refused and 968 go on to inflate.
  if (announced / MaxDeflateRatio > in.size()) {
    SetReason(reason, Printf("The gzip file announces %llu unpacked bytes, more than its %zu "
                             "packed bytes can hold.",
                             static_cast<unsigned long long>(announced), in.size()));
    return false;
  }
  // zlib counts input in a uInt; a longer input would be cut by the cast to avail_in.
  if (in.size() > std::numeric_limits<uInt>::max()) {
    SetReason(reason, "The gzip file is too large to unpack in one piece.");
    return false;
  }
  out.resize(static_cast<size_t>(announced));
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    out.clear();
    SetReason(reason, "The gzip decompressor could not be started.");
    return false;
  }
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  uint64_t written = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    const uint64_t room = announced - written;
    if (room == 0) {
      // Only a stream that ends exactly here is whole; probe with one spare byte.
      uint8_t spare = 0;
      stream.next_out = &spare;
      stream.avail_out = 1;
      status = inflate(&stream, Z_FINISH);
      // A byte landing in `spare` means the stream holds more than it announced. Otherwise this
      // call just consumes the trailer and returns Z_STREAM_END.
      if (stream.avail_out == 0) {
        status = Z_DATA_ERROR;
      }
      break;
    }
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(room, 1u << 30));
    stream.next_out = out.data() + written;
    stream.avail_out = chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    written += chunk - stream.avail_out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      break; // the data ends before the stream does
    }
    if (status == Z_BUF_ERROR) {
      status = Z_OK;
    }
  }
  inflateEnd(&stream);
  // Z_STREAM_END also means that zlib has checked the CRC. A stream that ends early gets here with
  // `written` below `announced`.
  if (status != Z_STREAM_END || written != announced) {
    out.clear();
    SetReason(reason,
              status == Z_STREAM_END
                  ? Printf("The gzip file unpacks to %llu bytes, not the %llu it announces.",
                           static_cast<unsigned long long>(written),
                           static_cast<unsigned long long>(announced))
                  : std::string("The gzip data is damaged or cut short."));
    return false;
  }
  return true;
}

bool GzipCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // With at least deflateBound bytes of room, a single Z_FINISH call can complete the stream, so
  // no output loop is needed.
  out.resize(deflateBound(&stream, static_cast<uLong>(in.size())) + 32);
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END;
}

} // namespace qvk
