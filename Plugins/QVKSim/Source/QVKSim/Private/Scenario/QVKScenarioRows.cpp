/*
 * Builds, for one tab at a time, the list of setting rows a widget draws, each holding the address
 * of the field it edits. ScenarioTabRows picks the tab and calls the small builders, which take
 * the texts from Texts and then add the field pointer, limits and enabled rule. Afterwards reads
 * and writes go through the row's own methods straight to the page's or scenario's memory. The
 * rows own none of that memory, so the page must outlive them and stay at the same address.
 */
#include "Scenario/QVKScenarioRows.h"

#include "Scenario/QVKScenarioPageText.h"

#include <algorithm>

namespace {

// Lets one row type edit enumerations of different types through a plain byte pointer. A wider
// enumeration would have only one of its bytes read and written, so it is refused at compile time.
template <class E> uint8_t* Byte(E& field) {
  static_assert(sizeof(E) == 1, "radio rows edit one-byte enumerations");
  return reinterpret_cast<uint8_t*>(&field);
}

// The stored byte is the enumerator's own value, in the same form that Byte exposes, so the two
// can be compared and assigned directly.
template <class E> FQVKRowOption Option(E value, const char* key, const char* text) {
  return {static_cast<uint8_t>(value), PageText(key, text)};
}

// Starts a row of any kind. With no text entry for the key, label, unit and tip stay empty but the
// row still works.
FQVKSettingRow Texts(const char* key, EQVKRowKind kind) {
  FQVKSettingRow row;
  row.Kind = kind;
  row.Key = key;
  if (const FQVKRowText* text = FindRowText(key)) {
    row.Label = PageText(key, text->Label);
    // UnitKey is dereferenced here, so a table entry without a unit needs an empty string, not
    // null.
    if (*text->UnitKey != '\0') {
      row.Unit = PageText(text->UnitKey, text->Unit);
    }
    // The tip's key is derived from the row's: "Lead" looks up "Lead_Tip". Renaming a row key
    // therefore renames its tip key too.
    row.Tip = PageText((std::string(key) + "_Tip").c_str(), text->Tip);
  }
  return row;
}

// The field is taken by reference and its address kept, so pass a member of the page or scenario,
// never a local. Min must not exceed max, because SetNumber clamps between them. Without a rule
// the row is always enabled.
FQVKSettingRow Spin(const char* key, float& field, float min, float max, float step,
                    std::function<bool()> rule = {}) {
  FQVKSettingRow row = Texts(key, EQVKRowKind::Spin);
  row.Number = &field;
  row.Min = min;
  row.Max = max;
  row.Step = step;
  row.EnabledRule = std::move(rule);
  return row;
}

// Keeps the coordinate in double precision. Near 122 degrees neighbouring floats lie about
// 0.0000076 degrees apart, almost a metre of latitude. Only the limits and the step are floats.
FQVKSettingRow SpinDegrees(const char* key, double& field, float min, float max, float step) {
  FQVKSettingRow row = Texts(key, EQVKRowKind::Spin);
  row.Degrees = &field;
  row.Min = min;
  row.Max = max;
  row.Step = step;
  return row;
}

FQVKSettingRow Check(const char* key, bool& field, std::function<bool()> rule = {}) {
  FQVKSettingRow row = Texts(key, EQVKRowKind::Check);
  row.Flag = &field;
  row.EnabledRule = std::move(rule);
  return row;
}

FQVKSettingRow Radio(const char* key, uint8_t* field, std::vector<FQVKRowOption> options,
                     std::function<bool()> rule = {}) {
  FQVKSettingRow row = Texts(key, EQVKRowKind::Radio);
  row.Choice = field;
  row.Options = std::move(options);
  row.EnabledRule = std::move(rule);
  return row;
}

} // namespace

// Tests Number before Degrees, the same order as SetNumber, so a row reads the field it writes. A
// row with neither reads 0.
double FQVKSettingRow::GetNumber() const {
  return Number != nullptr ? static_cast<double>(*Number) : Degrees != nullptr ? *Degrees : 0.0;
}

// Const because it changes the field pointed to, not the row. It neither rounds to Step nor asks
// the enabled rule: 2.3 on a row with step 1 is stored as 2.3.
void FQVKSettingRow::SetNumber(double value) const {
  // Only a NaN differs from itself. std::clamp would let it through, since its comparisons are all
  // false, and it would land in the field.
  if (!(value == value)) {
    return; // a NaN is no value
  }
  // Out of range values stop at the limit and do not wrap: on a 0 to 360 row, 370 becomes 360, not
  // 10. Infinities end at a limit too.
  const double held = std::clamp(value, static_cast<double>(Min), static_cast<double>(Max));
  // A handler replaces the direct write, so the field changes only if the handler changes it. It
  // receives the value already clamped.
  if (OnNumber) {
    OnNumber(static_cast<float>(held));
  } else if (Number != nullptr) {
    *Number = static_cast<float>(held);
  } else if (Degrees != nullptr) {
    *Degrees = held;
  }
}

void FQVKSettingRow::SetTicked(bool bTicked) const {
  if (Flag != nullptr) {
    *Flag = bTicked;
  }
}

// Compares stored values, not positions. If the field holds a value no option has, nothing shows
// ticked.
bool FQVKSettingRow::IsOptionTicked(size_t option) const {
  return Choice != nullptr && option < Options.size() && *Choice == Options[option].Value;
}

// The index is a position in Options, and an index past the end leaves the field alone.
void FQVKSettingRow::PickOption(size_t option) const {
  if (Choice != nullptr && option < Options.size()) {
    *Choice = Options[option].Value;
  }
}

std::vector<FQVKSettingRow> ScenarioTabRows(FQVKScenarioPageModel& page, EQVKScenarioTab tab) {
  // Must stay a reference: with a copy, the rows would point into a local that is gone on return.
  FQVKScenarioSpec& s = page.Scenario();
  // The rules capture this pointer by value, so they still work after the function returns, and
  // they ask the page afresh at each call.
  FQVKScenarioPageModel* p = &page;
  // Each row gets its own copy of a shared rule.
  const auto date = [p] { return p->IsDateRun(); };
  const auto storms = [p] { return p->AreStormRowsEnabled(); };
  const auto kelvin = [p] { return p->IsKelvinEnabled(); };
  std::vector<FQVKSettingRow> rows;
  switch (tab) {
  // This tab has no setting rows, so the caller gets an empty list.
  case EQVKScenarioTab::Load:
    break;
  case EQVKScenarioTab::Tide:
    rows = {Radio("Base", Byte(s.Base),
                  {Option(EQVKTideSource::DateTime, "BaseDate", "Date and time"),
                   Option(EQVKTideSource::RightNow, "BaseNow", "Right now"),
                   Option(EQVKTideSource::SiteFiles, "BaseSite", "Site files")}),
            Spin("Lead", page.LeadHours, 0.f, 96.f, 1.f, date),
            Check("Obs", s.bObservedTide, date),
            Check("RainRec", s.bRainRecords, date),
            Check("FcRain", s.bForecastRain, [p] { return p->IsRightNowRun(); }),
            Check("MeasQ", s.bMeasuredInflow, date),
            Check("AndOut", s.bAndersonMeasuredOutflow, date),
            Check("WarmD", s.bWarmupForDates, date),
            Spin("Warm", s.WarmupHours, 0.f, 48.f, 1.f, [p] { return p->IsWarmupEnabled(); }),
            Spin("Dur", s.DurationHours, 1.f, 168.f, 1.f, [p] { return p->IsDurationEnabled(); }),
            Spin("Slr", s.SeaLevelOffset, -1.f, 3.f, 0.05f)};
    break;
  case EQVKScenarioTab::Ocean:
    rows = {Check("OOn", s.bOceanAnomaly),
            Spin("OA", s.OceanAnomaly, -1.f, 1.5f, 0.01f, [p] { return p->IsAnomalyEnabled(); }),
            Check("KOn", s.bKelvinWave),
            Spin("KA", s.KelvinAmplitude, -1.f, 2.f, 0.05f, kelvin),
            Spin("KP", s.KelvinPeakHour, -48.f, 168.f, 1.f, kelvin),
            Spin("KD", s.KelvinDurationHours, 1.f, 336.f, 1.f, kelvin),
            Spin("KL", s.KelvinCarquinezLagHours, 0.f, 12.f, 0.25f, kelvin),
            Spin("KS", s.KelvinCarquinezShare, 0.f, 1.5f, 0.05f, kelvin),
            Check("DOn", s.bSetDeltaOutflow),
            Spin("DQ", s.DeltaOutflowCfs, 0.f, 700000.f, 5000.f,
                 [p] { return p->IsDeltaOutflowEnabled(); })};
    break;
  case EQVKScenarioTab::Rainfall: {
    FQVKSettingRow length = Spin("RDur", s.RainDurationHours, 1.f, 168.f, 1.f, storms);
    // The row still reads RainDurationHours for display, but a change goes to SetStormLength.
    // Typing 200 calls it with 168, the row's maximum.
    length.OnNumber = [p](float hours) { p->SetStormLength(hours); };
    rows = {Check("ArOn", s.bAtmosphericRiver),
            Spin("Tot", s.RainTotalMM, 0.f, 1000.f, 1.f, storms),
            std::move(length),
            Spin("RSt", s.RainStartHour, -48.f, 168.f, 1.f, storms),
            Spin("Hill", s.HillFactor, 1.f, 5.f, 0.1f, storms),
            Spin("Inflow", s.InflowFromDeg, 0.f, 360.f, 5.f, storms),
            Spin("Shadow", s.RainShadow, 0.f, 0.8f, 0.05f, storms),
            Spin("Sweep", s.SweepHours, 0.f, 24.f, 0.5f, storms),
            Spin("Cells", s.RainCells, 0.f, 1.f, 0.05f, storms),
            Radio("Wet", Byte(s.Wetness),
                  {Option(EQVKWetness::Dry, "Dry", "Dry"),
                   Option(EQVKWetness::Normal, "Normal", "Normal"),
                   Option(EQVKWetness::Saturated, "Sat", "Saturated")},
                  storms)};
    break;
  }
  case EQVKScenarioTab::Wind: {
    const auto steady = [p] { return p->IsWindSteady(); };
    const auto own = [p] { return p->IsOwnWindTiming(); };
    rows = {Radio("WMode", Byte(s.WindMode),
                  {Option(EQVKWindMode::Off, "WOff", "No wind"),
                   Option(EQVKWindMode::Steady, "WSteady", "Steady direction"),
                   Option(EQVKWindMode::StormShift, "WShift",
                          "Storm shift (SSE, then WNW behind the front)")}),
            Spin("WSp", s.WindSpeed, 0.f, 50.f, 0.5f, [p] { return p->IsWindOn(); }),
            Spin("WDir", s.WindFromDeg, 0.f, 360.f, 5.f, steady),
            Spin("WSt", s.WindStartHour, -48.f, 168.f, 1.f, own),
            Spin("WDur", s.WindDurationHours, 1.f, 168.f, 1.f, own)};
    break;
  }
  case EQVKScenarioTab::Levees:
    rows = {Radio("Lev", Byte(s.Levees),
                  {Option(EQVKLevees::AsSurveyed, "LevNone", "As surveyed"),
                   Option(EQVKLevees::Built2025, "LevBuilt", "Built (Reaches 1-3, 2025)"),
                   Option(EQVKLevees::FullPhase1, "LevFull", "Full Phase I (to Coyote Creek)")}),
            Check("ResOn", s.bReservoirsAtStorage), Check("AndFull", s.bAndersonFull),
            Spin("DrMMH", s.StormDrainMMH, 0.f, 50.f, 1.f), Check("DrGrav", s.bStormDrainGravity)};
    break;
  case EQVKScenarioTab::LandDetail:
    rows = {Check("Lts", s.bLocalTimeSteps),
            Spin("LtsR", s.LtsMaxRatio, 1.f, 256.f, 1.f, [p] { return p->IsLtsRatioEnabled(); }),
            Spin("Rough", s.LandManning, 0.02f, 0.15f, 0.005f),
            Spin("SoilQ", s.SoilQuick, 0.f, 1.f, 0.05f),
            Spin("SoilS", s.SoilSlow, 0.f, 1.5f, 0.05f),
            Spin("SoilSF", s.SoilSlowFlat, -1.f, 1.5f, 0.05f),
            Check("LandC", s.bLandCoverRunoff),
            Check("LandN", s.bLandCoverRoughness),
            Spin("ChanW", s.ChannelWidth, 0.f, 200.f, 5.f),
            Spin("BayN", s.BayManning, 0.f, 0.1f, 0.001f),
            Spin("HillH", s.HillHours, 0.f, 24.f, 0.5f),
            Spin("ILoss", s.InitialLossMM, 0.f, 200.f, 1.f),
            Spin("ILossH", s.InitialLossHillsMM, -1.f, 200.f, 1.f),
            Spin("Imperv", s.ImperviousBuiltShare, -1.f, 1.f, 0.05f),
            Spin("Rch", s.RechargeMMH, 0.f, 500.f, 5.f),
            Check("SoilN", s.bSoilFromNLDAS),
            Spin("SoilF", s.SoilFullMM, 50.f, 250.f, 5.f),
            Spin("SoilLS", s.SoilLossScale, 0.f, 5.f, 0.05f),
            Spin("SoilH", s.SoilHours, 1.f, 240.f, 1.f)};
    break;
  case EQVKScenarioTab::EventList:
    // These rows edit the page's action form, not the scenario, and latitude and longitude are
    // separate double fields on the page.
    rows = {Radio("ActT", Byte(page.ActionForm.Type),
                  {Option(EQVKActionType::LeveeBreach, "ActBreach", "Levee breach"),
                   Option(EQVKActionType::Berm, "ActBerm", "Berm"),
                   Option(EQVKActionType::StormDrains, "ActDrains", "Storm drains")}),
            Spin("ActH", page.ActionForm.Hour, -48.f, 336.f, 0.5f),
            SpinDegrees("ActLat", page.ActionFormLat, -90.f, 90.f, 0.0001f),
            SpinDegrees("ActLon", page.ActionFormLon, -180.f, 180.f, 0.0001f),
            Spin("ActR", page.ActionForm.RadiusM, 0.f, 20000.f, 5.f),
            Spin("ActZ", page.ActionForm.Elevation, -20.f, 500.f, 0.1f,
                 [p] { return p->IsFormElevationEnabled(); }),
            Spin("ActD", page.ActionForm.DrainMMH, 0.f, 100.f, 1.f,
                 [p] { return p->IsFormDrainEnabled(); }),
            Check("ActG", page.ActionForm.bDrainGravity)};
    break;
  }
  return rows;
}
