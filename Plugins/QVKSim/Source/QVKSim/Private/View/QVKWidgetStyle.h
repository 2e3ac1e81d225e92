#pragma once
// The interface font and the colours of pages and popups. Colours are given linear, as the rest
// of the view uses them, and turned into sRGB for the toolkit.

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The interface font at `size` points, bold or regular.
QFont QVKFont(int size, bool bBold);
// A linear colour (0..1 per channel, alpha as it is) in sRGB.
QColor LinearColor(float r, float g, float b, float a = 1.0f);
// "rgba(...)" of a colour, for style sheets.
QString CssColor(const QColor& color);
// The widget's text in `font` and `color`.
void SetTextStyle(QWidget* widget, const QFont& font, const QColor& color);

// Popups lie on layers that cover the whole view: `outer` takes the mouse only over `inner`, so
// the map around a popup stays under the user's control.
void MaskToChild(QWidget* outer, QWidget* inner);
