// The site actor's picking on the drawn terrain: rays to map points, the cursor probe, the flood
// mask of the newly-flooded view and the compartments view.

#include "Run/QVKSiteActor.h"

#include "Run/QVKCompartmentLines.h"
#include "Run/QVKFloodedAreas.h"
#include "Run/QVKMapPicking.h"
#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"

#include "Site/QVKProjection.h"

#include <algorithm>
#include <limits>

namespace {

constexpr float CompartmentLineLift = 3.0f; // m above the drawn ground
constexpr FQVKLinearColor OutlineColor{1.0f, 1.0f, 1.0f, 1.0f};
constexpr FQVKLinearColor HillArrowColor{0.2f, 0.9f, 1.0f, 1.0f};
constexpr FQVKLinearColor LandArrowColor{0.4f, 1.0f, 0.3f, 1.0f};

} // namespace

// Gives the height of the drawn mesh at its current stride. Without a site it returns 0, which a
// caller can't tell from ground at height 0.
float AQVKSiteActor::GroundHeightAt(float pixelX, float pixelY) const {
  return Site ? MeshGroundAt(*Site, MeshStride, pixelX, pixelY) : 0.0f;
}

// The ray is tested against the terrain as drawn, with the actor's transform, mesh stride and
// vertical exaggeration. The outputs are written only on a hit.
bool AQVKSiteActor::TraceTerrain(const FQVKVector& origin, const FQVKVector& direction,
                                 FQVKVector& outWorld, float& outMapX, float& outMapY) const {
  if (!Site) {
    return false;
  }
  FQVKTerrainHit hit;
  if (!TraceMapTerrain(*Site, GetRootTransform(), MeshStride, VerticalExaggeration, origin,
                       direction, hit)) {
    return false;
  }
  outWorld = hit.World;
  outMapX = hit.MapX;
  outMapY = hit.MapY;
  return true;
}

bool AQVKSiteActor::PickLatLon(const FQVKVector& origin, const FQVKVector& direction,
                               double& outLat, double& outLon, std::string& outPlace) const {
  FQVKVector world;
  float x = 0.0f;
  float y = 0.0f;
  if (!TraceTerrain(origin, direction, world, x, y)) {
    return false;
  }
  // A hit implies that Site is set, so it needs no check here. Adding the site's origin turns the
  // map point into UTM zone 10 coordinates.
  Utm10ToLatLon(Site->OriginX + x, Site->OriginY + y, outLat, outLon);
  outPlace.clear();
  // Starting from infinity lets the first place win at once, and the strict comparison keeps the
  // earlier of two equally near ones. Distances are squared and ignore height: a place 30 and 40
  // units away counts as 2500. With no places the name stays empty.
  double best = std::numeric_limits<double>::infinity();
  for (const FQVKPlace& place : Places) {
    const double dx = place.Location.X - world.X;
    const double dy = place.Location.Y - world.Y;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      outPlace = place.Name;
    }
  }
  return true;
}

// A null origin or direction means there is no ray to probe. The old reading is cleared first, so
// no early return leaves a stale one behind.
void AQVKSiteActor::ProbeAlongRay(const FQVKVector* origin, const FQVKVector* direction) {
  Probe.Clear();
  if (!Solver || !Site) {
    return;
  }
  const FQVKSiteNetwork& site = *Site;
  // Negative sizes are clamped to 0 before the cast, which would otherwise turn them into huge
  // counts.
  const size_t pixels =
      static_cast<size_t>(std::max(site.PixW, 0)) * static_cast<size_t>(std::max(site.PixH, 0));
  FQVKVector world;
  float x = 0.0f;
  float y = 0.0f;
  // The order matters: the pointers are tested before they are dereferenced, and the pixel array
  // must cover the whole map before it is indexed below.
  if (!bShowCross || !origin || !direction || site.PixNode.size() != pixels ||
      !TraceTerrain(*origin, *direction, world, x, y)) {
    Solver->SetProbe(false, FQVKVec2f{0.0f, 0.0f}, 0, 0);
    return;
  }
  const int32_t p = MapPixelAt(site, x, y);
  // The second node is used only when all three sub-pixel arrays cover the map; otherwise both
  // nodes are the same one.
  const bool bSub = site.PixNode2.size() == pixels && site.PixSubA.size() == pixels &&
                    site.PixSubB.size() == pixels;
  const uint32_t nodeB = site.PixNode[static_cast<size_t>(p)];
  const uint32_t nodeA = bSub ? site.PixNode2[static_cast<size_t>(p)] : nodeB;
  Solver->SetProbe(true, FQVKVec2f{x, y}, nodeA, nodeB);
  Probe.SetPoint(x, y, PixelGroundAt(site, x, y));
  Probe.SetNodes(nodeA, nodeB);
  float rain = 0.0f;
  float levelA = 0.0f;
  float levelB = 0.0f;
  // With no answer from the solver, the probe keeps its point and nodes but gets no water or rain
  // values.
  if (!Solver->GetProbe(rain, levelA, levelB)) {
    return;
  }
  // The level for node B goes first here, the reverse of the order in GetProbe.
  const FQVKPixelWater water = PixelWaterOfLevels(site, p, levelB, levelA);
  Probe.SetAnswer({water.Depth, water.WetShare, water.Level, rain});
}

void AQVKSiteActor::UpdateFloodMaskTexture() {
  const std::vector<int32_t>& mask = Peaks.GetFloodMask();
  const int32_t w = Peaks.GetFloodMaskWidth();
  const int32_t h = Peaks.GetFloodMaskHeight();
  // The sizes are checked before the casts, and the mask must hold exactly one entry per pixel,
  // because the loop below writes by mask index.
  if (w < 1 || h < 1 || mask.size() != static_cast<size_t>(w) * static_cast<size_t>(h) ||
      !TerrainMID) {
    return;
  }
  auto texture = std::make_shared<FQVKTexture2D>();
  if (FloodMaskTexture && FloodMaskTexture->Image.Width == w &&
      FloodMaskTexture->Image.Height == h) {
    texture = FloodMaskTexture; // reused while its size holds
  } else {
    texture->Name = "QVKFloodMask";
    texture->Image.Width = w;
    texture->Image.Height = h;
    // Four bytes per mask entry: a 200 by 100 mask needs 80,000 bytes, and entry 5 fills bytes 20
    // to 23.
    texture->Image.Pixels.resize(mask.size() * 4);
  }
  const int32_t selected = Peaks.GetSelectedArea();
  for (size_t i = 0; i < mask.size(); ++i) {
    const std::array<uint8_t, 4> c = FloodMaskColor(mask[i], selected);
    std::copy(c.begin(), c.end(), texture->Image.Pixels.begin() + static_cast<ptrdiff_t>(i * 4));
  }
  // A reused texture keeps its pointer, so the version is what tells that its pixels changed.
  ++texture->Version;
  FloodMaskTexture = texture;
  // The mask takes over the material's rain layer. Marking it as on the terrain makes
  // SetTerrainMaterial draw that layer at full opacity, whatever the rain drape's setting.
  TerrainMID->SetTextureParameterValue("Rain",
                                       std::shared_ptr<const FQVKTexture2D>(FloodMaskTexture));
  Peaks.SetMaskOnTerrain(true);
}

void AQVKSiteActor::SelectFloodedArea(const FQVKVector& worldPoint) {
  const int32_t area = NearestFloodedArea(Peaks.GetFloodedAreas(), worldPoint);
  // The mask is recoloured only when the selection changes, as that rewrites every pixel.
  if (area != Peaks.GetSelectedArea()) {
    Peaks.SelectArea(area);
    UpdateFloodMaskTexture();
  }
}

void AQVKSiteActor::ClearFloodedAreaSelection() {
  // An index of -1 stands for no selection. With nothing selected this must not go on, since the
  // update would also put the mask on the terrain.
  if (Peaks.GetSelectedArea() >= 0) {
    Peaks.SelectArea(-1);
    UpdateFloodMaskTexture();
  }
}

void AQVKSiteActor::ShowCompartments(const FQVKVector& origin, const FQVKVector& direction) {
  // Works as a toggle: when lines are shown, the call removes them wherever the ray points.
  if (CompartmentLines) {
    CompartmentLines = nullptr;
    CompartmentArrowLines.clear();
    return;
  }
  FQVKVector world;
  float x = 0.0f;
  float y = 0.0f;
  if (!Site || !TraceTerrain(origin, direction, world, x, y)) {
    Banner = "Point the middle of the screen at the map to show its compartments";
    BannerTime = Now();
    return;
  }
  const FQVKCompartmentDrawing drawing = DrawCompartmentsAround(*Site, x, y);
  if (!drawing.bDrawn) {
    return;
  }
  // Only the two ends of a segment are placed, each lifted by 3 m; the line between them is
  // straight.
  const auto toWorld = [this](const std::vector<FQVKMapSegment>& segments) {
    std::vector<FQVKWorldLine> lines;
    lines.reserve(segments.size());
    for (const FQVKMapSegment& s : segments) {
      lines.push_back({MapPointToWorld(s.A.X, s.A.Y, CompartmentLineLift),
                       MapPointToWorld(s.B.X, s.B.Y, CompartmentLineLift)});
    }
    return lines;
  };
  const auto batch = [](std::string name, const FQVKLinearColor& color,
                        std::vector<FQVKWorldLine> lines) {
    auto made = std::make_shared<FQVKLineBatch>();
    made->Name = std::move(name);
    made->Color = color;
    made->Lines = std::move(lines);
    return made;
  };
  // This pointer is also the toggle's state, so it is set even when there are no outlines to draw.
  CompartmentLines = batch("CompartmentLines", OutlineColor, toWorld(drawing.Outlines));
  CompartmentArrowLines = {
      batch("CompartmentHillArrows", HillArrowColor, toWorld(drawing.HillArrows)),
      batch("CompartmentLandArrows", LandArrowColor, toWorld(drawing.LandArrows))};
  Banner =
      qvk::Printf("Compartments within 3 km: %d, arrows from each one's lowest ground to where "
                  "it drains first (blue: hill blocks, green: detailed land). B again to hide.",
                  drawing.Compartments);
  BannerTime = Now();
}
