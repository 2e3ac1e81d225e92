/*
 * Sets a saved run beside what was measured: tide levels, reported floods, rain totals and creek
 * flows. BuildCompareEntries takes tides and floods from the recorded water levels, rain from the
 * run's forcing table, and creek flows from the gauge values stored with each frame. All of it
 * shares one clock: seconds after the run's start become UTC ticks through FrameTicks, and the
 * measured series are read at those ticks. Compartment indices belong to one land, so levels and
 * per-compartment rain are used only when bSameLand is set and a site is given. ReadReportedFloods
 * prepares the pixel lists that FloodDepth scans in each frame.
 */
#include "Run/QVKCompare.h"

#include "Site/QVKGaugeValues.h"
#include "Site/QVKGauges.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks a gap in either curve. Simulated levels carry it too, when a station's compartment is not
// in the frame.
constexpr float NoValue = -9999.0f;
constexpr int64_t TicksPerSecond = qvk::FDateTime::TicksPerSecond;
constexpr int64_t TicksPerHour = 3600 * TicksPerSecond;
// Rain is added up at these steps of run time (s).
constexpr float RainStepSeconds = 600.0f;
// Totals below this (mm) on both sides are not worth a chart.
constexpr float RainShownMm = 0.5f;
// Reported flood depths from this on (m) count as flooded.
constexpr float FloodedDepth = 0.1f;
constexpr float DefaultReportRadius = 150.0f;

// The product is formed in double because a float cannot hold tick counts exactly, then rounded to
// the nearest tick rather than cut off.
int64_t FrameTicks(int64_t runStart, float seconds) {
  return runStart +
         static_cast<int64_t>(std::llround(static_cast<double>(seconds) * TicksPerSecond));
}

// The sign is tested before the cast, since a negative index would turn into a huge size_t.
// Compartment numbers read from unsigned pixel tables can arrive here negative and are refused.
bool Has(std::span<const float> values, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < values.size();
}

// The forcing table of the run read at t (linear between rows; 0 outside the table).
float ForcingValue(const FQVKRunState& s, int32_t column, float t) {
  // 64-bit counts keep rows * cols from overflowing. Two rows are the minimum because the
  // interpolation below reads row k + 1.
  const int64_t rows = s.NumForceT;
  const int64_t cols = s.NumForce;
  if (rows < 2 || cols < 1 || static_cast<int64_t>(s.Forcing.size()) < rows * cols || column < 0 ||
      column >= cols || !(s.ForceDt > 0.0f)) {
    return 0.0f;
  }
  // With ForceDt 3600 and t 5400, x is 1.5, so k is 1 and f is 0.5: halfway between rows 1 and 2.
  // Stopping k at rows - 2 keeps row k + 1 inside the table, and clamping f means a time past the
  // last row reads that row's value instead of extrapolating.
  const float x = t / s.ForceDt;
  const int64_t k = std::clamp<int64_t>(static_cast<int64_t>(std::floor(x)), 0, rows - 2);
  const float f = std::clamp(x - static_cast<float>(k), 0.0f, 1.0f);
  const float a = s.Forcing[static_cast<size_t>(k * cols + column)];
  const float b = s.Forcing[static_cast<size_t>((k + 1) * cols + column)];
  return a + f * (b - a);
}

// A forcing column held as a float, truncated; -1 for one no table has.
int32_t TruncatedColumn(float column) {
  // The range is checked before the cast because converting NaN or a float too large for int32_t
  // is undefined. ForcingValue answers the -1 with 0.
  return std::isfinite(column) && column >= 0.0f && column < 1.0e6f ? static_cast<int32_t>(column)
                                                                    : -1;
}

// The run's rain rate (m/s) at t: at a compartment its observed rain, else the map's column 0.
float RainRate(const FQVKRunState& s, int32_t node, float t) {
  // A negative node is how callers ask for the map-wide rate; a node beyond NodeRain falls back to
  // it as well.
  if (node < 0 || static_cast<size_t>(node) >= s.NodeRain.size()) {
    return ForcingValue(s, 0, t);
  }
  // X scales a blend of two forcing columns: Y is the weight of column Z, and the rest goes to
  // column W. With X 2 and Y 0.25 the rate is 2 * (0.25 * Z's value + 0.75 * W's value).
  const FQVKVec4f& r = s.NodeRain[static_cast<size_t>(node)];
  return r.X * (r.Y * ForcingValue(s, TruncatedColumn(r.Z), t) +
                (1.0f - r.Y) * ForcingValue(s, TruncatedColumn(r.W), t));
}

// Finds the compartment under a position, or -1 when the position is off the map or its pixel
// belongs to no compartment. RainRate takes that -1 as the map-wide rate.
int32_t PixelNode(const FQVKSiteNetwork& site, double lat, double lon) {
  int32_t column = 0;
  int32_t row = 0;
  if (!MapPixelOfLatLon(site, lat, lon, column, row)) {
    return -1;
  }
  const size_t pixel =
      static_cast<size_t>(row) * static_cast<size_t>(site.PixW) + static_cast<size_t>(column);
  if (pixel >= site.PixNode.size() || site.PixNode[pixel] >= static_cast<uint32_t>(site.NumNodes)) {
    return -1;
  }
  return static_cast<int32_t>(site.PixNode[pixel]);
}

// Drops the state and country ending, whatever its case, so "Airport, CA US" becomes "Rain at
// Airport (...)".
std::string RainTitle(std::string name) {
  constexpr std::string_view suffix = ", CA US";
  if (name.size() >= suffix.size() &&
      qvk::EqualsIgnoreCase(std::string_view(name).substr(name.size() - suffix.size()), suffix)) {
    name.erase(name.size() - suffix.size());
  }
  return "Rain at " + name + " (NOAA hourly, added up)";
}

// One rain chart, or nothing when the station and the run both stayed (nearly) dry.
bool RainEntry(const FQVKCompareJob& job, const FQVKRainStation& station, int32_t node,
               FQVKCompareSeries& out) {
  const FQVKTimeSeries& hourly = station.Hourly;
  const size_t samples = std::min(hourly.Times.size(), hourly.Values.size());
  out.Title = RainTitle(station.Name);
  out.Unit = "mm";
  const double planned =
      static_cast<double>(job.PlannedEndTicks - job.RunStartTicks) / TicksPerSecond;
  // The chart stops at the moment of the request or at the planned end, whichever comes first.
  const double window =
      std::min(static_cast<double>(job.NowTicks - job.RunStartTicks) / TicksPerSecond, planned);
  float modelTotal = 0.0f;
  float measuredTotal = 0.0f;
  float measuredPeak = 0.0f;
  float modelPeak = 0.0f;
  size_t next = 0;
  // Samples up to the run start belong to the hour before it.
  while (next < samples && hourly.Times[next] <= job.RunStartTicks) {
    ++next;
  }
  const int64_t lastSample = samples > 0 ? hourly.Times[samples - 1] : 0;
  // Walks the window in 600 s steps, starting at 0, and ends at the break. A window of 3600 s
  // gives seven points, 0 to 3600 s. The extra second keeps a last step that falls just past the
  // window.
  for (int64_t step = 0; window + 1.0 >= 0.0; ++step) {
    const float seconds = static_cast<float>(step) * RainStepSeconds;
    if (static_cast<double>(seconds) > window + 1.0) {
      break;
    }
    const float rate = RainRate(job.State, node, std::max(seconds, 0.0f));
    // The rate at a step's end stands for the whole step, so the point at time 0 adds nothing.
    // Metres per second become millimetres: 1e-6 m/s adds 0.6 mm per step.
    if (seconds > 0.0f) {
      modelTotal += rate * RainStepSeconds * 1000.0f;
    }
    // This is the highest rate met at a step, in mm/h, not a sum over an hour; 1e-6 m/s counts as
    // 3.6 mm/h.
    modelPeak = std::max(modelPeak, rate * 3600000.0f);
    const int64_t at = FrameTicks(job.RunStartTicks, seconds);
    // Takes in each hourly amount once, at the first step that reaches its time, so the measured
    // curve rises in hourly jumps. This relies on the times being in ascending order.
    while (next < samples && hourly.Times[next] <= at) {
      measuredTotal += hourly.Values[next];
      measuredPeak = std::max(measuredPeak, hourly.Values[next]);
      ++next;
    }
    out.Hours.push_back(seconds / 3600.0f);
    out.Simulated.push_back(modelTotal);
    // The measured total is carried for one hour after the last sample and is a gap from then on.
    // With a last sample at 10:00, the point at 11:00 still has a value and the one at 11:10 has
    // none.
    out.Measured.push_back(at > lastSample + TicksPerHour ? NoValue : measuredTotal);
  }
  // One side alone reaching 0.5 mm is enough to keep the chart: 0.2 mm measured against 3 mm in
  // the run is a difference worth showing.
  if (out.Hours.size() < 2 || (measuredTotal < RainShownMm && modelTotal < RainShownMm)) {
    return false;
  }
  // The percentage is left out for tiny measured totals, where the division would give a
  // meaningless or infinite figure. A run of 12 mm against 10 mm measured reads "+20%".
  const std::string difference =
      measuredTotal > RainShownMm
          ? qvk::Printf(" (run %+.0f%%)",
                        static_cast<double>((modelTotal - measuredTotal) * 100.0f / measuredTotal))
          : std::string();
  out.Note = qvk::Printf(
      "Total so far: run %.0f mm, measured %.0f mm%s.  Heaviest hour: run %.1f mm, measured "
      "%.1f mm.%s",
      static_cast<double>(modelTotal), static_cast<double>(measuredTotal), difference.c_str(),
      static_cast<double>(modelPeak), static_cast<double>(measuredPeak),
      node < 0 ? "  (the storm model's low-ground rate; its passing cells are not counted)" : "");
  return true;
}

// The deepest water over a reported flood's pixels in one frame.
float FloodDepth(const FQVKSiteNetwork& site, const FQVKReportedFlood& flood,
                 std::span<const float> levels, std::span<const float> bottoms) {
  const bool bSecond = site.PixNode2.size() == site.PixNode.size();
  float deepest = 0.0f;
  for (const int32_t p : flood.Pixels) {
    const auto pixel = static_cast<size_t>(p);
    // A negative pixel index becomes a huge size_t in the cast above and is skipped here along
    // with those past the end.
    if (pixel >= site.PixNode.size() || pixel >= site.PixZ.size() ||
        pixel >= site.PixSpill.size()) {
      continue;
    }
    const auto node = static_cast<int32_t>(site.PixNode[pixel]);
    float depth = 0.0f;
    // A pixel stays dry until its compartment's level passes the spill height, and only then is
    // depth counted from the ground. With ground at 1.2 and spill at 1.5, a level of 1.4 gives 0
    // and a level of 2.0 gives 0.8.
    if (Has(levels, node) && levels[static_cast<size_t>(node)] > site.PixSpill[pixel]) {
      depth = std::max(0.0f, levels[static_cast<size_t>(node)] - site.PixZ[pixel]);
    }
    if (bSecond) {
      const auto second = static_cast<int32_t>(site.PixNode2[pixel]);
      if (Has(levels, second) && second != node && Has(bottoms, second)) {
        const float level = levels[static_cast<size_t>(second)];
        // The second compartment's depth is its water above its own bottom, capped at 1 m more
        // than the level's height above the ground. With level 3.0, bottom 2.6 and ground 2.5 it
        // is min(0.4, 1.5) = 0.4. The outer max keeps the result from going below zero.
        depth = std::max(depth, std::min(level - bottoms[static_cast<size_t>(second)],
                                         level - site.PixZ[pixel] + 1.0f));
      }
    }
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

} // namespace

// The first station with a matching id decides; a later duplicate is not tried. The pointer refers
// into TideStations, so that vector must stay unchanged while it is in use.
const FQVKTimeSeries*
FQVKCompareMeasurements::FindMeasuredSeries(const std::string& stationId) const {
  for (const FQVKStationSeries& station : TideStations) {
    if (qvk::EqualsIgnoreCase(station.Id, stationId)) {
      return station.Measured.Times.size() >= 2 && station.Measured.Values.size() >= 2
                 ? &station.Measured
                 : nullptr;
    }
  }
  return nullptr;
}

FQVKCompareResult BuildCompareEntries(const FQVKCompareJob& job,
                                      const FQVKCompareMeasurements& measured,
                                      const FQVKSiteNetwork* site) {
  FQVKCompareResult result;
  result.Title = job.Title;
  const FQVKHistory* history = job.History.get();
  // Without a recording the frame count is 0, which also keeps the later loops and the header from
  // touching the null history.
  const int32_t frames = history ? history->NumFrames() : 0;

  // Water levels at the stations, and the reported floods, from the recorded levels.
  struct FTide {
    int32_t Node;
    const FQVKTimeSeries* Series;
    FQVKCompareSeries Entry;
  };
  std::vector<FTide> tides;
  const auto stations = BuiltInTideStations();
  for (size_t i = 0; i < stations.size() && i < job.StationNodes.size(); ++i) {
    const FQVKTimeSeries* series = measured.FindMeasuredSeries(stations[i].Id);
    // Stations are placed on the run's own land only.
    if (!job.bSameLand || job.StationNodes[i] < 0 || !series) {
      continue;
    }
    FTide tide{job.StationNodes[i], series, {}};
    tide.Entry.Title = qvk::Printf("Water level at %s (NOAA %s)", stations[i].Name, stations[i].Id);
    tide.Entry.Unit = "m";
    tides.push_back(std::move(tide));
  }
  std::vector<float> floodDepth(job.Floods.size(), 0.0f);
  std::vector<float> floodTime(job.Floods.size(), 0.0f);
  if ((!tides.empty() || !job.Floods.empty()) && job.bSameLand && site && history) {
    std::vector<float> bottoms;
    // A compartment's bottom is the first entry of its row in NodeLev: with 20 levels, compartment
    // 3 starts at index 60. If the site has no levels the list stays empty, and FloodDepth then
    // ignores second compartments.
    for (int32_t n = 0; n < site->NumNodes && site->NumLevels > 0; ++n) {
      const size_t at = static_cast<size_t>(n) * static_cast<size_t>(site->NumLevels);
      bottoms.push_back(at < site->NodeLev.size() ? site->NodeLev[at] : 0.0f);
    }
    std::vector<float> levels;
    for (int32_t f = 0; f < frames; ++f) {
      // An unreadable frame is skipped before anything is appended, so hours, simulated and
      // measured values keep equal lengths.
      if (!history->ReadFrame(f, levels)) {
        continue;
      }
      const float tf = history->GetFrameTime(f);
      const qvk::FDateTime at(FrameTicks(job.RunStartTicks, tf));
      for (FTide& tide : tides) {
        const FQVKTimeSeries& s = *tide.Series;
        tide.Entry.Hours.push_back(tf / 3600.0f);
        tide.Entry.Simulated.push_back(
            Has(levels, tide.Node) ? levels[static_cast<size_t>(tide.Node)] : NoValue);
        // Outside its own samples the series counts as a gap. Reading front and back needs no
        // check here, since FindMeasuredSeries returned only series with two samples or more.
        const bool bInside = at.Ticks >= s.Times.front() && at.Ticks <= s.Times.back();
        tide.Entry.Measured.push_back(bInside ? SampleSeries(s, at) : NoValue);
      }
      for (size_t r = 0; r < job.Floods.size(); ++r) {
        const float depth = FloodDepth(*site, job.Floods[r], levels, bottoms);
        // The strict comparison keeps the earliest frame that reached the greatest depth, and that
        // is the time the report line gives.
        if (depth > floodDepth[r]) {
          floodDepth[r] = depth;
          floodTime[r] = tf;
        }
      }
    }
  }
  for (FTide& tide : tides) {
    // The note must be made before the entry is moved into the charts, because the move takes its
    // vectors away.
    tide.Entry.Note =
        DescribeTideGauge(tide.Entry.Hours, tide.Entry.Simulated, tide.Entry.Measured);
    result.Charts.push_back(std::move(tide.Entry));
  }
  for (size_t r = 0; r < job.Floods.size(); ++r) {
    const FQVKReportedFlood& flood = job.Floods[r];
    const std::string model =
        floodDepth[r] >= FloodedDepth
            ? qvk::Printf("flooded, up to %.2f m deep at %.1f h.",
                          static_cast<double>(floodDepth[r]),
                          static_cast<double>(floodTime[r]) / 3600.0)
            : qvk::Printf("stayed dry (deepest %.2f m).", static_cast<double>(floodDepth[r]));
    result.Reports.push_back(qvk::Printf("%s: reported %s (%s).  Model: %s", flood.Name.c_str(),
                                         flood.What.c_str(), flood.Source.c_str(), model.c_str()));
  }

  // Rain, wettest measured first.
  std::vector<FQVKCompareSeries> rain;
  // Per-compartment rain is used only if it has exactly one entry per compartment of the loaded
  // site; otherwise every station is compared with the map-wide rate.
  const bool bRainNodes =
      job.bSameLand && site && job.State.NodeRain.size() == static_cast<size_t>(site->NumNodes);
  for (const FQVKRainStation& station : measured.RainStations) {
    if (std::min(station.Hourly.Times.size(), station.Hourly.Values.size()) < 2) {
      continue;
    }
    const int32_t node = bRainNodes ? PixelNode(*site, station.Lat, station.Lon) : -1;
    FQVKCompareSeries entry;
    if (RainEntry(job, station, node, entry)) {
      rain.push_back(std::move(entry));
    }
  }
  const auto lastMeasured = [](const FQVKCompareSeries& s) {
    return s.Measured.empty() ? 0.0f : s.Measured.back();
  };
  // Stations with equal last values keep the order in which they were delivered.
  std::stable_sort(rain.begin(), rain.end(),
                   [&](const auto& a, const auto& b) { return lastMeasured(a) > lastMeasured(b); });
  for (FQVKCompareSeries& entry : rain) {
    result.Charts.push_back(std::move(entry));
  }

  // Creek flows, one per recorded gauge column.
  for (size_t i = 0; i < job.GaugeNames.size(); ++i) {
    const std::string& name = job.GaugeNames[i];
    // Gauges are matched by name, ignoring case. A recorded gauge without a match still gets its
    // chart, with the bare name as title and gaps for the measured values.
    const auto gauge =
        std::find_if(measured.SiteGauges.begin(), measured.SiteGauges.end(),
                     [&](const FQVKSiteGauge& g) { return qvk::EqualsIgnoreCase(g.Name, name); });
    FQVKCompareSeries entry;
    entry.Title =
        gauge != measured.SiteGauges.end()
            ? qvk::Printf("%s (%s)", name.c_str(), qvk::ReplaceAll(gauge->Id, "-", " ").c_str())
            : name;
    entry.Unit = "m³/s";
    const FQVKTimeSeries* series = gauge != measured.SiteGauges.end() &&
                                           gauge->Measured.Times.size() >= 2 &&
                                           gauge->Measured.Values.size() >= 2
                                       ? &gauge->Measured
                                       : nullptr;
    for (int32_t f = 0; f < frames; ++f) {
      const float tf = history->GetFrameTime(f);
      const std::vector<float> values = history->GetFrameGauges(f);
      const qvk::FDateTime at(FrameTicks(job.RunStartTicks, tf));
      entry.Hours.push_back(tf / 3600.0f);
      // Here i is the gauge's column in the recording; a frame with fewer columns gives 0, not a
      // gap.
      entry.Simulated.push_back(i < values.size() ? values[i] : 0.0f);
      // Unlike the tide levels, flows are still sampled up to one hour before the first and after
      // the last measurement.
      const bool bInside = series && at.Ticks >= series->Times.front() - TicksPerHour &&
                           at.Ticks <= series->Times.back() + TicksPerHour;
      entry.Measured.push_back(bInside ? SampleSeries(*series, at) : NoValue);
    }
    entry.Note = DescribeCreekGauge(entry.Hours, entry.Simulated, entry.Measured);
    result.Charts.push_back(std::move(entry));
  }

  const float recorded = frames > 0 ? history->GetFrameTime(frames - 1) : 0.0f;
  result.Note =
      qvk::Printf("%.1f h of the run were recorded", static_cast<double>(recorded) / 3600.0);
  // Added only while the planned end lies ahead: asked 12 hours into a 48-hour run, it says "12.0
  // h into the run".
  if (job.NowTicks < job.PlannedEndTicks) {
    result.Note += qvk::Printf("; measurements exist up to now, %.1f h into the run",
                               static_cast<double>(job.NowTicks - job.RunStartTicks) /
                                   static_cast<double>(TicksPerHour));
  }
  result.Note += ". Creek flows are USGS 15-minute values (recent ones provisional), water levels "
                 "NOAA 6-minute values, rain NOAA's hourly airport records. The Golden Gate and "
                 "Martinez are left out: the model is given their levels.";
  return result;
}

std::vector<FQVKReportedFlood> ReadReportedFloods(const std::string& text,
                                                  const FQVKSiteNetwork& site,
                                                  int64_t runStartTicks, float recordedSeconds) {
  std::vector<FQVKReportedFlood> floods;
  qvk::FJson json;
  if (!qvk::ParseJson(text, json) || !json.is_object()) {
    return floods;
  }
  const auto events = json.find("events");
  // The pixel size divides the radius further down; the negated test turns away NaN as well as
  // zero and negative sizes.
  if (events == json.end() || !events->is_array() || !(site.PixelSize > 0.0f)) {
    return floods;
  }
  const auto stringOf = [](const qvk::FJson& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [](const qvk::FJson& object, const char* key, double& out) {
    const auto it = object.find(key);
    return it != object.end() && qvk::JsonToDouble(*it, out) && std::isfinite(out);
  };
  const int64_t windowEnd = FrameTicks(runStartTicks, recordedSeconds);
  for (const qvk::FJson& event : *events) {
    qvk::FDateTime from;
    qvk::FDateTime to;
    // An event is kept if it overlaps the window at all, ends included. For a window of 0 to 24 h,
    // an event from 20 to 30 h stays and one from 25 to 30 h is dropped.
    if (!event.is_object() || !qvk::FDateTime::ParseIso8601(stringOf(event, "from_utc"), from) ||
        !qvk::FDateTime::ParseIso8601(stringOf(event, "to_utc"), to) || to.Ticks < runStartTicks ||
        from.Ticks > windowEnd) {
      continue;
    }
    const auto reports = event.find("reports");
    if (reports == event.end() || !reports->is_array()) {
      continue;
    }
    for (const qvk::FJson& report : *reports) {
      double lat = 0.0;
      double lon = 0.0;
      int32_t column = 0;
      int32_t row = 0;
      // A report centred off the map is dropped, even where its circle would reach onto it.
      if (!report.is_object() || !number(report, "lat", lat) || !number(report, "lon", lon) ||
          !MapPixelOfLatLon(site, lat, lon, column, row)) {
        continue;
      }
      double radius = DefaultReportRadius;
      // The lambda can fail after it has written to its output, for instance with a value that is
      // not finite, so the default is set again.
      if (!number(report, "radius_m", radius)) {
        radius = DefaultReportRadius;
      }
      // A radius far beyond any map is as good as the whole map.
      const double pixels = std::clamp(radius / site.PixelSize, 0.0, 1.0e5);
      // Rounds to whole pixels, with at least 1: a radius of 150 on 60 m pixels is 2.5 and becomes
      // 3.
      const int64_t g = std::max<int64_t>(1, static_cast<int64_t>(std::floor(pixels + 0.5)));
      FQVKReportedFlood flood;
      flood.Name = stringOf(report, "name");
      flood.What = stringOf(report, "what");
      flood.Source = stringOf(report, "source");
      // The square around the centre is clipped to the map, so the indices below stay on it and no
      // row wraps into the next. The 64-bit type matters because g * g can reach 1e10.
      const int64_t r0 = std::max<int64_t>(0, row - g);
      const int64_t r1 = std::min<int64_t>(site.PixH - 1, row + g);
      const int64_t c0 = std::max<int64_t>(0, column - g);
      const int64_t c1 = std::min<int64_t>(site.PixW - 1, column + g);
      for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
          // Keeps the pixels within g of the centre. With g = 1, away from the map's edge, that is
          // the centre and its four direct neighbours.
          if ((r - row) * (r - row) + (c - column) * (c - column) <= g * g) {
            flood.Pixels.push_back(static_cast<int32_t>(r * site.PixW + c));
          }
        }
      }
      floods.push_back(std::move(flood));
    }
  }
  return floods;
}
