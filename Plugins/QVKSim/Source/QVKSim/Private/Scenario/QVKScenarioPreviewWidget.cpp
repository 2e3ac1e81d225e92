/*
 * Draws the timeline preview in two steps: each paint event asks the page for its working scenario
 * and fetched data, has the preview model turn them into boxes, lines and labels, and puts that
 * list on the widget. No picture is kept between paints, so the chart follows the widget's size
 * and the page's current data whenever Qt repaints. Painting goes layer by layer from 0 upwards,
 * and the labels belong to one fixed layer. The widget holds two callables and no scenario or data
 * of its own, so whatever those callables refer to has to outlive it.
 */
#include "Scenario/QVKScenarioPreviewWidget.h"

#include "Platform/Qt/QVKPageStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Boxes, lines and labels all get their colour through here, so they go through the same
// conversion from the model's linear colour to a QColor.
QColor ColorOf(const FQVKLinearColor& c) {
  return qvk::LinearColor(c.R, c.G, c.B, c.A);
}

// Labels carry no layer of their own, unlike boxes and lines, so this constant alone decides what
// they cover. It has to agree with the layer the model's header gives for labels.
constexpr int32_t LabelLayer = 3;

} // namespace

// Goes over the whole picture once for each layer instead of sorting it, so items of one layer
// keep their list order and a later one covers an earlier one. The painter's antialiasing hint,
// font, pen and brush are not put back, so a caller that paints on afterwards has to set its own.
void PaintPreviewPicture(QPainter& painter, const FQVKPreviewPicture& picture) {
  // Starting at the label layer makes sure the loop reaches it. With boxes on 0 and 1 and lines on
  // 2, a top taken from those alone would be 2 and no label would be drawn.
  int32_t top = LabelLayer;
  for (const FQVKPreviewBox& box : picture.Boxes) {
    top = std::max(top, box.Layer);
  }
  for (const FQVKPreviewLine& line : picture.Lines) {
    top = std::max(top, line.Layer);
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QFont font = qvk::PageFont(8);
  // Layers start at 0, so a box or line with a negative layer is not painted.
  for (int32_t layer = 0; layer <= top; ++layer) {
    for (const FQVKPreviewBox& box : picture.Boxes) {
      if (box.Layer == layer) {
        painter.fillRect(QRectF(box.X, box.Y, box.Width, box.Height), ColorOf(box.Color));
      }
    }
    for (const FQVKPreviewLine& line : picture.Lines) {
      // Besides dropping lines with nothing to join, the size test protects the reading of
      // Points[0] below, which an empty list does not have.
      if (line.Layer != layer || line.Points.size() < 2) {
        continue;
      }
      QPainterPath path(QPointF(line.Points[0].X, line.Points[0].Y));
      for (size_t i = 1; i < line.Points.size(); ++i) {
        path.lineTo(line.Points[i].X, line.Points[i].Y);
      }
      // The floor of 0.5 keeps very thin lines visible: a thickness of 0.2 is drawn at 0.5, while
      // 1 stays 1. It also keeps 0 away from QPen, where a zero width means a one-pixel pen that
      // ignores scaling.
      painter.setPen(QPen(ColorOf(line.Color), std::max(0.5f, line.Thickness)));
      // drawPath fills as well as strokes, so with a brush set an open curve would be painted as a
      // solid area.
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    }
    // Coming after the boxes and lines of the same layer, the text lies on top of them; a box or
    // line on layer 4 or higher would cover it.
    if (layer == LabelLayer) {
      painter.setFont(font);
      for (const FQVKPreviewLabel& label : picture.Labels) {
        painter.setPen(ColorOf(label.Color));
        // The label's position is the top left corner of its box, not the text's baseline. A label
        // with Y = 20 fills 20 to 36, and its text is centred on 28.
        painter.drawText(QRectF(label.X, label.Y, PreviewLabelWidth, PreviewLabelHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(label.Text));
      }
    }
  }
}

// Only stores the two callables. Neither is called until the first paint, so the page may build
// this widget before its scenario and data are ready.
FQVKScenarioPreviewWidget::FQVKScenarioPreviewWidget(std::function<const FQVKScenarioSpec*()> spec,
                                                     std::function<const FQVKPreviewData*()> data,
                                                     QWidget* parent)
    : QWidget(parent), Spec(std::move(spec)), Data(std::move(data)) {
  setObjectName("QVKScenarioPage.Preview");
  setMinimumHeight(static_cast<int>(PreviewDesiredHeight));
  // The width takes what the layout offers, while the fixed vertical policy holds the height to
  // the one from sizeHint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FQVKScenarioPreviewWidget::sizeHint() const {
  return {static_cast<int>(PreviewDesiredWidth), static_cast<int>(PreviewDesiredHeight)};
}

// Works the picture out anew each time, so a resize needs no handling of its own. Nothing here
// watches the scenario or the data; a change to them shows at the next repaint.
void FQVKScenarioPreviewWidget::paintEvent(QPaintEvent* event) {
  (void)event;
  // An empty std::function throws when called, so it is tested first and treated like a null
  // answer.
  const FQVKScenarioSpec* spec = Spec ? Spec() : nullptr;
  const FQVKPreviewData* data = Data ? Data() : nullptr;
  // DrawPreview accepts a null scenario but takes the data by reference, so a null data pointer
  // has to stop here, before it is dereferenced.
  if (spec == nullptr || data == nullptr) {
    return;
  }
  QPainter painter(this);
  PaintPreviewPicture(
      painter, DrawPreview(spec, *data, static_cast<float>(width()), static_cast<float>(height())));
}
