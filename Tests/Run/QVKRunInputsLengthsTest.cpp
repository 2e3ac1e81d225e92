/*
 * Checks the functions that refuse runs of unusable length: the count of records a site would
 * need, the hours a scenario asks for, the run length of a site and the shortening of it. Each
 * function returns whether the length is accepted and gives a reason where it is not, and most
 * tests compare the two with each other.
 */
#include "Run/QVKRunInputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FRecordsCase {
  const char* Name;
  float TEnd;
  float RecordEvery;
  int32_t GoldRecords;
  int32_t Nodes;
  // The expected count is TEnd / RecordEvery + 2, with the interval taken as at least 1 s, and no
  // less than 64 or GoldRecords: 172800 / 900 + 2 = 194, while 44712 / 900 is about 50 and gives
  // 64.
  int64_t Records;
  bool bFits;
};

class SolverRecordsTest : public ::testing::TestWithParam<FRecordsCase> {};

TEST_P(SolverRecordsTest, CountsAndBoundsTheRecords) {
  const FRecordsCase& c = GetParam();
  FQVKSiteNetwork site;
  site.TEnd = c.TEnd;
  site.RecordEvery = c.RecordEvery;
  site.GoldRecords = c.GoldRecords;
  site.NumNodes = c.Nodes;
  int64_t records = 0;
  std::string reason;
  EXPECT_EQ(CheckSolverRecords(site, records, reason), c.bFits) << reason;
  // The count is reported for a refused site too: 30000002 records of 19200 compartments do not
  // fit, yet the number must be right.
  EXPECT_EQ(records, c.Records);
  EXPECT_EQ(reason.empty(), c.bFits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverRecordsTest,
    ::testing::Values(FRecordsCase{"AtLeast64", 44712.0f, 900.0f, 0, 100, 64, true},
                      FRecordsCase{"ByTheInterval", 172800.0f, 900.0f, 0, 100, 194, true},
                      FRecordsCase{"ReferenceRecords", 44712.0f, 900.0f, 300, 100, 300, true},
                      FRecordsCase{"IntervalBelowASecondCountsAsOne", 1000.0f, 0.001f, 0, 10, 1002,
                                   true},
                      FRecordsCase{"TooManyForTheSite", 3.0e7f, 1.0f, 0, 19200, 30000002, false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FLengthCase {
  const char* Name;
  float DurationHours;
  float WarmupHours;
  bool bValid;
};

class ScenarioLengthsTest : public ::testing::TestWithParam<FLengthCase> {};

TEST_P(ScenarioLengthsTest, RefusesRunsThatCouldNotBeHeld) {
  const FLengthCase& c = GetParam();
  FQVKScenarioSpec spec;
  spec.DurationHours = c.DurationHours;
  spec.WarmupHours = c.WarmupHours;
  std::string reason;
  EXPECT_EQ(CheckScenarioLengths(spec, reason), c.bValid);
  EXPECT_EQ(reason.empty(), c.bValid) << reason;
}

// 8784 hours are 366 days and still pass; 9000 do not. NaN makes a comparison such as hours >
// limit false, so a test for too long alone would let it through. A negative warm-up counts as
// none.
INSTANTIATE_TEST_SUITE_P(Cases, ScenarioLengthsTest,
                         ::testing::Values(FLengthCase{"TwoDays", 48.0f, 12.0f, true},
                                           FLengthCase{"AYear", 8784.0f, 0.0f, true},
                                           FLengthCase{"NegativeWarmupIsNone", 48.0f, -5.0f, true},
                                           FLengthCase{"ZeroLength", 0.0f, 12.0f, false},
                                           FLengthCase{"LongerThanAYear", 9000.0f, 12.0f, false},
                                           FLengthCase{"NotANumber", std::nanf(""), 12.0f, false},
                                           FLengthCase{"EndlessWarmup", 48.0f, 1.0e9f, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SiteRunLength, MustBePositiveAndAtMostAYear) {
  FQVKSiteNetwork site;
  std::string reason;
  // The length is in seconds here, so 1.0e9 is more than 31 years.
  for (const float bad : {0.0f, -1.0f, 1.0e9f, std::nanf("")}) {
    site.TEnd = bad;
    EXPECT_FALSE(CheckSiteRunLength(site, reason)) << bad;
  }
  site.TEnd = 44712.0f;
  EXPECT_TRUE(CheckSiteRunLength(site, reason));
}

// A run on the site's own tables of 12.42 h (44712 s) that starts at the site's start clock.
struct FShortenCase {
  const char* Name;
  double Hours;
  float StartClock;
  bool bRuns;
  float TEnd;        // the run length afterwards
  const char* Words; // in the reason of a refused length
};

class ShortenSiteRunTest : public ::testing::TestWithParam<FShortenCase> {};

TEST_P(ShortenSiteRunTest, EndsEarlierButNeverLater) {
  const FShortenCase& c = GetParam();
  FQVKSiteNetwork site;
  site.TEnd = 44712.0f;
  site.StartClock = c.StartClock;
  std::string reason;
  EXPECT_EQ(ShortenSiteRun(site, c.Hours, reason), c.bRuns) << reason;
  // A refused length must leave the site as it was, so those cases expect the old 44712 s.
  EXPECT_EQ(site.TEnd, c.TEnd);
  // An empty Words is found in any text, so the accepted cases pass this line.
  EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
}

// 12.42 hours is the site's own length and must not fail through rounding, while 12.5 hours are
// 45000 s and too long. With a start clock of 3600 s, 1 hour ends right on the clock and is
// refused, so the end has to lie beyond it; 1.5 hours give 5400 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortenSiteRunTest,
    ::testing::Values(FShortenCase{"SixHours", 6.0, 0.0f, true, 21600.0f, ""},
                      FShortenCase{"TheSiteLengthRoundedInHours", 12.42, 0.0f, true, 44712.0f, ""},
                      FShortenCase{"LongerThanTheSiteTables", 12.5, 0.0f, false, 44712.0f,
                                   "longer than the site's run of 12.42 hours"},
                      FShortenCase{"TwoDaysOnHalfADay", 48.0, 0.0f, false, 44712.0f,
                                   "\"t_end_s\" 44712"},
                      FShortenCase{"NotANumber", std::nan(""), 0.0f, false, 44712.0f, "nan hours"},
                      FShortenCase{"EndingBeforeTheStartClock", 1.0, 3600.0f, false, 44712.0f,
                                   "before the site's start clock of 3600 s"},
                      FShortenCase{"EndingAfterTheStartClock", 1.5, 3600.0f, true, 5400.0f, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
