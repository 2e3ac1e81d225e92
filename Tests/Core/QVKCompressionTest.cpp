/*
 * Checks that zlib and zstd compression give back the same bytes, and that damaged data or a wrong
 * expected size is refused. Pattern builds the input, and Compress and Decompress pick the codec,
 * so the same test bodies run over both. The round trip passes the true size as the expected one;
 * the damage tests spoil either the packed bytes or that size, and then check the result, the
 * reason and the untouched output.
 */
#include "Platform/Core/QVKCompression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Every seventh
// byte is the top byte of the generator state; the others hold i / 64, which rises by one every 64
// bytes and wraps to 0 after 16384.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Mostly repetitive with some noise, like a level snapshot.
    data[i] = (i % 7 == 0) ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i / 64);
  }
  return data;
}

enum class ECodec { Zlib, Zstd };

bool Compress(ECodec codec, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  return codec == ECodec::Zlib ? qvk::ZlibCompress(in, out) : qvk::ZstdCompress(in, out);
}

// The expected size and the reason go straight through, so both codecs are held to the same
// contract.
bool Decompress(ECodec codec, std::span<const uint8_t> in, std::vector<uint8_t>& out,
                uint64_t expected, std::string* reason) {
  return codec == ECodec::Zlib ? qvk::ZlibDecompress(in, out, expected, reason)
                               : qvk::ZstdDecompress(in, out, expected, reason);
}

struct FRoundTripCase {
  const char* Name;
  ECodec Codec;
  size_t Size;
};

class CompressionRoundTrip : public ::testing::TestWithParam<FRoundTripCase> {};

TEST_P(CompressionRoundTrip, GivesBackTheSameBytes) {
  const std::vector<uint8_t> data = Pattern(GetParam().Size);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(Compress(GetParam().Codec, data, packed));
  std::vector<uint8_t> back;
  std::string reason;
  ASSERT_TRUE(Decompress(GetParam().Codec, packed, back, data.size(), &reason)) << reason;
  EXPECT_EQ(back, data);
}

// The sizes are nothing, 100 bytes and 3 MiB. ZlibEmpty passes an expected size of 0, the same
// value that ZlibUnknownSize uses for a size not known beforehand.
INSTANTIATE_TEST_SUITE_P(Sizes, CompressionRoundTrip,
                         ::testing::Values(FRoundTripCase{"ZlibEmpty", ECodec::Zlib, 0},
                                           FRoundTripCase{"ZlibSmall", ECodec::Zlib, 100},
                                           FRoundTripCase{"ZlibLarge", ECodec::Zlib, 3 << 20},
                                           FRoundTripCase{"ZstdEmpty", ECodec::Zstd, 0},
                                           FRoundTripCase{"ZstdSmall", ECodec::Zstd, 100},
                                           FRoundTripCase{"ZstdLarge", ECodec::Zstd, 3 << 20}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The first three kinds change the packed bytes; the last two leave them whole and misstate the
// unpacked size by one.
enum class EDamage { FlipMiddleByte, Truncate, AppendJunk, ExpectMore, ExpectLess };

struct FDamageCase {
  const char* Name;
  ECodec Codec;
  EDamage Damage;
};

class CompressionDamage : public ::testing::TestWithParam<FDamageCase> {};

TEST_P(CompressionDamage, IsRefusedWithAReason) {
  const std::vector<uint8_t> data = Pattern(50000);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(Compress(GetParam().Codec, data, packed));
  uint64_t expected = data.size();
  switch (GetParam().Damage) {
  case EDamage::FlipMiddleByte:
    // XOR with a value other than zero always changes the byte, whatever it was.
    packed[packed.size() / 2] ^= 0x5A;
    break;
  case EDamage::Truncate:
    // A zlib stream ends in a four-byte checksum, so cutting nine bytes takes that and some of the
    // compressed data before it.
    packed.erase(packed.end() - 9, packed.end());
    break;
  case EDamage::AppendJunk:
    packed.push_back(0x42);
    break;
  case EDamage::ExpectMore:
    expected += 1;
    break;
  case EDamage::ExpectLess:
    expected -= 1;
    break;
  }
  // The marker byte must still be there afterwards: a refused call may not leave partial data in
  // the output.
  std::vector<uint8_t> out = {9};
  std::string reason;
  EXPECT_FALSE(Decompress(GetParam().Codec, packed, out, expected, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(out, std::vector<uint8_t>{9});
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CompressionDamage,
    ::testing::Values(FDamageCase{"ZlibFlippedByte", ECodec::Zlib, EDamage::FlipMiddleByte},
                      FDamageCase{"ZlibTruncated", ECodec::Zlib, EDamage::Truncate},
                      FDamageCase{"ZlibTrailingJunk", ECodec::Zlib, EDamage::AppendJunk},
                      FDamageCase{"ZlibExpectsMore", ECodec::Zlib, EDamage::ExpectMore},
                      FDamageCase{"ZlibExpectsLess", ECodec::Zlib, EDamage::ExpectLess},
                      FDamageCase{"ZstdFlippedByte", ECodec::Zstd, EDamage::FlipMiddleByte},
                      FDamageCase{"ZstdTruncated", ECodec::Zstd, EDamage::Truncate},
                      FDamageCase{"ZstdTrailingJunk", ECodec::Zstd, EDamage::AppendJunk},
                      FDamageCase{"ZstdExpectsMore", ECodec::Zstd, EDamage::ExpectMore},
                      FDamageCase{"ZstdExpectsLess", ECodec::Zstd, EDamage::ExpectLess}),
    [](const auto& info) { return std::string(info.param.Name); });

// An expected size of 0 means the size is unknown, so the output has to grow as data arrives. The
// last argument caps it: 1 MiB does not fit under a limit of 1000.
TEST(ZlibUnknownSize, GrowsUpToTheLimit) {
  const std::vector<uint8_t> data = Pattern(1 << 20);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(qvk::ZlibCompress(data, packed, 9));
  std::vector<uint8_t> back;
  std::string reason;
  ASSERT_TRUE(qvk::ZlibDecompress(packed, back, 0, &reason)) << reason;
  EXPECT_EQ(back, data);
  EXPECT_FALSE(qvk::ZlibDecompress(packed, back, 0, &reason, 1000));
  // Giving the right size does not lift the limit.
  EXPECT_FALSE(qvk::ZlibDecompress(packed, back, data.size(), &reason, 1000));
}

TEST(ZstdFrames, MagicNumberIsRecognised) {
  const std::vector<uint8_t> data = Pattern(1000);
  std::vector<uint8_t> zstd;
  std::vector<uint8_t> zlib;
  ASSERT_TRUE(qvk::ZstdCompress(data, zstd));
  ASSERT_TRUE(qvk::ZlibCompress(data, zlib));
  EXPECT_TRUE(qvk::IsZstdFrame(zstd));
  EXPECT_FALSE(qvk::IsZstdFrame(zlib));
  // The zstd magic number is four bytes long, so three bytes cannot be recognised even though they
  // are the start of a real frame.
  EXPECT_FALSE(qvk::IsZstdFrame(std::span(zstd.data(), 3)));
  std::vector<uint8_t> out;
  std::string reason;
  // A zlib stream handed to the zstd decoder has to fail, not be detected and unpacked.
  EXPECT_FALSE(qvk::ZstdDecompress(zlib, out, data.size(), &reason));
}

} // namespace
