/*
 * Checks that gzip data unpacks to the original text and that damaged or oversized data is
 * refused. Packed makes valid input, and SetTrailerSize then falsifies the size that the file
 * announces about itself. GunzipCapped has to weigh that size against its cap and the length of
 * the input before unpacking, and compare it with what really comes out.
 */
#include "Platform/Core/QVKGzip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Packed(const std::string& text) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(qvk::GzipCompress(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), out));
  return out;
}

// A gzip file ends with its unpacked size in four bytes, lowest first: 5000 is 0x1388 and is
// stored as 88 13 00 00. The data must hold at least four bytes.
void SetTrailerSize(std::vector<uint8_t>& data, uint32_t size) {
  for (int i = 0; i < 4; ++i) {
    data[data.size() - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
}

TEST(Gzip, UnpacksAWholeFile) {
  const std::string text = "STATE,EVENT_TYPE\r\nCALIFORNIA,Flood\r\n";
  std::vector<uint8_t> out;
  std::string reason;
  ASSERT_TRUE(qvk::GunzipCapped(Packed(text), out, 1 << 20, &reason)) << reason;
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(Gzip, RefusesBadFilesBeforeTakingTheirAnnouncedSize) {
  const std::string text(5000, 'a');
  struct FCase {
    const char* Name;
    std::vector<uint8_t> Data;
    uint64_t Max;
    const char* ReasonPart;
  };
  std::vector<FCase> cases;
  // These ten bytes are a complete header, but the eight-byte trailer is absent, so there is no
  // size to read.
  cases.push_back({"shorter than a header and trailer",
                   {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3},
                   1 << 20,
                   "too short"});
  {
    std::vector<uint8_t> zero = Packed(text);
    SetTrailerSize(zero, 0);
    cases.push_back({"announces nothing", zero, 1 << 20, "announces 0"});
  }
  cases.push_back({"above the cap", Packed(text), 4000, "announces 5000"});
  {
    // A 30-odd byte file that claims 4 GiB must not make anyone allocate 4 GiB.
    std::vector<uint8_t> huge = Packed(text);
    SetTrailerSize(huge, 0xFFFFFFF0u);
    // The cap is the largest 64-bit value, so it cannot be what refuses this file; only the ratio
    // to the packed length can.
    cases.push_back({"more than deflate can reach", huge, ~0ull, "more than its"});
  }
  {
    std::vector<uint8_t> shorter = Packed(text);
    SetTrailerSize(shorter, 4000);
    cases.push_back({"announces less than it holds", shorter, 1 << 20, "damaged"});
  }
  {
    std::vector<uint8_t> longer = Packed(text);
    SetTrailerSize(longer, 6000);
    cases.push_back({"announces more than it holds", longer, 1 << 20, "damaged"});
  }
  {
    std::vector<uint8_t> cut = Packed(text);
    // The removed bytes 12 to 19 lie past the ten-byte header and before the trailer, so the
    // announced size still looks right and only unpacking shows the damage.
    cut.erase(cut.begin() + 12, cut.begin() + 20);
    cases.push_back({"cut in the middle", cut, 1 << 20, "damaged"});
  }
  {
    std::vector<uint8_t> noGzip(40, 0x41);
    // A believable size of 10 gets the data past the size checks, so the wrong first bytes must be
    // what fails.
    SetTrailerSize(noGzip, 10);
    cases.push_back({"no gzip header", noGzip, 1 << 20, "damaged"});
  }
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Filled beforehand, so the check for emptiness shows that a refusal clears old content.
    std::vector<uint8_t> out = {1, 2, 3};
    std::string reason;
    EXPECT_FALSE(qvk::GunzipCapped(c.Data, out, c.Max, &reason));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(reason.find(c.ReasonPart), std::string::npos) << reason;
    EXPECT_EQ(reason.back(), '.');
  }
}

} // namespace
