// The gauges' markers on the map: diamonds for creek gauges, squares for the user's gauges and
// circles for rain gauges, each with its label, and a leader to where the model reads a gauge
// that was moved.

#include "View/QVKHUD.h"

#include "View/QVKGaugeMarkers.h"
#include "View/QVKHUDStyle.h"

#include "Site/QVKUnits.h"

#include "Platform/Core/QVKText.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using qvk::FLinearColor;

constexpr FLinearColor CreekLeader{1.0f, 0.62f, 0.25f, 0.7f};
constexpr FLinearColor OverFlood{1.0f, 0.22f, 0.18f, 1.0f};
constexpr FLinearColor User{0.35f, 0.95f, 0.95f, 1.0f};
constexpr FLinearColor UserLeader{0.35f, 0.95f, 0.95f, 0.7f};
constexpr FLinearColor Shadow{0.0f, 0.0f, 0.0f, 0.85f};

// True when the offset from the camera has a positive part along its direction. Project clamps to
// the near plane, so without this test a point behind the camera could still land on the screen.
bool InFront(const FQVKHUDInput& input, const FQVKVector& world) {
  const FQVKVector d{world.X - input.CameraLocation.X, world.Y - input.CameraLocation.Y,
                     world.Z - input.CameraLocation.Z};
  return d.X * input.CameraDirection.X + d.Y * input.CameraDirection.Y +
             d.Z * input.CameraDirection.Z >
         0.0;
}

} // namespace

// Draws creek gauges, then user gauges, then rain gauges, so later kinds lie on top where markers
// overlap. Without a camera or a projection it draws nothing; calling an empty Project would
// throw.
void AQVKHUD::DrawGaugeMarkers(const FFrame& f) {
  const FQVKHUDInput& input = *f.Input;
  const FQVKHUDSnapshot& hud = *f.Hud;
  if (!input.bHasCamera || !input.Project) {
    return;
  }
  const float s = f.S;
  // The marker itself must lie within the canvas, edges included. The leader below has no such
  // limit, so its line may run off the screen towards its spot.
  const auto onScreen = [&](const FQVKVector& world, qvk::FCanvasPoint& p) {
    return InFront(input, world) && input.Project(world, p) && p.X >= 0.0f && p.X <= f.ClipX &&
           p.Y >= 0.0f && p.Y <= f.ClipY;
  };
  const auto circle = [&](float x, float y, float radius, int32_t segments,
                          const FLinearColor& colour) {
    for (int32_t k = 0; k < segments; ++k) {
      const float a0 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / segments;
      const float a1 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k + 1) / segments;
      Line(f, x + radius * std::cos(a0), y + radius * std::sin(a0), x + radius * std::cos(a1),
           y + radius * std::sin(a1), colour, 1.6f * s);
    }
  };
  // A moved gauge's leader: only while its snapped spot is in front of the camera.
  const auto leader = [&](const qvk::FCanvasPoint& m, const FQVKVector& spot,
                          const FLinearColor& line, const FLinearColor& ring) {
    qvk::FCanvasPoint p;
    if (!InFront(input, spot) || !input.Project(spot, p)) {
      return;
    }
    Line(f, m.X, m.Y, p.X, p.Y, line, 1.2f * s);
    circle(p.X, p.Y, 3.5f * s, 10, ring);
  };
  const auto label = [&](const std::string& text, float x, float y, float scale,
                         const FLinearColor& colour) {
    // The shadow goes first, shifted by 1.5 units, so the coloured text lies over it and stays
    // readable on a bright map.
    Text(f, text, x + 1.5f * s, y + 1.5f * s, EQVKHUDFont::Small, scale, Shadow);
    Text(f, text, x, y, EQVKHUDFont::Small, scale, colour);
  };

  for (const FQVKCreekGauge& gauge : hud.CreekGauges) {
    qvk::FCanvasPoint m;
    if (!onScreen(gauge.Location, m)) {
      continue;
    }
    if (gauge.bMarkerMoved) {
      leader(m, gauge.MarkerLocation, CreekLeader, QVKHud::Inflow);
    }
    const float h = 6.0f * s;
    Line(f, m.X - h, m.Y, m.X, m.Y - h, QVKHud::Inflow, 2.0f * s);
    Line(f, m.X, m.Y - h, m.X + h, m.Y, QVKHud::Inflow, 2.0f * s);
    Line(f, m.X + h, m.Y, m.X, m.Y + h, QVKHud::Inflow, 2.0f * s);
    Line(f, m.X, m.Y + h, m.X - h, m.Y, QVKHud::Inflow, 2.0f * s);
    // The creek label uses the flow held in the snapshot, not a search by slot as the user and
    // rain labels do.
    label(qvk::Printf("%s  %s", gauge.Name.c_str(), FormatFlow(gauge.Flow).c_str()),
          m.X + 10.0f * s, m.Y - 8.0f * s, s,
          IsAboveFloodFlow(gauge.Flow, gauge.FloodFlow) ? OverFlood : QVKHud::Inflow);
  }

  // A negative or non-finite time gives slot -1, for which the label functions return the bare
  // name. The test must precede the cast, since converting NaN or infinity to an integer is
  // undefined.
  const int32_t slot = f.ShownTime >= 0.0f && std::isfinite(f.ShownTime)
                           ? static_cast<int32_t>(std::floor(f.ShownTime / GaugeSlotSeconds))
                           : -1;
  for (const FQVKUserGauge& gauge : hud.UserGauges) {
    qvk::FCanvasPoint m;
    if (!onScreen(gauge.Location, m)) {
      continue;
    }
    if (gauge.bMoved) {
      leader(m, gauge.SnapLocation, UserLeader, User);
    }
    const float h = 5.0f * s;
    Line(f, m.X - h, m.Y - h, m.X + h, m.Y - h, User, 2.0f * s);
    Line(f, m.X + h, m.Y - h, m.X + h, m.Y + h, User, 2.0f * s);
    Line(f, m.X + h, m.Y + h, m.X - h, m.Y + h, User, 2.0f * s);
    Line(f, m.X - h, m.Y + h, m.X - h, m.Y - h, User, 2.0f * s);
    label(UserGaugeMarkerLabel(gauge, slot), m.X + 10.0f * s, m.Y - 8.0f * s, s, User);
  }

  struct FRainMarker {
    const FQVKRainGauge* Gauge;
    qvk::FCanvasPoint At;
  };
  // The rain markers are collected before any is drawn, because whether labels appear depends on
  // how many are on screen: 40 markers get labels, 41 get circles only. The pointers refer to the
  // snapshot's vector, which must not change during the draw.
  std::vector<FRainMarker> rain;
  for (const FQVKRainGauge& gauge : hud.RainGauges) {
    qvk::FCanvasPoint p;
    if (gauge.bOnMap && onScreen(gauge.Location, p)) {
      rain.push_back({&gauge, p});
    }
  }
  const bool bLabels = rain.size() <= static_cast<size_t>(MaxRainMarkerLabels);
  for (const FRainMarker& marker : rain) {
    // A gauge that is not used is drawn fainter, and its label takes the same faint colour.
    const FLinearColor colour{0.45f, 0.72f, 1.0f, marker.Gauge->bUsed ? 1.0f : 0.45f};
    circle(marker.At.X, marker.At.Y, 4.5f * s, 8, colour);
    if (bLabels) {
      label(RainGaugeMarkerLabel(*marker.Gauge, slot, f.bUS), marker.At.X + 8.0f * s,
            marker.At.Y - 8.0f * s, 0.85f * s, colour);
    }
  }
}
