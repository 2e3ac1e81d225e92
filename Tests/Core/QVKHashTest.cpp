/*
 * Compares MD5 and SHA-1 digests with known values, once for data in memory and once for the same
 * data in a file. One table of inputs serves both parameterised tests, the second of which feeds
 * FSha1 piece by piece. File digests report failure through an empty text.
 */
#include "Platform/Core/QVKHash.h"

#include "Platform/Core/QVKFiles.h"
#include "QVKTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct FDigestCase {
  const char* Name;
  std::string Data;
  const char* Md5;
  const char* Sha1;
};

class Digests : public ::testing::TestWithParam<FDigestCase> {};

// The span only points into the string, so the string must outlive it. The test parameters do, as
// they last for the whole test.
std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST_P(Digests, MatchKnownValuesForBuffersAndFiles) {
  EXPECT_EQ(qvk::Md5Hex(AsBytes(GetParam().Data)), GetParam().Md5);
  EXPECT_EQ(qvk::Sha1Hex(AsBytes(GetParam().Data)), GetParam().Sha1);
  const qvk::test::FTestFolder folder;
  const std::string path = folder.Path("data.bin");
  ASSERT_TRUE(qvk::WriteBinaryFile(path, AsBytes(GetParam().Data)));
  EXPECT_EQ(qvk::Md5FileHex(path), GetParam().Md5);
  EXPECT_EQ(qvk::Sha1FileHex(path), GetParam().Sha1);
}

// Handed over in pieces of every size from one byte to the whole, the data digests as one.
TEST_P(Digests, Sha1OfPiecesMatchesTheWhole) {
  const std::span<const uint8_t> data = AsBytes(GetParam().Data);
  // 64 bytes is one SHA-1 block, 7 never lines up with a block until the seventh one, and 65537 is
  // just above 64 KiB.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{65537}, data.size()}) {
    // Each piece size needs a new hasher, since one that has been finished cannot start the next
    // digest.
    qvk::FSha1 sha;
    for (size_t at = 0; at < data.size(); at += std::max<size_t>(piece, 1)) {
      // The last piece is trimmed to what is left: a million bytes in pieces of 65537 make 15 full
      // ones and a last one of 16945. For the empty input the loop does not run, and FinalHex
      // digests nothing at all.
      sha.Update(data.subspan(at, std::min(std::max<size_t>(piece, 1), data.size() - at)));
    }
    EXPECT_EQ(sha.FinalHex(), GetParam().Sha1) << "pieces of " << piece << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Digests,
    ::testing::Values(FDigestCase{"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72",
                                  "a9993e364706816aba3e25717850c26c9cd0d89d"},
                      FDigestCase{"Empty", "", "d41d8cd98f00b204e9800998ecf8427e",
                                  "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                      // Longer than one read buffer, so the file digest is streamed in pieces.
                      FDigestCase{"MillionA", std::string(1000000, 'a'),
                                  "7707d6ae4e027c70eea2a935c2296f21",
                                  "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FileDigests, UnreadableFileGivesEmptyText) {
  const qvk::test::FTestFolder folder;
  EXPECT_EQ(qvk::Md5FileHex(folder.Path("missing.bin")), "");
  // A folder exists but cannot be read as a file, so it must fail like a missing one.
  EXPECT_EQ(qvk::Sha1FileHex(folder.Path()), "");
}

} // namespace
