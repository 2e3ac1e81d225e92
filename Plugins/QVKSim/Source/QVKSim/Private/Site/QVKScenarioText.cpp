/*
 * Words a scenario, or one timed change, as a short line of text, and turns a detail level into a
 * map folder name and a label. One table, indexed by the detail level, serves the folder name, the
 * test for an installed map and the label. The scenario summary goes through the settings in a
 * fixed order, collects a phrase for those that are switched on or differ from the usual values
 * written here, and joins the phrases with commas. It only describes: values out of range are
 * neither refused nor corrected.
 */
#include "Site/QVKScenarioText.h"

#include "Site/QVKMapsFolder.h"
#include "Site/QVKPacificTime.h"
#include "Site/QVKStormProfiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct FDetailInfo {
  const char* Suffix;
  const char* DisplayName;
};

// Indexed by the numeric value of EQVKDetail, so the rows must stay in the enumeration's order; a
// misplaced row would give one level the folder and label of another. The empty suffix of the
// first row leaves the site folder's name as it is.
constexpr FDetailInfo Details[] = {
    {"", "standard"},
    {"_south_bay", "South Bay"},
    {"_peninsula", "Peninsula"},
    {"_east_bay", "East Bay"},
    {"_tri_valley", "Tri-Valley"},
    {"_north_bay", "North Bay"},
    {"_fine", "all areas"},
    {"_coyote", "Coyote Creek only"},
    {"_coyote_hills", "Coyote Creek only, detailed hills"},
    {"_coyote_2017", "Coyote Creek only, terrain as in 2017"},
    {"_guadalupe", "Guadalupe River only"},
};

// Values outside the table read as Standard.
const FDetailInfo& DetailInfo(EQVKDetail detail) {
  const auto index = static_cast<size_t>(detail);
  return index < std::size(Details) ? Details[index] : Details[0];
}

// A whole number with thousands separators, rounded half up ("20,000").
std::string GroupedWholeNumber(float value) {
  // Halves go up for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
  const double rounded = std::floor(static_cast<double>(value) + 0.5);
  // Negated so that a NaN takes this way out along with infinities and huge values. What is left
  // fits an int64_t, so neither the cast nor the change of sign below can overflow.
  if (!(std::abs(rounded) < 1.0e18)) {
    return qvk::Printf("%.0f", rounded);
  }
  const auto whole = static_cast<int64_t>(rounded);
  // The sign is kept out of the digits, or it would count as one: -123456 would be grouped as
  // "-,123,456".
  const std::string digits = std::to_string(whole < 0 ? -whole : whole);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains. For 20000 that is at i = 2,
    // giving "20,000"; without the test for i > 0, 700000 would begin with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return whole < 0 ? "-" + grouped : grouped;
}

} // namespace

// The suffix is appended to the text as it stands, so siteFolder must not end in a slash: "site"
// becomes "site_south_bay", but "site/" would become "site/_south_bay".
std::string DetailFolderName(const std::string& siteFolder, EQVKDetail detail) {
  return siteFolder + DetailInfo(detail).Suffix;
}

std::string DetailDisplayName(EQVKDetail detail) {
  return DetailInfo(detail).DisplayName;
}

// The presence of header.json stands for the whole map; its contents are not read. A level outside
// the table gets the answer for the standard folder.
bool HasDetailMap(const std::string& siteFolder, EQVKDetail detail) {
  const std::string folder = ResolveSitePath(DetailFolderName(siteFolder, detail));
  return qvk::FileExists(qvk::JoinPath(folder, "header.json"));
}

// The type decides which fields are mentioned, so fields that the type does not use stay out of
// the text even when they are set. A label, if there is one, goes in front.
std::string DescribeFloodAction(const FQVKFloodAction& action) {
  std::string text;
  switch (action.Type) {
  case EQVKActionType::LeveeBreach:
    text = qvk::Printf("breach down to %.2f m, %.0f m around %.5f, %.5f", action.Elevation,
                       action.RadiusM, action.Lat, action.Lon);
    break;
  case EQVKActionType::Berm:
    text = qvk::Printf("berm up to %.2f m, %.0f m around %.5f, %.5f", action.Elevation,
                       action.RadiusM, action.Lat, action.Lon);
    break;
  case EQVKActionType::StormDrains:
    // A rate of zero reads as shut and a radius of zero as no limit of place: 10 mm/h, not by
    // gravity and with radius 0, gives "storm drains 10 mm/h (pumped) everywhere".
    text = action.DrainMMH > 0.f
               ? qvk::Printf("storm drains %.0f mm/h%s", action.DrainMMH,
                             action.bDrainGravity ? " (gravity, flap gates)" : " (pumped)")
               : std::string("storm drains shut");
    text += action.RadiusM > 0.f ? qvk::Printf(" within %.0f m of %.5f, %.5f", action.RadiusM,
                                               action.Lat, action.Lon)
                                 : std::string(" everywhere");
    break;
  default:
    break;
  }
  return action.Label.empty() ? text : action.Label + ": " + text;
}

// The clock matters only to the phrase about reservoirs on a past date, so the same scenario can
// read differently once its start has gone by.
std::string DescribeScenario(const FQVKScenarioSpec& spec) {
  return DescribeScenario(spec, PacificNow());
}

std::string DescribeScenario(const FQVKScenarioSpec& spec, qvk::FDateTime pacificNow) {
  const bool bDated = spec.Base == EQVKTideSource::DateTime;
  const bool bPast = spec.StartLocal < pacificNow;
  std::vector<std::string> items;
  const auto add = [&items](std::string item) { items.push_back(std::move(item)); };

  if (spec.Base == EQVKTideSource::SiteFiles) {
    add("site tide");
  } else if (spec.Base == EQVKTideSource::RightNow) {
    add("right now");
  } else if (bDated) {
    add(FormatDateText(spec.StartLocal, false, true, true));
  }
  if (spec.Levees == EQVKLevees::AsSurveyed) {
    add("no new levees");
  }
  if (spec.Levees == EQVKLevees::FullPhase1) {
    add("full Alviso levee");
  }
  // With storage levels in use, only a dated start in the past gets a phrase; a future date or
  // another tide source adds nothing.
  if (!spec.bReservoirsAtStorage) {
    add("reservoirs as surveyed");
  } else if (bDated && bPast) {
    add("reservoirs as on that date");
  }
  if (spec.bAndersonFull) {
    add("Anderson full");
  }
  if (!spec.FullReservoirs.empty()) {
    add("full: " + spec.FullReservoirs);
  }
  // This flag and the two after it count only with a dated start. They may stay set under another
  // tide source, and the summary is then silent about them.
  if (spec.bMeasuredInflow && bDated) {
    add("measured creek flow");
  }
  if (spec.bAndersonMeasuredOutflow && bDated) {
    add("Anderson outflow as measured");
  }
  if (spec.bRainRecords && bDated) {
    add("rain from gauge records");
  }
  if (spec.bForecastRain && spec.Base == EQVKTideSource::RightNow) {
    add("NWS forecast rain");
  }
  if (spec.Detail != EQVKDetail::Standard) {
    add("detailed " + DetailDisplayName(spec.Detail));
  }
  if (spec.bLocalTimeSteps) {
    // The shift turns a number of levels into a ratio: 3 levels print as 8x.
    add(qvk::Printf("local time steps (up to %dx)", 1 << LtsLevelsFromRatio(spec)));
  }
  // The tolerance is half of the last printed digit, so 0.0354 is left out, as it would print as
  // the usual 0.035. The usual values here and below are literals and do not follow a change to
  // the record's defaults.
  if (std::abs(spec.LandManning - 0.035f) > 0.0005f) {
    add(qvk::Printf("creek roughness %.3f", spec.LandManning));
  }
  // One changed value brings out all three.
  if (std::abs(spec.SoilQuick - 0.45f) > 0.005f || std::abs(spec.SoilSlow - 0.85f) > 0.005f ||
      std::abs(spec.SoilHours - 48.f) > 0.05f) {
    add(qvk::Printf("soil %.2f quick, %.2f slow over %.0f h", spec.SoilQuick, spec.SoilSlow,
                    spec.SoilHours));
  }
  // A negative value means not set, while 0 is a real setting and prints as 0.00. The hill loss
  // and the paved share further down work the same way.
  if (spec.SoilSlowFlat >= 0.f) {
    add(qvk::Printf("seep %.2f on flat land", spec.SoilSlowFlat));
  }
  if (spec.bLandCoverRunoff) {
    add("runoff by land cover");
  }
  if (spec.bLandCoverRoughness) {
    // A width of 0.5 m or less would print as a channel of 0 m, so it is not mentioned.
    add(spec.ChannelWidth > 0.5f
            ? qvk::Printf("roughness by land cover outside a %.0f m channel", spec.ChannelWidth)
            : std::string("roughness by land cover"));
  }
  if (std::abs(spec.BayManning - 0.025f) > 0.0005f) {
    // Anything below 0.0005 would print as 0.000, so it is worded as taken from the map.
    add(spec.BayManning >= 0.0005f ? qvk::Printf("bay roughness %.3f", spec.BayManning)
                                   : std::string("bay roughness from the map"));
  }
  if (spec.ChannelDeepen > 0.05f) {
    add(qvk::Printf("Coyote channel %.1f m deeper", spec.ChannelDeepen));
  }
  // The plain initial loss is mentioned only when soil wetness does not come from NLDAS.
  if (spec.bSoilFromNLDAS) {
    add(qvk::Printf("soil wetness from NLDAS (full at %.0f mm, x%.2f)", spec.SoilFullMM,
                    spec.SoilLossScale));
  } else if (spec.InitialLossMM > 0.05f) {
    add(qvk::Printf("initial loss %.0f mm", spec.InitialLossMM));
  }
  if (spec.HillHours > 0.05f) {
    add(qvk::Printf("hillslope travel %.1f h", spec.HillHours));
  }
  if (spec.SeaLevelOffset != 0.f) {
    add(qvk::Printf("sea level %+.2f m", spec.SeaLevelOffset));
  }
  // A list of storms takes the place of the single storm and is reduced to a count and a sum: 40
  // mm and 60 mm read "2 storms 100 mm".
  if (!spec.Events.empty() && !(spec.bRainRecords && bDated)) {
    float total = 0.f;
    for (const FQVKStormEvent& storm : spec.Events) {
      total += storm.RainTotalMM;
    }
    add(qvk::Printf("%d storms %.0f mm", static_cast<int>(spec.Events.size()), total));
  } else if (spec.bAtmosphericRiver) {
    add(qvk::Printf("AR%d %.0f mm", spec.ARCategory, spec.RainTotalMM));
  }
  if (spec.WindMode == EQVKWindMode::Steady) {
    add(qvk::Printf("wind %.0f m/s from %.0f", spec.WindSpeed, spec.WindFromDeg));
  } else if (spec.WindMode == EQVKWindMode::StormShift) {
    add(qvk::Printf("storm winds %.0f m/s", spec.WindSpeed));
  }
  if (spec.bOceanAnomaly) {
    add(qvk::Printf("ocean %+.2f m", spec.OceanAnomaly));
  }
  if (spec.bSetDeltaOutflow && spec.Base != EQVKTideSource::SiteFiles) {
    add("Delta outflow " + GroupedWholeNumber(spec.DeltaOutflowCfs) + " cfs");
  }
  if (spec.bKelvinWave) {
    add(qvk::Printf("Kelvin wave %+.2f m", spec.KelvinAmplitude));
  }
  // Here gravity drains are the unspoken case and only pumping is named, whereas a timed change
  // names both.
  if (spec.StormDrainMMH > 0.f) {
    add(qvk::Printf("storm drains %.0f mm/h%s", spec.StormDrainMMH,
                    spec.bStormDrainGravity ? "" : " pumped"));
  }
  if (spec.RechargeMMH > 0.f) {
    add(qvk::Printf("recharge %.0f mm/h", spec.RechargeMMH));
  }
  if (spec.InitialLossHillsMM >= 0.f) {
    add(qvk::Printf("initial loss on the hills %.0f mm", spec.InitialLossHillsMM));
  }
  // The share is stored as a fraction: 0.6 reads "60% of built-up land paved".
  if (spec.ImperviousBuiltShare >= 0.f) {
    add(qvk::Printf("%.0f%% of built-up land paved", spec.ImperviousBuiltShare * 100.f));
  }
  // Only the number of changes is given here; DescribeFloodAction words a single one.
  if (!spec.Actions.empty()) {
    const auto count = static_cast<int>(spec.Actions.size());
    add(qvk::Printf("%d timed flood event%s", count, count == 1 ? "" : "s"));
  }
  return qvk::Join(items, ", ");
}
