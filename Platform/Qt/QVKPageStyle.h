#pragma once
// The pages' common look: colours given as linear values (0 to 1 a channel) turned into Qt's
// sRGB, the page fonts and the padding of a layout.

#include <QColor>
#include <QFont>
#include <QString>

class QLayout;
class QWidget;

namespace qvk {

QColor LinearColor(float r, float g, float b, float a = 1.0f);
// "rgba(...)" of a linear colour for a style sheet.
QString StyleColor(float r, float g, float b, float a = 1.0f);
// The page font at `points`, bold or regular.
QFont PageFont(int points, bool bBold = false);
// Padding around a layout's contents, as left, top, right, bottom.
void SetPadding(QLayout* layout, int left, int top, int right, int bottom);
// A page's backdrop and text colour.
void StylePageBackground(QWidget* widget);

} // namespace qvk
