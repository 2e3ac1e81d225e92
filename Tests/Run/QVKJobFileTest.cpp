// The job file reader: what a job text gives, and every way a job text is refused, each with a
// reason that says what is wrong and where.

#include "Run/QVKJobFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using ::testing::HasSubstr;

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  t.Name;
}
// GoogleTest finds this by the namespace of the case type, so it must stay in the same one.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

struct FBadJobCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  const char* Text;
  const char* Words; // in the reason
};

class BadJobTextTest : public ::testing::TestWithParam<FBadJobCase> {};

TEST_P(BadJobTextTest, IsRefusedWithItsReason) {
  const FBadJobCase& c = GetParam();
  FQVKJobFile job;
  // Set beforehand to show that a refused text leaves the caller's job as it was.
  job.Scenario = "kept";
  std::string reason;
  // The text is passed in directly. The path serves to name the job in the reason, as the first
  // cases expect.
  EXPECT_FALSE(ReadJobFile(c.Text, "/jobs/job.json", job, &reason));
  EXPECT_THAT(reason, HasSubstr(c.Words));
  EXPECT_EQ(job.Scenario, "kept");
  // Every reason is a whole sentence.
  ASSERT_FALSE(reason.empty());
  // front() and back() are undefined on an empty string, so the check for an empty reason has to
  // stop the test first.
  EXPECT_TRUE(reason.front() >= 'A' && reason.front() <= 'Z') << reason;
  EXPECT_EQ(reason.back(), '.') << reason;
}

// The cases go inwards: the text as JSON, then the job's own keys, then the settings within "set".
// The cut text is 13 characters long, so the parser fails at column 14. Keys and settings are
// compared without regard to letter case, so two spellings of one name count as giving it twice,
// and the reason quotes both. The limit of 8784 hours is 366 days of 24 hours; "max_hours" must be
// above 0, while "levels_every_h" takes 0 or less as none. A bad list item is named by its
// position, counted from 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadJobTextTest,
    ::testing::Values(
        FBadJobCase{"CutShort", R"({"scenario": )",
                    "The job file /jobs/job.json can't be read. The text is not valid JSON: parse "
                    "error at line 1, column 14"},
        FBadJobCase{"Empty", "", "/jobs/job.json can't be read"},
        FBadJobCase{"NotAnObject", R"(["Scenario"])",
                    "The job file /jobs/job.json holds an array, not a JSON object."},
        FBadJobCase{"NoScenario", R"({"max_hours": 2})", "The job names no scenario"},
        FBadJobCase{"EmptyScenarioName", R"({"scenario": ""})", "The job names no scenario"},
        FBadJobCase{"ScenarioNotAText", R"({"scenario": 7})",
                    "The job's \"scenario\" is a number; it must be a text."},
        FBadJobCase{"ScenarioTwice", R"({"scenario": "A", "Scenario": "B"})",
                    "The job gives \"scenario\" twice (as \"scenario\" and \"Scenario\")"},
        FBadJobCase{"NoWallClockTime", R"({"scenario": "S", "max_hours": 0})",
                    "The job's \"max_hours\" must be a number of hours above 0 and at most 8784, "
                    "not 0."},
        FBadJobCase{"WallClockTimeAsText", R"({"scenario": "S", "max_hours": "6"})",
                    "\"max_hours\" must be a number of hours above 0 and at most 8784, not a "
                    "text."},
        FBadJobCase{"LevelsBeyondAYear", R"({"scenario": "S", "levels_every_h": 1e7})",
                    "\"levels_every_h\" must be a number of hours (0 or less for none) and at "
                    "most 8784, not 1e+07."},
        FBadJobCase{"IdNotAText", R"({"scenario": "S", "id": 7})",
                    "The job's \"id\" is a number; it must be a text."},
        FBadJobCase{"SetNotAnObject", R"({"scenario": "S", "set": [1]})",
                    "The job's \"set\" is an array; it must be an object of scenario settings."},
        FBadJobCase{"SetTwice", R"({"scenario": "S", "set": {}, "SET": {}})",
                    "The job gives \"set\" twice"},
        FBadJobCase{"UnknownSetting", R"({"scenario": "S", "set": {"noSuchSetting": 1}})",
                    "the scenario has no setting named noSuchSetting."},
        FBadJobCase{"SettingTwice", R"({"scenario": "S", "set": {"windSpeed": 1, "WINDSPEED": 2}})",
                    "gives the setting \"WINDSPEED\" twice (as \"windSpeed\" and \"WINDSPEED\")."},
        FBadJobCase{"TextForANumber", R"({"scenario": "S", "set": {"WindSpeed": "strong"}})",
                    "The job's setting \"WindSpeed\" is a text; it must be a number."},
        FBadJobCase{"NullForANumber", R"({"scenario": "S", "set": {"durationHours": null}})",
                    "The job's setting \"durationHours\" is null; it must be a number."},
        FBadJobCase{"NumberTooLargeForTheSetting",
                    R"({"scenario": "S", "set": {"windSpeed": 1e300}})",
                    "is too large for a float."},
        FBadJobCase{"NumberForASwitch", R"({"scenario": "S", "set": {"bLocalTimeSteps": 1}})",
                    "The job's setting \"bLocalTimeSteps\" is a number; it must be true or false."},
        FBadJobCase{"FractionForACategory", R"({"scenario": "S", "set": {"aRCategory": 2.5}})",
                    "The job's setting \"aRCategory\" can't be used: the number 2.5 is not a "
                    "whole number."},
        FBadJobCase{"UnknownTideSource", R"({"scenario": "S", "set": {"base": "Tomorrow"}})",
                    "The job's setting \"base\" can't be used: the text \"Tomorrow\" is not a "
                    "value of EQVKTideSource (SiteFiles, RightNow, DateTime)."},
        FBadJobCase{"NumberForATideSource", R"({"scenario": "S", "set": {"base": 2}})",
                    "The job's setting \"base\" is a number; it must be a text naming one of "
                    "SiteFiles, RightNow, DateTime."},
        FBadJobCase{"NumberForADate", R"({"scenario": "S", "set": {"startLocal": 2024}})",
                    "The job's setting \"startLocal\" is a number; it must be a date text"},
        FBadJobCase{"ObjectForAList", R"({"scenario": "S", "set": {"actions": {}}})",
                    "The job's setting \"actions\" is an object; it must be an array."},
        FBadJobCase{"BadItemOfAList",
                    R"({"scenario": "S", "set": {"actions": [{}, {"hour": "soon"}]}})",
                    "The job's setting \"actions\" can't be used: [1].hour: the text \"soon\" is "
                    "not a number."},
        FBadJobCase{"NumberForAName", R"({"scenario": "S", "set": {"name": 5}})",
                    "The job's setting \"name\" is a number; it must be a text."}),
    [](const auto& info) { return std::string(info.param.Name); });

// Unknown keys are passed over at the top of the job, as "note" shows, whereas an unknown name
// within "set" is refused.
TEST(JobFile, ReadsEveryKeyWhateverItsLetterCase) {
  FQVKJobFile job;
  std::string reason;
  ASSERT_TRUE(ReadJobFile(R"({"SCENARIO": "Storm", "Max_Hours": 2, "LEVELS_EVERY_H": 6,
                              "Id": "7", "note": "other keys are ignored",
                              "Set": {"durationhours": 6, "windSpeed": 3}})",
                          "job.json", job, &reason))
      << reason;
  EXPECT_EQ(job.Scenario, "Storm");
  EXPECT_EQ(job.MaxHours, 2.0);
  EXPECT_EQ(job.LevelsEveryH, 6.0);
  EXPECT_EQ(job.Id, "7");
  // Both settings are kept in the job for later; they reach a scenario only through
  // ApplyJobSettings.
  EXPECT_EQ(job.Set.size(), 2u);
  // The flag must be found from "durationhours" as well, not only from the usual spelling.
  EXPECT_TRUE(job.bSetsDuration);
}

TEST(JobFile, MissingKeysKeepTheirDefaults) {
  FQVKJobFile job;
  std::string reason;
  ASSERT_TRUE(
      ReadJobFile(R"({"scenario": "Storm", "set": {"windSpeed": 3}})", "job.json", job, &reason))
      << reason;
  EXPECT_EQ(job.MaxHours, 6.0);
  // 0 stands for no such output, as the reason for a value out of range also says.
  EXPECT_EQ(job.LevelsEveryH, 0.0);
  EXPECT_EQ(job.Id, "");
  // The job does have a "set", but without a duration, so having settings is not enough to raise
  // the flag.
  EXPECT_FALSE(job.bSetsDuration);
}

// Reading and applying are two steps: the job is read without a scenario at hand, and its settings
// are then written into the one passed in.
TEST(JobFile, SettingsGoOverTheSavedScenarioNotOverTheDefaults) {
  FQVKJobFile job;
  std::string reason;
  ASSERT_TRUE(
      ReadJobFile(R"({"scenario": "S", "set": {"DURATIONHOURS": 6, "bLocalTimeSteps": true}})",
                  "job.json", job, &reason))
      << reason;
  FQVKScenarioSpec saved;
  saved.Name = "Saved";
  // The job mentions neither this nor the name, so both must come through unchanged. A spec built
  // afresh from defaults would lose them.
  saved.WindSpeed = 30.0f;
  ASSERT_TRUE(ApplyJobSettings(job, saved, &reason)) << reason;
  // The setting was spelled in capitals in the job and still has to reach its field.
  EXPECT_EQ(saved.DurationHours, 6.0f);
  EXPECT_TRUE(saved.bLocalTimeSteps);
  EXPECT_EQ(saved.WindSpeed, 30.0f);
  EXPECT_EQ(saved.Name, "Saved");
}

} // namespace
