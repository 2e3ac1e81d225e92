#pragma once
// Where a compare chart's parts go for a chart of a given size: the value range, the plot area,
// the grid lines with their labels, the hour ticks and the series as runs of points. Plain data,
// so the painter only draws it and the rules are tested without a window.

#include "Run/QVKCompare.h"

#include <string>
#include <vector>

struct FQVKChartPoint {
  float X = 0.0f;
  float Y = 0.0f;
};

struct FQVKChartLine {
  float Pos = 0.0f; // y of a grid line, x of a tick
  std::string Label;
};

struct FQVKChartGeometry {
  bool bPlot = false; // false: only the faint background
  float Lo = 0.0f;
  float Hi = 1.0f;
  float Left = 64.0f;
  float Top = 6.0f;
  float Width = 10.0f;
  float Height = 10.0f;
  std::vector<FQVKChartLine> Grid;  // five, lowest value first
  std::vector<FQVKChartLine> Ticks; // hour ticks, left to right
  // Polylines of two points or more; measured drawn first, simulated over it.
  std::vector<std::vector<FQVKChartPoint>> MeasuredRuns;
  std::vector<std::vector<FQVKChartPoint>> SimRuns;
};

// A level chart ("m" in any case) pads below too; others keep zero on the axis.
bool IsLevelUnit(const std::string& unit);
FQVKChartGeometry ComputeCompareChart(const FQVKCompareSeries* entry, float width, float height);
