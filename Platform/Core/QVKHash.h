#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qvk {
// Lower-case hexadecimal digests.
std::string Md5Hex(std::span<const uint8_t> data);
std::string Sha1Hex(std::span<const uint8_t> data);
// Empty string when the file cannot be read. Streams the file, so it works on large files.
std::string Md5FileHex(const std::string& path);
std::string Sha1FileHex(const std::string& path);

// A SHA-1 digest of data handed over in pieces, so that large arrays are hashed where they lie
// instead of being copied into one buffer first. The digest of the pieces is that of their
// concatenation.
class FSha1 {
public:
  FSha1();
  ~FSha1();
  FSha1(const FSha1&) = delete;
  FSha1& operator=(const FSha1&) = delete;

  void Update(std::span<const uint8_t> data);
  // The digest of everything handed over; empty when the digest could not be made. Once only.
  std::string FinalHex();

private:
  struct FContext;
  std::unique_ptr<FContext> Context;
};
} // namespace qvk
