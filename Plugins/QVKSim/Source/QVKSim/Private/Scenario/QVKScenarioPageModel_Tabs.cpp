// The tabs' own rules: Tide and timing, Ocean conditions, Rainfall, Wind, Levees and reservoirs,
// Land detail.
#include "Scenario/QVKScenarioPageModel.h"

#include "Scenario/QVKScenarioPageText.h"

#include "Site/QVKMapsFolder.h"
#include "Site/QVKPacificTime.h"
#include "Site/QVKScenarioText.h"
#include "Site/QVKStormProfiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Leading blanks skipped, an optional sign, then digits up to the first other character; no
// digits read as 0. False only when the number does not fit.
bool ReadLeadingInt(const std::string& text, long long& out) {
  size_t i = 0;
  // The cast matters: isspace and isdigit are undefined for negative values, which bytes of
  // non-English text can be where char is signed.
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  bool bNegative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    bNegative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value is at most a billion before it is multiplied and cannot
    // overflow. Results therefore also fit a 32-bit int, which the casts in ParseStartDate depend
    // on.
    if (value > 1'000'000'000LL) {
      return false;
    }
  }
  out = bNegative ? -value : value;
  return true;
}

std::vector<std::string> Pieces(const std::string& text, char separator) {
  return qvk::Split(text, separator, false);
}

// Position is the key: entry 0 is category 1 and entry 4 is category 5. ARCategoryInfo subtracts
// one to index it.
constexpr FQVKCategoryInfo Categories[5] = {
    {"1 weak", "AR1 weak: primarily beneficial. Peak vapour transport 250-500 kg/m/s. A typical "
               "winter rain."},
    {"2 moderate", "AR2 moderate: mostly beneficial. Peak vapour transport 500-750 kg/m/s. A good "
                   "soaking; creeks rise."},
    {"3 strong", "AR3 strong: a balance of beneficial and hazardous. 750-1,000 kg/m/s. Creeks run "
                 "high; some urban flooding."},
    {"4 extreme", "AR4 extreme: mostly hazardous. 1,000-1,250 kg/m/s. Creek flooding, slides in "
                  "the hills, flooded low streets."},
    {"5 exceptional",
     "AR5 exceptional: primarily hazardous. Over 1,250 kg/m/s. Example: on Oct 24 2021 an AR5 "
     "dropped 4.02 in (102 mm) on downtown San Francisco in one day and 8 to 11 in on North Bay "
     "hills."},
};

// One land detail as the page words it. Each text is paired with its key, and ListLandDetails
// passes both to PageText.
struct FDetailText {
  EQVKDetail Value;
  const char* LabelKey;
  const char* Label;
  const char* DescriptionKey;
  const char* Description;
};

// The order here is the order on the page: ListLandDetails copies the table row by row, and the
// widget makes one button for each resulting entry.
const FDetailText DetailTexts[] = {
    {EQVKDetail::Standard, "DStd", "Standard", "DStdW",
     "400 m blocks above the shoreline everywhere. Fastest; the right choice for bay-wide tides "
     "and surge."},
    {EQVKDetail::SouthBay, "DSB", "South Bay", "DSBW",
     "Santa Clara Valley: San Jose, Milpitas, Santa Clara, Sunnyvale, Mountain View, Palo Alto, "
     "Coyote Valley. Coyote Creek, Guadalupe River, Stevens Creek."},
    {EQVKDetail::Peninsula, "DPen", "Peninsula", "DPenW",
     "San Francisco to Menlo Park, west of the bay: Daly City, South San Francisco, San Mateo, "
     "Foster City, Redwood City. San Mateo and San Francisquito Creeks."},
    {EQVKDetail::EastBay, "DEB", "East Bay", "DEBW",
     "Richmond to Fremont along the bay (Berkeley, Oakland, Alameda, San Leandro, Hayward, Union "
     "City, Newark) and the Carquinez shore from Hercules to Martinez. San Leandro, San Lorenzo "
     "and lower Alameda Creeks."},
    {EQVKDetail::TriValley, "DTV", "Tri-Valley", "DTVW",
     "Dublin, Pleasanton and Livermore, whose creeks feed Alameda Creek. The valley floor sits at "
     "100-200 m, so here the detailed grid reaches up to 250 m."},
    {EQVKDetail::NorthBay, "DNB", "North Bay", "DNBW",
     "Marin, Novato, Petaluma, Sonoma, Napa, Vallejo and Benicia. Corte Madera Creek, Novato "
     "Creek, Petaluma, Sonoma Creek, Napa River."},
    {EQVKDetail::AllAreas, "DAll", "All five areas", "DAllW",
     "Detailed land everywhere it applies. Needs a strong graphics card (about 2 million "
     "compartments and several GB of video memory) and runs about a third slower than Standard."},
    {EQVKDetail::CoyoteOnly, "DCoy", "Coyote Creek only", "DCoyW",
     "Just Coyote Creek's watershed (with Upper and Lower Penitencia), 2 km of floodplain either "
     "side of the creek, and the South Bay below the Dumbarton Bridge, at South Bay detail. About "
     "seven times fewer compartments: for quick tests of Coyote Creek floods. Water beyond its "
     "edges is not modelled."},
    {EQVKDetail::CoyoteHills, "DCoyH", "Coyote Creek, detailed hills", "DCoyHW",
     "As Coyote Creek only, but the hills above the valley are detailed too, up to the "
     "ridgelines: every side creek and canyon is a channel, so the flood arrives at the "
     "reservoirs and the valley the way the land shapes it. About 700,000 compartments, roughly "
     "three times slower than Coyote Creek only."},
    {EQVKDetail::Coyote2017, "DCoy17", "Coyote Creek, terrain as in 2017", "DCoy17W",
     "As Coyote Creek only, on the ground as it was for the February 2017 flood: the creek given "
     "the bed the 2020 survey left out (it shows the water surface), and the Rock Springs "
     "floodwall built after the flood taken out. For replaying 2017."},
    {EQVKDetail::Guadalupe, "DGua", "Guadalupe River only", "DGuaW",
     "Just the Guadalupe River's watershed above Hwy 101 (Los Gatos, Alamitos, Guadalupe and "
     "Canoas Creeks, with Lexington, Almaden, Calero and Guadalupe Reservoirs), 2 km of "
     "floodplain either side of the river, and the South Bay below the Dumbarton Bridge, at South "
     "Bay detail. For quick tests of Guadalupe floods; water beyond its edges is not modelled."},
};

// "1.95 million compartments" from the map's header, or empty when the header does not read.
std::string DetailSizeText(const std::string& folder) {
  std::string text;
  qvk::FJson header;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "header.json"), text) ||
      !qvk::ParseJson(text, header) || !header.is_object()) {
    return {};
  }
  // Stays zero when the header has no numeric "nodes", so such a map reads "0.00 million
  // compartments" and not an empty text.
  double nodes = 0.0;
  const auto found = header.find("nodes");
  if (found != header.end() && found->is_number()) {
    nodes = found->get<double>();
  }
  // Two decimals, halves to the even one.
  const double hundredths = std::nearbyint(nodes * 0.000001 * 100.0);
  // Must come before the cast, because converting a NaN or a value too large for long long is
  // undefined.
  if (!std::isfinite(hundredths) || std::fabs(hundredths) > 1e15) {
    return {};
  }
  const long long whole = static_cast<long long>(hundredths);
  const long long magnitude = whole < 0 ? -whole : whole;
  // The sign is written separately because the whole part can be zero: -50 hundredths would
  // otherwise lose its minus. The padding turns 5 hundredths into ".05".
  return qvk::Printf("%s%s.%02lld million compartments", whole < 0 ? "-" : "",
                     GroupedNumber(magnitude / 100).c_str(), magnitude % 100);
}

} // namespace

const FQVKCategoryInfo& ARCategoryInfo(int32_t category) {
  // Out-of-range categories take the nearest entry, so 0 reads as category 1 and 9 as category 5.
  // The reference is to a static table and stays valid.
  return Categories[std::clamp(category, 1, 5) - 1];
}

// Accepts fields without leading zeros, such as 2024-2-5, and refuses dates that do not exist,
// such as 2023-02-29. The outputs are written only on success, so a caller's values survive a
// refusal.
bool ParseStartDate(const std::string& text, int& outYear, int& outMonth, int& outDay) {
  const std::vector<std::string> parts = Pieces(text, '-');
  long long year = 0, month = 0, day = 0;
  if (parts.size() != 3 || !ReadLeadingInt(parts[0], year) || !ReadLeadingInt(parts[1], month) ||
      !ReadLeadingInt(parts[2], day) || year < 1 || year > 9999 ||
      !qvk::FDateTime::IsValidDate(static_cast<int>(year), static_cast<int>(month),
                                   static_cast<int>(day))) {
    return false;
  }
  outYear = static_cast<int>(year);
  outMonth = static_cast<int>(month);
  outDay = static_cast<int>(day);
  return true;
}

// The minutes may be left out: "7" is 7:00 and "7:5" is 7:05. "24:00" is refused by the hour range
// and "12:30:15" because it has three parts. As with the date, nothing is written on failure.
bool ParseStartTime(const std::string& text, int& outHour, int& outMinute) {
  const std::vector<std::string> parts = Pieces(text, ':');
  long long hour = 0, minute = 0;
  if (parts.empty() || parts.size() > 2 || !ReadLeadingInt(parts[0], hour) ||
      (parts.size() == 2 && !ReadLeadingInt(parts[1], minute)) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59) {
    return false;
  }
  outHour = static_cast<int>(hour);
  outMinute = static_cast<int>(minute);
  return true;
}

// ----- Tide and timing -----

bool FQVKScenarioPageModel::IsDateRun() const {
  return Spec->Base == EQVKTideSource::DateTime;
}

bool FQVKScenarioPageModel::IsRightNowRun() const {
  return Spec->Base == EQVKTideSource::RightNow;
}

// Live runs have the warm-up setting enabled regardless of the flag; dated runs need
// bWarmupForDates as well.
bool FQVKScenarioPageModel::IsWarmupEnabled() const {
  return IsRightNowRun() || (IsDateRun() && Spec->bWarmupForDates);
}

bool FQVKScenarioPageModel::IsDurationEnabled() const {
  return Spec->Base != EQVKTideSource::SiteFiles;
}

std::string FQVKScenarioPageModel::StartDateText() const {
  return Spec->StartLocal.Format("%Y-%m-%d");
}

std::string FQVKScenarioPageModel::StartTimeText() const {
  return Spec->StartLocal.Format("%H:%M");
}

std::string FQVKScenarioPageModel::StartZoneText() const {
  return PacificZoneName(Spec->StartLocal);
}

// Replaces the calendar day and keeps the hour and minute. Refused text leaves the start alone and
// puts the expected form in the status line; an accepted date clears that line, so an earlier
// complaint does not linger.
void FQVKScenarioPageModel::OnDateCommitted(const std::string& text) {
  int year = 0, month = 0, day = 0;
  if (!ParseStartDate(text, year, month, day)) {
    SetStatus("Date must be YYYY-MM-DD");
    return;
  }
  const qvk::FDateTime old = Spec->StartLocal;
  Spec->StartLocal = qvk::FDateTime(year, month, day, old.Hour(), old.Minute());
  SetStatus({});
}

// The counterpart of OnDateCommitted: the day is kept and the time of day replaced, with the same
// handling of the status line.
void FQVKScenarioPageModel::OnTimeCommitted(const std::string& text) {
  int hour = 0, minute = 0;
  if (!ParseStartTime(text, hour, minute)) {
    SetStatus("Time must be HH:MM (24 hour)");
    return;
  }
  const qvk::FDateTime old = Spec->StartLocal;
  Spec->StartLocal = qvk::FDateTime(old.Year(), old.Month(), old.Day(), hour, minute);
  SetStatus({});
}

// Asks for the tides from local midnight of the start date, so a high tide earlier on that same
// day can be found too. The answer arrives later in OnHighestTideFetched, which sets the new
// start.
void FQVKScenarioPageModel::FindHighestTide() {
  const qvk::FDateTime beginUtc = PacificToUtc(Spec->StartLocal.Date());
  SetStatus("Asking NOAA for the tide tables...");
  // A newer search supersedes the one in flight: its answer would move the start again later.
  if (HighTideInFlight) {
    HighTideInFlight->Cancel();
    HighTideInFlight.reset();
  }
  // Every search gets a new number, even one that fails at once. An answer carrying an older
  // number is dropped, which covers a reply that was already on its way when its request was
  // cancelled.
  const uint64_t request = ++HighTideRequest;
  // With no web service the normal failure path is used, so the user gets the same message as for
  // a lost connection.
  if (!Web) {
    OnHighestTideFetched(request, false, {}, 0.f);
    return;
  }
  // The callback holds the page weakly: the page may be closed before the answer comes, and the
  // request must not keep it alive.
  HighTideInFlight = Web->RequestNoaaHiLo(
      TideStation, beginUtc, 30,
      [weak = Weak(), request](bool bOk, qvk::FDateTime tideTimeUtc, float heightM) {
        if (const std::shared_ptr<FQVKScenarioPageModel> page = weak.lock()) {
          page->OnHighestTideFetched(request, bOk, tideTimeUtc, heightM);
        }
      });
}

void FQVKScenarioPageModel::OnHighestTideFetched(uint64_t request, bool bOk,
                                                 qvk::FDateTime tideTimeUtc, float heightM) {
  // A superseded answer must stop here, before the reset below, or it would drop the handle of the
  // newer request.
  if (request != HighTideRequest) {
    return;
  }
  HighTideInFlight.reset();
  if (!bOk) {
    SetStatus("NOAA did not answer; check the internet connection");
    return;
  }
  const qvk::FDateTime tideLocal = UtcToPacific(tideTimeUtc);
  // The lead is converted to ticks and rounded, so the subtraction below is done in whole numbers.
  const int64_t lead =
      static_cast<int64_t>(std::llround(static_cast<double>(LeadHours) * 3600.0 *
                                        static_cast<double>(qvk::FDateTime::TicksPerSecond)));
  const qvk::FDateTime shifted(tideLocal.Ticks - lead);
  // Cuts the start down to the full hour, so the actual lead can be up to an hour longer than
  // LeadHours. With a lead of 24 hours and a tide at 10:42, the start is 10:00 the day before and
  // hoursToTide comes to 24.7.
  const qvk::FDateTime start(shifted.Year(), shifted.Month(), shifted.Day(), shifted.Hour());
  Spec->Base = EQVKTideSource::DateTime;
  Spec->StartLocal = start;
  const float hoursToTide =
      static_cast<float>(static_cast<double>(tideLocal.Ticks - start.Ticks) /
                         (3600.0 * static_cast<double>(qvk::FDateTime::TicksPerSecond)));
  // The run goes on for at least 12 hours past the tide; a longer duration already set is kept. A
  // tide at hour 24.7 needs at least 36.7 hours.
  Spec->DurationHours = std::max(hoursToTide + 12.f, Spec->DurationHours);
  if (bLineUp) {
    Spec->KelvinPeakHour = hoursToTide;
    // The front at the tide: the same share as the Rainfall tab and the preview place it at.
    Spec->RainStartHour = hoursToTide - ColdFrontShare * Spec->RainDurationHours;
    // Centres the wind on the tide: 12 hours of wind start 6 hours before it.
    Spec->WindStartHour = hoursToTide - 0.5f * Spec->WindDurationHours;
  }
  // Hours are counted from the new start, so this mark holds only as long as that start does.
  // Loading another scenario resets it.
  Preview.HighTideHour = hoursToTide;
  Preview.HighTideLabel = qvk::Printf("high tide %.2f m", static_cast<double>(heightM));
  SetStatus(qvk::Printf("Highest tide: %s %s, %.2f m NAVD88 at San Francisco. Start set to %s.%s",
                        FormatDateText(tideLocal, true, false, true).c_str(),
                        PacificZoneName(tideLocal).c_str(), static_cast<double>(heightM),
                        FormatDateText(start, false, false, true).c_str(),
                        bLineUp ? " Storm, wind and wave lined up with it." : ""));
}

// ----- Ocean conditions -----

bool FQVKScenarioPageModel::IsDeltaOutflowEnabled() const {
  return Spec->bSetDeltaOutflow && Spec->Base != EQVKTideSource::SiteFiles;
}

// While one request is out, further presses are ignored, unlike the tide search where the newer
// one wins. The busy flag is cleared at the top of OnOceanAnomalyFetched, for success and failure
// alike.
void FQVKScenarioPageModel::FetchOceanAnomaly() {
  if (bOceanFetchBusy) {
    return;
  }
  const qvk::FDateTime now = Clock.UtcNow();
  const qvk::FDateTime start = IsDateRun() ? PacificToUtc(Spec->StartLocal) : now;
  // Raised before the check for a web service, because the failure path below lowers it again.
  bOceanFetchBusy = true;
  // Measured levels end at the present, so a start in the future uses the 30 days up to now. A
  // start in the past uses the 30 days before it.
  const qvk::FDateTime end = std::min(start, now);
  // A start up to an hour ahead still counts as now and does not get the remark about persistence.
  // The result is captured with the request, so later edits of the start do not change the
  // wording.
  const bool bFuture = start.Ticks - now.Ticks > 3600 * qvk::FDateTime::TicksPerSecond;
  SetStatus("Asking NOAA for the last 30 days of San Francisco water levels...");
  if (!Web) {
    OnOceanAnomalyFetched(false, 0.f, 0.f, {}, bFuture);
    return;
  }
  Web->RequestNoaaWaterLevels(
      TideStation, end, 30,
      [weak = Weak(), bFuture](bool bOk, float anomaly30, float anomaly7, qvk::FDateTime last) {
        if (const std::shared_ptr<FQVKScenarioPageModel> page = weak.lock()) {
          page->OnOceanAnomalyFetched(bOk, anomaly30, anomaly7, last, bFuture);
        }
      });
}

void FQVKScenarioPageModel::OnOceanAnomalyFetched(bool bOk, float anomaly30, float anomaly7,
                                                  qvk::FDateTime lastObservedUtc, bool bFuture) {
  bOceanFetchBusy = false;
  if (!bOk) {
    SetStatus("NOAA did not return water levels; check the internet connection");
    return;
  }
  Spec->bOceanAnomaly = true;
  // Rounds to whole centimetres, with halves going up: 0.127 becomes 0.13 and -0.125 becomes
  // -0.12. The note below is formatted from the unrounded value.
  Spec->OceanAnomaly = std::floor(anomaly30 * 100.f + 0.5f) * 0.01f;
  Spec->OceanAnomalyNote = qvk::Printf(
      "30 days to %s: %+.2f m (%+.1f in); last 7 days %+.2f m.%s",
      FormatDateText(UtcToPacific(lastObservedUtc), false, true, false).c_str(),
      static_cast<double>(anomaly30), static_cast<double>(anomaly30) * 39.37008,
      static_cast<double>(anomaly7), bFuture ? " Assumes it persists to the run date." : "");
  SetStatus(qvk::Printf("Ocean anomaly set to %+.2f m", static_cast<double>(Spec->OceanAnomaly)));
}

// ----- Rainfall -----

bool FQVKScenarioPageModel::AreStormRowsEnabled() const {
  // The storm rows also describe the next storm that AddStorm copies into the list, so they stay
  // usable with a list present even when the single storm is switched off.
  return Spec->bAtmosphericRiver || !Spec->Events.empty();
}

// Applies a whole preset: the category, its rain total and length, and a start that fits the run.
// Choosing the same category again overwrites any total, length or start edited since.
void FQVKScenarioPageModel::SelectCategory(int32_t category) {
  Spec->ARCategory = category;
  // Has to run before the start is worked out, which uses the length set here. For a 72 hour run
  // the front aims at hour 43.2; if the share were 0.5 and the storm 24 hours long, the rain would
  // start at floor(43.2 - 12 + 0.5), hour 31.
  ARCategoryPreset(category, Spec->RainTotalMM, Spec->RainDurationHours);
  // The whole hour nearest to the front at 60 percent of the run.
  Spec->RainStartHour =
      std::floor(Spec->DurationHours * 0.6f - Spec->RainDurationHours * ColdFrontShare + 0.5f);
}

// The front lies at the start plus ColdFrontShare of the length. If the share were 0.5, a storm
// from hour 10 lasting 20 hours has its front at hour 20, and stretching it to 30 hours moves the
// start to hour 5. The old length is needed for this, so it is overwritten last.
void FQVKScenarioPageModel::SetStormLength(float hours) {
  // The front stays where it is; the first rain moves.
  Spec->RainStartHour =
      Spec->RainStartHour + ColdFrontShare * Spec->RainDurationHours - ColdFrontShare * hours;
  Spec->RainDurationHours = hours;
}

// Copies the storm as it is set on the tab, so later edits there do not reach the list. Sorting
// may place it before storms added earlier, so the list is marked as changed once the order is
// final.
void FQVKScenarioPageModel::AddStorm() {
  Spec->Events.push_back(StormFromSpec(*Spec));
  SortStorms();
  SetStatus(qvk::Printf("Storm added: %zu in the event list", Spec->Events.size()));
  ChangeEventList();
}

qvk::FText FQVKScenarioPageModel::GetEventListNote() const {
  const size_t storms = Spec->Events.size();
  if (storms == 0) {
    return PageText("EvNone", "To run several storms in a row, add each one to the event list.");
  }
  return PageText("EvSome", qvk::Printf("%s %s in the event list (last tab): the list runs instead "
                                        "of the storm above.",
                                        GroupedNumber(static_cast<long long>(storms)).c_str(),
                                        storms == 1 ? "storm" : "storms"));
}

const char* FQVKScenarioPageModel::SelectedCategoryDescription() const {
  return ARCategoryInfo(Spec->ARCategory).Description;
}

// ----- Wind -----

bool FQVKScenarioPageModel::IsWindOn() const {
  return Spec->WindMode != EQVKWindMode::Off;
}

bool FQVKScenarioPageModel::IsWindSteady() const {
  return Spec->WindMode == EQVKWindMode::Steady;
}

// Wind follows its own hours when it is steady, and also when it should shift with a storm but
// there is no design rain to follow. In that second mode exactly one of this and
// IsStormShiftNoteVisible is true.
bool FQVKScenarioPageModel::IsOwnWindTiming() const {
  return IsWindSteady() || (Spec->WindMode == EQVKWindMode::StormShift && !HasDesignRain(*Spec));
}

bool FQVKScenarioPageModel::IsStormShiftNoteVisible() const {
  return Spec->WindMode == EQVKWindMode::StormShift && HasDesignRain(*Spec);
}

bool FQVKScenarioPageModel::IsOffshoreWindNoteVisible() const {
  // The two steps bring any direction, negative ones included, into one turn: -20 becomes 340 and
  // 720 becomes 0. The sector of the note runs from 335 through north to 110, so its two limits
  // are joined with "or".
  const float d = std::fmod(std::fmod(Spec->WindFromDeg, 360.f) + 360.f, 360.f);
  return HasDesignRain(*Spec) && IsWindSteady() && (d >= 335.f || d <= 110.f);
}

// One degree of tolerance keeps the button lit for a direction typed almost exactly. The
// difference does not wrap, so 359.5 does not light a button at 0.
bool FQVKScenarioPageModel::IsCompassHighlighted(const FQVKCompassButton& button) const {
  // Raw values: 360 is not north here.
  return std::fabs(Spec->WindFromDeg - button.FromDeg) <= 1.f;
}

void FQVKScenarioPageModel::PickCompass(const FQVKCompassButton& button) {
  Spec->WindFromDeg = button.FromDeg;
}

// ----- Levees and reservoirs -----

qvk::FText FQVKScenarioPageModel::GetDrainFileNote() const {
  // The drain file is looked up in the folder of the chosen land detail, so the note can change
  // when the detail does.
  const std::string folder = ResolveSitePath(DetailFolderName(SiteFolder, Spec->Detail));
  std::string file = Spec->StormDrainFile;
  // Reduces the setting to its last path part, for either kind of slash: "maps/a/drains.bin/"
  // gives "drains.bin". Trailing slashes go first, or the part after the last one would be empty.
  while (!file.empty() && (file.back() == '/' || file.back() == '\\')) {
    file.pop_back();
  }
  const size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) {
    file = file.substr(slash + 1);
  }
  // An empty name gets -1 here and, like an empty file, ends in the note that this land has no
  // drains.
  const int64_t size = file.empty() ? -1 : qvk::FileSize(qvk::JoinPath(folder, file));
  // The count is derived from the file size at 12 bytes for each drained compartment, so 1,200
  // bytes are reported as 100. The file's content is not read.
  if (size > 0) {
    // Named after the land detail chosen, whichever it is.
    return PageText("DrFile",
                    qvk::Printf("Drain file %s: %s drained compartments on the %s land, "
                                "each emptying into the creek at the nearest point. "
                                "Changes during a flood (a pump station failing, "
                                "drains shut) go in the event list.",
                                Spec->StormDrainFile.c_str(), GroupedNumber(size / 12).c_str(),
                                DetailDisplayName(Spec->Detail).c_str()));
  }
  return PageText("DrNone", qvk::Printf("This land detail has no storm-drain file (%s), so drains "
                                        "do nothing here.",
                                        Spec->StormDrainFile.c_str()));
}

// ----- Land detail -----

void FQVKScenarioPageModel::ListLandDetails() {
  // Starts from an empty list, so calling it again brings availability and sizes up to date
  // without duplicates.
  LandDetails.clear();
  for (const FDetailText& d : DetailTexts) {
    FQVKLandDetailEntry entry;
    entry.Value = d.Value;
    entry.Label = PageText(d.LabelKey, d.Label);
    entry.Description = PageText(d.DescriptionKey, d.Description);
    entry.bAvailable = HasDetailMap(SiteFolder, d.Value);
    // The header is opened just for maps that are present. The others carry the hint on where to
    // get them in place of a size.
    entry.SizeText = entry.bAvailable
                         ? DetailSizeText(ResolveSitePath(DetailFolderName(SiteFolder, d.Value)))
                         : "not downloaded: get it on the Maps page";
    LandDetails.push_back(std::move(entry));
  }
}

// A detail whose map is not available, or that is not listed, leaves the current choice as it was.
void FQVKScenarioPageModel::PickLandDetail(EQVKDetail detail) {
  for (const FQVKLandDetailEntry& entry : LandDetails) {
    if (entry.Value == detail && entry.bAvailable) {
      Spec->Detail = detail;
    }
  }
}
