/*
 * Implements the services the site actor calls when there is no window: pages are only kept, map
 * questions go to the global map functions, and the view prepares textures, material parameters
 * and line batches without drawing. The view holds no state of its own; its methods read and write
 * the actor they are given. Textures must exist before the terrain material that binds them, site
 * lines before the update that switches them, and the flooded-area list before the mask built from
 * it.
 */
#include "Run/QVKServices.h"

#include "Run/QVKFloodedAreas.h"
#include "Run/QVKSiteActor.h"
#include "Site/QVKMapsFolder.h"
#include "Solver/QVKGpuSolver.h"
#include "Web/QVKMapDownloads.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <cmath>

// ----- material instance -----

bool FQVKMaterialInstance::GetScalarParameterValue(const std::string& name, float& out) const {
  // An unknown name returns false and leaves `out` as the caller set it.
  const auto it = Scalars.find(name);
  if (it == Scalars.end()) {
    return false;
  }
  out = it->second;
  return true;
}

bool FQVKMaterialInstance::GetVectorParameterValue(const std::string& name,
                                                   FQVKLinearColor& out) const {
  const auto it = Vectors.find(name);
  if (it == Vectors.end()) {
    return false;
  }
  out = it->second;
  return true;
}

// The pointer refers into the map, so it lives no longer than this instance, and a later set of
// the same name changes what it points to. Non-null means only that the name was set: the
// reference itself may be empty, as "Depth" is when there is no depth texture.
const FQVKTextureRef* FQVKMaterialInstance::FindTextureParameter(const std::string& name) const {
  const auto it = Textures.find(name);
  return it == Textures.end() ? nullptr : &it->second;
}

// ----- pages -----

std::shared_ptr<IQVKPage> FQVKHeadlessPageHost::MakeStartPage(FQVKStartPageArgs args) {
  return std::make_shared<FQVKHeadlessStartPage>(std::move(args));
}

std::shared_ptr<IQVKPage> FQVKHeadlessPageHost::MakeScenarioPage(FQVKScenarioPageArgs args) {
  return std::make_shared<FQVKHeadlessScenarioPage>(std::move(args));
}

std::shared_ptr<IQVKPage> FQVKHeadlessPageHost::MakeComparePage(FQVKComparePageArgs args) {
  return std::make_shared<FQVKHeadlessComparePage>(std::move(args));
}

void FQVKHeadlessPageHost::AddToViewport(const std::shared_ptr<FQVKPageHostWidget>& host,
                                         int32_t zOrder) {
  (void)zOrder;
  // A null host is ignored, but a host added twice is held twice; RemoveFromViewport then erases
  // both entries.
  if (host) {
    Shown.push_back(host);
  }
}

void FQVKHeadlessPageHost::RemoveFromViewport(const std::shared_ptr<FQVKPageHostWidget>& host) {
  std::erase(Shown, host);
}

void FQVKHeadlessPageHost::SetInputModeUIOnly(const std::shared_ptr<IQVKPage>& focus) {
  (void)focus;
  bInputUIOnly = true;
}

void FQVKHeadlessPageHost::SetInputModeGameAndUI() {
  bInputUIOnly = false;
}

void FQVKHeadlessPageHost::QuitGame(qvk::UWorld* world) {
  // Counted before the world is looked at, so a request without a world still shows in the
  // counter.
  ++QuitRequests;
  if (world) {
    world->RequestQuit(0);
  }
}

// ----- maps -----

bool FQVKHeadlessMapService::IsMapDownloadBusy() const {
  // The leading :: picks the global function. Without it the name would find this member again and
  // the call would recurse without end; the two methods below need it for the same reason.
  return ::IsMapDownloadBusy();
}

std::string FQVKHeadlessMapService::GetInstalledMapVersion(const std::string& mapId) const {
  return ::GetInstalledMapVersion(mapId);
}

std::string FQVKHeadlessMapService::ResolveSitePath(const std::string& sitePath) const {
  return ::ResolveSitePath(sitePath);
}

// ----- view -----

namespace {

// Gives one world line per map segment, in the same order. The positions are worked out at the
// time of the call and do not follow later changes of the actor.
std::vector<FQVKWorldLine> ToWorldLines(const AQVKSiteActor& actor,
                                        const std::vector<FQVKMapSegment>& segments, float lift) {
  std::vector<FQVKWorldLine> lines;
  lines.reserve(segments.size());
  for (const FQVKMapSegment& s : segments) {
    lines.push_back(
        {actor.MapPointToWorld(s.A.X, s.A.Y, lift), actor.MapPointToWorld(s.B.X, s.B.Y, lift)});
  }
  return lines;
}

std::shared_ptr<FQVKLineBatch> MakeLineBatch(std::string name, const FQVKLinearColor& color,
                                             std::vector<FQVKWorldLine> lines, bool bVisible) {
  auto batch = std::make_shared<FQVKLineBatch>();
  batch->Name = std::move(name);
  batch->Color = color;
  batch->bVisible = bVisible;
  batch->Lines = std::move(lines);
  return batch;
}

// The largest of 1, 2 or 5 times a power of ten metres not above max(height, 100 m) / 700.
float ContourIntervalForHeight(double heightM) {
  // The floor of 100 m keeps the logarithm defined for zero or negative heights. A height of 5000
  // m gives b = 7.14 and c = 1, so the ratio passes 5 and the interval is 5 m; 2000 m gives b =
  // 2.86 and 2 m; 100 m or less gives b = 0.143, c = 0.1 and 0.1 m.
  const float b = static_cast<float>(std::max(heightM, 100.0)) / 700.0f;
  const float c = std::pow(10.0f, std::floor(std::log10(b)));
  if (b / c >= 5.0f) {
    return 5.0f * c;
  }
  if (b / c >= 2.0f) {
    return 2.0f * c;
  }
  return c;
}

} // namespace

// Run this before BuildTerrainMesh, which binds the depth and rain textures it finds on the actor.
// With no site, the actor's textures stay as they are.
void FQVKHeadlessView::CreateViewTextures(AQVKSiteActor& actor) {
  if (!actor.Site) {
    return;
  }
  // Only a page host that reports no viewport turns the textures off; with no page host at all
  // they are still made.
  if (actor.Services.Pages && !actor.Services.Pages->HasViewport()) {
    // Nothing shows them (a batch job): without them no frame draws the depths, the radar or
    // the rain, a pass over every map pixel.
    actor.DepthTexture = nullptr;
    actor.RadarTexture = nullptr;
    actor.RainTexture = nullptr;
    return;
  }
  const FQVKSiteNetwork& site = *actor.Site;
  if (site.PixW > 0 && site.PixH > 0) {
    actor.DepthTexture = qvk::FRenderTarget::Create("QVKDepth", qvk::ERenderTargetFormat::RG32F,
                                                    static_cast<uint32_t>(site.PixW),
                                                    static_cast<uint32_t>(site.PixH));
  } else {
    actor.DepthTexture = nullptr;
  }
  // Coarse texels of about 120 m whatever the pixel size (the divisor is at least 1 m).
  const int32_t k =
      std::max(1, static_cast<int32_t>(std::floor(120.0f / std::max(site.PixelSize, 1.0f) + 0.5f)));
  // Pixels of 30 m give k = 4 and 50 m give 2.4, rounded to 2, so texels are 120 m and 100 m wide.
  // Pixels of 300 m would round to 0 and are held at 1.
  actor.RadarTexture = actor.CreateMapSizedTexture("QVKRadar", k);
  actor.RainTexture = actor.CreateMapSizedTexture("QVKRain", k);
}

void FQVKHeadlessView::BuildTerrainMesh(AQVKSiteActor& actor) {
  // Without a window there is no mesh to draw; the material instance still carries the
  // parameters that the frame sets.
  if (!actor.Site || actor.Site->PixW < 1 || actor.Site->PixH < 1 || !actor.TerrainMaterial) {
    // Leaves here with the actor's earlier material instance, if any, still in place.
    return;
  }
  const FQVKSiteNetwork& site = *actor.Site;
  auto mid = std::make_shared<FQVKMaterialInstance>(actor.TerrainMaterial);
  mid->SetTextureParameterValue("Depth", actor.DepthTexture);
  mid->SetScalarParameterValue("DepthScale", 1.0f);
  const float w = static_cast<float>(site.PixW);
  const float h = static_cast<float>(site.PixH);
  // The first two values turn local centimetres into 0 to 1 across the map, the last two are half
  // a texel. With 1000 pixels of 10 m the map is 1,000,000 cm wide and the factor is 0.01 / 10000
  // = 0.000001, so the far edge lands on 1; half a texel is 0.0005.
  mid->SetVectorParameterValue(
      "MapUV", {0.01f / (w * site.PixelSize), 0.01f / (h * site.PixelSize), 0.5f / w, 0.5f / h});
  if (actor.RainTexture) {
    mid->SetTextureParameterValue("Rain", actor.RainTexture);
  }
  // Rain starts fully transparent and the wind at zero, so a new instance shows neither until a
  // later call sets them.
  mid->SetScalarParameterValue("RainOpacity", 0.0f);
  mid->SetVectorParameterValue("Wind", {0.0f, 0.0f, 0.0f, 0.0f});
  if (actor.PhotoTexture) {
    mid->SetTextureParameterValue("Photo", actor.PhotoTexture);
  }
  mid->SetScalarParameterValue("PhotoBlend", actor.PhotoTexture && actor.bShowPhoto ? 1.0f : 0.0f);
  // The actor and the terrain mesh share this one instance, so parameters set later through
  // TerrainMID reach the mesh too.
  actor.TerrainMID = mid;
  if (actor.Terrain) {
    actor.Terrain->Material = mid;
  }
}

void FQVKHeadlessView::BuildSiteLines(AQVKSiteActor& actor, bool bHasRoads) {
  // Everything is dropped before the site is tested, so lines of earlier land do not survive when
  // no site or no extras are loaded.
  actor.LeveeLines.clear();
  actor.DetailLimitLines = nullptr;
  actor.WatershedLines = nullptr;
  actor.RoadLines.clear();
  if (!actor.Site) {
    return;
  }
  // Levee lines stand at least half a metre above the crest, exaggerated like the terrain.
  const double leveeTop = actor.GetRootTransform().Translation.Z +
                          (actor.LeveeCrest * 100.0 + 50.0) * actor.VerticalExaggeration;
  for (size_t i = 0; i < actor.LeveeSets.size(); ++i) {
    std::vector<FQVKWorldLine> lines;
    for (const FQVKPolyline& polyline : actor.LeveeSets[i].Lines) {
      // Starting at the second point joins each point to the one before it: four points give three
      // lines, and a polyline of one point or none gives nothing.
      for (size_t p = 1; p < polyline.size(); ++p) {
        FQVKWorldLine line{actor.MapPointToWorld(polyline[p - 1].X, polyline[p - 1].Y, 0.0f),
                           actor.MapPointToWorld(polyline[p].X, polyline[p].Y, 0.0f)};
        // With the root at height 0, a crest of 3 m and an exaggeration of 2, leveeTop is (300 +
        // 50) * 2 = 700 cm. An end whose mapped point is already higher keeps its own height.
        line.A.Z = std::max(line.A.Z, leveeTop);
        line.B.Z = std::max(line.B.Z, leveeTop);
        lines.push_back(line);
      }
    }
    // Each levee set gets a batch even when it has no lines, so index i means the same set in
    // LeveeLines and LeveeSets. The batches start hidden.
    actor.LeveeLines.push_back(
        MakeLineBatch("LeveeLines" + std::to_string(i), LeveeLineColor, std::move(lines), false));
  }
  // If either list has segments both batches are made, and one of them may then be empty.
  if (!actor.ViewState.DetailLimitSegments.empty() || !actor.ViewState.WatershedSegments.empty()) {
    actor.DetailLimitLines =
        MakeLineBatch("DetailLimitLines", DetailLimitLineColor,
                      ToWorldLines(actor, actor.ViewState.DetailLimitSegments, BorderLineLift),
                      actor.bShowContours);
    actor.WatershedLines =
        MakeLineBatch("WatershedLines", WatershedLineColor,
                      ToWorldLines(actor, actor.ViewState.WatershedSegments, BorderLineLift),
                      actor.bShowContours);
  }
  if (bHasRoads) {
    for (int32_t k = 0; k < NumRoadClasses; ++k) {
      actor.RoadLines.push_back(MakeLineBatch(
          "RoadLines" + std::to_string(k), RoadLineColors[k],
          ToWorldLines(actor, actor.ViewState.RoadClassLines[k], RoadLineLift[k]), true));
    }
    // The flags must agree with the lines just filled in: UpdateContoursAndRoads acts only where
    // wanted and drawn differ, so a wrong false would leave an unwanted class on the map.
    actor.ViewState.bRoadClassDrawn = {true, true, true};
  }
}

void FQVKHeadlessView::UpdateContoursAndRoads(AQVKSiteActor& actor) {
  // Without a camera the height is 1e9 m, which gives a contour interval of 1,000,000 m.
  const double height = CameraHeightMeters(actor);
  actor.ViewState.ContourInterval = ContourIntervalForHeight(height);
  if (actor.TerrainMID) {
    actor.TerrainMID->SetScalarParameterValue("ContourOn", actor.bShowContours ? 1.0f : 0.0f);
    // Either batch may be null, since BuildSiteLines makes them only when there are segments.
    for (const auto& lines : {actor.DetailLimitLines, actor.WatershedLines}) {
      if (lines) {
        lines->bVisible = actor.bShowContours;
      }
    }
    actor.TerrainMID->SetScalarParameterValue("ContourInterval", actor.ViewState.ContourInterval);
    actor.TerrainMID->SetScalarParameterValue("VertExag", actor.VerticalExaggeration);
  }
  // No road batches exist when the road file was not read, and the loop below indexes one per
  // class.
  if (actor.RoadLines.size() != static_cast<size_t>(NumRoadClasses)) {
    return;
  }
  // The limits are camera heights in metres and the test is strict. At 50 km the first two classes
  // are drawn and the third is not; at the camera-less 1e9 even the first is off.
  static constexpr std::array<double, NumRoadClasses> HeightLimits{1e9, 120000.0, 40000.0};
  for (int32_t k = 0; k < NumRoadClasses; ++k) {
    const std::shared_ptr<FQVKLineBatch>& batch = actor.RoadLines[k];
    const bool bWanted = actor.bShowRoads && height < HeightLimits[k];
    if (!batch || bWanted == actor.ViewState.bRoadClassDrawn[k]) {
      continue;
    }
    // Lines are rebuilt only when a class changes state, never every frame.
    batch->Lines.clear();
    // A class is switched off by leaving its batch empty; bVisible is not touched.
    if (bWanted) {
      batch->Lines = ToWorldLines(actor, actor.ViewState.RoadClassLines[k], RoadLineLift[k]);
    }
    actor.ViewState.bRoadClassDrawn[k] = bWanted;
  }
}

void FQVKHeadlessView::UpdateCursorProbe(AQVKSiteActor& actor) {
  // No cursor without a window: the probe is off.
  actor.Probe.Clear();
  if (actor.Solver) {
    actor.Solver->SetProbe(false, FQVKVec2f{0.0f, 0.0f}, 0, 0);
  }
}

namespace {

// A build that failed takes the list, the marks, the mask and the selection away together, and
// the terrain's rain layer back from the mask.
void DropFloodedAreas(AQVKSiteActor& actor) {
  // Read before the clearing, so the decision below does not depend on what the clearing does to
  // the flag.
  const bool bMaskOnTerrain = actor.Peaks.IsMaskOnTerrain();
  actor.Peaks.ClearFloodedAreas();
  if (bMaskOnTerrain) {
    if (actor.TerrainMID) {
      actor.TerrainMID->SetTextureParameterValue("Rain", actor.RainTexture);
    }
    actor.Peaks.SetMaskOnTerrain(false);
  }
}

} // namespace

// Turns the newly flooded marks and peak levels into the list of areas kept in actor.Peaks.
// BuildFloodMask reads the node-to-area table stored here, so this has to run first.
void FQVKHeadlessView::BuildFloodedAreas(AQVKSiteActor& actor,
                                         std::span<const uint8_t> newlyFlooded,
                                         std::span<const float> peakLevels) {
  FQVKFloodedAreaList list;
  if (!actor.Site || !BuildFloodedAreaList(
                         *actor.Site, newlyFlooded, peakLevels,
                         [&actor](double lat, double lon, FQVKVector& out) {
                           return actor.LatLonToWorld(lat, lon, out);
                         },
                         actor.Places, list)) {
    DropFloodedAreas(actor);
    return;
  }
  actor.Peaks.SetFloodedAreas(std::move(list.Areas), list.FloodedAreaKm2,
                              std::move(list.NodeFloodedArea));
}

void FQVKHeadlessView::BuildFloodMask(AQVKSiteActor& actor, std::span<const float> peakLevels) {
  FQVKFloodMask mask;
  if (!actor.Site ||
      !BuildFloodMaskCells(*actor.Site, actor.Peaks.GetNodeFloodedArea(), peakLevels, mask)) {
    // A mask that cannot be built also takes away the list made before it, so the two are never
    // shown apart.
    DropFloodedAreas(actor);
    return;
  }
  actor.Peaks.SetFloodMask(std::move(mask.Cells), mask.Width, mask.Height);
  // The texture is refreshed only after the new cells are stored in actor.Peaks.
  actor.UpdateFloodMaskTexture();
}

void FQVKHeadlessView::EndNewlyFloodedView(AQVKSiteActor& actor) {
  const bool bMaskOnTerrain = actor.Peaks.IsMaskOnTerrain();
  // False means there was no view to end, and then the terrain, replay and solver are left alone.
  if (!actor.Peaks.EndView()) {
    return;
  }
  if (bMaskOnTerrain && actor.TerrainMID) {
    actor.TerrainMID->SetTextureParameterValue("Rain", actor.RainTexture);
  }
  // Forgetting the shown frame lets the replay put it up again. With no replay frame, marked by a
  // negative number, the solver's show is cleared instead.
  actor.Replay.ForgetShownFrame();
  if (actor.Replay.GetFrame() < 0 && actor.Solver) {
    actor.Solver->ClearShow();
  }
}

// Each call makes a new, independent set. UtcNow stays empty, which stands for the system clock,
// and CompareFetches stays null, so callers must test it before use.
FQVKServices MakeHeadlessServices() {
  FQVKServices services;
  services.Pages = std::make_shared<FQVKHeadlessPageHost>();
  services.Maps = std::make_shared<FQVKHeadlessMapService>();
  services.Fetches = std::make_shared<FQVKHeadlessFetchService>();
  services.Imagery = std::make_shared<FQVKHeadlessImageryService>();
  services.View = std::make_shared<FQVKHeadlessView>();
  services.Now = [] { return qvk::PlatformSeconds(); };
  return services;
}

std::shared_ptr<FQVKRightNowFetch> FQVKWebFetchService::MakeSharedRightNowFetch() {
  return ::MakeSharedRightNowFetch();
}
