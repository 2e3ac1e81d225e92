/*
 * Checks the one-line texts made from scenarios and flood actions, and the folder and name that
 * belong to each land detail. Most scenario cases start from a default record, change a few fields
 * through Changed and compare the whole sentence, so wording, order of items and rounding are all
 * fixed. The present is passed in as a date where the result depends on it; one test leaves it out
 * to exercise the real clock under a foreign time zone. Installed maps are checked against a
 * temporary project folder.
 */
#include "Site/QVKScenarioText.h"

#include "QVKTempProject.h"

#include "Site/QVKPacificTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

using qvk::FDateTime;

namespace {

// The default start is 2026-12-24 20:00, so these two dates put it in the future and in the past.
// Changing that default can mean moving them too.
const FDateTime BeforeTheDefaultStart(2026, 6, 1, 12, 0);
const FDateTime AfterTheDefaultStart(2027, 1, 10, 12, 0);

// Applies the change to a fresh default record, so a case lists only what differs and fields it
// leaves alone stay out of the expected text unless their default is worth a mention.
FQVKScenarioSpec Changed(const std::function<void(FQVKScenarioSpec&)>& change) {
  FQVKScenarioSpec spec;
  change(spec);
  return spec;
}

} // namespace

TEST(QVKScenarioSummary, ItemsOfEachSetting) {
  // Case is printed when a comparison fails; the expected texts alone would not tell which
  // settings were meant.
  const struct {
    const char* Case;
    FQVKScenarioSpec Spec;
    const char* Text;
  } cases[] = {
      {"default, in the future", FQVKScenarioSpec(), "Dec 24 2026 20:00"},
      {"right now", Changed([](auto& s) { s.Base = EQVKTideSource::RightNow; }),
       "right now, NWS forecast rain"},
      {"site tide without date-only items", Changed([](auto& s) {
         s.Base = EQVKTideSource::SiteFiles;
         // These three inputs are set but must not appear, because with site files as the base
         // there is no date for them to belong to.
         s.bMeasuredInflow = s.bRainRecords = s.bSetDeltaOutflow = true;
       }),
       "site tide"},
      {"levees and reservoirs", Changed([](auto& s) {
         s.Base = EQVKTideSource::SiteFiles;
         s.Levees = EQVKLevees::FullPhase1;
         s.bReservoirsAtStorage = false;
         s.bAndersonFull = true;
         s.FullReservoirs = "Calero,Almaden";
       }),
       "site tide, full Alviso levee, reservoirs as surveyed, Anderson full, full: Calero,Almaden"},
      {"measured inputs on a date", Changed([](auto& s) {
         s.Levees = EQVKLevees::AsSurveyed;
         s.bMeasuredInflow = s.bAndersonMeasuredOutflow = s.bRainRecords = true;
         // The category and rain total are left at their defaults, which gives the "AR3 60 mm" at
         // the end of the expected text.
         s.bAtmosphericRiver = true;
       }),
       "Dec 24 2026 20:00, no new levees, measured creek flow, Anderson outflow as measured, rain "
       "from gauge records, AR3 60 mm"},
      {"rain records never sum the event list", Changed([](auto& s) {
         s.bRainRecords = true;
         // Two default storms would add up to 120 mm, yet the text must name only the gauge
         // records.
         s.Events = {FQVKStormEvent(), FQVKStormEvent()};
       }),
       "Dec 24 2026 20:00, rain from gauge records"},
      {"model settings", Changed([](auto& s) {
         s.Base = EQVKTideSource::SiteFiles;
         s.Detail = EQVKDetail::TriValley;
         s.bLocalTimeSteps = true;
         s.LandManning = 0.036f;
         s.SoilHours = 36.f;
         s.SoilSlowFlat = 0.f;
         s.bLandCoverRunoff = true;
         s.bLandCoverRoughness = true;
         s.ChannelWidth = 8.f;
         s.BayManning = 0.f;
         // 1.25 is held exactly in binary, so one decimal is a tie and comes out as the even
         // digit, 1.2. The 0.75 h of hillslope travel below is also a tie and becomes 0.8.
         s.ChannelDeepen = 1.25f;
         s.InitialLossMM = 12.f;
         s.HillHours = 0.75f;
         s.SeaLevelOffset = 0.5f;
       }),
       "site tide, detailed Tri-Valley, local time steps (up to 16x), creek roughness 0.036, soil "
       "0.45 quick, 0.85 slow over 36 h, seep 0.00 on flat land, runoff by land cover, roughness "
       "by land cover outside a 8 m channel, bay roughness from the map, Coyote channel 1.2 m "
       "deeper, initial loss 12 mm, hillslope travel 0.8 h, sea level +0.50 m"},
      {"small differences are not mentioned", Changed([](auto& s) {
         s.Base = EQVKTideSource::SiteFiles;
         // These values differ from the defaults 0.035, 0.45 and 0.025 by less than the text would
         // show, so they count as unchanged. A channel of 0.5 m is likewise left out, and the
         // roughness item loses its "outside a ... channel" part.
         s.LandManning = 0.0354f;
         s.SoilQuick = 0.454f;
         s.BayManning = 0.0254f;
         s.bLandCoverRoughness = true;
         s.ChannelWidth = 0.5f;
       }),
       "site tide, roughness by land cover"},
      {"storms, wind, ocean and drains", Changed([](auto& s) {
         s.Base = EQVKTideSource::RightNow;
         s.bForecastRain = false;
         // The totals are summed before rounding: 60 + 100.4 = 160.4, shown as 160 mm. With an
         // event list present, the single storm switched on below is not described as well.
         s.Events = {FQVKStormEvent{3, 60, 48, 0}, FQVKStormEvent{4, 100.4f, 60, 50}};
         s.bAtmosphericRiver = true;
         s.WindMode = EQVKWindMode::Steady;
         s.bOceanAnomaly = true;
         // Another exact tie: -0.125 to two decimals gives -0.12.
         s.OceanAnomaly = -0.125f;
         s.bSetDeltaOutflow = true;
         // A float can hold this half exactly; it is shown as a whole number with thousands
         // separators, 1,234,568.
         s.DeltaOutflowCfs = 1234567.5f;
         s.bKelvinWave = true;
         s.StormDrainMMH = 10.f;
         s.bStormDrainGravity = false;
         s.RechargeMMH = 3.f;
         // Zero is a real setting here because the default is -1, so "0 mm" has to be mentioned.
         s.InitialLossHillsMM = 0.f;
         s.ImperviousBuiltShare = 0.4f;
         s.bSoilFromNLDAS = true;
         // Not expected in the text: with soil wetness taken from NLDAS only the loss on the hills
         // is named.
         s.InitialLossMM = 20.f;
         s.Actions = {FQVKFloodAction()};
       }),
       "right now, soil wetness from NLDAS (full at 160 mm, x1.00), 2 storms 160 mm, wind 12 m/s "
       "from 315, ocean -0.12 m, Delta outflow 1,234,568 cfs, Kelvin wave +0.30 m, storm drains "
       "10 mm/h pumped, recharge 3 mm/h, initial loss on the hills 0 mm, 40% of built-up land "
       "paved, 1 timed flood event"},
      {"storm winds and default outflow", Changed([](auto& s) {
         // Storm winds are described by speed alone, whereas steady wind also gives its direction.
         s.WindMode = EQVKWindMode::StormShift;
         s.bSetDeltaOutflow = true;
         s.StormDrainMMH = 5.f;
         s.Actions = {FQVKFloodAction(), FQVKFloodAction()};
       }),
       "Dec 24 2026 20:00, storm winds 12 m/s, Delta outflow 20,000 cfs, storm drains 5 mm/h, 2 "
       "timed flood events"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeScenario(c.Spec, BeforeTheDefaultStart), c.Text) << c.Case;
  }
}

TEST(QVKScenarioSummary, PastDatesAreJudgedOnThePacificClock) {
  EXPECT_EQ(DescribeScenario(FQVKScenarioSpec(), AfterTheDefaultStart),
            "Dec 24 2026 20:00, reservoirs as on that date");
  // One minute before the start still counts as the future, so the reservoir note must be absent.
  EXPECT_EQ(DescribeScenario(FQVKScenarioSpec(), FDateTime(2026, 12, 24, 19, 59)),
            "Dec 24 2026 20:00");

  // A computer clock far from California must not move the line between past and future.
  setenv("TZ", "JST-9", 1);
  tzset();
  const int64_t hour = 3600 * FDateTime::TicksPerSecond;
  FQVKScenarioSpec soon, recent;
  // Japan is 16 or 17 hours ahead of California. If the computer's local time were used as the
  // present, a start two hours ahead would already look past and the first check below would fail.
  soon.StartLocal = PacificNow() + 2 * hour;
  recent.StartLocal = PacificNow() + (-2 * hour);
  EXPECT_EQ(DescribeScenario(soon).find("reservoirs as on that date"), std::string::npos);
  EXPECT_NE(DescribeScenario(recent).find("reservoirs as on that date"), std::string::npos);
  // Takes the zone away again so that later tests in this process do not run on Japanese time.
  unsetenv("TZ");
  tzset();

  FQVKScenarioSpec longPast;
  // So far back that the real clock can be used without the result ever changing. The text also
  // shows that the day is not padded with a zero.
  longPast.StartLocal = FDateTime(1998, 2, 2, 0, 0);
  EXPECT_EQ(DescribeScenario(longPast), "Feb 2 1998 00:00, reservoirs as on that date");
}

TEST(QVKFloodActionText, EachKindOfAction) {
  // Position and elevation are the same in every case, so the expected texts differ only through
  // type, label, radius and drain settings.
  const auto action = [](EQVKActionType type, const char* label, float radius, float drain,
                         bool gravity) {
    FQVKFloodAction a;
    a.Type = type;
    a.Label = label;
    a.Lat = 37.4266;
    a.Lon = -121.97331;
    a.RadiusM = radius;
    a.Elevation = 1.5f;
    a.DrainMMH = drain;
    a.bDrainGravity = gravity;
    return a;
  };
  // For storm drains a rate of 0 reads as "shut" and a radius of 0 as "everywhere". A radius of
  // 45.5 m is shown as 46 m. The value 7 matches no known action: the description is then empty,
  // but a label is still put in front, giving "Odd: ".
  const struct {
    FQVKFloodAction Action;
    const char* Text;
  } cases[] = {
      {action(EQVKActionType::LeveeBreach, "", 30, 0, true),
       "breach down to 1.50 m, 30 m around 37.42660, -121.97331"},
      {action(EQVKActionType::Berm, "Sandbags", 45.5f, 0, true),
       "Sandbags: berm up to 1.50 m, 46 m around 37.42660, -121.97331"},
      {action(EQVKActionType::StormDrains, "", 0, 0, true), "storm drains shut everywhere"},
      {action(EQVKActionType::StormDrains, "Outage", 0, 0, true),
       "Outage: storm drains shut everywhere"},
      {action(EQVKActionType::StormDrains, "", 500, 12, true),
       "storm drains 12 mm/h (gravity, flap gates) within 500 m of 37.42660, -121.97331"},
      {action(EQVKActionType::StormDrains, "", 0, 8, false),
       "storm drains 8 mm/h (pumped) everywhere"},
      {action(static_cast<EQVKActionType>(7), "", 30, 0, true), ""},
      {action(static_cast<EQVKActionType>(7), "Odd", 30, 0, true), "Odd: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFloodAction(c.Action), c.Text);
  }
}

TEST(QVKLandDetail, FoldersAndNames) {
  // The values 11 and 255 stand for no known detail and must fall back to the standard folder and
  // name, as could happen with a number read from elsewhere.
  const struct {
    EQVKDetail Detail;
    const char* Folder;
    const char* Name;
  } cases[] = {
      {EQVKDetail::Standard, "Data/sfbay", "standard"},
      {EQVKDetail::SouthBay, "Data/sfbay_south_bay", "South Bay"},
      {EQVKDetail::TriValley, "Data/sfbay_tri_valley", "Tri-Valley"},
      {EQVKDetail::AllAreas, "Data/sfbay_fine", "all areas"},
      {EQVKDetail::Coyote2017, "Data/sfbay_coyote_2017", "Coyote Creek only, terrain as in 2017"},
      {EQVKDetail::Guadalupe, "Data/sfbay_guadalupe", "Guadalupe River only"},
      {static_cast<EQVKDetail>(11), "Data/sfbay", "standard"},
      {static_cast<EQVKDetail>(255), "Data/sfbay", "standard"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetailFolderName("Data/sfbay", c.Detail), c.Folder);
    EXPECT_EQ(DetailDisplayName(c.Detail), c.Name);
  }
}

TEST(QVKLandDetail, InstalledDetailMaps) {
  FQVKTempProject project;
  project.Write("Data/sfbay/header.json", "{\"nodes\": 3}");
  // This map exists only under Maps, while the calls pass a Data path, so the lookup has to find
  // it there as well.
  project.Write("Maps/sfbay_coyote/header.json", "{\"nodes\": 3}");
  // A folder alone is not enough: without header.json the map counts as not installed.
  project.Write("Maps/sfbay_fine/readme.txt", "no header here");

  EXPECT_TRUE(HasDetailMap("Data/sfbay", EQVKDetail::Standard));
  EXPECT_TRUE(HasDetailMap("Data/sfbay", EQVKDetail::CoyoteOnly));
  EXPECT_FALSE(HasDetailMap("Data/sfbay", EQVKDetail::AllAreas));
  EXPECT_FALSE(HasDetailMap("Data/sfbay", EQVKDetail::SouthBay));
  EXPECT_FALSE(HasDetailMap("Data/elsewhere", EQVKDetail::Standard));
}
