// The GAUGES panel: one row per gauge of the run in collapsible sections by region, kind and
// source, with 48-hour sparklines, the values now, scrolling and the collapsed-sections setting.

#include "View/QVKHUD.h"

#include "View/QVKHUDStyle.h"

#include "Site/QVKUnits.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <map>

using qvk::FLinearColor;

namespace {

constexpr const char* CollapsedSectionsKey = "CollapsedGaugeSections";

// Indexed by the region number of a row: 0 to 3 come from BayRegionOf and 4 holds the user's
// gauges. The numbers are also the sort order, so moving a name moves its section.
constexpr const char* RegionNames[] = {"North Bay", "East Bay", "South Bay", "Peninsula", "User"};
constexpr const char* KindNames[] = {"Flow gauges", "Level gauges", "Rain gauges"};
// Indexed by a row's Source for flow and level gauges. Rain rows number their sources differently
// and use the table below, so the two must not be mixed.
constexpr const char* SourceNames[] = {"USGS", "NOAA: tide stations",
                                       "SCVWD: creeks and reservoirs", "CDEC"};
constexpr const char* RainSourceNames[] = {"NOAA: airports and volunteer gauges", "CDEC",
                                           "SCVWD (Valley Water)"};

constexpr FLinearColor SimulatedColour{1.0f, 0.88f, 0.2f, 1.0f};
constexpr FLinearColor MeasuredColour{0.95f, 0.95f, 0.95f, 1.0f};
constexpr FLinearColor OverFloodColour{1.0f, 0.22f, 0.18f, 1.0f};
constexpr FLinearColor UserColour{0.35f, 0.95f, 0.95f, 1.0f};
constexpr FLinearColor LevelMarkerColour{0.6f, 0.8f, 1.0f, 1.0f};
constexpr FLinearColor RainMarkerColour{0.45f, 0.72f, 1.0f, 1.0f};
constexpr FLinearColor RisingColour{1.0f, 0.55f, 0.3f, 1.0f};
constexpr FLinearColor FallingColour{0.5f, 0.8f, 1.0f, 1.0f};
constexpr FLinearColor SparkBackground{1.0f, 1.0f, 1.0f, 0.05f};
constexpr FLinearColor ScrollTrackColour{1.0f, 1.0f, 1.0f, 0.08f};
constexpr FLinearColor ScrollThumbColour{1.0f, 1.0f, 1.0f, 0.45f};
constexpr FLinearColor DeleteColour{1.0f, 0.3f, 0.25f, 0.35f};
constexpr FLinearColor TooltipColour{0.02f, 0.03f, 0.05f, 0.92f};

constexpr float InchesPerMM = 0.03937008f;

// Section ids are written to the settings, so a change to these formulas gives saved ids another
// meaning. Regions use 0 to 4 as they are; the rain gauges of region 1 get 200 + 10 + 2 = 212.
int32_t KindId(int32_t region, int32_t kind) {
  return 200 + 10 * region + kind;
}
// Region 1, kind 0, source 3 gives 1103. Kind and source must each stay below 10, or two sections
// would share an id.
int32_t SourceId(int32_t region, int32_t kind, int32_t source) {
  return 1000 + 100 * region + 10 * kind + source;
}

// Accepts just the numbers the id formulas can give for known regions, kinds and sources. 212
// passes, 213 fails because there is no kind 3, and 1135 fails because its tens digit is 3. Keep
// the limits in step with the name tables.
bool IsSectionId(int32_t id) {
  if (id >= 0 && id <= 4) {
    return true;
  }
  if (id >= 200 && id < 250) {
    return (id - 200) % 10 <= 2;
  }
  if (id >= 1000 && id < 1500) {
    const int32_t kind = (id - 1000) % 100 / 10;
    return kind <= 2 && (id - 1000) % 10 <= 3;
  }
  return false;
}

std::string RainTotalText(float mm, bool bUS) {
  if (bUS) {
    return qvk::Printf("%.2f in", mm * InchesPerMM);
  }
  // Small totals keep one decimal: 9.4 prints as "9.4 mm", 12.3 as "12 mm".
  return qvk::Printf(mm >= 10.0f ? "%.0f mm" : "%.1f mm", mm);
}

// The newest valid value at or before `slot`, or missing.
float NewestAtOrBefore(const std::vector<float>& series, int32_t slot) {
  if (slot < 0) {
    return NoGaugeValue;
  }
  // The signed 64-bit index lets an empty series start at -1, so the loop does not run; an
  // unsigned size minus 1 would wrap round.
  for (int64_t k = std::min<int64_t>(slot, static_cast<int64_t>(series.size()) - 1); k >= 0; --k) {
    if (!IsMissingGaugeValue(series[static_cast<size_t>(k)])) {
      return series[static_cast<size_t>(k)];
    }
  }
  return NoGaugeValue;
}

// The zero point of a gauge shown as a change: DrawGaugePanel subtracts this value from the rest
// of its series.
float FirstValid(const std::vector<float>& series) {
  for (const float v : series) {
    if (!IsMissingGaugeValue(v)) {
      return v;
    }
  }
  return NoGaugeValue;
}

// Mixes b into a so that the order of the inputs matters; used for the column cache's layout key.
uint32_t HashCombine(uint32_t a, uint32_t b) {
  return a ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return qvk::ToLower(a) < qvk::ToLower(b);
}

} // namespace

// Sorts a position into a region by a few straight borders, tried from north to south; the order
// matters, since each later test relies on the earlier ones having failed.
int32_t AQVKHUD::BayRegionOf(double lat, double lon) {
  if (lat >= 38.0 || (lat >= 37.83 && lon <= -122.45)) {
    return 0;
  }
  if (lat >= 37.47) {
    // A slanting line divides regions 3 and 1. At latitude 37.8 it lies at longitude -122.4, at
    // 37.65 at -122.26, so a gauge at 37.65, -122.3 is west of it and gets 3, while -122.2 gets 1.
    const double k = 0.14 / 0.15;
    return lon < (37.8 - lat) * k - 122.4 ? 3 : 1;
  }
  return lon >= -122.08 ? 2 : 3;
}

std::string AQVKHUD::ShortGaugeName(const std::string& name) {
  // Characters are code points: a name is never cut inside one.
  size_t count = 0;
  size_t cut = name.size();
  for (size_t i = 0; i < name.size(); ++i) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted, so cut is the byte where
    // the 25th character begins. A name of 24 characters comes back whole; one of 25 or more keeps
    // 24 and gains an ellipsis.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
      if (count == 24) {
        cut = i;
      }
      ++count;
    }
  }
  if (count < 25) {
    return name;
  }
  return name.substr(0, cut) + "\xE2\x80\xA6";
}

std::set<int32_t> AQVKHUD::ParseCollapsedSections(const std::string& text) {
  std::set<int32_t> ids;
  for (const std::string& piece : qvk::Split(text, ',', false)) {
    int32_t id = 0;
    // A piece that is not a whole section id (a damaged file, a hand edit) is skipped: reading
    // it as 0 would fold the North Bay away.
    if (qvk::ParseInt32(piece, id) && IsSectionId(id)) {
      ids.insert(id);
    }
  }
  return ids;
}

const std::set<int32_t>& AQVKHUD::GetCollapsedSections() {
  if (!bCollapsedSectionsLoaded) {
    // Set before the read, so a setting that is absent is not looked up again every frame. The
    // saved ids are added to the set, not put in its place.
    bCollapsedSectionsLoaded = true;
    if (const std::optional<std::string> value = qvk::Config::GetString(CollapsedSectionsKey)) {
      const std::set<int32_t> ids = ParseCollapsedSections(*value);
      CollapsedSections.insert(ids.begin(), ids.end());
    }
  }
  return CollapsedSections;
}

void AQVKHUD::SaveCollapsedSections() const {
  std::vector<std::string> parts;
  for (const int32_t id : CollapsedSections) {
    parts.push_back(std::to_string(id));
  }
  qvk::Config::SetString(CollapsedSectionsKey, qvk::Join(parts, ","));
}

// Folds or unfolds the section whose header was pressed and saves the set at once. The change
// shows in the next frame, when the panel's items are built again.
bool AQVKHUD::ToggleGaugeSection(const FQVKPoint2D& p) {
  for (size_t i = 0; i < SectionHeaderBoxes.size() && i < SectionHeaderIds.size(); ++i) {
    if (SectionHeaderBoxes[i].IsInside(p)) {
      // Loads the saved set first; otherwise the save below would replace the stored sections with
      // just this one.
      GetCollapsedSections();
      const int32_t id = SectionHeaderIds[i];
      // Erase returns the number removed: 0 means the section was open, so it is now added to the
      // collapsed ones.
      if (!CollapsedSections.erase(id)) {
        CollapsedSections.insert(id);
      }
      SaveCollapsedSections();
      return true;
    }
  }
  return false;
}

bool AQVKHUD::HitGaugePanel(const FQVKPoint2D& p) const {
  return GaugePanelBox.IsInside(p);
}

// Moves the list by one gauge row per notch, positive notches towards its end. A point over the
// panel returns true even when the list fits and can't move, because then the clamp range is 0 to
// 0.
bool AQVKHUD::ScrollGaugePanel(const FQVKPoint2D& p, float notches) {
  if (!GaugePanelBox.IsInside(p)) {
    return false;
  }
  GaugeScroll = std::clamp(GaugeScroll + notches * GaugeRowStep, 0.0f, GaugeScrollMax);
  return true;
}

bool AQVKHUD::HitGaugeScrollbar(const FQVKPoint2D& p) {
  if (!ScrollbarBox.IsInside(p)) {
    return false;
  }
  const float thumbHeight = static_cast<float>(ScrollThumbBox.MaxY - ScrollThumbBox.MinY);
  // A press on the thumb keeps the grabbed spot under the mouse. A press on the bare track grips
  // the thumb by its middle, so the call below centres it on the mouse as far as the ends allow.
  ScrollGrabOffset = ScrollThumbBox.IsInside(p) ? static_cast<float>(p.Y - ScrollThumbBox.MinY)
                                                : thumbHeight / 2.0f;
  DragGaugeScrollbar(static_cast<float>(p.Y));
  return true;
}

void AQVKHUD::DragGaugeScrollbar(float mouseY) {
  if (!ScrollbarBox.bIsValid || !(GaugeScrollMax > 0.0f)) {
    return;
  }
  // Uses the boxes of the last frame drawn. With a track of 300 starting at 50, a thumb of 100 and
  // a grab offset of 20, a mouse at 170 gives (170 - 20 - 50) / 200 = 0.5, half of GaugeScrollMax.
  const float room = static_cast<float>((ScrollbarBox.MaxY - ScrollbarBox.MinY) -
                                        (ScrollThumbBox.MaxY - ScrollThumbBox.MinY));
  if (!(room > 0.0f)) {
    return;
  }
  const float share = (mouseY - ScrollGrabOffset - static_cast<float>(ScrollbarBox.MinY)) / room;
  GaugeScroll = std::clamp(share, 0.0f, 1.0f) * GaugeScrollMax;
}

// The delete boxes are tried before the names, so where both contain the point the delete wins.
// The result is the gauge's index in the snapshot's user gauges, not its line in the panel. On
// false the outputs are unchanged.
bool AQVKHUD::HitUserGaugeRow(const FQVKPoint2D& p, int32_t& outUserIndex, bool& bOutDelete) const {
  for (size_t i = 0; i < UserGaugeDeleteBoxes.size() && i < UserGaugeRowIndices.size(); ++i) {
    if (UserGaugeDeleteBoxes[i].IsInside(p)) {
      outUserIndex = UserGaugeRowIndices[i];
      bOutDelete = true;
      return true;
    }
  }
  for (size_t i = 0; i < UserGaugeNameBoxes.size() && i < UserGaugeRowIndices.size(); ++i) {
    if (UserGaugeNameBoxes[i].IsInside(p)) {
      outUserIndex = UserGaugeRowIndices[i];
      bOutDelete = false;
      return true;
    }
  }
  return false;
}

// Builds a row for each gauge, sorts the rows, settles the column widths, turns rows into visible
// items with headers, and only then lays out and paints, since the panel's height depends on the
// item count. It grows upwards from `bottom`. Along the way it fills the boxes that the presses
// and scrolling use until the next frame.
void AQVKHUD::DrawGaugePanel(const FFrame& f, float bottom) {
  UserGaugeNameBoxes.clear();
  UserGaugeDeleteBoxes.clear();
  UserGaugeRowIndices.clear();
  GoToBoxes.clear();
  GoToLocations.clear();
  SectionHeaderBoxes.clear();
  SectionHeaderIds.clear();
  // Reset before the return for a run without gauges, so an absent panel takes neither presses nor
  // scrolling.
  GaugeScrollMax = 0.0f;
  InvalidateGaugePanelBoxes();
  const FQVKHUDSnapshot& hud = *f.Hud;
  if (hud.CreekGauges.empty() && hud.LevelGauges.empty() && hud.UserGauges.empty() &&
      hud.RainGauges.empty()) {
    return;
  }
  const float s = f.S;
  const bool bUS = f.bUS;
  const float t = f.ShownTime;
  // The shown slot. A non-finite time is read as slot 0 because the cast would be undefined; a
  // negative time gives a negative slot, for which the series loops below do not run.
  const int32_t c = std::isfinite(t) ? static_cast<int32_t>(std::floor(t / GaugeSlotSeconds)) : 0;
  // The sparklines cover at most 288 slots, both ends included: c = 300 starts at 13, and early in
  // a run the window starts at 0.
  const int32_t w0 = std::max(0, c - 287);

  // Rows.
  std::vector<FQVKGaugeRow> rows;
  bool bFedIn = false;
  bool bMeasuredHeading = false;
  bool bOwnDatum = false;
  bool bDailyRain = false;
  for (size_t i = 0; i < hud.CreekGauges.size(); ++i) {
    const FQVKCreekGauge& g = hud.CreekGauges[i];
    FQVKGaugeRow row;
    row.RowKind = 0;
    row.GaugeIndex = static_cast<int32_t>(i);
    row.Region = BayRegionOf(g.Lat, g.Lon);
    row.Kind = 0;
    row.Source = qvk::StartsWith(qvk::ToUpper(g.Id), "CDEC-") ? 3 : 0;
    row.Label = g.Name;
    // The leading spaces leave room for the trend arrow, which is drawn over the start of this
    // column.
    row.ValueText = "    " + FormatFlow(g.Flow, bUS);
    const float measured = g.ValueAt(t);
    if (!g.Measured.empty() && t >= 0.0f && measured >= 0.0f) {
      row.MeasuredText = FormatFlow(measured, bUS) + (g.bFedIn ? "*" : "");
    }
    const float u = g.Flow;
    // Compares with the flow six entries before the newest, or with the oldest one while there are
    // fewer than seven.
    const float p = g.Recent.size() >= 7 ? g.Recent[g.Recent.size() - 7]
                    : g.Recent.empty()   ? u
                                         : g.Recent.front();
    // The change must reach 5 percent of the flow and at least 0.05 to count. At a flow of 10 the
    // limit is 0.5: an earlier 9.4 shows as rising, 9.6 as steady.
    const float amount = std::max(0.05f * u, 0.05f);
    row.Trend = u - p >= amount ? 1 : (p - u >= amount ? -1 : 0);
    bFedIn = bFedIn || g.bFedIn;
    bMeasuredHeading = bMeasuredHeading || !g.Measured.empty();
    rows.push_back(std::move(row));
  }
  for (size_t i = 0; i < hud.LevelGauges.size(); ++i) {
    const FQVKTideGauge& g = hud.LevelGauges[i];
    FQVKGaugeRow row;
    row.RowKind = 1;
    row.GaugeIndex = static_cast<int32_t>(i);
    row.Region = BayRegionOf(g.Lat, g.Lon);
    row.Kind = 1;
    // A source other than these two is listed under index 1 of SourceNames.
    row.Source = qvk::EqualsIgnoreCase(g.Source, "SCVWD")  ? 2
                 : qvk::EqualsIgnoreCase(g.Source, "CDEC") ? 3
                                                           : 1;
    row.Label = g.Name;
    float sim = NewestAtOrBefore(g.Simulated, c);
    float obs = NoGaugeValue;
    if (std::isfinite(t)) {
      // The measured level is taken from the nearest slot with no search backwards, so a gap shows
      // no value. At 2.6 slots the simulated value comes from slot 2 or earlier, the measured one
      // from slot 3.
      const double nearest = std::round(static_cast<double>(t) / GaugeSlotSeconds);
      if (nearest >= 0.0 && nearest < static_cast<double>(g.Measured.size())) {
        obs = g.Measured[static_cast<size_t>(nearest)];
      }
    }
    // Each series is taken relative to its own first valid value, so two different zero levels can
    // be compared as rises: 3.40 against a first value of 3.10 shows as a rise of 0.30.
    if (g.bRelative) {
      const float simBase = FirstValid(g.Simulated);
      const float obsBase = FirstValid(g.Measured);
      if (!IsMissingGaugeValue(sim)) {
        row.ValueText = "    " + FormatSignedLength(sim - simBase, bUS);
      }
      if (!IsMissingGaugeValue(obs)) {
        row.MeasuredText = FormatSignedLength(obs - obsBase, bUS);
      }
      bOwnDatum = true;
    } else {
      if (!IsMissingGaugeValue(sim)) {
        row.ValueText = "    " + FormatLength(sim, 2, bUS);
      }
      if (!IsMissingGaugeValue(obs)) {
        row.MeasuredText = FormatLength(obs, 2, bUS);
      }
    }
    bMeasuredHeading = bMeasuredHeading || !IsMissingGaugeValue(obs);
    rows.push_back(std::move(row));
  }
  const std::string widest = RainTotalText(888.0f, bUS);
  for (size_t i = 0; i < hud.RainGauges.size(); ++i) {
    const FQVKRainGauge& g = hud.RainGauges[i];
    FQVKGaugeRow row;
    row.RowKind = 3;
    row.GaugeIndex = static_cast<int32_t>(i);
    row.Region = BayRegionOf(g.Lat, g.Lon);
    row.Kind = 2;
    // The clamp keeps the index within the three rain source names.
    row.Source = std::clamp(g.Kind, 0, 2);
    row.Label = g.Name + (!g.bOnMap ? " (off map)" : (!g.bUsed ? " (not used)" : ""));
    row.ValueText = "    " + widest;
    row.MeasuredText = g.bHourly ? widest : widest + " (" + widest + " @7am)";
    bDailyRain = bDailyRain || !g.bHourly;
    bMeasuredHeading = true;
    rows.push_back(std::move(row));
  }
  for (size_t i = 0; i < hud.UserGauges.size(); ++i) {
    const FQVKUserGauge& g = hud.UserGauges[i];
    FQVKGaugeRow row;
    row.RowKind = 2;
    row.GaugeIndex = static_cast<int32_t>(i);
    row.Region = 4;
    row.Kind = -1;
    row.Source = 0;
    row.Label = g.Name;
    const float depth = NewestAtOrBefore(g.Depth, c);
    row.ValueText = IsMissingGaugeValue(depth) ? std::string("    waiting")
                                               : "    " + FormatLength(depth, 2, bUS) + " deep";
    rows.push_back(std::move(row));
  }
  // The items loop below starts a header whenever region, kind or source changes, so rows of one
  // section must be neighbours. The stable sort keeps gauges of equal name in the snapshot's
  // order, so they don't swap places between frames.
  std::stable_sort(rows.begin(), rows.end(), [](const FQVKGaugeRow& a, const FQVKGaugeRow& b) {
    if (a.Region != b.Region) {
      return a.Region < b.Region;
    }
    if (a.Kind != b.Kind) {
      return a.Kind < b.Kind;
    }
    if (a.Source != b.Source) {
      return a.Source < b.Source;
    }
    return LessIgnoringCase(a.Label, b.Label);
  });

  // Columns: widths only grow while the layout key holds; the units are part of the key, since
  // every value text changes width with them.
  float nameW = 0.0f;
  // The extra s is for the second copy of the heading, drawn one unit to the right to look bold.
  float valueW = Measure(f, "Simulated", EQVKHUDFont::Small, s).Width + s;
  // The minimum of 22 units also holds the 16-unit delete box that user gauges have in this
  // column.
  float measuredW = std::max(22.0f * s, Measure(f, "Measured", EQVKHUDFont::Small, s).Width + s);
  for (const FQVKGaugeRow& row : rows) {
    nameW = std::max(nameW, Measure(f, ShortGaugeName(row.Label), EQVKHUDFont::Small, s).Width);
    valueW = std::max(valueW, Measure(f, row.ValueText, EQVKHUDFont::Small, s).Width);
    measuredW = std::max(measuredW, Measure(f, row.MeasuredText, EQVKHUDFont::Small, s).Width);
  }
  // The key covers the row count, the measured heading, the units and the scale in thousandths.
  // When one of them changes the widths start afresh; otherwise a shorter value leaves its column
  // as wide as before and the panel does not jitter.
  const uint32_t hash =
      HashCombine(HashCombine(static_cast<uint32_t>(rows.size()), bMeasuredHeading ? 1u : 0u),
                  bUS ? 0x55u : 0xAAu);
  const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(std::lround(1000.0f * s)) ^ hash);
  if (key != GaugeColumnCache.Key) {
    GaugeColumnCache = {};
    GaugeColumnCache.Key = key;
  }
  nameW = std::max(nameW, GaugeColumnCache.Widths[0]);
  valueW = std::max(valueW, GaugeColumnCache.Widths[1]);
  measuredW = std::max(measuredW, GaugeColumnCache.Widths[2]);
  GaugeColumnCache.Widths[0] = nameW;
  GaugeColumnCache.Widths[1] = valueW;
  GaugeColumnCache.Widths[2] = measuredW;
  GaugeRowStep = 27.0f * s;

  // Left edges of the sparkline, simulated and measured columns. Names start at 99 units, so each
  // column is followed by a gap of 14; the sparkline is 150 wide. W subtracts 24 because the panel
  // itself starts there.
  const float SX = nameW + 113.0f * s;
  const float VX = nameW + 277.0f * s;
  const float MX = VX + valueW + 14.0f * s;
  const float W = nameW + 277.0f * s + valueW + 14.0f * s + measuredW + 12.0f * s - 24.0f * s;

  // Items.
  const std::set<int32_t>& collapsed = GetCollapsedSections();
  // Counted over all rows before folding, so a collapsed section's header still tells how many
  // gauges it holds.
  std::map<int32_t, int32_t> counts;
  for (const FQVKGaugeRow& row : rows) {
    ++counts[row.Region];
    if (row.Kind >= 0) {
      ++counts[KindId(row.Region, row.Kind)];
      ++counts[SourceId(row.Region, row.Kind, row.Source)];
    }
  }
  std::vector<FQVKGaugePanelItem> items;
  auto header = [&](int32_t id, int32_t level, bool bBold, const std::string& text) {
    items.push_back({-1, id, level, bBold, text, 22.0f * s});
  };
  int32_t prevRegion = -1;
  // The value -100 matches no kind or source, not even the -1 of user rows, so the first row of a
  // region gets its headers.
  int32_t prevKind = -100;
  int32_t prevSource = -100;
  for (size_t r = 0; r < rows.size(); ++r) {
    const FQVKGaugeRow& row = rows[r];
    if (row.Region != prevRegion) {
      prevRegion = row.Region;
      prevKind = -100;
      prevSource = -100;
      // The header is added before the collapsed test, so a folded section keeps the line that
      // opens it again. Kinds and sources below follow the same pattern.
      header(row.Region, 0, true,
             qvk::Printf("%s (%d)", RegionNames[std::clamp(row.Region, 0, 4)], counts[row.Region]));
    }
    if (collapsed.contains(row.Region)) {
      continue;
    }
    if (row.Kind >= 0) {
      const int32_t kindId = KindId(row.Region, row.Kind);
      if (row.Kind != prevKind) {
        prevKind = row.Kind;
        // Without this reset, a new kind whose first source number equals the last one would get
        // no source header.
        prevSource = -100;
        header(kindId, 1, false,
               qvk::Printf("%s (%d)", KindNames[std::clamp(row.Kind, 0, 2)], counts[kindId]));
      }
      if (collapsed.contains(kindId)) {
        continue;
      }
      const int32_t sourceId = SourceId(row.Region, row.Kind, row.Source);
      if (row.Source != prevSource) {
        prevSource = row.Source;
        const char* name = row.Kind == 2 ? RainSourceNames[std::clamp(row.Source, 0, 2)]
                                         : SourceNames[std::clamp(row.Source, 0, 3)];
        header(sourceId, 2, false, qvk::Printf("%s (%d)", name, counts[sourceId]));
      }
      if (collapsed.contains(sourceId)) {
        continue;
      }
    }
    items.push_back({static_cast<int32_t>(r), 0, 0, false, "", 27.0f * s});
  }

  // Vertical layout.
  float H = 0.0f;
  for (const FQVKGaugePanelItem& item : items) {
    H += item.Height;
  }
  const int32_t footnotes =
      (bFedIn ? 1 : 0) + (bOwnDatum ? 1 : 0) + (hud.RainGauges.empty() ? 0 : 1);
  // Height of all that does not scroll: 60 units of title and headings, 4 to spare and 18 for each
  // footnote. The footnote count above must match the footnotes drawn at the end.
  const float fixed = 64.0f * s + 18.0f * s * static_cast<float>(footnotes);
  // The list takes the room that is left, but at least 81 units (three gauge rows) and no more
  // than its content. With s = 1, bottom = 754, no footnotes and H = 900, L is 680 and the list
  // can scroll by 220.
  const float L = std::min(std::max(bottom - 10.0f * s - fixed, 81.0f * s), H);
  GaugeScrollMax = std::max(H - L, 0.0f);
  // Clamped each frame, since a folded section or a removed gauge may have made the list shorter
  // than the old scroll position.
  GaugeScroll = std::clamp(GaugeScroll, 0.0f, GaugeScrollMax);
  const float Wd = GaugeScrollMax > 0.0f ? W + 12.0f * s : W;
  const float PH = fixed + L;
  // When even the smallest list does not fit, the top stays 10 units from the edge and the panel
  // runs down past `bottom`, so its title remains visible.
  const float T = std::max(bottom - PH, 10.0f * s);
  const float Y0 = T + 33.0f * s;
  const float Y1 = Y0 + 27.0f * s;
  const float Y2 = Y1 + L;

  // Frame and headings.
  Box(f, 24.0f * s, T, Wd, PH, QVKHud::Box);
  GaugePanelBox = FQVKBox2D::Of(24.0f * s, T, 24.0f * s + Wd, T + PH);
  Text(f, "GAUGES", 36.0f * s, T + 6.0f * s, EQVKHUDFont::Small, s, QVKHud::Text);
  Text(f,
       hud.RainGauges.empty() ? "creek flow, water level, depth"
                              : "creek flow, water level, depth, rain",
       96.0f * s, T + 8.0f * s, EQVKHUDFont::Small, 0.8f * s, QVKHud::DimText);
  Text(f, "last 48 h", SX, Y0 + 2.0f * s, EQVKHUDFont::Small, 0.8f * s, QVKHud::DimText);
  Text(f, "Simulated", VX, Y0, EQVKHUDFont::Small, s, SimulatedColour);
  Text(f, "Simulated", VX + s, Y0, EQVKHUDFont::Small, s, SimulatedColour);
  if (bMeasuredHeading) {
    Text(f, "Measured", MX, Y0, EQVKHUDFont::Small, s, MeasuredColour);
    Text(f, "Measured", MX + s, Y0, EQVKHUDFont::Small, s, MeasuredColour);
  }

  // Scroll bar.
  if (GaugeScrollMax > 0.0f) {
    const float B = 24.0f * s + Wd - 12.0f * s;
    Box(f, B, Y1, 6.0f * s, L, ScrollTrackColour);
    // The thumb is to the track as the visible part is to the whole list, but at least 20 units so
    // it can be grabbed. L = 680 and H = 900 give about 514. DragGaugeScrollbar inverts the
    // position worked out on the next line.
    const float G = std::max(L * L / H, 20.0f * s);
    const float thumbTop = Y1 + (L - G) * GaugeScroll / GaugeScrollMax;
    Box(f, B, thumbTop, 6.0f * s, G, ScrollThumbColour);
    // The boxes for the mouse reach 3 units beyond the 6-unit bar on both sides, to make it easier
    // to hit.
    ScrollbarBox = FQVKBox2D::Of(B - 3.0f * s, Y1, B + 9.0f * s, Y2);
    ScrollThumbBox = FQVKBox2D::Of(B - 3.0f * s, thumbTop, B + 9.0f * s, thumbTop + G);
  }

  // Sparkline helpers.
  const float sparkStep = 150.0f * s / 287.0f;
  auto sparkX = [&](int32_t k) { return SX + static_cast<float>(k - w0) * sparkStep; };
  // Maps 1 to the top of the 22-unit strip and 0 to its bottom, since y grows downwards. The clamp
  // keeps larger and smaller values inside the row.
  auto sparkY = [&](float P, float v) {
    return P + s + (1.0f - std::clamp(v, 0.0f, 1.0f)) * 22.0f * s;
  };
  // Four slots on, four off, counted from the window's left edge.
  auto dashedOn = [&](int32_t k) { return ((k - w0) / 4) % 2 == 0; };
  // A series over slots w0..c, solid or dashed, between valid neighbours.
  auto drawSeries = [&](float P, const std::function<bool(int32_t, float&)>& value,
                        const FLinearColor& colour, bool bDashed) {
    // A solid series collects points until a gap, draws them as one line and starts again, so no
    // line crosses missing values. A dashed one draws single segments, each needing a value at
    // both ends.
    std::vector<qvk::FCanvasPoint> run;
    float prev = 0.0f;
    bool bPrev = false;
    for (int32_t k = w0; k <= c; ++k) {
      float v = 0.0f;
      const bool bHave = value(k, v);
      if (bDashed) {
        if (bHave && bPrev && dashedOn(k)) {
          Line(f, sparkX(k - 1), sparkY(P, prev), sparkX(k), sparkY(P, v), colour, 1.5f * s);
        }
      } else if (bHave) {
        run.push_back({sparkX(k), sparkY(P, v)});
      } else {
        f.Canvas->DrawPolyline(run, colour, 1.5f * s);
        run.clear();
      }
      prev = v;
      bPrev = bHave;
    }
    // Draws the last stretch, which no gap has ended. For a dashed series the list is empty here.
    f.Canvas->DrawPolyline(run, colour, 1.5f * s);
  };

  struct FTooltip {
    FQVKBox2D Box;
    std::string Label;
  };
  // Collected while the rows are drawn and shown at the very end, so that no later row covers the
  // full name.
  std::vector<FTooltip> tooltips;
  auto drawName = [&](const FQVKGaugeRow& row, float y, const FLinearColor& colour) {
    const std::string shown = ShortGaugeName(row.Label);
    Text(f, shown, 99.0f * s, y, EQVKHUDFont::Small, s, colour);
    const qvk::FCanvasTextSize size = Measure(f, shown, EQVKHUDFont::Small, s);
    const FQVKBox2D box = FQVKBox2D::Of(99.0f * s - 2.0, y - 2.0, 99.0f * s + size.Width + 2.0,
                                        y + size.Height + 2.0);
    if (shown.size() != row.Label.size()) {
      tooltips.push_back({box, row.Label});
    }
    return box;
  };

  float offset = 0.0f;
  for (const FQVKGaugePanelItem& item : items) {
    const float P = Y1 + offset - GaugeScroll;
    offset += item.Height;
    // There is no clipping, so a line that is only partly in view is left out, and it gets no hit
    // boxes either. The half pixel absorbs rounding at the list's edges.
    if (P < Y1 - 0.5f || P + item.Height > Y2 + 0.5f) {
      continue;
    }
    if (item.Row < 0) {
      const float q = 4.5f * s;
      const float x = 40.0f * s + 16.0f * s * static_cast<float>(item.Level);
      const float y = P + 11.0f * s;
      // The triangle points right for a folded section and down for an open one.
      if (collapsed.contains(item.SectionId)) {
        DrawTriangle(f, x - 0.6f * q, y - q, x - 0.6f * q, y + q, x + 0.8f * q, y, QVKHud::Text);
      } else {
        DrawTriangle(f, x - q, y - 0.6f * q, x + q, y - 0.6f * q, x, y + 0.8f * q, QVKHud::Text);
      }
      const float tx = 51.0f * s + 16.0f * s * static_cast<float>(item.Level);
      Text(f, item.Text, tx, P + 0.5f * s, EQVKHUDFont::Small, s, QVKHud::Text);
      if (item.bBold) {
        Text(f, item.Text, tx + s, P + 0.5f * s, EQVKHUDFont::Small, s, QVKHud::Text);
      }
      // The whole line up to the sparkline column can be pressed, not just the triangle or the
      // text. The id is pushed with its box because ToggleGaugeSection pairs them by index.
      SectionHeaderBoxes.push_back(FQVKBox2D::Of(24.0f * s, P, SX, P + 22.0f * s));
      SectionHeaderIds.push_back(item.SectionId);
      continue;
    }
    const FQVKGaugeRow& row = rows[static_cast<size_t>(item.Row)];
    const size_t gi = static_cast<size_t>(row.GaugeIndex);
    Box(f, SX, P + s, 150.0f * s, 22.0f * s, SparkBackground);
    const float textY = P + 3.0f * s;
    const float mid = P + 13.5f * s;
    if (row.RowKind == 0) {
      const FQVKCreekGauge& g = hud.CreekGauges[gi];
      DrawGoToMarker(f, 82.0f * s, mid, QVKHud::Inflow, s, g.Location);
      const float measuredNow = g.ValueAt(t);
      const bool bSimOver = g.FloodFlow > 0.0f && g.FloodFlow <= g.Flow;
      const bool bMeasOver =
          g.FloodFlow > 0.0f && measuredNow >= 0.0f && g.FloodFlow <= measuredNow;
      drawName(row, textY, bSimOver || bMeasOver ? OverFloodColour : QVKHud::DimText);
      // Both curves share one scale, so their heights can be compared. It is set by the higher
      // peak, but at least 0.5, so a trickle does not fill the strip: with a peak of 20, a flow of
      // 5 stands at a quarter.
      const float scale = 1.0f / std::max(0.5f, std::max(g.MeasuredPeak, g.PeakFlow));
      std::vector<qvk::FCanvasPoint> window;
      for (size_t j = 0; j < g.Recent.size(); ++j) {
        window.push_back({SX + static_cast<float>(j) * sparkStep, sparkY(P, g.Recent[j] * scale)});
      }
      f.Canvas->DrawPolyline(window, SimulatedColour, 1.5f * s);
      if (g.Measured.size() > 1) {
        // Entry j of Recent belongs to slot j + RecentDropped: with 13 dropped, the first entry is
        // compared with Measured[13].
        const int64_t first = g.RecentDropped;
        for (size_t j = 0; j < g.Recent.size(); ++j) {
          const int64_t m = static_cast<int64_t>(j) + first;
          // Bit 2 of j makes the dashes: entries 0 to 3 may draw, 4 to 7 are skipped. m must be at
          // least 1 because the segment also reads slot m - 1.
          if ((j & 4) != 0 || m < 1 || m >= static_cast<int64_t>(g.Measured.size())) {
            continue;
          }
          const float a = g.Measured[static_cast<size_t>(m - 1)];
          const float b = g.Measured[static_cast<size_t>(m)];
          if (a >= 0.0f && b >= 0.0f && j > 0) {
            Line(f, SX + static_cast<float>(j - 1) * sparkStep, sparkY(P, a * scale),
                 SX + static_cast<float>(j) * sparkStep, sparkY(P, b * scale), MeasuredColour,
                 1.5f * s);
          }
        }
      }
      Text(f, row.ValueText, VX, textY, EQVKHUDFont::Small, s,
           bSimOver ? OverFloodColour : SimulatedColour);
      if (row.Trend != 0) {
        const float x = VX + 5.0f * s;
        // The sign flips the arrow: 1 puts the tip above the row's middle, -1 below it.
        const float tr = static_cast<float>(row.Trend);
        const FLinearColor& colour = row.Trend > 0 ? RisingColour : FallingColour;
        Line(f, x, mid + 5.0f * s * tr, x, mid - 5.0f * s * tr, colour, 1.5f * s);
        Line(f, x, mid - 5.0f * s * tr, x - 3.5f * s, mid - 1.5f * s * tr, colour, 1.5f * s);
        Line(f, x, mid - 5.0f * s * tr, x + 3.5f * s, mid - 1.5f * s * tr, colour, 1.5f * s);
      }
      if (!row.MeasuredText.empty()) {
        Text(f, row.MeasuredText, MX, textY, EQVKHUDFont::Small, s,
             bMeasOver ? OverFloodColour : MeasuredColour);
      }
    } else if (row.RowKind == 1) {
      const FQVKTideGauge& g = hud.LevelGauges[gi];
      // The points are matched to the gauges by index, and the list may be shorter; a gauge
      // without a valid point gets no go-to marker.
      if (gi < hud.LevelGaugePoints.size() && hud.LevelGaugePoints[gi].bValid) {
        DrawGoToMarker(f, 82.0f * s, mid, LevelMarkerColour, s, hud.LevelGaugePoints[gi].Location);
      }
      drawName(row, textY, QVKHud::DimText);
      const float simBase = g.bRelative ? FirstValid(g.Simulated) : 0.0f;
      const float obsBase = g.bRelative ? FirstValid(g.Measured) : 0.0f;
      auto at = [](const std::vector<float>& series, float base, int32_t k, float& v) {
        if (k < 0 || static_cast<size_t>(k) >= series.size() ||
            IsMissingGaugeValue(series[static_cast<size_t>(k)])) {
          return false;
        }
        v = series[static_cast<size_t>(k)] - base;
        return true;
      };
      // The start values are crossed over, so a window without values leaves lo above hi and draws
      // nothing. A flat window is skipped as well, which keeps the division by span from dividing
      // by zero.
      float lo = 1e30f;
      float hi = -1e30f;
      for (int32_t k = w0; k <= c; ++k) {
        float v = 0.0f;
        if (at(g.Simulated, simBase, k, v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        if (at(g.Measured, obsBase, k, v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      if (lo < hi) {
        // For a gauge shown as a change, the range takes in zero and spans at least 0.3, so a
        // ripple is not stretched to full height: values from 0.02 to 0.05 are drawn on a range of
        // 0 to 0.3.
        if (g.bRelative) {
          lo = std::min(lo, 0.0f);
          hi = std::max(hi, lo + 0.3f);
        }
        const float span = hi - lo;
        drawSeries(
            P,
            [&](int32_t k, float& v) {
              if (!at(g.Simulated, simBase, k, v)) {
                return false;
              }
              v = (v - lo) / span;
              return true;
            },
            SimulatedColour, false);
        drawSeries(
            P,
            [&](int32_t k, float& v) {
              if (!at(g.Measured, obsBase, k, v)) {
                return false;
              }
              v = (v - lo) / span;
              return true;
            },
            MeasuredColour, true);
      }
      Text(f, row.ValueText, VX, textY, EQVKHUDFont::Small, s, SimulatedColour);
      if (!row.MeasuredText.empty()) {
        Text(f, row.MeasuredText, MX, textY, EQVKHUDFont::Small, s, MeasuredColour);
      }
    } else if (row.RowKind == 3) {
      const FQVKRainGauge& g = hud.RainGauges[gi];
      if (g.bOnMap) {
        DrawGoToMarker(f, 82.0f * s, mid, RainMarkerColour, s, g.Location);
      }
      FLinearColor nameColour = QVKHud::DimText;
      if (!g.bUsed) {
        nameColour.A = 0.55f;
      }
      drawName(row, textY, nameColour);
      // Static because the reference below may be bound to it; an empty series then stands for a
      // gauge without model totals.
      static const std::vector<float> none;
      const std::vector<float>& model =
          gi < hud.RainModelTotals.size() ? hud.RainModelTotals[gi] : none;
      const bool bModel = c >= 0 && !model.empty();
      // Past the end of the model series its last total is used.
      const float modelNow =
          bModel ? model[std::min(model.size() - 1, static_cast<size_t>(c))] : 0.0f;
      // Gives -1 outside the series, so the callers need one test, at least 0, for both a missing
      // reading and a slot out of range.
      auto measuredAt = [&](int32_t k) {
        return k >= 0 && static_cast<size_t>(k) < g.Total.size() ? g.Total[static_cast<size_t>(k)]
                                                                 : -1.0f;
      };
      // Finds the last reading, n, and the largest, b. The loop starts at slot 0, not at the
      // window, because a daily gauge's last reading may be older than the window. Starting b at 1
      // keeps slight rain low in the strip and avoids a division by zero.
      int32_t n = -1;
      float b = 1.0f;
      for (int32_t k = 0; k <= c; ++k) {
        const float v = measuredAt(k);
        if (v >= 0.0f) {
          n = k;
          b = std::max(b, v);
        }
      }
      b = std::max(b, modelNow);
      if (bModel) {
        drawSeries(
            P,
            [&](int32_t k, float& v) {
              if (static_cast<size_t>(k) >= model.size()) {
                return false;
              }
              v = model[static_cast<size_t>(k)] / b;
              return true;
            },
            SimulatedColour, false);
      }
      if (g.bHourly) {
        drawSeries(
            P,
            [&](int32_t k, float& v) {
              const float m = measuredAt(k);
              v = m / b;
              return m >= 0.0f;
            },
            MeasuredColour, true);
      } else {
        // A daily gauge has few readings, so each gets a square and a dashed line from the one
        // before it. Slot `a` is tracked from the start of the run, so a line can enter the window
        // from a reading left of it.
        int32_t a = -1;
        for (int32_t k = 0; k <= c; ++k) {
          const float m = measuredAt(k);
          if (m < 0.0f) {
            continue;
          }
          if (k >= w0) {
            const float x = sparkX(k);
            const float y = sparkY(P, m / b);
            Box(f, x - 2.5f * s, y - 2.5f * s, 5.0f * s, 5.0f * s, MeasuredColour);
            if (a >= 0) {
              const int32_t from = std::max(a, w0);
              const float ma = measuredAt(a);
              // Where the line crosses the window's left edge, its height is interpolated. A
              // reading of 4 at slot 5 and 12 at slot 21, with the window starting at 13, gives 4
              // + 8 * 8 / 16 = 8.
              const float startV =
                  k > a ? ma + (m - ma) * static_cast<float>(from - a) / static_cast<float>(k - a)
                        : m;
              // One piece for each four slots, of which every second is drawn: 16 slots make 4
              // pieces, and 0 and 2 are visible. At least one is drawn, however close the readings
              // are.
              const int32_t pieces = std::max(1, (k - from) / 4);
              for (int32_t piece = 0; piece < pieces; piece += 2) {
                const float u0 = static_cast<float>(piece) / static_cast<float>(pieces);
                const float u1 = static_cast<float>(piece + 1) / static_cast<float>(pieces);
                const float x0 = sparkX(from) + (x - sparkX(from)) * u0;
                const float x1 = sparkX(from) + (x - sparkX(from)) * u1;
                const float v0 = startV + (m - startV) * u0;
                const float v1 = startV + (m - startV) * u1;
                Line(f, x0, sparkY(P, v0 / b), x1, sparkY(P, v1 / b), MeasuredColour, 2.0f * s);
              }
            }
          }
          a = k;
        }
      }
      if (bModel) {
        Text(f, "    " + RainTotalText(modelNow, bUS), VX, textY, EQVKHUDFont::Small, s,
             SimulatedColour);
      }
      if (n >= 0) {
        std::string text = RainTotalText(measuredAt(n), bUS);
        // An older daily reading can't be compared with the model's total now, so the model's
        // total at the reading's own slot is added in brackets.
        if (!g.bHourly && n < c && bModel && static_cast<size_t>(n) < model.size()) {
          text += " (" + RainTotalText(model[static_cast<size_t>(n)], bUS) + " @7am)";
        }
        Text(f, text, MX, textY, EQVKHUDFont::Small, s, MeasuredColour);
      }
    } else {
      const FQVKUserGauge& g = hud.UserGauges[gi];
      // Each drawn user row pushes one index, one name box and one delete box. HitUserGaugeRow
      // pairs them by position, so none may be skipped.
      UserGaugeRowIndices.push_back(row.GaugeIndex);
      const std::string shown = ShortGaugeName(row.Label);
      Text(f, shown, 99.0f * s, textY, EQVKHUDFont::Small, s, UserColour);
      const qvk::FCanvasTextSize size = Measure(f, shown, EQVKHUDFont::Small, s);
      UserGaugeNameBoxes.push_back(FQVKBox2D::Of(
          99.0f * s - 2.0, textY - 2.0, 99.0f * s + size.Width + 2.0, textY + size.Height + 2.0));
      DrawGoToMarker(f, 82.0f * s, mid, UserColour, s, g.Location);
      float top = 0.0f;
      for (int32_t k = w0; k <= c; ++k) {
        if (k >= 0 && static_cast<size_t>(k) < g.Depth.size() &&
            !IsMissingGaugeValue(g.Depth[static_cast<size_t>(k)])) {
          top = std::max(top, g.Depth[static_cast<size_t>(k)]);
        }
      }
      // The curve is scaled to the deepest value in the window, but to at least 0.05, so a thin
      // film of water stays low in the strip.
      const float scale = 1.0f / std::max(0.05f, top);
      drawSeries(
          P,
          [&](int32_t k, float& v) {
            if (k < 0 || static_cast<size_t>(k) >= g.Depth.size() ||
                IsMissingGaugeValue(g.Depth[static_cast<size_t>(k)])) {
              return false;
            }
            v = g.Depth[static_cast<size_t>(k)] * scale;
            return true;
          },
          UserColour, false);
      Text(f, row.ValueText, VX, textY, EQVKHUDFont::Small, s, UserColour);
      const float side = 16.0f * s;
      // User rows have no measured text, so the delete box takes that column.
      const float dx = MX;
      const float dy = P + 5.5f * s;
      Box(f, dx, dy, side, side, DeleteColour);
      Line(f, dx + 4.0f * s, dy + 4.0f * s, dx + side - 4.0f * s, dy + side - 4.0f * s,
           QVKHud::White, 1.5f * s);
      Line(f, dx + side - 4.0f * s, dy + 4.0f * s, dx + 4.0f * s, dy + side - 4.0f * s,
           QVKHud::White, 1.5f * s);
      UserGaugeDeleteBoxes.push_back(
          FQVKBox2D::Of(dx - 2.0, dy - 2.0, dx + side + 2.0, dy + side + 2.0));
    }
  }

  // Footnotes.
  float fy = Y2 + 2.0f * s;
  // Each call uses up the 18 units that the layout reserved for it, under the same conditions that
  // were counted there.
  auto footnote = [&](const char* text) {
    Text(f, text, 36.0f * s, fy, EQVKHUDFont::Small, 0.8f * s, QVKHud::DimText);
    fy += 18.0f * s;
  };
  if (bFedIn) {
    footnote("* measured flow fed into the model");
  }
  if (bOwnDatum) {
    footnote("Levels shown as +/-: how far the water rose since the run's start (those gauges "
             "each have their own datum)");
  }
  if (!hud.RainGauges.empty()) {
    footnote(bDailyRain ? "Rain: totals since the run's start. Daily gauges (squares) are read "
                          "at 7 am: the model's total then in brackets."
                        : "Rain: totals since the run's start.");
  }

  // The full name of a shortened one under the mouse.
  if (f.Input->bHasMouse) {
    const FQVKPoint2D mouse = f.Input->Mouse;
    // Stops at the first match, so at most one full name is shown.
    for (const FTooltip& tip : tooltips) {
      if (tip.Box.IsInside(mouse)) {
        const qvk::FCanvasTextSize size = Measure(f, tip.Label, EQVKHUDFont::Small, s);
        const float mx = static_cast<float>(mouse.X);
        const float my = static_cast<float>(mouse.Y);
        Box(f, mx + 8.0f * s, my + 13.0f * s, size.Width + 12.0f * s, size.Height + 6.0f * s,
            TooltipColour);
        Text(f, tip.Label, mx + 14.0f * s, my + 16.0f * s, EQVKHUDFont::Small, s, QVKHud::Text);
        break;
      }
    }
  }
}
