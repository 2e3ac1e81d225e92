#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace qvk {
// Lower-case hexadecimal digests.
std::string Md5Hex(std::span<const uint8_t> data);
std::string Sha1Hex(std::span<const uint8_t> data);
// Empty string when the file cannot be read. Streams the file, so it works on large files.
std::string Md5FileHex(const std::string& path);
std::string Sha1FileHex(const std::string& path);
} // namespace qvk
