// The HUD's frame: the drawing order, the hit areas that live one frame and their tests, and the
// small shapes the drawing files share.

#include "View/QVKHUD.h"

#include "View/QVKHUDStyle.h"

#include "Run/QVKSiteActor.h"
#include "Site/QVKUnits.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using qvk::FLinearColor;

qvk::FCanvasFont AQVKHUD::Font(EQVKHUDFont font, float scale) {
  const float pixels = font == EQVKHUDFont::Large    ? QVKHud::LargeFontPixels
                       : font == EQVKHUDFont::Medium ? QVKHud::MediumFontPixels
                                                     : QVKHud::SmallFontPixels;
  return qvk::FCanvasFont{pixels * scale, false};
}

qvk::FCanvasTextSize AQVKHUD::Measure(const FFrame& f, const std::string& text, EQVKHUDFont font,
                                      float scale) {
  return f.Canvas->MeasureText(text, Font(font, scale));
}

void AQVKHUD::Text(const FFrame& f, const std::string& text, float x, float y, EQVKHUDFont font,
                   float scale, const FLinearColor& colour) {
  f.Canvas->DrawText(text, x, y, Font(font, scale), colour);
}

void AQVKHUD::Box(const FFrame& f, float x, float y, float w, float h, const FLinearColor& colour) {
  f.Canvas->FillRect(x, y, w, h, colour);
}

void AQVKHUD::Line(const FFrame& f, float x0, float y0, float x1, float y1,
                   const FLinearColor& colour, float thickness) {
  f.Canvas->DrawLine({x0, y0}, {x1, y1}, colour, thickness);
}

// Runs at the start of each frame, so a click can't hit something the new frame did not draw.
// Vectors that the hit tests pair by index are emptied together. For the rectangles a width of 0
// is enough, since their tests look at the width first.
void AQVKHUD::ClearHitAreas() {
  FloodedAreasBox = {};
  PointInfoBox = {};
  BackLinkBox = {};
  FloodedEntryStart = -1;
  UserGaugeNameBoxes.clear();
  UserGaugeDeleteBoxes.clear();
  UserGaugeRowIndices.clear();
  GoToBoxes.clear();
  GoToLocations.clear();
  SectionHeaderBoxes.clear();
  SectionHeaderIds.clear();
  TimelineRect.Width = 0.0f;
  RadarSliderRect.Width = 0.0f;
  MiniMapRect.Width = 0.0f;
  ToggleRowTop = 0.0f;
  ToggleRowBottom = 0.0f;
}

// Kept apart from ClearHitAreas: DrawFrame calls this on every path that leaves the gauge panel
// out, and DrawGaugePanel calls it before it lays out new boxes.
void AQVKHUD::InvalidateGaugePanelBoxes() {
  GaugePanelBox = {};
  ScrollbarBox = {};
  ScrollThumbBox = {};
}

std::shared_ptr<AQVKSiteActor> AQVKHUD::FindSiteActor() {
  // The weak pointer saves the walk over the world's actors each frame. An actor that is being
  // destroyed can still be locked while others hold it, so that state is tested as well.
  if (std::shared_ptr<AQVKSiteActor> cached = CachedSiteActor.lock()) {
    if (!cached->IsBeingDestroyed()) {
      return cached;
    }
  }
  CachedSiteActor.reset();
  if (!GetWorld()) {
    return nullptr;
  }
  for (const std::shared_ptr<qvk::AActor>& actor : GetWorld()->Actors()) {
    auto site = std::dynamic_pointer_cast<AQVKSiteActor>(actor);
    if (site && !site->IsBeingDestroyed()) {
      CachedSiteActor = site;
      return site;
    }
  }
  return nullptr;
}

void AQVKHUD::DrawHUD(qvk::ICanvas* canvas, const FQVKHUDInput& input) {
  if (!canvas) {
    // Even without a canvas or a site the call goes on to DrawFrame, since that is what clears the
    // hit areas of the frame before.
    DrawFrame(nullptr, nullptr, input);
    return;
  }
  const std::shared_ptr<AQVKSiteActor> site = FindSiteActor();
  if (!site) {
    DrawFrame(canvas, nullptr, input);
    return;
  }
  // The frame keeps pointers into this snapshot, so it has to live until DrawFrame returns.
  const FQVKRunSnapshot snapshot = site->MakeRunSnapshot();
  DrawFrame(canvas, &snapshot, input);
}

void AQVKHUD::DrawFrame(qvk::ICanvas* canvas, const FQVKRunSnapshot* run,
                        const FQVKHUDInput& input) {
  // Must come before the early returns, or the boxes of the last full frame would stay clickable.
  ClearHitAreas();
  if (!canvas || !run || run->HUD.bPageShown) {
    InvalidateGaugePanelBoxes();
    return;
  }
  FFrame f;
  f.Canvas = canvas;
  f.Run = run;
  f.Hud = &run->HUD;
  f.Input = &input;
  f.Model = BuildHUDModel(*run);
  f.ClipX = canvas->Width();
  f.ClipY = canvas->Height();
  f.S = qvk::HUDScale(*canvas);
  f.ShownTime = run->ViewTime;
  f.bUS = IsUSUnits();
  const FQVKHUDSnapshot& hud = run->HUD;
  const float s = f.S;

  // Map labels, messages and the contour legend come first, so the panel is painted over them.
  // They are also drawn when the panel is hidden.
  DrawMapLogo(f);
  if (hud.bShowPlaceNames) {
    DrawPlaceNames(f);
  }
  if (hud.bShowGauges) {
    DrawGaugeMarkers(f);
  }
  if (hud.bShowCross) {
    DrawPointInfo(f);
  }
  DrawMessages(f);
  if (hud.bShowContours) {
    DrawContourLegend(f);
  }
  if (!bShowPanel) {
    InvalidateGaugePanelBoxes();
    return;
  }
  if (run->bDownloading) {
    DrawDownloadBox(f);
    InvalidateGaugePanelBoxes();
    return;
  }
  if (!hud.bSimulatorReady) {
    InvalidateGaugePanelBoxes();
    return;
  }
  // Extra height below the panel for the radar legend, 0 without one. With f.S = 1, ClipY = 1080
  // and the band, PanelTop is 1080 - 230 - 24 - 62 = 764 and the gauge panel ends at 754.
  const float band = (hud.bShowRadar || hud.bDrapeRain) && hud.bHasRainForcing ? 62.0f * s : 0.0f;
  f.PanelTop = f.ClipY - 230.0f * s - 24.0f * s - band;
  Box(f, 24.0f * s, f.PanelTop, f.ClipX - 48.0f * s, 230.0f * s, QVKHud::Box);
  if (hud.bShowGauges) {
    // DrawGaugePanel empties GoToBoxes and GoToLocations, so a go-to marker that should stay
    // clickable has to be drawn after this call.
    DrawGaugePanel(f, f.PanelTop - 10.0f * s);
  } else {
    InvalidateGaugePanelBoxes();
  }
  if (hud.bShowRadar && hud.RadarImage) {
    DrawMiniMap(f);
  }
  if (band > 0.0f) {
    DrawRadarLegend(f);
  }
  DrawPanelText(f);
  DrawGraphs(f);
}

// Draws a map pin, a ring of ten short lines with two legs meeting in a tip below, and registers
// it as clickable. The box and the location are pushed together because the hit tests pair them by
// index.
void AQVKHUD::DrawGoToMarker(const FFrame& f, float x, float y, const FLinearColor& colour, float c,
                             const FQVKVector& location) {
  const float cx = x + 5.0f * c;
  const float cy = y - 2.5f * c;
  const float radius = 3.6f * c;
  constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
  for (int k = 0; k < 10; ++k) {
    const float a0 = twoPi * static_cast<float>(k) / 10.0f;
    const float a1 = twoPi * static_cast<float>(k + 1) / 10.0f;
    Line(f, cx + radius * std::cos(a0), cy + radius * std::sin(a0), cx + radius * std::cos(a1),
         cy + radius * std::sin(a1), colour, 1.6f * c);
  }
  // The legs start 2.52c from the centre both ways, about 45 degrees round the ring of radius
  // 3.6c, so they seem to grow out of it.
  Line(f, cx - 2.52f * c, cy + 2.52f * c, cx, y + 5.5f * c, colour, 1.6f * c);
  Line(f, cx + 2.52f * c, cy + 2.52f * c, cx, y + 5.5f * c, colour, 1.6f * c);
  GoToBoxes.push_back(FQVKBox2D::Of(x - 2.0f * c, y - 8.0f * c, x + 12.0f * c, y + 8.0f * c));
  GoToLocations.push_back(location);
}

void AQVKHUD::DrawTriangle(const FFrame& f, float x0, float y0, float x1, float y1, float x2,
                           float y2, const FLinearColor& colour) {
  f.Canvas->FillTriangle({x0, y0}, {x1, y1}, {x2, y2}, colour);
}

// ----- hit tests -----

bool AQVKHUD::HitBackToView(const FQVKPoint2D& p) const {
  return BackLinkBox.IsInside(p);
}

bool AQVKHUD::HitFloodedAreasBox(const FQVKPoint2D& p) const {
  return FloodedAreasBox.IsInside(p);
}

// Looks only at the go-to entries from FloodedEntryStart on; those before it belong to other
// lists. A start of -1 means this frame has no flooded entries.
bool AQVKHUD::HitFloodedArea(const FQVKPoint2D& p, FQVKVector& outLocation) const {
  if (FloodedEntryStart < 0) {
    return false;
  }
  for (size_t i = static_cast<size_t>(FloodedEntryStart); i < GoToBoxes.size(); ++i) {
    if (GoToBoxes[i].IsInside(p) && i < GoToLocations.size()) {
      outLocation = GoToLocations[i];
      return true;
    }
  }
  return false;
}

bool AQVKHUD::HitGoToMarker(const FQVKPoint2D& p, FQVKVector& outLocation) const {
  for (size_t i = 0; i < GoToBoxes.size() && i < GoToLocations.size(); ++i) {
    if (GoToBoxes[i].IsInside(p)) {
      outLocation = GoToLocations[i];
      return true;
    }
  }
  return false;
}

int32_t AQVKHUD::HitMiniMapToggle(const FQVKPoint2D& p) const {
  // The row test comes first because ClearHitAreas resets only the row's top and bottom, while the
  // left and right edges keep old values. Equal edges, as after a clear, hit nothing.
  if (!(ToggleRowTop < ToggleRowBottom) || p.Y < ToggleRowTop || p.Y > ToggleRowBottom) {
    return 0;
  }
  if (p.X >= RadarToggleLeft && p.X <= RadarToggleRight) {
    return 1;
  }
  if (p.X >= FloodToggleLeft && p.X <= FloodToggleRight) {
    return 2;
  }
  return 0;
}

// Gives the point as a share of the map from its top left corner: with Left 100 and Width 200, an
// X of 150 gives 0.25. Edges count as inside, so both shares run from 0 to 1 inclusive.
bool AQVKHUD::HitMiniMap(const FQVKPoint2D& p, FQVKPoint2D& outFraction) const {
  const FQVKHUDRect& r = MiniMapRect;
  if (!(r.Width > 0.0f && r.Height > 0.0f) || p.X < r.Left || p.X > r.Left + r.Width ||
      p.Y < r.Top || p.Y > r.Top + r.Height) {
    return false;
  }
  outFraction = {(p.X - r.Left) / r.Width, (p.Y - r.Top) / r.Height};
  return true;
}

bool AQVKHUD::HitRadarSlider(const FQVKPoint2D& p, float& outValue) const {
  const FQVKHUDRect& r = RadarSliderRect;
  // A margin of 6 pixels makes the thin slider easier to grab; RadarSliderValue clamps presses in
  // the margin to an end.
  if (!(r.Width > 0.0f) || p.X < r.Left - 6.0 || p.X > r.Left + r.Width + 6.0 ||
      p.Y < r.Top - 6.0 || p.Y > r.Top + r.Height + 6.0) {
    return false;
  }
  outValue = RadarSliderValue(p.X);
  return true;
}

// Gives -1 when no slider was drawn. An x beyond the track gives the nearer end, 0 or 1.
float AQVKHUD::RadarSliderValue(double x) const {
  const FQVKHUDRect& r = RadarSliderRect;
  if (!(r.Width > 0.0f)) {
    return -1.0f;
  }
  return static_cast<float>(std::clamp((x - r.Left) / r.Width, 0.0, 1.0));
}

bool AQVKHUD::HitTimeline(const FQVKPoint2D& p, float& outSeconds) const {
  const FQVKHUDRect& r = TimelineRect;
  // The margin is larger below (20 pixels) than above (8). bShowPanel is tested too, since the
  // flag can change after the frame that set the rectangle.
  if (!bShowPanel || !(r.Width > 0.0f) || p.X < r.Left - 4.0 || p.X > r.Left + r.Width + 4.0 ||
      p.Y < r.Top - 8.0 || p.Y > r.Top + r.Height + 20.0) {
    return false;
  }
  outSeconds = TimelineSeconds(p.X);
  return true;
}

float AQVKHUD::TimelineSeconds(double x) const {
  const FQVKHUDRect& r = TimelineRect;
  if (!bShowPanel || !(r.Width > 0.0f)) {
    return -1.0f;
  }
  // With Left 100, Width 400 and a TimelineLength of 7200, an x of 200 gives 0.25 and so 1800
  // seconds.
  return static_cast<float>(std::clamp((x - r.Left) / r.Width, 0.0, 1.0)) * TimelineLength;
}
