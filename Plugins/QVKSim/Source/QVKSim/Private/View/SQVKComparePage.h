#pragma once
// The page that sets a saved run beside what was measured: heading, the run's line, legend, note,
// the places reported flooded, one chart per compared gauge, and Back. It only lays out and
// draws what the site actor built.

#include "Run/QVKCompare.h"
#include "Run/QVKServices.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

// One chart: the simulated series over the measured one against hours into the run.
class SQVKCompareChart : public QWidget {
public:
  explicit SQVKCompareChart(const FQVKCompareSeries* entry, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {880, 150}; }
  // Draws the chart into a w x h area at the painter's origin.
  static void Paint(QPainter& painter, const FQVKCompareSeries* entry, int w, int h);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const FQVKCompareSeries* Entry; // into the page's chart array, which outlives the chart
};

class SQVKComparePage : public QWidget {
public:
  explicit SQVKComparePage(FQVKComparePageArgs args, QWidget* parent = nullptr);
  ~SQVKComparePage() override;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Back();

  std::shared_ptr<const std::vector<FQVKCompareSeries>> Charts;
  std::function<void()> OnBack;
};

// The page as the site actor holds it.
std::shared_ptr<IQVKPage> MakeComparePageWidget(FQVKComparePageArgs args);
