#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvk {
// zlib streams (with the zlib header). Decompression takes the exact expected size when known
// (0 = unknown, grow as needed up to maxBytes) and fails on damaged data.
bool ZlibCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level = 6);
bool ZlibDecompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t expectedSize,
                    std::string* reason = nullptr, uint64_t maxBytes = (1ull << 32));
// zstd frames.
bool ZstdCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level = 3);
bool ZstdDecompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t expectedSize,
                    std::string* reason = nullptr);
bool IsZstdFrame(std::span<const uint8_t> in);
} // namespace qvk
