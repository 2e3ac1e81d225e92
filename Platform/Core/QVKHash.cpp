/*
 * Computes MD5 and SHA-1 digests with OpenSSL and returns them as lower-case hex. Buffers are
 * hashed in one call, files are streamed in blocks, and FSha1 keeps a context open between pieces.
 * Failures come back as an empty string, which no real digest equals, since even empty data has
 * one.
 */
#include "Platform/Core/QVKHash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qvk {

namespace {

// High nibble first, so the byte 0x4F becomes "4f".
std::string Hex(const unsigned char* digest, unsigned int size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += Digits[digest[i] >> 4];
    out += Digits[digest[i] & 0xF];
  }
  return out;
}

struct FDigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct FFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string DigestHex(const EVP_MD* md, std::span<const uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr) != 1) {
    return {};
  }
  return Hex(digest, size);
}

// Both handles are owned by unique_ptr, so each early return closes the file and frees the
// context.
std::string FileDigestHex(const EVP_MD* md, const std::string& path) {
  std::unique_ptr<std::FILE, FFileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, FDigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
    return {};
  }
  std::vector<unsigned char> buffer(1 << 20);
  while (true) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) {
      return {};
    }
    // A short read means end of file or an error. A file of exactly 1 MiB fills the first block,
    // and the next read returns 0 and ends the loop.
    if (got < buffer.size()) {
      // A folder opens but fails to read; only a clean end of file gives a digest.
      if (std::ferror(file.get())) {
        return {};
      }
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    return {};
  }
  return Hex(digest, size);
}

} // namespace

std::string Md5Hex(std::span<const uint8_t> data) {
  return DigestHex(EVP_md5(), data);
}

std::string Sha1Hex(std::span<const uint8_t> data) {
  return DigestHex(EVP_sha1(), data);
}

std::string Md5FileHex(const std::string& path) {
  return FileDigestHex(EVP_md5(), path);
}

std::string Sha1FileHex(const std::string& path) {
  return FileDigestHex(EVP_sha1(), path);
}

// Defined here so that the header needs no OpenSSL types. Once bOk is false it stays false.
struct FSha1::FContext {
  std::unique_ptr<EVP_MD_CTX, FDigestContextFree> Digest{EVP_MD_CTX_new()};
  bool bOk = false;
};

FSha1::FSha1() : Context(std::make_unique<FContext>()) {
  Context->bOk =
      Context->Digest && EVP_DigestInit_ex(Context->Digest.get(), EVP_sha1(), nullptr) == 1;
}

// Must stay in this file: unique_ptr can only delete FContext where the type is complete.
FSha1::~FSha1() = default;

// After a failed step or after FinalHex, further pieces are ignored.
void FSha1::Update(std::span<const uint8_t> data) {
  if (Context->bOk && !data.empty()) {
    Context->bOk = EVP_DigestUpdate(Context->Digest.get(), data.data(), data.size()) == 1;
  }
}

std::string FSha1::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool bOk = Context->bOk && EVP_DigestFinal_ex(Context->Digest.get(), digest, &size) == 1;
  // A finished context cannot be finished again, so a second call returns an empty string.
  Context->bOk = false;
  return bOk ? Hex(digest, size) : std::string();
}

} // namespace qvk
