/*
 * Tests how scenarios are saved, loaded, listed and deleted as files. Each fixture test has a
 * temporary project of its own, with one folder for the user's scenarios and one for the shipped
 * ones; it puts files there by hand or through SaveScenarioFile, then looks at the list, the
 * loaded record or the raw bytes. Whole records are compared in their JSON form, so one comparison
 * covers all stored properties. The rules held are that a user's file hides a shipped one, letter
 * case doesn't separate names, a refused load changes nothing, and a save doesn't replace another
 * scenario's file.
 */
#include "Site/QVKScenarioFiles.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every property away from its default, so a round trip that loses any of them shows.
FQVKScenarioSpec EveryPropertyChanged() {
  // Also used as the record that a refused load must leave alone. A property added to the scenario
  // needs a value here that differs from its default, or the round-trip test fails and names its
  // key.
  FQVKScenarioSpec s;
  s.Name = "Every setting";
  s.Description = "all of them";
  s.Base = EQVKTideSource::RightNow;
  s.StartLocal = qvk::FDateTime(2019, 2, 13, 7, 30, 15);
  s.DurationHours = 71.25f;
  s.bObservedTide = false;
  s.bMeasuredInflow = true;
  s.bAndersonMeasuredOutflow = true;
  s.bRainRecords = true;
  s.bForecastRain = false;
  s.bLocalTimeSteps = true;
  s.LtsMaxRatio = 32.f;
  s.LandManning = 0.1f;
  s.SoilQuick = 0.3f;
  s.SoilSlow = 0.7f;
  s.SoilSlowFlat = 0.f;
  s.SoilHours = 24.f;
  s.HillHours = 1.5f;
  s.bLandCoverRunoff = true;
  s.bLandCoverRoughness = true;
  s.ChannelWidth = 12.f;
  s.BayManning = 0.f;
  s.ChannelDeepen = 0.7f;
  s.ChannelDeepenFile = "deep.json";
  s.ReachManning = 0.05f;
  s.ReachManningFile = "reach.json";
  s.GaugeHalfWidth = 150.f;
  s.StormDrainMMH = 10.f;
  s.bStormDrainGravity = false;
  s.StormDrainFile = "drains.bin";
  s.RechargeMMH = 2.f;
  s.RechargeFile = "re.bin";
  s.InitialLossMM = 5.f;
  s.InitialLossHillsMM = 8.f;
  s.ImperviousBuiltShare = 0.35f;
  s.bSoilFromNLDAS = true;
  s.SoilFullMM = 150.f;
  s.SoilLossScale = 1.2f;
  s.WarmupHours = 6.f;
  s.bWarmupForDates = true;
  s.SeaLevelOffset = 0.3048f;
  s.Levees = EQVKLevees::FullPhase1;
  s.bReservoirsAtStorage = false;
  s.bAndersonFull = true;
  s.FullReservoirs = "Calero, Guadalupe";
  s.Detail = EQVKDetail::Coyote2017;
  s.bAtmosphericRiver = true;
  s.ARCategory = 5;
  s.RainTotalMM = 160.f;
  s.RainDurationHours = 72.f;
  s.RainStartHour = -3.f;
  s.HillFactor = 2.5f;
  s.InflowFromDeg = 200.f;
  s.RainShadow = 0.f;
  s.Wetness = EQVKWetness::Saturated;
  s.SweepHours = 0.f;
  s.RainCells = 0.f;
  // Two different storms, so that a lost, repeated or reordered element shows.
  s.Events = {FQVKStormEvent{4, 100.f, 60.f, 6.f}, FQVKStormEvent{1, 15.f, 24.f, 80.f}};
  FQVKFloodAction action;
  action.Type = EQVKActionType::StormDrains;
  action.Hour = 12.5f;
  action.Label = "Shut the Alviso drains";
  // More digits than a float can hold, so a coordinate that passed through a float on its way to
  // the file or back would differ.
  action.Lat = 37.4266123456789;
  action.Lon = -121.9733987654321;
  action.RadiusM = 0.f;
  action.Elevation = 2.5f;
  action.DrainMMH = 4.f;
  action.bDrainGravity = false;
  s.Actions = {action, FQVKFloodAction()};
  s.WindMode = EQVKWindMode::Steady;
  s.WindSpeed = 20.f;
  s.WindFromDeg = 270.f;
  s.WindStartHour = 3.f;
  s.WindDurationHours = 12.f;
  s.bOceanAnomaly = true;
  s.OceanAnomaly = 0.1f;
  s.bSetDeltaOutflow = true;
  s.DeltaOutflowCfs = 123456.f;
  s.OceanAnomalyNote = "measured at the Golden Gate";
  s.bKelvinWave = true;
  s.KelvinAmplitude = -0.2f;
  s.KelvinPeakHour = 30.f;
  s.KelvinDurationHours = 48.f;
  s.KelvinCarquinezLagHours = 3.f;
  s.KelvinCarquinezShare = 0.5f;
  return s;
}

class QVKScenarioFiles : public ::testing::Test {
protected:
  // gtest makes a new fixture object for each test, so files from one test can't be seen by
  // another.
  FQVKTempProject Project;

  // Writes the text as given, past SaveScenarioFile, so a test can make files that the program
  // itself would not write.
  void WriteUser(const std::string& file, const std::string& text) {
    Project.Write("Saved/QVK/Scenarios/" + file, text);
  }
  void WriteShipped(const std::string& file, const std::string& text) {
    Project.Write("Data/scenarios/" + file, text);
  }
  std::string UserPath(const std::string& file) const {
    return Project.Path("Saved/QVK/Scenarios/" + file);
  }
};

} // namespace

TEST_F(QVKScenarioFiles, SavedScenarioReadsBackWithEveryProperty) {
  const FQVKScenarioSpec saved = EveryPropertyChanged();
  const qvk::FJson changed = qvk::RecordToJson(saved);
  const qvk::FJson defaults = qvk::RecordToJson(FQVKScenarioSpec());
  // Proves the sample before using it: a property still at its default would survive the round
  // trip even if saving dropped it.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    EXPECT_NE(changed[it.key()], it.value()) << it.key() << " is not exercised";
  }

  ASSERT_TRUE(SaveScenarioFile(saved));
  FQVKScenarioSpec loaded;
  std::string reason;
  ASSERT_TRUE(LoadScenarioFile("Every setting", loaded, &reason)) << reason;
  EXPECT_EQ(qvk::RecordToJson(loaded), changed);
}

TEST_F(QVKScenarioFiles, FloatsReadBackBitForBitAndNonFiniteStayValidJson) {
  FQVKScenarioSpec saved;
  saved.Name = "Odd numbers";
  saved.LandManning = 0.1f;
  // The smallest float above zero, about 1.4e-45; too few digits or a flush to zero in either
  // direction would lose it.
  saved.SoilQuick = std::numeric_limits<float>::denorm_min();
  saved.SoilSlow = std::numeric_limits<float>::max();
  saved.SeaLevelOffset = -0.f;
  saved.OceanAnomaly = std::numeric_limits<float>::quiet_NaN();
  saved.KelvinAmplitude = std::numeric_limits<float>::infinity();
  saved.KelvinPeakHour = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(SaveScenarioFile(saved));

  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(UserPath("Odd numbers.json"), text));
  qvk::FJson json;
  std::string reason;
  // Parsed on its own as well, because JSON has no number for NaN or the infinities and a bare one
  // would spoil the file for other readers.
  EXPECT_TRUE(qvk::ParseJson(text, json, &reason)) << reason;

  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("Odd numbers", loaded, &reason)) << reason;
  const std::vector<std::pair<float, float>> pairs = {
      {loaded.LandManning, saved.LandManning},
      {loaded.SoilQuick, saved.SoilQuick},
      {loaded.SoilSlow, saved.SoilSlow},
      {loaded.SeaLevelOffset, saved.SeaLevelOffset},
      {loaded.KelvinAmplitude, saved.KelvinAmplitude},
      {loaded.KelvinPeakHour, saved.KelvinPeakHour}};
  for (const auto& [got, want] : pairs) {
    // Compares bits because == takes -0 and 0 for equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want));
  }
  // Kept out of the pairs: NaN doesn't equal itself, and the file need not preserve which NaN it
  // was.
  EXPECT_TRUE(std::isnan(loaded.OceanAnomaly));
}

TEST_F(QVKScenarioFiles, HandWrittenFileWithFewKeysLoadsOverTheDefaults) {
  // Keys match whatever their letter case, and unknown ones are passed over.
  WriteUser("Long run.json", R"({"durationHours": 72, "SEALEVELOFFSET": 0.5, "unknownKey": 1})");
  FQVKScenarioSpec loaded;
  // The file gives no name, so this must go back to the default: loading starts from a fresh
  // scenario and not from what the caller passed in.
  loaded.Name = "to be replaced";
  ASSERT_TRUE(LoadScenarioFile("Long run", loaded));
  FQVKScenarioSpec expected;
  expected.DurationHours = 72.f;
  expected.SeaLevelOffset = 0.5f;
  EXPECT_EQ(qvk::RecordToJson(loaded), qvk::RecordToJson(expected));
}

TEST_F(QVKScenarioFiles, BadFilesAreRefusedAndLeaveTheScenarioUntouched) {
  // Words: where the file goes wrong, as the reason must say it.
  const struct {
    const char* Case;
    const char* Text;
    // Text that breaks off is faulted just past its end: the "not JSON" row has 18 characters, so
    // the reason says column 19.
    const char* Words;
  } cases[] = {
      {"unknown tide source", R"({"name": "x", "base": "Tomorrow"})", "\"base\""},
      {"text into a number", R"({"durationHours": "long"})", "\"durationHours\""},
      {"fraction into a category", R"({"aRCategory": 2.5})", "\"aRCategory\""},
      {"not an object", R"([1, 2, 3])", "holds an array"},
      {"not JSON", R"({"durationHours": )", "line 1, column 19"},
      {"cut short", "{\n  \"name\": \"x\",\n  \"durationHours\": 7", "line 3, column 21"},
      {"bad date", R"({"startLocal": "Christmas"})", "\"startLocal\""},
      {"bad storm", R"({"events": [{"aRCategory": "big"}]})", "\"events[0].aRCategory\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    WriteUser("Broken.json", c.Text);
    // No property is at its default, so both a partly applied file and a reset to the defaults
    // would show.
    FQVKScenarioSpec kept = EveryPropertyChanged();
    std::string reason;
    EXPECT_FALSE(LoadScenarioFile("Broken", kept, &reason));
    EXPECT_EQ(qvk::RecordToJson(kept), qvk::RecordToJson(EveryPropertyChanged()));
    EXPECT_NE(reason.find("Broken.json"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
  }
}

TEST_F(QVKScenarioFiles, MissingScenarioIsRefused) {
  FQVKScenarioSpec kept;
  kept.Name = "kept";
  std::string reason;
  EXPECT_FALSE(LoadScenarioFile("Nothing here", kept, &reason));
  EXPECT_FALSE(LoadScenarioFile("../Saved/QVK/Scenarios/x", kept, &reason));
  EXPECT_EQ(kept.Name, "kept");
  EXPECT_FALSE(reason.empty());
}

TEST_F(QVKScenarioFiles, UserScenarioHidesTheShippedOneOfTheSameName) {
  WriteShipped("Storm.json", R"({"name": "shipped"})");
  WriteShipped("Bay fog.json", R"({"name": "fog"})");
  WriteShipped("notes.txt", "not a scenario");
  WriteUser("storm.json", R"({"name": "mine"})");
  WriteUser("alpha.JSON", R"({"name": "upper-case extension"})");

  // Sorted without regard to case, as plain byte order would put "Bay fog" before "alpha". The
  // shared name appears once, spelt as the user's file, and notes.txt is left out.
  EXPECT_EQ(ListScenarioFiles(), (std::vector<std::string>{"alpha", "Bay fog", "storm"}));

  // Loading agrees with the list on a case-sensitive disk: "Storm" is the user's "storm".
  for (const char* name : {"storm", "Storm", "STORM"}) {
    FQVKScenarioSpec loaded;
    ASSERT_TRUE(LoadScenarioFile(name, loaded)) << name;
    EXPECT_EQ(loaded.Name, "mine") << name;
  }
  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("alpha", loaded));
  EXPECT_EQ(loaded.Name, "upper-case extension");
  ASSERT_TRUE(LoadScenarioFile("Bay fog", loaded));
  EXPECT_EQ(loaded.Name, "fog");
}

TEST_F(QVKScenarioFiles, FileNamesDropTheCharactersFileNamesCannotHold) {
  const struct {
    const char* Name;
    const char* File;
  } cases[] = {
      {"Dec 24: storm/surge", "Dec 24 stormsurge.json"},
      {"a?b&c\\d*e\"f<g>h|i%j#k@l^m", "abcdefghijklm.json"},
      {"", "Unnamed.json"},
      {"/:?*", "Unnamed.json"},
      {"tab\there", "tabhere.json"},
  };
  for (const auto& c : cases) {
    // Names with nothing left after the removal become "Unnamed".
    EXPECT_EQ(ScenarioFileName(c.Name), c.File) << c.Name;
  }

  FQVKScenarioSpec spec;
  spec.Name = "Dec 24: storm/surge";
  ASSERT_TRUE(SaveScenarioFile(spec));
  EXPECT_EQ(ListScenarioFiles(), std::vector<std::string>{"Dec 24 stormsurge"});
  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("Dec 24 stormsurge", loaded));
  // Only the file's name is shortened; the full name is stored inside and comes back.
  EXPECT_EQ(loaded.Name, "Dec 24: storm/surge");
}

TEST_F(QVKScenarioFiles, NameOfRemovedCharactersOnlyNeverMakesAHiddenFile) {
  FQVKScenarioSpec spec;
  spec.Name = "???";
  ASSERT_TRUE(SaveScenarioFile(spec));
  EXPECT_FALSE(qvk::FileExists(UserPath(".json")));
  EXPECT_TRUE(qvk::FileExists(UserPath("Unnamed.json")));
}

TEST_F(QVKScenarioFiles, AnotherScenarioThatReducesToTheSameFileIsNeverOverwritten) {
  FQVKScenarioSpec first;
  first.Name = "A/B";
  first.DurationHours = 10.f;
  ASSERT_TRUE(SaveScenarioFile(first));

  const struct {
    const char* Case;
    const char* Name;
  } clashes[] = {{"same file name", "AB"},
                 {"other removed characters", "A:B"},
                 {"same file on a case-blind disk", "ab"}};
  for (const auto& c : clashes) {
    SCOPED_TRACE(c.Case);
    FQVKScenarioSpec second;
    second.Name = c.Name;
    std::string reason;
    // The file AB.json holds the name "A/B", which is how a save can tell that it belongs to
    // another scenario and name the owner in the reason.
    EXPECT_FALSE(SaveScenarioFile(second, &reason));
    EXPECT_NE(reason.find("A/B"), std::string::npos) << reason;
  }
  // One entry shows that the refused saves left no second file behind, not even "ab" on a
  // case-sensitive disk.
  EXPECT_EQ(ListScenarioFiles(), std::vector<std::string>{"AB"});
  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("AB", loaded));
  EXPECT_EQ(loaded.Name, "A/B");
  EXPECT_EQ(loaded.DurationHours, 10.f);

  // The scenario's own file is replaced without asking.
  first.DurationHours = 20.f;
  ASSERT_TRUE(SaveScenarioFile(first));
  ASSERT_TRUE(LoadScenarioFile("AB", loaded));
  EXPECT_EQ(loaded.DurationHours, 20.f);
}

TEST_F(QVKScenarioFiles, ResavingReplacesTheOwnFileWhateverItsLetterCase) {
  // The stored name is "storm" but the file is spelt "Storm", so saving under the name's own
  // spelling would make a second file on a case-sensitive disk.
  WriteUser("Storm.json", R"({"name": "storm", "durationHours": 5})");
  FQVKScenarioSpec spec;
  spec.Name = "storm";
  ASSERT_TRUE(SaveScenarioFile(spec));
  EXPECT_EQ(ListScenarioFiles(), std::vector<std::string>{"Storm"});
  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("storm", loaded));
  // 48 is the default in the saved record; finding 5 would mean that the old file was still being
  // read.
  EXPECT_EQ(loaded.DurationHours, 48.f);
}

TEST_F(QVKScenarioFiles, TextIsOneBytePerCharacterUnlessItNeedsMore) {
  FQVKScenarioSpec ascii;
  ascii.Name = "Plain";
  FQVKScenarioSpec wide;
  wide.Name = "Café";
  ASSERT_TRUE(SaveScenarioFile(ascii));
  ASSERT_TRUE(SaveScenarioFile(wide));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(UserPath("Plain.json"), bytes));
  // Stops the test before the bytes are indexed, should the file be empty.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], '{');
  ASSERT_TRUE(qvk::ReadBinaryFile(UserPath("Café.json"), bytes));
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16, which the file needs for the accented
  // letter. The plain file starts with its brace and has no mark.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);

  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("Café", loaded));
  EXPECT_EQ(loaded.Name, "Café");
}

TEST(QVKShippedScenarios, EveryShippedScenarioLoads) {
  FQVKTempProject emptyUser; // only for its empty saved folder
  qvk::Paths::SetProjectDir(QVK_SOURCE_DIR);
  const std::vector<std::string> names = ListScenarioFiles();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    FQVKScenarioSpec loaded;
    std::string reason;
    EXPECT_TRUE(LoadScenarioFile(name, loaded, &reason)) << reason;
    // Saving derives the file from the name, so a shipped scenario with a different name would be
    // saved under another file and not hide the original.
    EXPECT_EQ(loaded.Name, name) << "a shipped scenario's file is named after it";
  }
}

TEST_F(QVKScenarioFiles, DeletingRemovesOnlyTheUsersOwnFile) {
  struct FCase {
    const char* Name;
    const char* Delete;
    bool bDeleted;
    const char* Reason;
    // The whole list after the call, which shows that nothing else was removed.
    std::vector<std::string> ListedAfter;
  };
  const std::vector<FCase> cases = {
      {"UserFileWhateverTheCase", "STORM", true, "", {"Bay fog", "Storm"}},
      {"ShippedFileStays",
       "Bay fog",
       false,
       "The scenario \"Bay fog\" ships with the program and can't be deleted.",
       {"Bay fog", "storm"}},
      {"NoFileOfThatName",
       "../Data/scenarios/Bay fog",
       false,
       "There is no scenario file named \"../Data/scenarios/Bay fog\".",
       {"Bay fog", "storm"}},
  };
  for (const FCase& c : cases) {
    // The cases share one project, and the first deletes the user's file, so all three files are
    // written again each time.
    WriteShipped("Storm.json", R"({"name": "shipped"})");
    WriteShipped("Bay fog.json", R"({"name": "fog"})");
    WriteUser("storm.json", R"({"name": "mine"})");
    std::string reason;
    // In the last case the path leads to a file that exists, yet it is refused as unknown: the
    // text is matched against scenario names and not followed as a path.
    EXPECT_EQ(DeleteScenarioFile(c.Delete, &reason), c.bDeleted) << c.Name;
    // Also holds for success, where the reason must stay empty.
    EXPECT_EQ(reason, c.Reason) << c.Name;
    // A deleted user file uncovers the shipped one of the same name.
    EXPECT_EQ(ListScenarioFiles(), c.ListedAfter) << c.Name;
  }
}
