/*
 * Checks how values from service answers become numbers: JSON values are read as doubles, and
 * doubles are turned into integers within given limits. Both steps report failure by returning
 * false and then leave the output untouched.
 */
#include "Web/QVKAnswerNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(AnswerNumbers, OnlyFiniteNumbersAndNumberTextsAreRead) {
  struct FCase {
    const char* Json;
    bool bRead;
    double Value;
  };
  // A quoted number may have spaces around it but no unit after it, and 1e400 is refused because
  // it is too large for a double.
  const std::vector<FCase> cases = {
      {"12.5", true, 12.5},    {"\"12.5\"", true, 12.5}, {"\" -3 \"", true, -3.0},
      {"1e3", true, 1000.0},   {"\"NaN\"", false, 0},    {"\"inf\"", false, 0},
      {"\"1e400\"", false, 0}, {"\"\"", false, 0},       {"\"12 cfs\"", false, 0},
      {"null", false, 0},      {"true", false, 0},       {"[1]", false, 0},
  };
  for (const FCase& c : cases) {
    // No case expects -1, so a write on failure would show.
    double out = -1.0;
    EXPECT_EQ(AnswerNumber(nlohmann::json::parse(c.Json), out), c.bRead) << c.Json;
    EXPECT_EQ(out, c.bRead ? c.Value : -1.0) << c.Json;
  }
}

TEST(AnswerNumbers, IntegersOnlyFromFiniteValuesInRange) {
  struct FCase {
    double Value;
    int32_t Lo, Hi;
    bool bOk;
    int32_t Expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Limits apply after rounding: 100.4 becomes 100 and passes, 100.6 becomes 101 and fails.
  const std::vector<FCase> cases = {
      {41.6, 0, 100, true, 42},
      {-0.4, 0, 100, true, 0},
      {100.4, 0, 100, true, 100},
      {100.6, 0, 100, false, 0},
      {-1.0, 0, 100, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 100, false, 0},
      {inf, INT32_MIN, INT32_MAX, false, 0},
      {1e300, INT32_MIN, INT32_MAX, false, 0},
      {3e9, INT32_MIN, INT32_MAX, false, 0},
  };
  for (const FCase& c : cases) {
    int32_t out = -7;
    EXPECT_EQ(AnswerToInt32(c.Value, c.Lo, c.Hi, out), c.bOk) << c.Value;
    EXPECT_EQ(out, c.bOk ? c.Expected : -7) << c.Value;
  }
  int64_t big = 0;
  // INT64_MAX is about 9.22e18.
  EXPECT_FALSE(AnswerToInt64(9.3e18, INT64_MIN, INT64_MAX, big));
  EXPECT_TRUE(AnswerToInt64(-9.2e18, INT64_MIN, INT64_MAX, big));
}

} // namespace
