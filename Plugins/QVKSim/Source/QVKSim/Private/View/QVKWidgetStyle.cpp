/*
 * Gives pages and popups their fonts and text colours, with linear colours converted to the
 * toolkit's 8-bit sRGB, and cuts an outer widget's mask to its inner one.
 */
#include "View/QVKWidgetStyle.h"

#include <QEvent>
#include <QObject>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Clamps first, so values outside 0..1 end at 0 or 255; 0.5 gives 188.
int ToSrgb(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}

// Keeps the outer widget's mask on the inner one's rectangle as the layout moves it.
class FQVKMaskFollower : public QObject {
public:
  // The inner widget is the QObject parent and deletes the follower with itself.
  FQVKMaskFollower(QWidget* outer, QWidget* inner) : QObject(inner), Outer(outer), Inner(inner) {
    inner->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Inner && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
      // `geometry()` is in the parent's coordinates, so the mask fits only when `inner` is a
      // direct child of `outer`.
      Outer->setMask(QRegion(Inner->geometry()));
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget* Outer;
  QWidget* Inner;
};

} // namespace

void MaskToChild(QWidget* outer, QWidget* inner) {
  new FQVKMaskFollower(outer, inner);
}

QFont QVKFont(int size, bool bBold) {
  QFont font;
  font.setPointSize(std::max(size, 1));
  font.setBold(bBold);
  return font;
}

QColor LinearColor(float r, float g, float b, float a) {
  // Alpha is scaled without the sRGB curve: 0.5 gives 128.
  return QColor(ToSrgb(r), ToSrgb(g), ToSrgb(b),
                static_cast<int>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)));
}

QString CssColor(const QColor& color) {
  return QString("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

void SetTextStyle(QWidget* widget, const QFont& font, const QColor& color) {
  widget->setFont(font);
  QPalette palette = widget->palette();
  // Labels, text fields and buttons read different palette roles.
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}
