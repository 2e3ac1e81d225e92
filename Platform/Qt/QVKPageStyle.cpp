/*
 * Turns linear colours into Qt colours and style sheet text, and applies the pages' font, margins
 * and backdrop.
 */
#include "Platform/Qt/QVKPageStyle.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qvk {
namespace {
// The sRGB curve, straight near black and a power above it: 0.5 gives about 0.735, hence 188.
int ToSrgb(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}
} // namespace

QColor LinearColor(float r, float g, float b, float a) {
  return QColor(ToSrgb(r), ToSrgb(g), ToSrgb(b),
                static_cast<int>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)));
}

QString StyleColor(float r, float g, float b, float a) {
  const QColor c = LinearColor(r, g, b, a);
  // Alpha is written on the 0 to 255 scale like the channels, so 0.96 becomes 245.
  return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QFont PageFont(int points, bool bBold) {
  QFont font("Roboto");
  // Qt does not accept a point size of zero or less.
  font.setPointSize(std::max(points, 1));
  font.setBold(bBold);
  return font;
}

void SetPadding(QLayout* layout, int left, int top, int right, int bottom) {
  if (layout) {
    layout->setContentsMargins(left, top, right, bottom);
  }
}

void StylePageBackground(QWidget* widget) {
  if (!widget) {
    return;
  }
  widget->setAutoFillBackground(true);
  // The backdrop is bound to the object name, so the name must be set before this call; the label
  // rule reaches the labels inside.
  widget->setStyleSheet(QString("QWidget#%1 { background-color: %2; } QLabel { color: %3; }")
                            .arg(widget->objectName(), StyleColor(0.005f, 0.008f, 0.015f, 0.96f),
                                 StyleColor(0.9f, 0.92f, 0.95f)));
}

} // namespace qvk
