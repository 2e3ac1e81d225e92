/*
 * Pins down how the scenario records are stored, copied and described. A default-built record goes
 * through RecordToJson and is compared key by key with JSON text parsed here, so a renamed key, a
 * moved key or a changed default fails a test. The other tests check that a copied record owns its
 * own lists and that StaticStruct returns the converter's description of the type. No state is
 * shared between the tests.
 */
#include "Site/QVKScenario.h"

#include "Platform/Json/QVKJsonConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Numbers compare as the single-precision values the record holds.
void ExpectSameJson(const qvk::FJson& actual, const qvk::FJson& expected) {
  // Must come first: the loop below advances both iterators but tests only the expected one for
  // the end, so a shorter actual object would be read past its end.
  ASSERT_EQ(actual.size(), expected.size());
  auto a = actual.begin();
  for (auto e = expected.begin(); e != expected.end(); ++e, ++a) {
    // Both objects are walked in step, so a key at another position fails even when its value is
    // right. ASSERT stops the walk there, since later pairs would no longer match.
    ASSERT_EQ(a.key(), e.key());
    if (e->is_number() && a->is_number()) {
      // The expected number passes through float first: 0.035 parsed as a double differs from
      // 0.035f widened to double, so a direct comparison would fail on a correct record.
      EXPECT_EQ(a->get<double>(), static_cast<double>(e->get<float>())) << e.key();
    } else {
      EXPECT_EQ(*a, *e) << e.key();
    }
  }
}

qvk::FJson Parse(const char* text) {
  qvk::FJson json;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(qvk::ParseJson(text, json));
  return json;
}

} // namespace

// The stored form is part of the file format: every key, in declaration order, with its default.
TEST(QVKScenarioRecord, DefaultsAndStoredForm) {
  ExpectSameJson(qvk::RecordToJson(FQVKScenarioSpec()), Parse(R"({
    "name": "New scenario", "description": "", "base": "DateTime",
    "startLocal": "2026.12.24-20.00.00", "durationHours": 48, "bObservedTide": true,
    "bMeasuredInflow": false, "bAndersonMeasuredOutflow": false, "bRainRecords": false,
    "bForecastRain": true, "bLocalTimeSteps": false, "ltsMaxRatio": 16, "landManning": 0.035,
    "soilQuick": 0.45, "soilSlow": 0.85, "soilSlowFlat": -1, "soilHours": 48, "hillHours": 0,
    "bLandCoverRunoff": false, "bLandCoverRoughness": false, "channelWidth": 0,
    "bayManning": 0.025, "channelDeepen": 0, "channelDeepenFile": "channel_links.json",
    "reachManning": 0, "reachManningFile": "", "gaugeHalfWidth": 300, "stormDrainMMH": 0,
    "bStormDrainGravity": true, "stormDrainFile": "storm_drains.bin", "rechargeMMH": 0,
    "rechargeFile": "recharge.bin", "initialLossMM": 0, "initialLossHillsMM": -1,
    "imperviousBuiltShare": -1, "bSoilFromNLDAS": false, "soilFullMM": 160, "soilLossScale": 1,
    "warmupHours": 12, "bWarmupForDates": false, "seaLevelOffset": 0, "levees": "Built2025",
    "bReservoirsAtStorage": true, "bAndersonFull": false, "fullReservoirs": "",
    "detail": "Standard", "bAtmosphericRiver": false, "aRCategory": 3, "rainTotalMM": 60,
    "rainDurationHours": 48, "rainStartHour": 0, "hillFactor": 2, "inflowFromDeg": 225,
    "rainShadow": 0.4, "wetness": "Normal", "sweepHours": 3, "rainCells": 1, "events": [],
    "actions": [], "windMode": "Off", "windSpeed": 12, "windFromDeg": 315, "windStartHour": 0,
    "windDurationHours": 24, "bOceanAnomaly": false, "oceanAnomaly": 0,
    "bSetDeltaOutflow": false, "deltaOutflowCfs": 20000, "oceanAnomalyNote": "",
    "bKelvinWave": false, "kelvinAmplitude": 0.3, "kelvinPeakHour": 18,
    "kelvinDurationHours": 36, "kelvinCarquinezLagHours": 2.5, "kelvinCarquinezShare": 0.85
  })"));
}

TEST(QVKScenarioRecord, SmallRecordDefaultsAndStoredForm) {
  ExpectSameJson(qvk::RecordToJson(FQVKStormEvent()),
                 Parse(R"({"aRCategory": 3, "rainTotalMM": 60, "rainDurationHours": 48,
                           "rainStartHour": 0})"));
  ExpectSameJson(qvk::RecordToJson(FQVKFloodAction()),
                 Parse(R"({"type": "LeveeBreach", "hour": 0, "label": "", "lat": 0, "lon": 0,
                           "radiusM": 30, "elevation": 0, "drainMMH": 0,
                           "bDrainGravity": true})"));
}

TEST(QVKScenarioRecord, CopiesShareNothing) {
  FQVKScenarioSpec original;
  original.Name = "Original";
  original.Events.push_back(FQVKStormEvent());
  FQVKFloodAction action;
  action.Label = "Alviso breach";
  original.Actions.push_back(action);

  FQVKScenarioSpec copy(original);
  // The edits reach three depths: a field of the record, a number inside a list element and a
  // string inside a list element. A copy that shared its lists would show the last two in the
  // original.
  copy.Name = "Copy";
  copy.Events[0].RainTotalMM = 1.f;
  copy.Actions[0].Label = "changed";
  EXPECT_EQ(original.Name, "Original");
  EXPECT_EQ(original.Events[0].RainTotalMM, 60.f);
  EXPECT_EQ(original.Actions[0].Label, "Alviso breach");

  FQVKScenarioSpec assigned;
  assigned = copy;
  // Both sides come from RecordToJson here, so they can be compared directly, without the float
  // rounding ExpectSameJson needs.
  EXPECT_EQ(qvk::RecordToJson(assigned), qvk::RecordToJson(copy));
}

TEST(QVKScenarioRecord, ReflectedDescriptionIsTheConvertersOwn) {
  // Compares addresses: an equal but separate description would fail.
  EXPECT_EQ(&FQVKScenarioSpec::StaticStruct(), &qvk::TRecordTraits<FQVKScenarioSpec>::Info());
  EXPECT_EQ(FQVKScenarioSpec::StaticStruct().Name, "FQVKScenarioSpec");
  EXPECT_EQ(FQVKStormEvent::StaticStruct().Name, "FQVKStormEvent");
  EXPECT_EQ(FQVKFloodAction::StaticStruct().Name, "FQVKFloodAction");
}
