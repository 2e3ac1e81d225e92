#pragma once
// The timeline preview under the Create Scenario page's tabs: what the page fetched for it, and
// the whole chart worked out as boxes, lines and labels in the widget's own coordinates, so that
// its geometry is tested without a painter and the widget only paints the list.

#include "Site/QVKScenario.h"
#include "Site/QVKSiteExtras.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// No high tide found: the mark is left out.
inline constexpr float NoHighTideHour = -1000000.f;

// What the page's fetches and the highest-tide search leave for the preview.
struct FQVKPreviewData {
  std::vector<std::pair<float, float>> TideSamples; // (hours from the start, m NAVD88)
  std::string TideNote;                             // after the water level legend
  float HighTideHour = NoHighTideHour;
  std::string HighTideLabel;
  std::vector<std::pair<float, float>> RainRecords; // (middle of an hour, mm/h)
  std::vector<std::pair<float, float>> FlowSamples; // (hours, m^3/s), every half hour
  std::string RecordsNote;                          // after the word "records"
};

struct FQVKPreviewPoint {
  float X = 0.f;
  float Y = 0.f;
};

// Layers count up from the one the widget is painted on.
struct FQVKPreviewBox {
  float X = 0.f, Y = 0.f, Width = 0.f, Height = 0.f;
  FQVKLinearColor Color;
  int32_t Layer = 0;
};

struct FQVKPreviewLine {
  std::vector<FQVKPreviewPoint> Points;
  FQVKLinearColor Color;
  float Thickness = 1.f;
  int32_t Layer = 2;
};

// Regular 8, in a box of LabelWidth x LabelHeight at (X, Y), on layer 3.
struct FQVKPreviewLabel {
  std::string Text;
  float X = 0.f, Y = 0.f;
  FQVKLinearColor Color;
};

struct FQVKPreviewPicture {
  std::vector<FQVKPreviewBox> Boxes;
  std::vector<FQVKPreviewLine> Lines;
  std::vector<FQVKPreviewLabel> Labels;
  // Layers above the widget's own that the picture uses (0 when nothing is drawn).
  int32_t LayersUsed = 0;
};

inline constexpr float PreviewDesiredWidth = 900.f;
inline constexpr float PreviewDesiredHeight = 186.f;
inline constexpr float PreviewLabelWidth = 200.f;
inline constexpr float PreviewLabelHeight = 16.f;

// The hours the chart spans: the warm-up and the run, widened to every storm.
struct FQVKPreviewWindow {
  float T0 = 0.f;
  float T1 = 0.f;
};
FQVKPreviewWindow PreviewWindow(const FQVKScenarioSpec& spec);

// The chart of `spec` and `data` on a widget of width x height. Without a scenario, nothing.
FQVKPreviewPicture DrawPreview(const FQVKScenarioSpec* spec, const FQVKPreviewData& data,
                               float width, float height);
