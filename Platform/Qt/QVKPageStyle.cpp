#include "Platform/Qt/QVKPageStyle.h"

#include <algorithm>
#include <cmath>

namespace qvk {

namespace {

int ToSrgbByte(float linear) {
  const float c = std::clamp(std::isfinite(linear) ? linear : 0.f, 0.f, 1.f);
  const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.f));
}

} // namespace

QColor LinearToQColor(float r, float g, float b, float a) {
  const float alpha = std::clamp(std::isfinite(a) ? a : 1.f, 0.f, 1.f);
  return QColor(ToSrgbByte(r), ToSrgbByte(g), ToSrgbByte(b),
                static_cast<int>(std::lround(alpha * 255.f)));
}

QFont PageFont(int pointSize, bool bBold) {
  QFont font("Roboto");
  font.setPointSize(std::max(1, pointSize));
  font.setBold(bBold);
  return font;
}

const char* PageStyleSheet() {
  return "QWidget[qvkPage=\"true\"] { background-color: rgba(12, 20, 32, 240); }"
         "QWidget { color: white; }"
         "QLineEdit, QPlainTextEdit, QDoubleSpinBox, QComboBox, QListWidget {"
         " background-color: rgb(28, 38, 54); color: white; }"
         "QPushButton { background-color: rgb(40, 70, 110); padding: 4px 10px; }"
         "QPushButton:checked { background-color: rgb(70, 120, 180); }"
         "QPushButton:disabled, QDoubleSpinBox:disabled, QCheckBox:disabled, QComboBox:disabled {"
         " color: rgb(120, 120, 120); }";
}

} // namespace qvk
