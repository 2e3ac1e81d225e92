// The HUD's drawings tied to places on the map: the logo band beyond the north edge, the place
// names, the readout under the resting mouse, the contour legend and the flooded-areas list.

#include "View/QVKHUD.h"

#include "View/QVKHUDStyle.h"

#include "Site/QVKUnits.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <array>
#include <cmath>

using qvk::FLinearColor;

namespace {

// The site file's class number picks a row, and MaxHeightKm is the greatest camera height, in
// kilometres above the actor's origin, at which that class is still labelled. The limit itself
// counts as visible, since DrawPlaceNames skips a place only when the height is greater.
struct FPlaceClass {
  float MaxHeightKm;
  EQVKHUDFont Font;
  float Scale;
  FLinearColor Colour;
};
// Row order matters because the class number is the index. With the camera at 50 km, classes 0 and
// 1 pass the height test and the rest are hidden; at 14 km or lower all five pass. The 1e9 in the
// first row amounts to no limit.
constexpr std::array<FPlaceClass, 5> PlaceClasses = {{
    {1e9f, EQVKHUDFont::Medium, 1.05f, {1.0f, 0.97f, 0.85f, 1.0f}},
    {160.0f, EQVKHUDFont::Small, 1.1f, {1.0f, 0.97f, 0.85f, 1.0f}},
    {45.0f, EQVKHUDFont::Small, 0.95f, {0.95f, 0.95f, 0.95f, 1.0f}},
    {45.0f, EQVKHUDFont::Small, 0.95f, {0.95f, 0.95f, 0.95f, 1.0f}},
    {14.0f, EQVKHUDFont::Small, 0.95f, {0.8f, 0.85f, 0.92f, 1.0f}},
}};

// Counts labels drawn, not places looked at, so names skipped for height, position or crowding use
// up none of it. It also bounds the list of boxes that every new label is compared with.
constexpr int32_t MaxPlaceLabels = 150;
constexpr FLinearColor LinkColour{0.45f, 0.72f, 1.0f, 1.0f};

double Dot(const FQVKVector& a, const FQVKVector& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
FQVKVector Minus(const FQVKVector& a, const FQVKVector& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

// "20 m" for a whole number of metres, else one decimal.
std::string PixelSizeText(float metres) {
  // The tolerance is half of the last decimal shown: 19.97 is 0.03 from 20 and reads "20 m"
  // instead of "20.0 m", while 2.5 keeps its decimal.
  return std::abs(metres - std::round(metres)) < 0.05f ? qvk::Printf("%.0f m", metres)
                                                       : qvk::Printf("%.1f m", metres);
}

} // namespace

// Projects a grid of 5 rows by 33 world points to the screen and stretches the logo over its 4 by
// 32 cells, two triangles to a cell, so the picture follows the map as the camera moves.
void AQVKHUD::DrawMapLogo(const FFrame& f) {
  const FQVKHUDSnapshot& hud = *f.Hud;
  const FQVKHUDInput& input = *f.Input;
  // The grid size has to match exactly because the fixed arrays below are indexed by the grid's
  // own length. Writing the width test as a negated "greater than" turns away NaN as well as zero
  // and negative widths.
  if (!hud.Logo || hud.Logo->GetSizeX() <= 0 || hud.Logo->GetSizeY() <= 0 ||
      !(hud.MapWidthMeters > 0.0) || !input.bHasCamera || !input.Project ||
      hud.LogoGrid.size() != 5 * 33) {
    return;
  }
  const qvk::FImageRGBA8& pixels = hud.Logo->Image;
  qvk::FCanvasImage image;
  image.Id = QVKHud::LogoImageId;
  image.Version = 1;
  image.Width = static_cast<uint32_t>(pixels.Width);
  image.Height = static_cast<uint32_t>(pixels.Height);
  image.Format = qvk::ECanvasImageFormat::RGBA8;
  image.Texels = std::as_bytes(std::span<const uint8_t>(pixels.Pixels));
  if (!image.IsValid()) {
    return;
  }
  std::array<bool, 5 * 33> usable{};
  std::array<qvk::FCanvasPoint, 5 * 33> screen{};
  for (size_t k = 0; k < hud.LogoGrid.size(); ++k) {
    const FQVKSnapshotWorldPoint& point = hud.LogoGrid[k];
    // The depth test comes first so that Project is not asked about points behind or very near the
    // camera. With 100000 units to the kilometre, as in DrawPlaceNames, 1000 units is 10 m along a
    // unit view direction.
    usable[k] = point.bValid &&
                Dot(Minus(point.Location, input.CameraLocation), input.CameraDirection) > 1000.0 &&
                input.Project(point.Location, screen[k]);
  }
  // Row-major index: (1, 0) is 33 and the last point, (4, 32), is 164.
  auto at = [](int i, int j) { return static_cast<size_t>(i * 33 + j); };
  auto vertex = [&](int i, int j) {
    // Texture coordinates run from 0 to 1 across the grid, so point (2, 16) takes the middle of
    // the picture, (0.5, 0.5).
    return qvk::FCanvasTexturedVertex{
        screen[at(i, j)], {static_cast<float>(j) / 32.0f, static_cast<float>(i) / 4.0f}};
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 32; ++j) {
      // One unusable corner drops the whole cell, as its screen position cannot be relied on;
      // neighbouring cells with four good corners are still drawn.
      if (!usable[at(i, j)] || !usable[at(i + 1, j)] || !usable[at(i, j + 1)] ||
          !usable[at(i + 1, j + 1)]) {
        continue;
      }
      // Both triangles share the diagonal from (i + 1, j) to (i, j + 1) and list their corners in
      // the same turning direction. Keep both properties, or the cell may show a gap or an
      // overlap.
      f.Canvas->DrawImageTriangle(image, vertex(i, j), vertex(i + 1, j), vertex(i, j + 1),
                                  QVKHud::White);
      f.Canvas->DrawImageTriangle(image, vertex(i, j + 1), vertex(i + 1, j), vertex(i + 1, j + 1),
                                  QVKHud::White);
    }
  }
}

// Labels are placed greedily in the order of hud.Places: a name that would collide with one
// already drawn is dropped, so earlier places win and the list's order acts as priority.
void AQVKHUD::DrawPlaceNames(const FFrame& f) {
  const FQVKHUDSnapshot& hud = *f.Hud;
  const FQVKHUDInput& input = *f.Input;
  if (!input.bHasCamera || !input.Project) {
    return;
  }
  const float s = f.S;
  // Divided rather than multiplied by 0.00001, so that a camera exactly 14 km up reads 14.
  const double heightKm = (input.CameraLocation.Z - hud.ActorLocation.Z) / 100000.0;
  std::vector<FQVKBox2D> drawn;
  int32_t labels = 0;
  for (const FQVKPlace& place : hud.Places) {
    // The class comes from the site's file: anything outside the table is never labelled, and
    // it is checked before it picks a row.
    if (place.Class < 0 || place.Class >= static_cast<int32_t>(PlaceClasses.size())) {
      continue;
    }
    const FPlaceClass& style = PlaceClasses[static_cast<size_t>(place.Class)];
    if (heightKm > style.MaxHeightKm ||
        !(Dot(Minus(place.Location, input.CameraLocation), input.CameraDirection) > 0.0)) {
      continue;
    }
    qvk::FCanvasPoint p;
    if (!input.Project(place.Location, p) || p.X < 0.0f || p.X > f.ClipX || p.Y < 0.0f ||
        p.Y > f.ClipY) {
      continue;
    }
    const qvk::FCanvasTextSize size = Measure(f, place.Name, style.Font, style.Scale * s);
    // The box holds the text above the point plus a margin, and reaches below the point to cover
    // the marker. At scale 1, a point at (500, 300) with text 80 by 16 gives X 456 to 544 and Y
    // 278 to 303.
    const FQVKBox2D box =
        FQVKBox2D::Of(p.X - size.Width / 2.0f - 4.0f * s, p.Y - size.Height - 6.0f * s,
                      p.X + size.Width / 2.0f + 4.0f * s, p.Y + 3.0f * s);
    // Boxes that only touch count as overlapping.
    const bool bCrowded = std::any_of(drawn.begin(), drawn.end(), [&](const FQVKBox2D& other) {
      return box.MinX <= other.MaxX && box.MaxX >= other.MinX && box.MinY <= other.MaxY &&
             box.MaxY >= other.MinY;
    });
    if (bCrowded) {
      continue;
    }
    // Stored only once the label is certain to be drawn, so a dropped name does not block later
    // ones.
    drawn.push_back(box);
    const float tx = p.X - size.Width / 2.0f;
    const float ty = p.Y - size.Height - 4.0f * s;
    // The dark offset copy must go first, so the coloured text lands on top of its shadow.
    Text(f, place.Name, tx + 1.5f * s, ty + 1.5f * s, style.Font, style.Scale * s,
         {0.0f, 0.0f, 0.0f, 0.85f});
    Text(f, place.Name, tx, ty, style.Font, style.Scale * s, style.Colour);
    Box(f, p.X - 2.5f * s, p.Y - 2.5f * s, 5.0f * s, 5.0f * s, {0.0f, 0.0f, 0.0f, 0.8f});
    Box(f, p.X - 1.5f * s, p.Y - 1.5f * s, 3.0f * s, 3.0f * s, style.Colour);
    if (++labels >= MaxPlaceLabels) {
      return;
    }
  }
}

// Shows the probe's values once the mouse has rested for 0.4 seconds. ReadoutMousePos and
// ReadoutMouseMoveTime carry the resting place and the start of the rest from one frame to the
// next.
void AQVKHUD::DrawPointInfo(const FFrame& f) {
  const FQVKHUDInput& input = *f.Input;
  if (!input.bHasMouse) {
    return;
  }
  const FQVKPoint2D mouse = input.Mouse;
  if (GaugePanelBox.IsInside(mouse)) {
    return;
  }
  const float s = f.S;
  const double dx = mouse.X - ReadoutMousePos.X;
  const double dy = mouse.Y - ReadoutMousePos.Y;
  // The anchor moves only when the mouse is more than 4 scaled pixels from it, so small jitter
  // does not restart the wait. Slow drift does add up: at scale 1, 3 pixels and then 2 more the
  // same way make 5 and restart it.
  if (dx * dx + dy * dy > (4.0 * s) * (4.0 * s)) {
    ReadoutMousePos = mouse;
    ReadoutMouseMoveTime = input.PlatformSeconds;
  }
  // Holding a button keeps restarting the clock, so the readout stays away during a drag and for
  // 0.4 seconds after release.
  if (input.bMouseButtonDown) {
    ReadoutMouseMoveTime = input.PlatformSeconds;
    return;
  }
  if (input.PlatformSeconds - ReadoutMouseMoveTime < 0.4) {
    return;
  }
  if (!f.Run->bProbe) {
    return;
  }
  const FQVKProbeInfo& probe = f.Run->Probe;
  const bool bUS = f.bUS;
  std::vector<std::string> lines;
  lines.push_back("Ground: " + FormatLength(probe.Ground, 1, bUS));
  if (probe.bAnswered && probe.Depth > 0.005f && probe.FloodedShare > 0.001f) {
    std::string water = "Water: " + FormatLength(probe.Depth, 2, bUS);
    // The same 0.99 decides whether this part appears and is subtracted from the level, so the two
    // must change together.
    if (probe.Ground < 0.99f) {
      const float above = probe.Level - 0.99f;
      water += ", " + std::string(above >= 0.0f ? "+" : "") + FormatLength(above, 2, bUS) + " MSL";
    }
    // A share of 0.4 on 20 m land adds "over 40% of this 20 m square"; from 0.95 upwards the
    // square is treated as fully covered and the share is left out.
    if (probe.FloodedShare < 0.95f) {
      // The square is the land's own pixel, whatever size this site's land has.
      const float pixel = f.Hud->PixelSizeMeters;
      water += qvk::Printf(", over %.0f%% of this ", 100.0f * probe.FloodedShare) +
               (pixel > 0.0f ? PixelSizeText(pixel) + " square" : std::string("pixel"));
    }
    lines.push_back(water);
  }
  if (probe.bAnswered && probe.RainMmPerHour > 0.05f) {
    lines.push_back("Rain: " + FormatRainRate(probe.RainMmPerHour, bUS));
  }
  // The sign becomes a letter, so a longitude of -80.5 reads 80.50000 with W; zero counts as N or
  // E. The two escaped bytes are the degree sign in UTF-8.
  lines.push_back(qvk::Printf("%.5f\xC2\xB0 %s, %.5f\xC2\xB0 %s", std::abs(probe.Lat),
                              probe.Lat >= 0.0 ? "N" : "S", std::abs(probe.Lon),
                              probe.Lon >= 0.0 ? "E" : "W"));
  float widest = 0.0f;
  for (const std::string& line : lines) {
    widest = std::max(widest, Measure(f, line, EQVKHUDFont::Small, 1.1f * s).Width);
  }
  const float width = widest + 12.0f * s;
  const float height = static_cast<float>(lines.size()) * 18.0f * s + 12.0f * s;
  const float mx = static_cast<float>(mouse.X);
  const float my = static_cast<float>(mouse.Y);
  float left = mx + 18.0f * s;
  // Near the right edge the box flips to the other side of the mouse. At scale 1 with a canvas
  // 1920 wide, mouse at 1800 and box width 150, it would end at 1968, past 1916, so it starts at
  // 1642 instead.
  if (left + width > f.ClipX - 4.0f) {
    left = mx - 8.0f * s - width;
  }
  float top = my + 22.0f * s;
  if (top + height > f.ClipY - 4.0f) {
    top = my - 8.0f * s - height;
  }
  Box(f, left, top, width, height, {0.0f, 0.0f, 0.0f, 0.65f});
  PointInfoBox = FQVKBox2D::Of(left, top, left + width, top + height);
  for (size_t k = 0; k < lines.size(); ++k) {
    Text(f, lines[k], left + 6.0f * s, top + 6.0f * s + 18.0f * s * static_cast<float>(k),
         EQVKHUDFont::Small, 1.1f * s, {1.0f, 0.95f, 0.9f, 1.0f});
  }
}

void AQVKHUD::DrawContourLegend(const FFrame& f) {
  const float s = f.S;
  const float c = f.Hud->ContourInterval;
  // Intervals under 1 m need the decimal: 0.5 gives "0.5 m, bold every 2.5 m", where whole metres
  // would lose the value.
  const std::string title =
      qvk::Printf(c >= 1.0f ? "Contours every %.0f m, bold every %.0f m (NAVD88)"
                            : "Contours every %.1f m, bold every %.1f m (NAVD88)",
                  c, 5.0f * c);
  const std::string first =
      "Detailed land limit: inside, 40 m compartments on 2 m terrain; outside, 400 m blocks";
  const std::string second = "Watershed edge: water outside it is not modelled";
  const qvk::FCanvasTextSize t1 = Measure(f, title, EQVKHUDFont::Small, 1.1f * s);
  const qvk::FCanvasTextSize t2 = Measure(f, first, EQVKHUDFont::Small, s);
  const qvk::FCanvasTextSize t3 = Measure(f, second, EQVKHUDFont::Small, s);
  // The extra 34 allows for the two key lines starting 32 further right than the title, after
  // their colour samples. The height likewise follows the offsets used below, so moving a row
  // means changing both.
  Box(f, 24.0f * s, 24.0f * s,
      std::max(std::max(t2.Width, t3.Width) + 34.0f * s, t1.Width) + 24.0f * s,
      t1.Height + t2.Height + t3.Height + 28.0f * s, QVKHud::Box);
  Text(f, title, 36.0f * s, 30.0f * s, EQVKHUDFont::Small, 1.1f * s, QVKHud::Text);
  const float y1 = 34.0f * s + t1.Height;
  Line(f, 36.0f * s, y1 + t2.Height / 2.0f, 60.0f * s, y1 + t2.Height / 2.0f,
       {0.2f, 1.0f, 0.85f, 1.0f}, 3.0f * s);
  Text(f, first, 68.0f * s, y1, EQVKHUDFont::Small, s, QVKHud::Text);
  const float y2 = y1 + t2.Height + 4.0f * s;
  Line(f, 36.0f * s, y2 + t3.Height / 2.0f, 60.0f * s, y2 + t3.Height / 2.0f,
       {0.85f, 0.45f, 1.0f, 1.0f}, 3.0f * s);
  Text(f, second, 68.0f * s, y2, EQVKHUDFont::Small, s, QVKHud::Text);
}

// Draws the list from the given top edge and records the boxes of the panel and the back link,
// along with where the list's entries start in GoToBoxes.
void AQVKHUD::DrawFloodedAreas(const FFrame& f, float top) {
  const float s = f.S;
  const std::vector<FQVKFloodedArea>& areas = f.Hud->FloodedAreas;
  const size_t n = areas.size();
  const size_t m = std::min<size_t>(n, 12);
  const float line = 22.0f * s;
  const float Lf = (f.ClipX - 470.0f * s) / 2.0f;
  // The two additional rows are the heading and the back link, with one more for the "smaller
  // areas" line. At scale 1, 3 areas give 130 and 15 areas give 350.
  const float height = static_cast<float>(m + 2) * line + 20.0f * s + (n > 12 ? line : 0.0f);
  Box(f, Lf, top, 470.0f * s, height, QVKHud::Box);
  FloodedAreasBox = FQVKBox2D::Of(Lf, top, Lf + 470.0f * s, top + height);
  Text(f, qvk::Printf("Flooded areas: %.2f km\xC2\xB2 in all", f.Hud->FloodedAreaKm2),
       Lf + 10.0f * s, top + 10.0f * s, EQVKHUDFont::Small, 1.05f * s, QVKHud::Text);
  float l = top + 32.0f * s;
  for (size_t i = 0; i < m; ++i) {
    const FQVKFloodedArea& area = areas[i];
    // Must be read before the first marker of this list is drawn, while the size still counts only
    // what came before. With no areas the field keeps its earlier value.
    if (i == 0) {
      FloodedEntryStart = static_cast<int32_t>(GoToBoxes.size());
    }
    DrawGoToMarker(f, Lf + 10.0f * s, l + 11.0f * s, LinkColour, s, area.Centre);
    Text(f, qvk::Printf("%zu. near %s", i + 1, area.Label.c_str()), Lf + 30.0f * s, l + 2.0f * s,
         EQVKHUDFont::Small, s, QVKHud::DimText);
    // An area of 2,500,000 square metres becomes 2.50 square kilometres, or 0.97 square miles.
    const float km2 = area.AreaM2 / 1.0e6f;
    const std::string size = f.bUS ? qvk::Printf("%.2f mi\xC2\xB2", km2 * 0.3861019f)
                                   : qvk::Printf("%.2f km\xC2\xB2", km2);
    Text(f, size + "   deepest " + FormatLength(area.MaxDepth, 1, f.bUS), Lf + 258.5f * s,
         l + 2.0f * s, EQVKHUDFont::Small, s, QVKHud::Text);
    l += line;
  }
  // Nothing here sorts the areas, so they have to arrive largest first for the cut at 12 and the
  // word "smaller" to hold.
  if (n > 12) {
    Text(f, qvk::Printf("and %zu smaller areas", n - 12), Lf + 30.0f * s, l + 2.0f * s,
         EQVKHUDFont::Small, 0.95f * s, QVKHud::DimText);
    l += line;
  }
  const std::string back = "<<  back to your view";
  Text(f, back, Lf + 30.0f * s, l + 2.0f * s, EQVKHUDFont::Small, s, LinkColour);
  // Covers the full row height and starts 20 scaled pixels left of the text, giving a larger
  // target than the words themselves.
  BackLinkBox = FQVKBox2D::Of(
      Lf + 10.0f * s, l, Lf + 34.0f * s + Measure(f, back, EQVKHUDFont::Small, s).Width, l + line);
}
