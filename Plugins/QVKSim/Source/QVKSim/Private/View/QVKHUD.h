#pragma once
// The canvas overlay of a run. Each frame it draws from the run's snapshot (map labels, messages,
// the bottom panel with the gauge panel, mini-map, radar legend, time line and graphs) and keeps
// the screen boxes of everything that can be clicked for one frame; the view pawn asks its hit
// tests and acts on the answer. The HUD never changes the run.

#include "Run/QVKHUDModel.h"
#include "Run/QVKRunSnapshot.h"

#include "Platform/Game/QVKCanvas.h"
#include "Platform/Game/QVKGame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class AQVKSiteActor;

struct FQVKPoint2D {
  double X = 0.0;
  double Y = 0.0;
};

// A screen box; a point lies in it only strictly inside, and never in an invalid box.
struct FQVKBox2D {
  double MinX = 0.0;
  double MinY = 0.0;
  double MaxX = 0.0;
  double MaxY = 0.0;
  bool bIsValid = false;

  static FQVKBox2D Of(double minX, double minY, double maxX, double maxY) {
    return {minX, minY, maxX, maxY, true};
  }
  bool IsInside(const FQVKPoint2D& p) const {
    return bIsValid && p.X > MinX && p.X < MaxX && p.Y > MinY && p.Y < MaxY;
  }
};

// Left, top, width, height; a width of 0 answers no hit test.
struct FQVKHUDRect {
  float Left = 0.0f;
  float Top = 0.0f;
  float Width = 0.0f;
  float Height = 0.0f;
};

// The gauge panel's column widths: they only grow while the layout key holds.
struct FQVKGaugeColumnCache {
  int32_t Key = 0;
  float Widths[3] = {0.0f, 0.0f, 0.0f}; // name, value, measured
};

// One gauge of the panel, built each frame.
struct FQVKGaugeRow {
  int32_t RowKind = 0; // 0 creek, 1 level, 2 user, 3 rain
  int32_t GaugeIndex = 0;
  int32_t Region = 0;
  int32_t Kind = 0; // 0 flow, 1 level, 2 rain, -1 user
  int32_t Source = 0;
  std::string Label;
  std::string ValueText;
  std::string MeasuredText;
  int32_t Trend = 0;
};

// One visible line of the panel's list: a section header (Row -1) or a gauge row.
struct FQVKGaugePanelItem {
  int32_t Row = -1;
  int32_t SectionId = 0;
  int32_t Level = 0;
  bool bBold = false;
  std::string Text;
  float Height = 0.0f;
};

// What the window hands the HUD each frame besides the run: the mouse, the clock, the camera.
struct FQVKHUDInput {
  bool bHasMouse = false;
  FQVKPoint2D Mouse;
  bool bMouseButtonDown = false; // left, right or middle
  double PlatformSeconds = 0.0;
  // The camera and the canvas projection of a world point (clamped to the near plane); no
  // camera, no labels on the map.
  bool bHasCamera = false;
  FQVKVector CameraLocation;
  FQVKVector CameraDirection;
  std::function<bool(const FQVKVector& world, qvk::FCanvasPoint& screen)> Project;
};

enum class EQVKHUDFont : uint8_t { Small, Medium, Large };

class AQVKHUD : public qvk::AActor {
public:
  bool bShowPanel = true; // the bottom panel and everything in it is drawn
  FQVKPoint2D ReadoutMousePos{-1000.0, -1000.0};
  double ReadoutMouseMoveTime = 0.0;
  FQVKBox2D FloodedAreasBox;
  // Where this frame drew the point readout; invalid when it drew none.
  FQVKBox2D PointInfoBox;
  FQVKBox2D BackLinkBox;
  int32_t FloodedEntryStart = -1;
  std::weak_ptr<AQVKSiteActor> CachedSiteActor;
  FQVKHUDRect TimelineRect;
  float TimelineLength = 0.0f;
  FQVKHUDRect RadarSliderRect;
  FQVKHUDRect MiniMapRect;
  FQVKGaugeColumnCache GaugeColumnCache;
  float ToggleRowTop = 0.0f;
  float ToggleRowBottom = 0.0f;
  float RadarToggleLeft = 0.0f;
  float RadarToggleRight = 0.0f;
  float FloodToggleLeft = 0.0f;
  float FloodToggleRight = 0.0f;
  std::vector<FQVKBox2D> UserGaugeNameBoxes;
  std::vector<FQVKBox2D> UserGaugeDeleteBoxes;
  std::vector<int32_t> UserGaugeRowIndices;
  std::vector<FQVKBox2D> GoToBoxes;
  std::vector<FQVKVector> GoToLocations;
  std::vector<FQVKBox2D> SectionHeaderBoxes;
  std::vector<int32_t> SectionHeaderIds;
  std::set<int32_t> CollapsedSections;
  bool bCollapsedSectionsLoaded = false;
  FQVKBox2D GaugePanelBox;
  FQVKBox2D ScrollbarBox;
  FQVKBox2D ScrollThumbBox;
  float GaugeScroll = 0.0f;
  float ScrollGrabOffset = 0.0f;
  float GaugeScrollMax = 0.0f;
  float GaugeRowStep = 27.0f;

  // The window's per-frame call: finds the site actor, takes its snapshot and draws it. A null
  // canvas draws nothing.
  void DrawHUD(qvk::ICanvas* canvas, const FQVKHUDInput& input);
  // One frame from a snapshot; a null run is a frame without a site actor.
  void DrawFrame(qvk::ICanvas* canvas, const FQVKRunSnapshot* run, const FQVKHUDInput& input);
  std::shared_ptr<AQVKSiteActor> FindSiteActor();

  // Hit tests of the last frame drawn.
  bool HitBackToView(const FQVKPoint2D& p) const;
  bool HitFloodedAreasBox(const FQVKPoint2D& p) const;
  bool HitFloodedArea(const FQVKPoint2D& p, FQVKVector& outLocation) const;
  bool HitGoToMarker(const FQVKPoint2D& p, FQVKVector& outLocation) const;
  int32_t HitMiniMapToggle(const FQVKPoint2D& p) const; // 1 radar, 2 flooded, 0 none
  bool HitMiniMap(const FQVKPoint2D& p, FQVKPoint2D& outFraction) const;
  bool HitRadarSlider(const FQVKPoint2D& p, float& outValue) const;
  float RadarSliderValue(double x) const;
  bool HitTimeline(const FQVKPoint2D& p, float& outSeconds) const;
  float TimelineSeconds(double x) const;

  // The gauge panel's presses, scrolling and sections.
  const std::set<int32_t>& GetCollapsedSections();
  bool ToggleGaugeSection(const FQVKPoint2D& p);
  bool HitGaugePanel(const FQVKPoint2D& p) const;
  bool ScrollGaugePanel(const FQVKPoint2D& p, float notches);
  bool HitGaugeScrollbar(const FQVKPoint2D& p);
  void DragGaugeScrollbar(float mouseY);
  bool HitUserGaugeRow(const FQVKPoint2D& p, int32_t& outUserIndex, bool& bOutDelete) const;

  static int32_t BayRegionOf(double lat, double lon);
  static std::string ShortGaugeName(const std::string& name);
  static std::string FormatClock(float seconds);
  static std::string CompassPoint(float degrees);
  // The collapsed-sections setting read as ids; pieces that are not a whole section id are
  // skipped.
  static std::set<int32_t> ParseCollapsedSections(const std::string& text);

private:
  struct FFrame {
    qvk::ICanvas* Canvas = nullptr;
    const FQVKRunSnapshot* Run = nullptr;
    const FQVKHUDSnapshot* Hud = nullptr;
    const FQVKHUDInput* Input = nullptr;
    FQVKHUDModel Model;
    float S = 1.0f;
    float ClipX = 0.0f;
    float ClipY = 0.0f;
    float ShownTime = 0.0f;
    float PanelTop = 0.0f;
    bool bUS = false;
  };

  // Text and shapes at the HUD's fonts and scale.
  static qvk::FCanvasFont Font(EQVKHUDFont font, float scale);
  static qvk::FCanvasTextSize Measure(const FFrame& f, const std::string& text, EQVKHUDFont font,
                                      float scale);
  static void Text(const FFrame& f, const std::string& text, float x, float y, EQVKHUDFont font,
                   float scale, const qvk::FLinearColor& colour);
  static void Box(const FFrame& f, float x, float y, float w, float h,
                  const qvk::FLinearColor& colour);
  static void Line(const FFrame& f, float x0, float y0, float x1, float y1,
                   const qvk::FLinearColor& colour, float thickness);

  void ClearHitAreas();
  void InvalidateGaugePanelBoxes();
  void DrawGoToMarker(const FFrame& f, float x, float y, const qvk::FLinearColor& colour, float c,
                      const FQVKVector& location);
  void DrawTriangle(const FFrame& f, float x0, float y0, float x1, float y1, float x2, float y2,
                    const qvk::FLinearColor& colour);

  // Gauge panel.
  void DrawGaugePanel(const FFrame& f, float bottom);

  // Status, time line and graphs.
  void DrawMessages(const FFrame& f);
  void DrawDownloadBox(const FFrame& f);
  void DrawPanelText(const FFrame& f);
  float DrawCurrentValues(const FFrame& f);
  float DrawValueLine(const FFrame& f, float y, const std::string& label, const std::string& value,
                      const qvk::FLinearColor& colour, EQVKHUDFont font, float scale);
  void DrawGraphs(const FFrame& f);

  // Mini-map and radar legend.
  std::pair<float, float> DrawCheckBox(const FFrame& f, const std::string& label, bool bTicked,
                                       const qvk::FLinearColor& colour, float& x, float y0);
  void DrawMiniMap(const FFrame& f);
  void DrawRadarLegend(const FFrame& f);

  // Map labels and the point readout.
  void DrawMapLogo(const FFrame& f);
  void DrawPlaceNames(const FFrame& f);
  void DrawPointInfo(const FFrame& f);
  void DrawContourLegend(const FFrame& f);
  void DrawFloodedAreas(const FFrame& f, float top);
  // Markers of the creek, user and rain gauges on the map.
  void DrawGaugeMarkers(const FFrame& f);

  void SaveCollapsedSections() const;
};

// Sorts (flow, inflow index) pairs, largest flow first, equal flows by inflow index.
void SortCreekInflows(std::vector<std::pair<float, int32_t>>& inflows);

// The radar legend's rain rate of a reflectivity, mm/h (Z = 200 R^1.6).
float RadarRainRate(float dbz);
