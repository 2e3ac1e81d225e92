#pragma once
// Small helpers the window's pages share: their fonts, colours and padding.

#include <QColor>
#include <QFont>

namespace qvk {

// Padding between a page's groups and around its edges, in pixels.
inline constexpr int PagePadding = 8;

// A linear colour (0 to 1 per channel) as the sRGB colour Qt paints.
QColor LinearToQColor(float r, float g, float b, float a = 1.f);

// The pages' font at a point size, regular or bold.
QFont PageFont(int pointSize, bool bBold = false);

// The style sheet of a page's dark background and light text; the page's own widget carries
// the property "qvkPage" set to true.
const char* PageStyleSheet();

} // namespace qvk
