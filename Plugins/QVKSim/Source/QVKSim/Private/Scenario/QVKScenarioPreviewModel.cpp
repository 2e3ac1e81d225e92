/*
 * Turns a scenario spec and its fetched data into a list of boxes, lines and labels in widget
 * pixels, for other code to paint. PreviewWindow picks the span of hours, and DrawPreview sets the
 * chart's size and span from it before anything is placed, since the hour-to-pixel mapping reads
 * them. Rain, wind and added sea level are then sampled once over that span, and the later steps
 * scale these shared samples by the maxima found on the way. Nothing is kept between calls.
 */
#include "Scenario/QVKScenarioPreviewModel.h"

#include "Site/QVKStormProfiles.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {

// The last component is opacity: area fills stay faint, or half dark outside the run, so that what
// is drawn with them still shows through.
constexpr FQVKLinearColor PlotGround{1.f, 1.f, 1.f, 0.035f};
constexpr FQVKLinearColor OutsideRun{0.f, 0.f, 0.f, 0.45f};
constexpr FQVKLinearColor WarmupBand{0.6f, 0.6f, 0.7f, 0.1f};
constexpr FQVKLinearColor GridLine{1.f, 1.f, 1.f, 0.1f};
constexpr FQVKLinearColor ZeroLine{1.f, 1.f, 1.f, 0.35f};
constexpr FQVKLinearColor LabelGrey{0.7f, 0.76f, 0.84f, 1.f};
constexpr FQVKLinearColor RainBar{0.55f, 0.85f, 0.55f, 0.55f};
constexpr FQVKLinearColor Green{0.55f, 0.85f, 0.55f, 1.f};
constexpr FQVKLinearColor Yellow{0.95f, 0.85f, 0.45f, 1.f};
constexpr FQVKLinearColor Blue{0.35f, 0.75f, 1.f, 1.f};
constexpr FQVKLinearColor HighTideLine{1.f, 0.5f, 0.3f, 0.9f};
constexpr FQVKLinearColor HighTideText{1.f, 0.6f, 0.4f, 1.f};
constexpr FQVKLinearColor Orange{1.f, 0.62f, 0.25f, 1.f};
constexpr FQVKLinearColor Warning{1.f, 0.55f, 0.35f, 1.f};

// The plot's top left corner in pixels. DrawPreview takes 100 off the width and 56 off the height,
// which leaves 54 to the right for the level labels and 22 below for the hour labels; change these
// together.
constexpr float Left = 46.f;
constexpr float Top = 34.f;
// Counts intervals, so the arrays hold 301 points. A 60 hour window is sampled every 0.2 h.
constexpr int Samples = 300;
// More grid lines than this would be a window no scenario in range has; the grid is left out.
constexpr double MostGridLines = 100000.0;

// Collects the picture while it is being laid out. PW and PH are the plot's size without margins,
// T0 and T1 the hours at its left and right edges.
struct FChart {
  FQVKPreviewPicture Picture;
  float PW = 0.f, PH = 0.f, T0 = 0.f, T1 = 0.f;

  // With T0 = -12, T1 = 48 and PW = 600, hour 0 lands at 46 + 12 * 600 / 60 = 166. The span counts
  // as at least one hour, so an empty window does not divide by zero. Hours outside the window are
  // not clamped and land outside the plot.
  float X(float hour) const { return Left + (hour - T0) * PW / std::max(T1 - T0, 1.f); }
  void Box(float x, float y, float w, float h, FQVKLinearColor color, int32_t layer) {
    // At least half a pixel each way, so that a very light rain bar does not vanish.
    Picture.Boxes.push_back({x, y, std::max(w, 0.5f), std::max(h, 0.5f), color, layer});
  }
  void Line(std::vector<FQVKPreviewPoint> points, FQVKLinearColor color, float thickness) {
    Picture.Lines.push_back({std::move(points), color, thickness, 2});
  }
  void Label(std::string text, float x, float y, FQVKLinearColor color) {
    Picture.Labels.push_back({std::move(text), x, y, color});
  }
};

// Linear interpolation between samples, which must be in ascending hours. Outside their range the
// nearest end value holds. Fewer than two samples give 0, so the water line then shows the added
// level alone.
float TideAt(const std::vector<std::pair<float, float>>& samples, float hour) {
  if (samples.size() < 2) {
    return 0.f;
  }
  if (hour <= samples.front().first) {
    return samples.front().second;
  }
  if (hour >= samples.back().first) {
    return samples.back().second;
  }
  for (size_t i = 1; i < samples.size(); ++i) {
    if (hour <= samples[i].first) {
      const auto& [h0, v0] = samples[i - 1];
      const auto& [h1, v1] = samples[i];
      const float t = (hour - h0) / std::max(h1 - h0, 0.001f);
      return v0 + (v1 - v0) * t;
    }
  }
  return samples.back().second;
}

} // namespace

// Starts with the run itself, from minus the warm-up to the duration, and hands both ends to
// StormSpan. The window can therefore differ from the run, which is why DrawPreview compares the
// two before greying.
FQVKPreviewWindow PreviewWindow(const FQVKScenarioSpec& spec) {
  FQVKPreviewWindow window{-EffectiveWarmupHours(spec), spec.DurationHours};
  StormSpan(spec, window.T0, window.T1);
  return window;
}

FQVKPreviewPicture DrawPreview(const FQVKScenarioSpec* spec, const FQVKPreviewData& data,
                               float width, float height) {
  if (spec == nullptr) {
    return {};
  }
  FChart c;
  c.Picture.LayersUsed = 3;
  // A widget too small for the margins still gets a plot of 10 pixels, so the later scaling never
  // works with a zero or negative size.
  c.PW = std::max(width - 100.f, 10.f);
  c.PH = std::max(height - 56.f, 10.f);
  const FQVKPreviewWindow window = PreviewWindow(*spec);
  c.T0 = window.T0;
  c.T1 = window.T1;
  const float warmup = EffectiveWarmupHours(*spec);
  const float duration = spec->DurationHours;
  const float PW = c.PW, PH = c.PH, T0 = c.T0, T1 = c.T1;

  // 1. Plot ground.
  c.Box(Left, Top, PW, PH, PlotGround, 0);
  // A window that is not a span of hours has nothing to draw in it.
  if (!std::isfinite(T0) || !std::isfinite(T1) || !std::isfinite(warmup) ||
      !std::isfinite(duration)) {
    // Leaves before the sampling and the grid, whose rounding and conversion to int need finite
    // hours. The caller still gets the plot ground.
    return c.Picture;
  }
  // 2. Outside the run.
  if (-warmup > T0) {
    // Layer 2, one above the warm-up band and the rain bars. With a 12 h warm-up and a window from
    // -20, hours -20 to -12 are greyed.
    c.Box(c.X(T0), Top, c.X(-warmup) - c.X(T0), PH, OutsideRun, 2);
  }
  if (duration < T1) {
    c.Box(c.X(duration), Top, Left + PW - c.X(duration), PH, OutsideRun, 2);
  }
  // 3. Warm-up band.
  if (warmup > 0.f) {
    const float from = c.X(std::max(T0, -warmup));
    c.Box(from, Top, c.X(0.f) - from, PH, WarmupBand, 1);
  }

  // 4. Sampling.
  std::vector<float> hours(Samples + 1), wind(Samples + 1), windFrom(Samples + 1),
      rain(Samples + 1), added(Samples + 1);
  // Floors for the two scales: a dry or calm scenario would otherwise divide by zero below. The
  // legends print these values too, so a dry run reads 0.5 mm/h.
  float maxRain = 0.5f, maxWind = 1.f;
  for (int k = 0; k <= Samples; ++k) {
    const float h = T0 + static_cast<float>(k) / Samples * (T1 - T0);
    hours[k] = h;
    WindAt(*spec, h, wind[k], windFrom[k]);
    if (data.RainRecords.empty()) {
      rain[k] = RainRateAt(*spec, h);
    } else {
      rain[k] = 0.f;
      for (const auto& [hour, value] : data.RainRecords) {
        // A record covers its whole clock hour: one at hour 3 gives the rate for 3.0 up to just
        // under 4.0. The first match wins, and an hour without a record stays at 0. Once there are
        // records, the spec's own rain is not used.
        if (std::floor(hour) == std::floor(h)) {
          rain[k] = value;
          break;
        }
      }
    }
    // The part of the water level that does not come from the tide samples; step 8 adds the two.
    added[k] = KelvinWaveAt(*spec, h, false) + (spec->bOceanAnomaly ? spec->OceanAnomaly : 0.f) +
               spec->SeaLevelOffset;
    maxRain = std::max(maxRain, rain[k]);
    maxWind = std::max(maxWind, wind[k]);
  }

  // 5. Hour grid.
  const int step = T1 - T0 > 72.f ? 12 : 6;
  // Only whole multiples of the step get a line, so a window starting at -30 with step 12 has its
  // first at -24. This also makes the test for hour 0 exact.
  const double first = std::ceil(static_cast<double>(T0)),
               last = std::floor(static_cast<double>(T1));
  if ((last - first) / step < MostGridLines) {
    for (double j = std::ceil(first / step) * step; j <= last; j += step) {
      const float x = c.X(static_cast<float>(j));
      c.Line({{x, Top}, {x, PH + Top}}, j == 0.0 ? ZeroLine : GridLine, 1.f);
      c.Label(j == 0.0 ? (spec->Base == EQVKTideSource::RightNow ? "now" : "start")
                       : qvk::Printf("%+dh", static_cast<int>(j)),
              x - 8.f, PH + 37.f, LabelGrey);
    }
  }

  // 6. Rain bars, hanging from the top.
  for (int k = 0; k < Samples; ++k) {
    // Bar k spans from sample k to the next, so the last sample has none. The extra half pixel
    // closes gaps between neighbours. The highest rate fills 55% of the height: with a maximum of
    // 10 mm/h and PH = 200, a rate of 5 hangs 55 pixels down.
    if (rain[k] > 0.f) {
      c.Box(Left + PW * static_cast<float>(k) / Samples, Top, PW / Samples + 0.5f,
            rain[k] * PH * 0.55f / maxRain, RainBar, 1);
    }
  }

  // 7. Wind line and arrows.
  auto windY = [&](int k) { return (1.f - wind[k] * 0.9f / maxWind) * PH + Top; };
  if (maxWind > 1.01f) {
    std::vector<FQVKPreviewPoint> points;
    for (int k = 0; k <= Samples; ++k) {
      points.push_back({c.X(hours[k]), windY(k)});
    }
    c.Line(std::move(points), Yellow, 1.5f);
  }
  for (int k = 0; k <= Samples; k += 15) {
    if (wind[k] < 0.5f) {
      continue;
    }
    // Asked for at speed 1, so that arrows differ in direction and not in length. Y is negated
    // because pixels count downwards, and (px, py) is at right angles to (dx, dy). For a vector
    // (1, 0) the shaft runs from cx - 7 to cx + 7, with barbs ending at cx + 3, 3 pixels above and
    // below.
    const FQVKVector2D to = WindVector(1.0, windFrom[k]);
    const float dx = static_cast<float>(to.X), dy = static_cast<float>(-to.Y);
    const float px = static_cast<float>(to.Y), py = static_cast<float>(to.X);
    const float cx = c.X(hours[k]), cy = windY(k);
    // One unbroken stroke: tail, tip, first barb, back to the tip, second barb.
    c.Line({{cx - 7 * dx, cy - 7 * dy},
            {cx + 7 * dx, cy + 7 * dy},
            {cx + 3 * dx - 3 * px, cy + 3 * dy - 3 * py},
            {cx + 7 * dx, cy + 7 * dy},
            {cx + 3 * dx + 3 * px, cy + 3 * dy + 3 * py}},
           Yellow, 1.5f);
  }

  // 8. Water level.
  std::vector<float> level(Samples + 1);
  for (int k = 0; k <= Samples; ++k) {
    level[k] = TideAt(data.TideSamples, hours[k]) + added[k];
  }
  float maxLevel = *std::max_element(level.begin(), level.end());
  float minLevel = *std::min_element(level.begin(), level.end());
  // A flat level would divide by zero in levelY. A constant 1.20 m is spread to 1.15 and 1.25,
  // which puts the line at mid-height.
  if (maxLevel - minLevel < 0.1f) {
    maxLevel += 0.05f;
    minLevel -= 0.05f;
  }
  // The highest level sits 8% down the plot and the lowest 92% down; the two labels below repeat
  // these shares and must change with them.
  auto levelY = [&](float v) {
    return ((1.f - (v - minLevel) / (maxLevel - minLevel)) * 0.84f + 0.08f) * PH + Top;
  };
  {
    std::vector<FQVKPreviewPoint> points;
    for (int k = 0; k <= Samples; ++k) {
      points.push_back({c.X(hours[k]), levelY(level[k])});
    }
    c.Line(std::move(points), Blue, 2.f);
  }
  c.Label(qvk::Printf("%.2f m", static_cast<double>(maxLevel)), PW + 50.f, PH * 0.08f + 28.f, Blue);
  c.Label(qvk::Printf("%.2f m", static_cast<double>(minLevel)), PW + 50.f, PH * 0.92f + 28.f, Blue);
  if (data.TideSamples.size() >= 2) {
    size_t peak = 0;
    for (size_t i = 1; i < data.TideSamples.size(); ++i) {
      // Strictly greater, so of several equal peaks the first in the list is marked.
      if (data.TideSamples[i].second > data.TideSamples[peak].second) {
        peak = i;
      }
    }
    const auto& [peakHour, peakLevel] = data.TideSamples[peak];
    const float px = c.X(peakHour), py = levelY(peakLevel);
    c.Box(px - 3.f, py - 3.f, 6.f, 6.f, Blue, 2);
    c.Label(qvk::Printf("peak %.2f m", static_cast<double>(peakLevel)), px + 5.f, py - 14.f, Blue);
  }

  // 9. High-tide mark.
  if (data.HighTideHour > T0 && data.HighTideHour < T1) {
    const float x = c.X(data.HighTideHour);
    c.Line({{x, 30.f}, {x, PH + Top}}, HighTideLine, 2.f);
    c.Label(data.HighTideLabel, x + 4.f, 32.f, HighTideText);
  }

  // 10. Rain legend.
  c.Label(qvk::Printf("rain, max %.1f mm/h%s", static_cast<double>(maxRain),
                      data.RainRecords.empty() ? "" : " (records)"),
          Left, 0.f, Green);

  // 11. Measured flow.
  if (data.FlowSamples.size() >= 2) {
    // The maximum covers samples outside the window as well, so the scale and the legend do not
    // depend on the span shown.
    float maxFlow = 1.f;
    for (const auto& sample : data.FlowSamples) {
      maxFlow = std::max(maxFlow, sample.second);
    }
    std::vector<FQVKPreviewPoint> points;
    for (const auto& [hour, flow] : data.FlowSamples) {
      if (hour >= T0 && hour <= T1) {
        points.push_back({c.X(hour), (1.f - flow * 0.9f / maxFlow) * PH + Top});
      }
    }
    if (points.size() >= 2) {
      c.Picture.Lines.push_back({std::move(points), Orange, 1.8f, 2});
    }
    c.Label(qvk::Printf("creek flow measured at the USGS gauges (total), max %.0f m\u00b3/s",
                        static_cast<double>(maxFlow)),
            Left, 16.f, Orange);
  }

  // 12. Records note.
  if (!data.RecordsNote.empty()) {
    c.Label("records" + data.RecordsNote, 466.f, 16.f, LabelGrey);
  }

  // 13. Storms: their fronts, and the first timing warning.
  const std::vector<FQVKStormEvent> storms = ScenarioStorms(*spec);
  std::string warning;
  for (size_t n = 0; n < storms.size(); ++n) {
    const FQVKStormEvent& storm = storms[n];
    // The front passes a fixed share of the way through the storm's rain. Were that share 0.5,
    // rain from hour 10 lasting 12 h would put it at hour 16.
    const float front = storm.RainStartHour + ColdFrontShare * storm.RainDurationHours;
    const std::string prefix =
        storms.size() >= 2 ? qvk::Printf("storm %zu: ", n + 1) : std::string();
    // Only one warning fits, so the first storm with a problem keeps it. Within a storm a front
    // outside the run outranks a tail that is cut off: with a 48 h run, rain from 40 to 52 gets
    // the milder text only if its front comes by hour 48.
    if (warning.empty()) {
      if (front > duration) {
        warning = prefix + qvk::Printf("cold-front band at %+.0f h is after the run ends (%+.0f h)",
                                       static_cast<double>(front), static_cast<double>(duration));
      } else if (front < -warmup) {
        warning = prefix + qvk::Printf("cold-front band at %+.0f h is before the run starts",
                                       static_cast<double>(front));
      } else if (storm.RainStartHour + storm.RainDurationHours > duration) {
        warning = prefix + "the storm continues past the end of the run (greyed)";
      }
    }
    if (front > T0 && front < T1) {
      const float x = c.X(front);
      // An 8 pixel tick standing on the plot's bottom edge. It depends on the window and not on
      // the run, so a front in the greyed part is marked too.
      c.Line({{x, PH + 26.f}, {x, PH + Top}}, Green, 2.f);
      c.Label(storms.size() == 1 ? std::string("cold front") : qvk::Printf("front %zu", n + 1),
              x - 24.f, PH + 12.f, Green);
    }
  }
  if (!warning.empty()) {
    c.Label(warning, 50.f, PH + 18.f, Warning);
  }

  // 14, 15. Wind and water legends.
  c.Label(qvk::Printf("wind, max %.0f m/s", static_cast<double>(maxWind)), 196.f, 0.f, Yellow);
  // With fewer than two samples the line holds only the added level, and the legend says so.
  c.Label((data.TideSamples.size() >= 2
               ? std::string("water level at the Golden Gate, m NAVD88 (NOAA tide + scenario)")
               : std::string("sea level added at the Golden Gate")) +
              data.TideNote,
          336.f, 0.f, Blue);
  return c.Picture;
}
