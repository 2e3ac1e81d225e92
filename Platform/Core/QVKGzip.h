#pragma once
// gzip files (RFC 1952), as the public data services publish their yearly archives. The size
// that a file announces in its trailer comes from outside, so it is checked before anything is
// allocated for it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvk {

// Unpacks `in` into `out`. Fails, with a whole-sentence reason, for data shorter than a gzip
// header and trailer, an announced size of 0 or above `maxBytes`, a size that deflate cannot reach
// from that many packed bytes, damaged data, or an unpacked length other than the announced one.
bool GunzipCapped(std::span<const uint8_t> in, std::vector<uint8_t>& out, uint64_t maxBytes,
                  std::string* reason = nullptr);

// Packs `in` as one gzip member (tests and fixtures).
bool GzipCompress(std::span<const uint8_t> in, std::vector<uint8_t>& out, int level = 6);

} // namespace qvk
