// The mini-map in the top right corner (the radar view with the rain view over it, its check
// boxes, north arrow, cursor cross, date and opacity slider) and the radar legend under the
// bottom panel.

#include "View/QVKHUD.h"

#include "View/QVKHUDStyle.h"

#include "Site/QVKPacificTime.h"
#include "Site/QVKUnits.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

using qvk::FLinearColor;

namespace {

// Used by the legend to turn mm/h into in/h.
constexpr float InchesPerMM = 0.03937008f;

// Colour of one legend box as sRGB bytes. They pass through SrgbToLinear before drawing, because
// the HUD's colours are linear.
struct FRadarBox {
  uint8_t R, G, B;
};
// Box i stands for 5 * (i + 1) dBZ, so the order is part of the meaning: index 0 is 5 dBZ and
// index 14 is 75 dBZ. DrawRadarLegend loops over exactly 15 entries.
constexpr FRadarBox RadarBoxes[15] = {{4, 233, 231}, {1, 159, 244},  {3, 0, 244},    {2, 253, 2},
                                      {1, 197, 1},   {0, 142, 0},    {253, 248, 2},  {229, 188, 0},
                                      {253, 149, 0}, {253, 0, 0},    {212, 0, 0},    {188, 0, 0},
                                      {248, 0, 253}, {152, 84, 198}, {253, 253, 253}};

// A named run of legend boxes. First and Last index RadarBoxes, and both ends are included.
struct FRadarCategory {
  const char* Name;
  int First;
  int Last;
};
// The ranges join without gaps and cover boxes 0 to 14. Changing the number of boxes means
// changing these indices as well.
constexpr FRadarCategory RadarCategories[] = {{"very light", 0, 2},   {"light", 3, 5},
                                              {"moderate", 6, 7},     {"heavy", 8, 9},
                                              {"very heavy", 10, 11}, {"extreme / hail", 12, 14}};

// Standard sRGB decoding: a straight segment near black and a power curve above it. Byte 10
// (0.039) still takes the straight segment, byte 11 (0.043) the curve.
float SrgbToLinear(uint8_t v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Describes a render target picture in the canvas's own terms. The caller picks the id that tells
// the radar and rain pictures apart. Any format other than RGBA16F is passed on as RG32F.
qvk::FCanvasImage CanvasImage(const qvk::FRenderTarget::FImage& image, uint64_t id) {
  qvk::FCanvasImage view;
  view.Id = id;
  view.Version = image.Version;
  view.Width = image.Width;
  view.Height = image.Height;
  view.Format = image.Format == qvk::ERenderTargetFormat::RGBA16F ? qvk::ECanvasImageFormat::RGBA16F
                                                                  : qvk::ECanvasImageFormat::RG32F;
  view.Texels = image.Texels;
  return view;
}

} // namespace

// Inverts the radar relation Z = 200 R^1.6, with Z = 10^(dBZ / 10) and R in mm/h; 0.625 is 1 /
// 1.6. For 40 dBZ, Z is 10000, 10000 / 200 is 50, and 50^0.625 gives about 11.5 mm/h.
float RadarRainRate(float dbz) {
  return static_cast<float>(std::pow(std::pow(10.0, dbz / 10.0) / 200.0, 0.625));
}

// Draws a label with its box to the right and returns the left and right limits of the pair. x is
// both input and output: it moves on to where the next check box starts, so calls in a row lay
// themselves out. With s = 1, x = 0 and a label 100 wide, the box starts at 106, the range is -3
// to 122 and x becomes 135.
std::pair<float, float> AQVKHUD::DrawCheckBox(const FFrame& f, const std::string& label,
                                              bool bTicked, const FLinearColor& colour, float& x,
                                              float y0) {
  const float s = f.S;
  Text(f, label, x, y0 + s, EQVKHUDFont::Small, 1.05f * s, colour);
  const qvk::FCanvasTextSize size = Measure(f, label, EQVKHUDFont::Small, 1.05f * s);
  const float b = 13.0f * s;
  const float bx = x + size.Width + 6.0f * s;
  // Centres the box on the measured height of the label.
  const float by = y0 + s + (size.Height - b) / 2.0f;
  Box(f, bx, by, b, b, {1.0f, 1.0f, 1.0f, 0.12f});
  Line(f, bx, by, bx + b, by, QVKHud::Text, s);
  Line(f, bx + b, by, bx + b, by + b, QVKHud::Text, s);
  Line(f, bx + b, by + b, bx, by + b, QVKHud::Text, s);
  Line(f, bx, by + b, bx, by, QVKHud::Text, s);
  if (bTicked) {
    const FLinearColor tick{0.3f, 1.0f, 0.4f, 1.0f};
    Line(f, bx + 2.5f * s, by + 0.55f * b, bx + 0.42f * b, by + b - 2.5f * s, tick, 2.0f * s);
    Line(f, bx + 0.42f * b, by + b - 2.5f * s, bx + b - 2.0f * s, by + 2.5f * s, tick, 2.0f * s);
  }
  // Taken before x moves on, since the left limit needs the label's start. The range reaches 3 s
  // beyond the label and the box.
  const std::pair<float, float> range{x - 3.0f * s, bx + b + 3.0f * s};
  x = bx + b + 16.0f * s;
  return range;
}

// Needs f.Hud and its RadarImage to be set, as both are dereferenced without a test; RainImage may
// be null. Besides drawing, it stores the check box limits, the map rectangle and the slider
// rectangle in members, in the same screen coordinates it draws with.
void AQVKHUD::DrawMiniMap(const FFrame& f) {
  const float s = f.S;
  const FQVKHUDSnapshot& hud = *f.Hud;
  const qvk::FRenderTarget::FImage& radar = *hud.RadarImage;
  const float H = std::min(f.PanelTop - 100.0f * s, 640.0f * s);
  // Leaves when the panel below leaves too little height. The negated test also catches a NaN
  // height.
  if (!(H > 120.0f * s)) {
    return;
  }
  // Keeps the picture's aspect ratio: 800 x 1000 texels at H = 640 gives W = 512. The max avoids a
  // division by zero for a picture without height.
  const float W =
      H * static_cast<float>(radar.Width) / static_cast<float>(std::max<uint32_t>(radar.Height, 1));
  const float L = f.ClipX - 24.0f * s - W;
  const float T = 50.0f * s;
  // The frame starts 26 s above the picture and ends 30 s below it, which leaves room for the
  // check box row on top and the date and slider underneath.
  Box(f, L - 10.0f * s, 24.0f * s, W + 20.0f * s, H + 56.0f * s, QVKHud::Box);
  Text(f, "Mini-map:", L, 29.0f * s, EQVKHUDFont::Small, 1.1f * s, QVKHud::Text);
  float x = L + Measure(f, "Mini-map:", EQVKHUDFont::Small, 1.1f * s).Width + 16.0f * s;
  const auto radarRange = DrawCheckBox(f, "Radar", hud.bMiniRadar, QVKHud::Text, x, 29.0f * s);
  RadarToggleLeft = radarRange.first;
  RadarToggleRight = radarRange.second;
  const auto floodRange = DrawCheckBox(f, "Flooded (blue land)", hud.bMiniFlood,
                                       {0.35f, 0.6f, 1.0f, 1.0f}, x, 29.0f * s);
  FloodToggleLeft = floodRange.first;
  FloodToggleRight = floodRange.second;
  // Both check boxes sit in one row, so they share these vertical limits and differ in their left
  // and right ones.
  ToggleRowTop = 24.0f * s;
  ToggleRowBottom = 48.0f * s;

  const qvk::FCanvasImage radarView = CanvasImage(radar, QVKHud::RadarImageId);
  if (radarView.IsValid()) {
    // The radar view goes down first and opaque, so that the translucent rain view blends over it.
    f.Canvas->DrawImage(radarView, L, T, W, H, QVKHud::White, qvk::ECanvasBlend::Opaque);
  }
  if (hud.bMiniRadar && hud.RainImage && hud.RadarOpacity > 0.0f) {
    const qvk::FCanvasImage rainView = CanvasImage(*hud.RainImage, QVKHud::RainImageId);
    if (rainView.IsValid()) {
      f.Canvas->DrawImage(rainView, L, T, W, H,
                          {1.0f, 1.0f, 1.0f, std::min(hud.RadarOpacity, 1.0f)},
                          qvk::ECanvasBlend::Translucent);
    }
  }
  MiniMapRect = {L, T, W, H};

  // North arrow: a shaft drawn up to its tip, then two strokes from the tip back down. Screen y
  // grows downwards.
  Line(f, L + 14.0f * s, T + 30.0f * s, L + 14.0f * s, T + 10.0f * s, QVKHud::Text, 2.0f * s);
  Line(f, L + 14.0f * s, T + 10.0f * s, L + 9.0f * s, T + 17.0f * s, QVKHud::Text, 2.0f * s);
  Line(f, L + 14.0f * s, T + 10.0f * s, L + 19.0f * s, T + 17.0f * s, QVKHud::Text, 2.0f * s);
  Text(f, "N", L + 9.0f * s, T + 32.0f * s, EQVKHUDFont::Small, s, QVKHud::Text);

  // The cursor cross, where the probe point lies on the map.
  if (hud.bCursorOnMap) {
    // The fractions count from the picture's top left corner: X = 0.25 on a map 512 wide lands 128
    // right of L.
    const float cx = L + static_cast<float>(hud.CursorMapFraction.X) * W;
    const float cy = T + static_cast<float>(hud.CursorMapFraction.Y) * H;
    const float half = 9.0f * s;
    const FLinearColor black{0.0f, 0.0f, 0.0f, 0.8f};
    const FLinearColor red{1.0f, 0.15f, 0.1f, 1.0f};
    // Both wide black strokes come before the red ones, leaving a dark rim of 1 s on each side.
    // Drawn in pairs, the second black stroke would cut through the first red one.
    Line(f, cx - half, cy, cx + half, cy, black, 4.0f * s);
    Line(f, cx, cy - half, cx, cy + half, black, 4.0f * s);
    Line(f, cx - half, cy, cx + half, cy, red, 2.0f * s);
    Line(f, cx, cy - half, cx, cy + half, red, 2.0f * s);
  }
  if (!hud.bHasRainForcing) {
    Text(f, "no rain in this scenario", L + 30.0f * s, T + 12.0f * s, EQVKHUDFont::Small, s,
         QVKHud::DimText);
  }
  if (hud.bRealDates) {
    // Shown time is in seconds after the run's start in UTC. It is widened to double before
    // scaling to ticks, since a float product would keep just 24 bits.
    const int64_t ticks =
        hud.RunStartTicks + static_cast<int64_t>(std::llround(static_cast<double>(f.ShownTime) *
                                                              qvk::FDateTime::TicksPerSecond));
    const qvk::FDateTime local = UtcToPacific(qvk::FDateTime(ticks));
    Text(f, FormatDateText(local, false, false, true) + " " + PacificZoneName(local), L,
         T + H + 8.0f * s, EQVKHUDFont::Small, 0.95f * s, QVKHud::DimText);
  }

  // The opacity slider under the picture's right end.
  const float Ws = std::min(140.0f * s, 0.35f * W);
  const float Xs = f.ClipX - 24.0f * s - Ws;
  const float Ys = T + H + 11.0f * s;
  const std::string label =
      qvk::Printf("radar %d%%", static_cast<int>(std::floor(100.0f * hud.RadarOpacity + 0.5f)));
  const float labelWidth = Measure(f, label, EQVKHUDFont::Small, 0.95f * s).Width;
  Text(f, label, Xs - labelWidth - 8.0f * s, T + H + 8.0f * s, EQVKHUDFont::Small, 0.95f * s,
       QVKHud::Text);
  Box(f, Xs, Ys, Ws, 10.0f * s, {1.0f, 1.0f, 1.0f, 0.15f});
  Box(f, Xs, Ys, Ws * std::clamp(hud.RadarOpacity, 0.0f, 1.0f), 10.0f * s,
      {0.2f, 0.8f, 0.3f, 0.85f});
  // The whole track is stored, not the filled part, so the rectangle does not change with the
  // opacity.
  RadarSliderRect = {Xs, Ys, Ws, 10.0f * s};
}

// Lays out 15 equal boxes to the right of a 150 s column for the row titles. With s = 1 and a
// width of 1600, Lw is 1150, Lx 225, Bx 375 and each box about 66.7 wide.
void AQVKHUD::DrawRadarLegend(const FFrame& f) {
  const float s = f.S;
  const float Lw = std::min(1150.0f * s, f.ClipX - 48.0f * s);
  const float Lx = (f.ClipX - Lw) / 2.0f;
  const float Bx = Lx + 150.0f * s;
  const float F = (Lw - 150.0f * s) / 15.0f;
  const float Ly = f.ClipY - 80.0f * s;
  const float B = Ly + 18.0f * s;
  Box(f, Lx - 10.0f * s, Ly - 4.0f * s, Lw + 20.0f * s, 58.0f * s, QVKHud::Box);
  Text(f, "Rain radar (dBZ)", Lx, B - 2.0f * s, EQVKHUDFont::Medium, 0.95f * s, QVKHud::Text);
  Text(f, f.bUS ? "rain, in/h" : "rain, mm/h", Lx, B + 18.0f * s, EQVKHUDFont::Small, 0.95f * s,
       QVKHud::Rain);
  for (const FRadarCategory& category : RadarCategories) {
    const float x0 = Bx + static_cast<float>(category.First) * F;
    // Last is inclusive, so the right edge is that of box Last: "light" (3 to 5) spans 3 F to 6 F.
    // The 2 s insets below keep neighbouring lines apart.
    const float x1 = Bx + static_cast<float>(category.Last + 1) * F;
    Line(f, x0 + 2.0f * s, B - 3.0f * s, x1 - 2.0f * s, B - 3.0f * s, QVKHud::DimText, 1.0f);
    const float w = Measure(f, category.Name, EQVKHUDFont::Small, 0.9f * s).Width;
    Text(f, category.Name, (x0 + x1 - w) / 2.0f, B - 18.0f * s, EQVKHUDFont::Small, 0.9f * s,
         QVKHud::DimText);
  }
  for (int i = 0; i < 15; ++i) {
    const FRadarBox& box = RadarBoxes[i];
    const float x = Bx + static_cast<float>(i) * F;
    Box(f, x, B, F - 1.0f, 14.0f * s,
        {SrgbToLinear(box.R), SrgbToLinear(box.G), SrgbToLinear(box.B), 1.0f});
    const float dbz = 5.0f * static_cast<float>(i + 1);
    Text(f, qvk::Printf("%.0f", dbz), x + 2.0f * s, B + s, EQVKHUDFont::Small, 0.8f * s,
         QVKHud::Text);
    // The last three boxes, 65 to 75 dBZ, form the hail category and show no rain rate.
    if (i <= 11) {
      const float rate = RadarRainRate(dbz) * (f.bUS ? InchesPerMM : 1.0f);
      // Chosen after the unit conversion, so that small rates keep visible digits: 40 dBZ reads
      // "12" in mm/h and "0.45" in in/h.
      const char* format = rate >= 10.0f  ? "%.0f"
                           : rate >= 1.0f ? "%.1f"
                           : rate >= 0.1f ? "%.2f"
                                          : "%.3f";
      Text(f, qvk::Printf(format, rate), x + 2.0f * s, B + 18.0f * s, EQVKHUDFont::Small, 0.85f * s,
           QVKHud::Rain);
    }
  }
}
