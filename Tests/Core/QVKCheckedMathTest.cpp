/*
 * Checks 64-bit multiplication, addition and byte-size calculation at the edges of the int64_t
 * range. Each test runs a table of cases and asks two things: whether the function reports that
 * the result fits, and whether the output is written only in that case.
 */
#include "Platform/Core/QVKCheckedMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Min = std::numeric_limits<int64_t>::min();
// Differs from every expected result, so finding it afterwards shows that a refused calculation
// left the output alone.
constexpr int64_t Untouched = -77;

// Result is compared only when bFits is true; the 0 in the other rows is a filler.
struct FArithmeticCase {
  const char* Name;
  int64_t A;
  int64_t B;
  bool bFits;
  int64_t Result;
};

TEST(CheckedMathTest, ProductsOfCountsThatOverflowAreRefused) {
  // 3037000499 is the largest integer whose square fits; the square of the next one is
  // 9223372037000250000, above 2^63 - 1. Min times -1 would be 2^63, one past Max.
  const FArithmeticCase cases[] = {
      {"small counts", 18, 8, true, 144},
      {"zero times anything", 0, Max, true, 0},
      {"largest exact square", 3037000499, 3037000499, true, 9223372030926249001},
      {"just past the largest square", 3037000500, 3037000500, false, 0},
      {"a record count of 2^62 times 18 compartments", int64_t{1} << 62, 18, false, 0},
      {"2^62 times 2", int64_t{1} << 62, 2, false, 0},
      {"negative times negative past the top", Min, -1, false, 0},
      {"2^31 squared", int64_t{1} << 31, int64_t{1} << 31, true, int64_t{1} << 62},
  };
  for (const FArithmeticCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t out = Untouched;
    EXPECT_EQ(qvk::CheckedMul(c.A, c.B, out), c.bFits);
    EXPECT_EQ(out, c.bFits ? c.Result : Untouched);
  }
}

TEST(CheckedMathTest, SumsOfOffsetsThatOverflowAreRefused) {
  // Max - 10 takes 10 more and lands exactly on Max, while 11 is one too many.
  const FArithmeticCase cases[] = {
      {"an offset and a block size", 1200, 345, true, 1545},
      {"up to the top exactly", Max - 10, 10, true, Max},
      {"an offset near 2^63 and a block size", Max - 10, 11, false, 0},
      {"two halves past the top", int64_t{1} << 62, int64_t{1} << 62, false, 0},
      {"below the bottom", Min, -1, false, 0},
  };
  for (const FArithmeticCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t out = Untouched;
    EXPECT_EQ(qvk::CheckedAdd(c.A, c.B, out), c.bFits);
    EXPECT_EQ(out, c.bFits ? c.Result : Untouched);
  }
}

TEST(CheckedMathTest, ByteSizesNeedACountThatIsNotNegative) {
  // A negative count is refused although -1 times 4 would fit in the type.
  const FArithmeticCase cases[] = {
      {"four-byte elements", 18, 4, true, 72},
      {"no elements", 0, 8, true, 0},
      {"a negative count", -1, 4, false, 0},
      {"a count whose bytes overflow", int64_t{1} << 62, 4, false, 0},
  };
  for (const FArithmeticCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t out = Untouched;
    EXPECT_EQ(qvk::ByteSize(c.A, c.B, out), c.bFits);
    EXPECT_EQ(out, c.bFits ? c.Result : Untouched);
  }
}

} // namespace
