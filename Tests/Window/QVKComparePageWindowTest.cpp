// The compare page on a real display: a saved run's chart drawn against measurements, read back
// from the screen where its geometry says the lines lie.

#include "QVKXServer.h"

#include "View/QVKCompareChartGeometry.h"
#include "View/SQVKComparePage.h"

#include <QApplication>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Distance of a pixel from a colour, the largest channel difference.
int ColourDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The nearest to `want` of the pixels within two rows of (x, y).
int BestNear(const QImage& image, int x, float y, const QColor& want) {
  int best = 255;
  for (int dy = -2; dy <= 2; ++dy) {
    const int row = static_cast<int>(std::lround(y)) + dy;
    if (row >= 0 && row < image.height()) {
      best = std::min(best, ColourDistance(image.pixelColor(x, row), want));
    }
  }
  return best;
}

TEST(ComparePageWindow, TheChartDrawsTheRunOverTheMeasurements) {
  std::string reason;
  if (!qvk::test::EnsureXServer(&reason)) {
    GTEST_SKIP() << reason;
  }
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "test_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  // A day of tide at a station: the run stands a metre above what was measured, with a gap in
  // the measurements at noon.
  FQVKCompareSeries entry;
  entry.Title = "Alameda tide";
  entry.Unit = "m";
  entry.Note = "Peak 2.00 m simulated, 1.00 m measured.";
  for (int h = 0; h <= 24; ++h) {
    entry.Hours.push_back(static_cast<float>(h));
    entry.Simulated.push_back(2.0f);
    entry.Measured.push_back(h == 12 ? -9999.0f : 1.0f);
  }
  FQVKComparePageArgs args;
  args.Title = "Saved run of 2017-02-21";
  args.Charts = std::make_shared<std::vector<FQVKCompareSeries>>(1, entry);
  SQVKComparePage page(std::move(args));
  page.resize(1100, 700);
  page.show();
  QApplication::processEvents();
  auto* chart = page.findChild<SQVKCompareChart*>("QVKComparePage.Chart");
  ASSERT_NE(chart, nullptr);
  ASSERT_GT(chart->width(), 100);
  // The page as drawn, cut to the chart: the chart itself is drawn over the page's dark frame.
  const QPoint origin = chart->mapTo(&page, QPoint(0, 0));
  const QImage image =
      page.grab().toImage().copy(origin.x(), origin.y(), chart->width(), chart->height());
  const FQVKChartGeometry g = ComputeCompareChart(&entry, static_cast<float>(chart->width()),
                                                  static_cast<float>(chart->height()));
  ASSERT_TRUE(g.bPlot);
  ASSERT_EQ(g.SimRuns.size(), 1u);
  ASSERT_EQ(g.MeasuredRuns.size(), 2u) << "the gap splits the measurements";
  const float ySim = g.SimRuns[0][0].Y;
  const float yMeasured = g.MeasuredRuns[0][0].Y;
  const int quarter = static_cast<int>(g.Left + g.Width / 4);
  const int noon = static_cast<int>(std::lround(g.Left + g.Width / 2));
  const QColor sim(255, 241, 124);      // (1, 0.88, 0.2) linear
  const QColor measured(250, 250, 250); // (0.95, 0.95, 0.95) linear
  EXPECT_LT(BestNear(image, quarter, ySim, sim), 40);
  EXPECT_LT(BestNear(image, quarter, yMeasured, measured), 40);
  EXPECT_GT(BestNear(image, noon, yMeasured, measured), 80) << "nothing drawn across the gap";
  EXPECT_GT(BestNear(image, quarter, (ySim + yMeasured) / 2, sim), 80);
}

} // namespace
