#pragma once
// The timeline preview under the page's tabs: it paints the preview model's picture of the
// working scenario and the page's fetched data, and nothing else.

#include "Scenario/QVKScenarioPreviewModel.h"

#include <QWidget>

#include <functional>

class QPainter;

// Paints `picture` layer by layer: boxes, then lines, then labels within each layer.
void PaintPreviewPicture(QPainter& painter, const FQVKPreviewPicture& picture);

class FQVKScenarioPreviewWidget : public QWidget {
public:
  // `scenario` and `data` are read at every paint; either may answer null (nothing is drawn).
  FQVKScenarioPreviewWidget(std::function<const FQVKScenarioSpec*()> scenario,
                            std::function<const FQVKPreviewData*()> data,
                            QWidget* parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::function<const FQVKScenarioSpec*()> Spec;
  std::function<const FQVKPreviewData*()> Data;
};
