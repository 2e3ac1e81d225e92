/*
 * Checks that scenario values outside what a run accepts are refused with a reason, and that
 * clamping mends them. For a single field, a record with one storm and one change becomes JSON,
 * one value is overwritten through a JSON pointer, the record is read back, and CheckScenario must
 * accept it or name the field. Parameterised suites cover both ends of the ranges, enumerations,
 * the start time, list lengths and unusual settings that must stay valid. The remaining tests
 * check scenarios read from disk and run ClampScenario, whose result must pass the same check.
 */
#include "Site/QVKScenarioCheck.h"

#include "Site/QVKScenarioFiles.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qvk::FJson;
using ::testing::HasSubstr;

// Cases print as their names in test failures.
template <class T>
requires requires(const T& t) {
  // The constraint keeps the overload to types with a Name member, so gtest prints numbers and
  // strings in its own way.
  t.Name;
}
// It must stay in the namespace of the case structs: gtest finds PrintTo by argument-dependent
// lookup, and elsewhere a case would print as raw bytes.
void PrintTo(const T& c, std::ostream* os) {
  *os << c.Name;
}

// The defaults with one storm and one timed change, so that the fields of both lists are checked.
FQVKScenarioSpec OneOfEach() {
  // Element 0 of both lists must exist, because PlaceOf points at /events/0 and /actions/0 and
  // many of the edits below write to Events[0] or Actions[0] directly.
  FQVKScenarioSpec spec;
  spec.Events = {FQVKStormEvent{}};
  spec.Actions = {FQVKFloodAction{}};
  return spec;
}

// Where a field of the scenario or of its first storm or change sits in the stored form, and the
// name a reason gives it.
enum class EList { Scenario, Storm, Change };

// The two spellings differ: a storm's ARCategory is stored at "/events/0/aRCategory", while a
// reason calls it "Events[0].ARCategory".
struct FFieldPlace {
  std::string Pointer; // JSON pointer into the stored form
  std::string Name;    // "WindSpeed", "Events[0].RainTotalMM"
};

// Builds both spellings from the property's name in code. The index is fixed at 0, the one element
// that OneOfEach puts in each list.
FFieldPlace PlaceOf(EList list, const std::string& property) {
  const std::string key = qvk::PropertyNameToJsonKey(property);
  switch (list) {
  case EList::Storm:
    return {"/events/0/" + key, "Events[0]." + property};
  case EList::Change:
    return {"/actions/0/" + key, "Actions[0]." + property};
  case EList::Scenario:
    // Leaving the switch here gives the function a return on its last line, and having no default
    // lets the compiler warn when a new list has no case.
    break;
  }
  return {"/" + key, property};
}

// Gives the description of one element, not of the list. Its cases must pair with those of
// PlaceOf, since properties found here are turned into paths there.
const qvk::FRecordInfo& InfoOf(EList list) {
  switch (list) {
  case EList::Storm:
    return FQVKStormEvent::StaticStruct();
  case EList::Change:
    return FQVKFloodAction::StaticStruct();
  case EList::Scenario:
    break;
  }
  return FQVKScenarioSpec::StaticStruct();
}

// Looks up the type a field is declared with, which decides how large the smallest step past a
// bound is.
std::string TypeOf(EList list, const std::string& property) {
  for (const qvk::FPropertyInfo& p : InfoOf(list).Properties) {
    if (p.Name == property) {
      return p.TypeName;
    }
  }
  // A misspelt property fails the test but does not stop it; the empty type returned then takes
  // the double branch in the range test.
  ADD_FAILURE() << "no property " << property;
  return {};
}

// Sets one value in the stored form and reads the scenario back, as a job's "set" does.
FQVKScenarioSpec WithValue(const FFieldPlace& place, const FJson& value) {
  // Going through JSON lets a test set a field by a name known only at run time, and the reader
  // converts the value to the field's own type. The text "Infinity" for WindSpeed, for example,
  // comes back as an infinite float.
  FJson json = qvk::RecordToJson(OneOfEach());
  json[FJson::json_pointer(place.Pointer)] = value;
  FQVKScenarioSpec spec;
  std::string reason;
  // ASSERT_TRUE needs a function that returns void, so a failed read is only recorded here and the
  // caller goes on with whatever the record holds.
  EXPECT_TRUE(qvk::JsonToRecord(json, spec, &reason)) << place.Name << ": " << reason;
  return spec;
}

// The other tests spoil or change these two starting points, so their refusals mean something only
// while both pass as they are.
TEST(ScenarioCheck, DefaultsPass) {
  std::string reason;
  EXPECT_TRUE(CheckScenario(FQVKScenarioSpec{}, &reason)) << reason;
  EXPECT_TRUE(CheckScenario(OneOfEach(), &reason)) << reason;
}

// Every number of the three records, found through their reflected descriptions, so that a field
// added later without a range fails here.
TEST(ScenarioCheck, EveryNumberRefusesNonFiniteAndHugeValuesNamingItself) {
  // Value is what goes into the JSON, and Text is how the check prints it after the reader has
  // converted it.
  struct FBad {
    FJson Value;
    const char* Text; // as the reason quotes it
  };
  // JSON has no number for NaN or the infinities, so they are stored as text. 3e38 is still finite
  // in a float, whose largest value is about 3.4e38, so it must be refused for its range and not
  // as an infinity.
  const std::vector<FBad> realValues = {{"NaN", "NaN"},
                                        {"Infinity", "Infinity"},
                                        {"-Infinity", "-Infinity"},
                                        {3.0e38, "3e+38"},
                                        {-3.0e38, "-3e+38"}};
  // Both ends of int32 still fit the field, so reading succeeds and the refusal has to come from
  // the range check.
  const std::vector<FBad> wholeValues = {{std::numeric_limits<int32_t>::max(), "2147483647"},
                                         {std::numeric_limits<int32_t>::min(), "-2147483648"}};
  std::vector<std::string> checked;
  for (const EList list : {EList::Scenario, EList::Storm, EList::Change}) {
    for (const qvk::FPropertyInfo& property : InfoOf(list).Properties) {
      // Switches, texts, lists, enumerations and the start time are passed over here; bad
      // enumerators, starts and list lengths have their own cases in BadScenarioTest.
      const bool bReal = property.TypeName == "float" || property.TypeName == "double";
      if (!bReal && property.TypeName != "int32") {
        continue;
      }
      const FFieldPlace place = PlaceOf(list, property.Name);
      checked.push_back(place.Name);
      // Real values can't be used for an int32 field: the reader turns down a value that doesn't
      // fit, and WithValue would fail before the check was reached.
      for (const FBad& bad : bReal ? realValues : wholeValues) {
        std::string reason;
        EXPECT_FALSE(CheckScenario(WithValue(place, bad.Value), &reason))
            << place.Name << " = " << bad.Text;
        // The closing semicolon pins the end of the number, so a value printed with more digits
        // than expected doesn't match.
        EXPECT_THAT(reason, HasSubstr("The scenario's " + place.Name + " is " + bad.Text + ";"));
      }
    }
  }
  // Guards against a loop that finds nothing and so passes. The names come from all three records
  // and include the whole-number ARCategory; a superset is enough, so new fields need no entry
  // here.
  EXPECT_THAT(checked, ::testing::IsSupersetOf({"DurationHours", "WarmupHours", "ARCategory",
                                                "Events[0].RainStartHour", "Actions[0].Lat",
                                                "Actions[0].RadiusM"}));
}

// ----- the range of each field -----

struct FRangeCase {
  // Serves both to look the property up and to name the test, so it must be spelt as in the
  // record.
  const char* Name; // the property
  EList List;
  // Both bounds belong to the range. They are doubles whatever the field's type, and are narrowed
  // when the JSON is read into a float or an int32.
  double Min;
  double Max;
};

// ARCategory, RainTotalMM and two more names occur in both the scenario and the storm, and gtest
// wants unique names made of letters, digits and underscores. The prefix gives "StormARCategory",
// where "Events[0].ARCategory" would not be allowed.
std::string CaseName(const FRangeCase& c) {
  switch (c.List) {
  case EList::Storm:
    return std::string("Storm") + c.Name;
  case EList::Change:
    return std::string("Change") + c.Name;
  case EList::Scenario:
    break;
  }
  return c.Name;
}

class ScenarioRangeTest : public ::testing::TestWithParam<FRangeCase> {};

// Both ends pass; the nearest value beyond either end is refused with the field and its range.
TEST_P(ScenarioRangeTest, EndsPassAndTheNextValueBeyondIsRefused) {
  const FRangeCase& c = GetParam();
  const FFieldPlace place = PlaceOf(c.List, c.Name);
  const std::string type = TypeOf(c.List, c.Name);
  // Gives the closest value outside the range that the field's type can hold; direction is -1
  // below the lower bound and 1 above the upper one.
  const auto beyond = [&type](double bound, double direction) {
    // Whole numbers step by one: for ARCategory, 1 to 5, the refused values are 0 and 6.
    if (type == "int32") {
      return bound + direction;
    }
    // The step must be taken in float. The next double after 50 would round back to 50 when read
    // and pass, while the next float is about 50.000004. The 1e30 only gives nextafter a direction
    // and still fits a float.
    if (type == "float") {
      return static_cast<double>(
          std::nextafter(static_cast<float>(bound), static_cast<float>(direction * 1.0e30)));
    }
    // The same step for double fields; the far target lies well beyond all the bounds in the
    // table.
    return std::nextafter(bound, direction * 1.0e300);
  };
  std::string reason;
  EXPECT_TRUE(CheckScenario(WithValue(place, c.Min), &reason)) << reason;
  // A bound may not be exact in a float: 0.3 is read back as about 0.30000001, slightly above the
  // double 0.3. The check must allow for the field's precision, or the upper end of LandManning
  // would be refused.
  EXPECT_TRUE(CheckScenario(WithValue(place, c.Max), &reason)) << reason;
  for (const double outside : {beyond(c.Min, -1.0), beyond(c.Max, 1.0)}) {
    // Without this, the reason left by the lower bound could satisfy the expectations for the
    // upper one.
    reason.clear();
    EXPECT_FALSE(CheckScenario(WithValue(place, outside), &reason)) << outside;
    EXPECT_THAT(reason, HasSubstr("The scenario's " + place.Name + " is "));
    // Printed with %g, so the text reads "between 0.01 and 0.3" without trailing zeros. The unit
    // that may follow is left out, as it differs from field to field.
    EXPECT_THAT(reason, HasSubstr(qvk::Printf("it must be between %g and %g", c.Min, c.Max)));
  }
}

// The editor's rows, widened where the run takes more as given; scenario hours reach a year
// either side of the start, as far as a run or its warm-up can.
INSTANTIATE_TEST_SUITE_P(
    Fields, ScenarioRangeTest,
    ::testing::Values(FRangeCase{"DurationHours", EList::Scenario, 1, 8784},
                      FRangeCase{"LtsMaxRatio", EList::Scenario, 1, 256},
                      FRangeCase{"LandManning", EList::Scenario, 0.01, 0.3},
                      FRangeCase{"SoilQuick", EList::Scenario, 0, 1},
                      FRangeCase{"SoilSlow", EList::Scenario, 0, 1.5},
                      FRangeCase{"SoilSlowFlat", EList::Scenario, -1, 1.5},
                      FRangeCase{"SoilHours", EList::Scenario, 1, 240},
                      FRangeCase{"HillHours", EList::Scenario, 0, 24},
                      FRangeCase{"ChannelWidth", EList::Scenario, 0, 200},
                      FRangeCase{"BayManning", EList::Scenario, 0, 0.1},
                      FRangeCase{"ChannelDeepen", EList::Scenario, 0, 6},
                      FRangeCase{"ReachManning", EList::Scenario, 0, 0.3},
                      FRangeCase{"GaugeHalfWidth", EList::Scenario, 100, 3000},
                      FRangeCase{"StormDrainMMH", EList::Scenario, 0, 50},
                      FRangeCase{"RechargeMMH", EList::Scenario, 0, 500},
                      FRangeCase{"InitialLossMM", EList::Scenario, 0, 200},
                      FRangeCase{"InitialLossHillsMM", EList::Scenario, -1, 200},
                      FRangeCase{"ImperviousBuiltShare", EList::Scenario, -1, 1},
                      FRangeCase{"SoilFullMM", EList::Scenario, 50, 250},
                      FRangeCase{"SoilLossScale", EList::Scenario, 0, 5},
                      FRangeCase{"WarmupHours", EList::Scenario, 0, 8784},
                      FRangeCase{"SeaLevelOffset", EList::Scenario, -1, 3},
                      FRangeCase{"ARCategory", EList::Scenario, 1, 5},
                      FRangeCase{"RainTotalMM", EList::Scenario, 0, 1000},
                      FRangeCase{"RainDurationHours", EList::Scenario, 1, 168},
                      FRangeCase{"RainStartHour", EList::Scenario, -8784, 8784},
                      FRangeCase{"HillFactor", EList::Scenario, 1, 5},
                      FRangeCase{"InflowFromDeg", EList::Scenario, 0, 360},
                      FRangeCase{"RainShadow", EList::Scenario, 0, 0.8},
                      FRangeCase{"SweepHours", EList::Scenario, 0, 24},
                      FRangeCase{"RainCells", EList::Scenario, 0, 1},
                      FRangeCase{"WindSpeed", EList::Scenario, 0, 50},
                      FRangeCase{"WindFromDeg", EList::Scenario, 0, 360},
                      FRangeCase{"WindStartHour", EList::Scenario, -8784, 8784},
                      FRangeCase{"WindDurationHours", EList::Scenario, 1, 168},
                      FRangeCase{"OceanAnomaly", EList::Scenario, -1, 1.5},
                      FRangeCase{"DeltaOutflowCfs", EList::Scenario, 0, 700000},
                      FRangeCase{"KelvinAmplitude", EList::Scenario, -1, 2},
                      FRangeCase{"KelvinPeakHour", EList::Scenario, -8784, 8784},
                      FRangeCase{"KelvinDurationHours", EList::Scenario, 1, 336},
                      FRangeCase{"KelvinCarquinezLagHours", EList::Scenario, 0, 12},
                      FRangeCase{"KelvinCarquinezShare", EList::Scenario, 0, 1.5},
                      FRangeCase{"ARCategory", EList::Storm, 1, 5},
                      FRangeCase{"RainTotalMM", EList::Storm, 0, 1000},
                      FRangeCase{"RainDurationHours", EList::Storm, 1, 168},
                      FRangeCase{"RainStartHour", EList::Storm, -8784, 8784},
                      FRangeCase{"Hour", EList::Change, -8784, 8784},
                      FRangeCase{"Lat", EList::Change, -90, 90},
                      FRangeCase{"Lon", EList::Change, -180, 180},
                      FRangeCase{"RadiusM", EList::Change, 0, 20000},
                      FRangeCase{"Elevation", EList::Change, -20, 500},
                      FRangeCase{"DrainMMH", EList::Change, 0, 100}),
    [](const auto& info) { return CaseName(info.param); });

// ----- enumerations, the start and the lists -----

struct FBadScenarioCase {
  const char* Name;
  // Edits the record in code and not through JSON, because several of these states can't be
  // written in a file.
  std::function<void(FQVKScenarioSpec&)> Edit;
  const char* Reason; // a part of the reason
};

class BadScenarioTest : public ::testing::TestWithParam<FBadScenarioCase> {};

// The edit starts from a record that passes, so the refusal and its reason come from the edit
// alone.
TEST_P(BadScenarioTest, IsRefusedWithItsReason) {
  const FBadScenarioCase& c = GetParam();
  FQVKScenarioSpec spec = OneOfEach();
  c.Edit(spec);
  std::string reason;
  EXPECT_FALSE(CheckScenario(spec, &reason));
  EXPECT_THAT(reason, HasSubstr(c.Reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioTest,
    ::testing::Values(
        // Files name enumerators, so only code can put such bytes in; the run must not read them.
        FBadScenarioCase{"BaseBeyondItsValues",
                         [](FQVKScenarioSpec& s) { s.Base = static_cast<EQVKTideSource>(3); },
                         "Base is 3, which is not a value of EQVKTideSource"},
        FBadScenarioCase{"LeveesBeyondItsValues",
                         [](FQVKScenarioSpec& s) { s.Levees = static_cast<EQVKLevees>(3); },
                         "Levees is 3"},
        FBadScenarioCase{"DetailBeyondItsValues",
                         [](FQVKScenarioSpec& s) { s.Detail = static_cast<EQVKDetail>(11); },
                         "Detail is 11"},
        FBadScenarioCase{"WetnessBeyondItsValues",
                         [](FQVKScenarioSpec& s) { s.Wetness = static_cast<EQVKWetness>(255); },
                         "Wetness is 255"},
        FBadScenarioCase{"WindModeBeyondItsValues",
                         [](FQVKScenarioSpec& s) { s.WindMode = static_cast<EQVKWindMode>(3); },
                         "WindMode is 3, which is not a value of EQVKWindMode; it must be one of "
                         "Off, Steady, StormShift."},
        FBadScenarioCase{"ChangeTypeBeyondItsValues",
                         [](FQVKScenarioSpec& s) {
                           // OneOfEach already holds one change, so this one has index 1. Only it
                           // is bad, which shows that the check goes past the first element and
                           // reports the right index.
                           s.Actions.push_back(FQVKFloodAction{});
                           s.Actions[1].Type = static_cast<EQVKActionType>(3);
                         },
                         "Actions[1].Type is 3"},
        FBadScenarioCase{"SecondStormOutOfRange",
                         [](FQVKScenarioSpec& s) {
                           // The storm at index 0 stays valid, so the reason must point at the
                           // second. 0.5 is exact in a float and prints as written, below the
                           // lower bound of 1.
                           s.Events.push_back(FQVKStormEvent{});
                           s.Events[1].RainDurationHours = 0.5f;
                         },
                         "The scenario's Events[1].RainDurationHours is 0.5; it must be between 1 "
                         "and 168 hours."},
        FBadScenarioCase{"StartBeforeTheCalendar",
                         [](FQVKScenarioSpec& s) { s.StartLocal = qvk::FDateTime(-1); },
                         "StartLocal is -1 ticks"},
        FBadScenarioCase{"StartAfterTheYear9999",
                         [](FQVKScenarioSpec& s) {
                           // The constructor takes a bare tick count, so a start can be made that
                           // no calendar date stands for; the reason then gives the allowed years.
                           s.StartLocal = qvk::FDateTime(std::numeric_limits<int64_t>::max());
                         },
                         "it must be a time from the year 1 to the year 9999"},
        FBadScenarioCase{
            "TooManyStorms",
            [](FQVKScenarioSpec& s) { s.Events.assign(MostScenarioStorms + 1, FQVKStormEvent{}); },
            "The scenario has 1001 storms in Events; it may have at most 1000."},
        FBadScenarioCase{"TooManyChanges",
                         [](FQVKScenarioSpec& s) {
                           // One more than the list may hold: the limit is 10000, so the reason
                           // counts 10001.
                           s.Actions.assign(MostScenarioActions + 1, FQVKFloodAction{});
                         },
                         "The scenario has 10001 timed changes in Actions"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ----- what must stay valid -----

struct FGoodScenarioCase {
  const char* Name;
  // Settings that look extreme but must be accepted; tightening a range in the check can break one
  // of these before a user meets it.
  std::function<void(FQVKScenarioSpec&)> Edit;
};

class GoodScenarioTest : public ::testing::TestWithParam<FGoodScenarioCase> {};

// Rows may change several fields at once, so the printed reason is what tells which of them was
// refused.
TEST_P(GoodScenarioTest, Passes) {
  FQVKScenarioSpec spec = OneOfEach();
  GetParam().Edit(spec);
  std::string reason;
  EXPECT_TRUE(CheckScenario(spec, &reason)) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodScenarioTest,
    ::testing::Values(
        // The storm length row keeps the cold front in place: a front put at -47.2 h by the
        // earliest start, then the longest storm, starts the rain 178 hours before the run.
        FGoodScenarioCase{"StormLengthenedAroundAnEarlyFront",
                          [](FQVKScenarioSpec& s) {
                            // Worked through: the front lies 0.78 of the storm's length after its
                            // start, so -48 + 0.78 = -47.22 for a one-hour storm. Keeping it there
                            // with 168 hours gives -47.22 - 131.04 = -178.26, so a lower bound of
                            // only a week would be too tight.
                            s.RainDurationHours = 168.0f;
                            s.RainStartHour = -48.0f + 0.78f * 1.0f - 0.78f * 168.0f;
                          }},
        // The highest-tide search with no lead lines a week-long storm up 0.76 of it early.
        FGoodScenarioCase{"StormLinedUpWithATideAtTheStart",
                          [](FQVKScenarioSpec& s) {
                            // The rain then starts at -0.76 * 168 = -127.68 hours, and the wind at
                            // -84, half its own length before the run. Both lie well inside -8784
                            // to 8784.
                            s.Events[0].RainDurationHours = 168.0f;
                            s.Events[0].RainStartHour = -0.76f * 168.0f;
                            s.WindDurationHours = 168.0f;
                            s.WindStartHour = -84.0f;
                          }},
        FGoodScenarioCase{"YearLongRunWithALateStormAndChange",
                          [](FQVKScenarioSpec& s) {
                            // 8784 hours are 366 days, the upper end of the range. The storm at
                            // 8700 and the change at 8760 still fall within the run.
                            s.DurationHours = 8784.0f;
                            s.Events[0].RainStartHour = 8700.0f;
                            s.Actions[0].Hour = 8760.0f;
                          }},
        FGoodScenarioCase{"EveryEnumeratorOfTheLastValue",
                          [](FQVKScenarioSpec& s) {
                            // Counterpart of the BeyondItsValues rows: those cast numbers that
                            // stand for no enumerator, and these named ones must be accepted.
                            s.Base = EQVKTideSource::DateTime;
                            s.Levees = EQVKLevees::FullPhase1;
                            s.Detail = EQVKDetail::Guadalupe;
                            s.Wetness = EQVKWetness::Saturated;
                            s.WindMode = EQVKWindMode::StormShift;
                            s.Actions[0].Type = EQVKActionType::Berm;
                          }},
        FGoodScenarioCase{"FirstStartAndTheFullestLists",
                          [](FQVKScenarioSpec& s) {
                            // Tick 0 passes where -1 is refused, and both lists hold exactly their
                            // limit, where one more element is refused.
                            s.StartLocal = qvk::FDateTime(0);
                            s.Events.assign(MostScenarioStorms, FQVKStormEvent{});
                            s.Actions.assign(MostScenarioActions, FQVKFloodAction{});
                          }},
        FGoodScenarioCase{
            "LastStartOfTheCalendar",
            [](FQVKScenarioSpec& s) { s.StartLocal = qvk::FDateTime(9999, 12, 31, 23, 59, 59); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ScenarioCheck, EveryShippedScenarioPasses) {
  FQVKTempProject emptyUser; // only for its empty saved folder
  // Must come after the temporary project, whose creation points the program at its own folder;
  // the other way round, the shipped scenarios would not be listed.
  qvk::Paths::SetProjectDir(QVK_SOURCE_DIR);
  const std::vector<std::string> names = ListScenarioFiles();
  // With an empty list the loop below would check nothing and the test would pass.
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    FQVKScenarioSpec loaded;
    std::string reason;
    // A refused load leaves the record at its defaults, which pass the check, so going on would
    // hide the fault.
    ASSERT_TRUE(LoadScenarioFile(name, loaded, &reason)) << reason;
    EXPECT_TRUE(CheckScenario(loaded, &reason)) << name << ": " << reason;
  }
}

// The editor must still open a file with a bad value so that the user can mend it.
TEST(ScenarioCheck, FileWithABadValueStillLoads) {
  FQVKTempProject project;
  // Only the wind speed is given, so the other fields keep their defaults and nothing else can
  // cause the refusal.
  project.Write("Saved/QVK/Scenarios/Bad wind.json", R"({"windSpeed": "Infinity"})");
  FQVKScenarioSpec loaded;
  ASSERT_TRUE(LoadScenarioFile("Bad wind", loaded));
  EXPECT_TRUE(std::isinf(loaded.WindSpeed));
  std::string reason;
  EXPECT_FALSE(CheckScenario(loaded, &reason));
  // Compares the whole sentence, which also fixes the unit and the closing full stop that the
  // range tests leave open.
  EXPECT_EQ(reason, "The scenario's WindSpeed is Infinity; it must be between 0 and 50 m/s.");
}

// What the editor does with a scenario whose values a run would refuse: every one moves into range,
// the fields moved are named, and what is left passes the run's check.
TEST(ScenarioCheck, ClampingBringsEveryValueIntoRangeAndNamesIt) {
  // Spoil makes the bad record, Mended tells whether the clamped values are the expected ones, and
  // Changed lists the names that must be reported, no more and no fewer.
  struct FCase {
    const char* Name;
    std::function<void(FQVKScenarioSpec&)> Spoil;
    std::function<bool(const FQVKScenarioSpec&)> Mended;
    std::vector<std::string> Changed;
  };
  // An infinity has a nearest bound to move to, but NaN has none, so the rows expect a bound for
  // the one and the default for the other.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<FCase> cases = {
      {"HugeRunTakesTheLongestRun",
       [](FQVKScenarioSpec& s) { s.DurationHours = 1e30f; },
       [](const FQVKScenarioSpec& s) { return s.DurationHours == LongestScenarioHours; },
       {"DurationHours"}},
      {"NegativeInfinityTakesTheLowerBound",
       [inf](FQVKScenarioSpec& s) { s.SeaLevelOffset = -inf; },
       [](const FQVKScenarioSpec& s) { return s.SeaLevelOffset == -1.f; },
       {"SeaLevelOffset"}},
      {"NaNTakesTheDefault",
       [nan](FQVKScenarioSpec& s) { s.WindSpeed = nan; },
       [](const FQVKScenarioSpec& s) { return s.WindSpeed == 12.f; },
       {"WindSpeed"}},
      {"CategoryBeyondFive",
       [](FQVKScenarioSpec& s) { s.ARCategory = 9; },
       [](const FQVKScenarioSpec& s) { return s.ARCategory == 5; },
       {"ARCategory"}},
      {"EnumerationOfNoValueTakesTheDefault",
       [](FQVKScenarioSpec& s) { s.Detail = static_cast<EQVKDetail>(200); },
       [](const FQVKScenarioSpec& s) { return s.Detail == EQVKDetail::Standard; },
       {"Detail"}},
      {"StartBeforeTheCalendar",
       [](FQVKScenarioSpec& s) { s.StartLocal = qvk::FDateTime(-5); },
       [](const FQVKScenarioSpec& s) { return s.StartLocal == FQVKScenarioSpec{}.StartLocal; },
       {"StartLocal"}},
      {"StormAndChangeFields",
       [](FQVKScenarioSpec& s) {
         // Two storms, so that the spoilt one sits at index 1 and its reported name must carry
         // that index.
         s.Events = {FQVKStormEvent{}, FQVKStormEvent{}};
         s.Events[1].RainTotalMM = 5000.f;
         s.Actions = {FQVKFloodAction{}};
         s.Actions[0].Lat = 120.0;
         // Spoilt after Lat but expected before it in the list of names: the report does not
         // follow the order of the edits.
         s.Actions[0].Type = static_cast<EQVKActionType>(7);
       },
       [](const FQVKScenarioSpec& s) {
         // Numbers move to the nearer bound, 5000 to 1000 and 120 to 90. The type 7 stands for no
         // enumerator and has no nearest one, so it becomes LeveeBreach.
         return s.Events[1].RainTotalMM == 1000.f && s.Actions[0].Lat == 90.0 &&
                s.Actions[0].Type == EQVKActionType::LeveeBreach;
       },
       {"Events[1].RainTotalMM", "Actions[0].Type", "Actions[0].Lat"}},
      {"ValuesInRangeStayAsTheyAre",
       [](FQVKScenarioSpec& s) { s.DurationHours = 7.5f; },
       [](const FQVKScenarioSpec& s) { return s.DurationHours == 7.5f; },
       {}},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec = OneOfEach();
    c.Spoil(spec);
    // New for each case, so names from one case can't turn up in the comparison for the next.
    std::vector<std::string> changed;
    std::string reason;
    ASSERT_TRUE(ClampScenario(spec, &changed, &reason)) << c.Name << ": " << reason;
    EXPECT_TRUE(c.Mended(spec)) << c.Name;
    // Compares order as well as content; an empty list for the valid case shows that untouched
    // fields are not reported.
    EXPECT_EQ(changed, c.Changed) << c.Name;
    // Ties the two functions together: whatever ClampScenario lets through, CheckScenario must
    // accept, or the editor would hand over a scenario that the run refuses.
    EXPECT_TRUE(CheckScenario(spec, &reason)) << c.Name << ": " << reason;
  }
}

// Cutting a list short would drop storms without a word; such a file is refused instead.
TEST(ScenarioCheck, ClampingRefusesListsLongerThanAScenarioHolds) {
  FQVKScenarioSpec spec;
  spec.Events.assign(MostScenarioStorms + 1, FQVKStormEvent{});
  // Also out of range, and clamping would raise it to 1. Finding -3 afterwards shows that a
  // refusal leaves the record as it was instead of half mended.
  spec.DurationHours = -3.f;
  std::string reason;
  // The list of changed names is optional, and null must be accepted.
  EXPECT_FALSE(ClampScenario(spec, nullptr, &reason));
  EXPECT_THAT(reason, HasSubstr("1001 storms"));
  EXPECT_EQ(spec.DurationHours, -3.f);
  EXPECT_EQ(spec.Events.size(), MostScenarioStorms + 1);
}

} // namespace
