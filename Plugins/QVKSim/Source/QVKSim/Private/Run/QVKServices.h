#pragma once
// What the site actor calls of the web data, the map view, the scenario editor and the start
// page. Each service is an interface with a headless implementation (no window, no network), so
// that run control builds, runs and is tested without either; the window and the web layer hand
// the actor their own implementations before it begins play, and the actor does not change.
//
// Also here: the engine objects the actor holds (textures, material instance, terrain mesh, line
// batches, pages) as plain data, which the window's view draws and the headless view only keeps.

#include "Site/QVKGauges.h"
#include "Site/QVKScenario.h"
#include "Site/QVKSiteExtras.h"

#include "Platform/Compute/QVKRenderTarget.h"
#include "Platform/Core/QVKImage.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Game/QVKGame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class AQVKSiteActor;
struct FQVKRightNowFetch;
struct FQVKCompareSeries;
class IQVKCompareFetchService;
struct UQVKDetailImagery;

// ----- engine objects as the actor holds them -----

// A texture set on the placed actor (the aerial photo) or made by the view (the flood mask).
struct FQVKTexture2D {
  std::string Name;
  qvk::FImageRGBA8 Image;
  // Raised whenever Image changes, so the window uploads it again.
  uint64_t Version = 0;
};

// The terrain material set on the placed actor; the window's view knows its shader by name.
struct FQVKMaterial {
  std::string Name;
};

using FQVKTextureRef =
    std::variant<std::monostate, qvk::FRenderTargetRef, std::shared_ptr<const FQVKTexture2D>>;

// A dynamic instance of a material: named scalar, vector and texture parameters.
class FQVKMaterialInstance {
public:
  explicit FQVKMaterialInstance(std::shared_ptr<const FQVKMaterial> parent)
      : Parent(std::move(parent)) {}

  void SetScalarParameterValue(const std::string& name, float value) { Scalars[name] = value; }
  void SetVectorParameterValue(const std::string& name, const FQVKLinearColor& value) {
    Vectors[name] = value;
  }
  void SetTextureParameterValue(const std::string& name, FQVKTextureRef texture) {
    Textures[name] = std::move(texture);
  }
  // False when the parameter was never set.
  bool GetScalarParameterValue(const std::string& name, float& out) const;
  bool GetVectorParameterValue(const std::string& name, FQVKLinearColor& out) const;
  const FQVKTextureRef* FindTextureParameter(const std::string& name) const;
  const std::shared_ptr<const FQVKMaterial>& GetParent() const { return Parent; }

private:
  std::shared_ptr<const FQVKMaterial> Parent;
  std::map<std::string, float> Scalars;
  std::map<std::string, FQVKLinearColor> Vectors;
  std::map<std::string, FQVKTextureRef> Textures;
};

// Placement of the actor's root component: a translation and a per-axis scale (the level places
// the site actor unrotated).
struct FQVKTransform {
  FQVKVector Translation;
  FQVKVector Scale{1.0, 1.0, 1.0};

  FQVKVector TransformPosition(const FQVKVector& local) const {
    return {local.X * Scale.X + Translation.X, local.Y * Scale.Y + Translation.Y,
            local.Z * Scale.Z + Translation.Z};
  }
};

// The terrain mesh component, the actor's root. Section 0 is what the view builds from the
// ground heights (positions in local centimetres).
struct FQVKTerrainMesh {
  std::string Name;
  bool bUseAsyncCooking = false;
  FQVKTransform Transform;
  std::vector<FQVKVector> Vertices;
  std::vector<int32_t> Triangles;
  std::shared_ptr<FQVKMaterialInstance> Material;
};

// One line of a line batch, in world centimetres.
struct FQVKWorldLine {
  FQVKVector A;
  FQVKVector B;
};

// A line-batch component: thin, persistent lines of one colour.
struct FQVKLineBatch {
  std::string Name;
  FQVKLinearColor Color;
  bool bVisible = true;
  std::vector<FQVKWorldLine> Lines;
};

// ----- pages -----

// A full-screen page as the actor holds it. The window's pages derive from it; the headless page
// host makes pages that only keep their construction arguments, so tests raise their delegates.
class IQVKPage {
public:
  virtual ~IQVKPage() = default;
  virtual std::string_view GetKind() const = 0; // "StartPage", "ScenarioPage", "ComparePage"
};

// The viewport's wrapper of a page: it holds its page weakly, so the viewport never keeps a
// closed page alive.
struct FQVKPageHostWidget {
  std::weak_ptr<IQVKPage> Content;
};

struct FQVKStartPageArgs {
  std::string MapLabel;
  std::string Message;
  std::string MapId;
  std::function<void()> OnCreateScenario;
  std::function<void()> OnRightNow;
  std::function<void(const std::string&)> OnRunScenario;
  std::function<void(const std::string&)> OnRunOnStandardLand; // the run records Standard land
  std::function<void(const std::string&)> OnReplayRun;
  std::function<void(const std::string&)> OnContinueRun;
  std::function<void(const std::string&)> OnCompareRun;
  std::function<void()> OnQuit;
  std::function<void()> OnResume; // empty: the page offers no way back to the run
};

struct FQVKScenarioPageArgs {
  FQVKScenarioSpec Spec;
  std::string TideStation;
  bool bShowBack = true;
  qvk::FText BackLabel;
  std::string SiteFolder;
  std::function<void(const FQVKScenarioSpec&)> OnStart;
  std::function<void()> OnBack;
};

struct FQVKComparePageArgs {
  std::string Title;
  std::string Note;
  std::shared_ptr<const std::vector<FQVKCompareSeries>> Charts;
  std::vector<std::string> Reports;
  std::function<void()> OnBack;
};

// The game viewport, its first player controller and the page widgets.
class IQVKPageHost {
public:
  virtual ~IQVKPageHost() = default;
  virtual bool HasViewport() const = 0;
  virtual std::shared_ptr<IQVKPage> MakeStartPage(FQVKStartPageArgs args) = 0;
  virtual std::shared_ptr<IQVKPage> MakeScenarioPage(FQVKScenarioPageArgs args) = 0;
  virtual std::shared_ptr<IQVKPage> MakeComparePage(FQVKComparePageArgs args) = 0;
  virtual void AddToViewport(const std::shared_ptr<FQVKPageHostWidget>& host, int32_t zOrder) = 0;
  virtual void RemoveFromViewport(const std::shared_ptr<FQVKPageHostWidget>& host) = 0;
  virtual bool HasPlayerController() const = 0;
  // Keyboard focus on the page, the mouse free to leave the viewport.
  virtual void SetInputModeUIOnly(const std::shared_ptr<IQVKPage>& focus) = 0;
  // Focus back on the viewport; the cursor stays visible while the mouse is captured.
  virtual void SetInputModeGameAndUI() = 0;
  virtual void SetShowMouseCursor(bool bShow) = 0;
  // A plain quit of the game that `world` belongs to, through the player controller.
  virtual void QuitGame(qvk::UWorld* world) = 0;
};

// ----- web data and maps -----

class IQVKMapService {
public:
  virtual ~IQVKMapService() = default;
  // True while a map download job exists.
  virtual bool IsMapDownloadBusy() const = 0;
  // The version in the map's "map_version.json"; "local" when that file is missing or unreadable;
  // empty when the map is not installed.
  virtual std::string GetInstalledMapVersion(const std::string& mapId) const = 0;
  // The folder a site path is read from.
  virtual std::string ResolveSitePath(const std::string& sitePath) const = 0;
};

class IQVKFetchService {
public:
  virtual ~IQVKFetchService() = default;
  // A new, empty job of live and historical inputs; null when this program has no web layer.
  virtual std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch() = 0;
};

class IQVKImageryService {
public:
  virtual ~IQVKImageryService() = default;
  // The close-up imagery component "DetailImagery" owned and registered by `owner`; null when
  // this program has no imagery.
  virtual std::shared_ptr<UQVKDetailImagery> CreateDetailImagery(AQVKSiteActor& owner) = 0;
  // Creates the component's render target and binds it to the material's "Detail" and
  // "DetailOn". Origin: UTM zone 10 easting and northing of the map corner; extent in m.
  virtual void Setup(UQVKDetailImagery& imagery, FQVKMaterialInstance* material, double originX,
                     double originY, double extentX, double extentY, float pixelSize) = 0;
  virtual void SetMaterial(UQVKDetailImagery& imagery, FQVKMaterialInstance* material) = 0;
  virtual void SetEnabled(UQVKDetailImagery& imagery, bool bEnabled) = 0;
};

// ----- map view -----

// The view's work on the actor: textures, terrain mesh, overlays, probe and the newly-flooded
// display. Every operation gets the actor whose members it reads and writes.
class IQVKViewService {
public:
  virtual ~IQVKViewService() = default;
  virtual void CreateViewTextures(AQVKSiteActor& actor) = 0;
  virtual void BuildTerrainMesh(AQVKSiteActor& actor) = 0;
  // The line batches of the site extras just loaded: one hidden batch per levee set, the detail
  // limit and the watershed, and, when the road file was read, one batch per road class.
  virtual void BuildSiteLines(AQVKSiteActor& actor, bool bHasRoads) = 0;
  virtual void UpdateContoursAndRoads(AQVKSiteActor& actor) = 0;
  virtual void UpdateCursorProbe(AQVKSiteActor& actor) = 0;
  virtual void DescribeLtsStats(AQVKSiteActor& actor, std::span<const float> stepLengths,
                                float clock) = 0;
  // Whether DescribeLtsStats shows what it is given; where not, no step lengths are read back.
  virtual bool ShowsLtsStats() const { return true; }
  virtual void BuildFloodedAreas(AQVKSiteActor& actor, std::span<const uint8_t> newlyFlooded,
                                 std::span<const float> peakLevels) = 0;
  virtual void BuildFloodMask(AQVKSiteActor& actor, std::span<const float> peakLevels) = 0;
  virtual void EndNewlyFloodedView(AQVKSiteActor& actor) = 0;
};

// Everything the actor calls out to, and its wall clock (platform seconds).
struct FQVKServices {
  std::shared_ptr<IQVKPageHost> Pages;
  std::shared_ptr<IQVKMapService> Maps;
  std::shared_ptr<IQVKFetchService> Fetches;
  std::shared_ptr<IQVKImageryService> Imagery;
  std::shared_ptr<IQVKViewService> View;
  std::function<double()> Now;
  // UTC now, the anchor of Right Now runs and of what counts as past; empty: the system clock.
  std::function<qvk::FDateTime()> UtcNow;
  // The download of a comparison's measurements; null when this program has no web layer.
  std::shared_ptr<IQVKCompareFetchService> CompareFetches;
};

// ----- headless implementations -----

// Keeps the pages it is asked to show and shows nothing.
class FQVKHeadlessStartPage : public IQVKPage {
public:
  explicit FQVKHeadlessStartPage(FQVKStartPageArgs args) : Args(std::move(args)) {}
  std::string_view GetKind() const override { return "StartPage"; }
  FQVKStartPageArgs Args;
};

class FQVKHeadlessScenarioPage : public IQVKPage {
public:
  explicit FQVKHeadlessScenarioPage(FQVKScenarioPageArgs args) : Args(std::move(args)) {}
  std::string_view GetKind() const override { return "ScenarioPage"; }
  FQVKScenarioPageArgs Args;
};

class FQVKHeadlessComparePage : public IQVKPage {
public:
  explicit FQVKHeadlessComparePage(FQVKComparePageArgs args) : Args(std::move(args)) {}
  std::string_view GetKind() const override { return "ComparePage"; }
  FQVKComparePageArgs Args;
};

// A viewport that shows nothing. Without a viewport (a batch job) no page opens at all. A quit
// asks the world to end its frame loop.
class FQVKHeadlessPageHost : public IQVKPageHost {
public:
  bool bHasViewport = true;
  bool bHasPlayerController = true;
  // What the viewport holds, in the order added.
  std::vector<std::shared_ptr<FQVKPageHostWidget>> Shown;
  bool bInputUIOnly = false;
  bool bCursorShown = false;
  int32_t QuitRequests = 0;

  bool HasViewport() const override { return bHasViewport; }
  std::shared_ptr<IQVKPage> MakeStartPage(FQVKStartPageArgs args) override;
  std::shared_ptr<IQVKPage> MakeScenarioPage(FQVKScenarioPageArgs args) override;
  std::shared_ptr<IQVKPage> MakeComparePage(FQVKComparePageArgs args) override;
  void AddToViewport(const std::shared_ptr<FQVKPageHostWidget>& host, int32_t zOrder) override;
  void RemoveFromViewport(const std::shared_ptr<FQVKPageHostWidget>& host) override;
  bool HasPlayerController() const override { return bHasPlayerController; }
  void SetInputModeUIOnly(const std::shared_ptr<IQVKPage>& focus) override;
  void SetInputModeGameAndUI() override;
  void SetShowMouseCursor(bool bShow) override { bCursorShown = bShow; }
  void QuitGame(qvk::UWorld* world) override;
};

// The map download manager's own answers: its running download, and installed maps looked up in
// every search root on disk. Nothing is shown.
class FQVKHeadlessMapService : public IQVKMapService {
public:
  bool IsMapDownloadBusy() const override;
  std::string GetInstalledMapVersion(const std::string& mapId) const override;
  std::string ResolveSitePath(const std::string& sitePath) const override;
};

// Jobs of the program's web layer (its transport, answer cache and sources).
class FQVKWebFetchService : public IQVKFetchService {
public:
  std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch() override;
};

// No web layer: no job can be made.
class FQVKHeadlessFetchService : public IQVKFetchService {
public:
  std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch() override { return nullptr; }
};

// No imagery component.
class FQVKHeadlessImageryService : public IQVKImageryService {
public:
  std::shared_ptr<UQVKDetailImagery> CreateDetailImagery(AQVKSiteActor&) override {
    return nullptr;
  }
  void Setup(UQVKDetailImagery&, FQVKMaterialInstance*, double, double, double, double,
             float) override {}
  void SetMaterial(UQVKDetailImagery&, FQVKMaterialInstance*) override {}
  void SetEnabled(UQVKDetailImagery&, bool) override {}
};

// The view without a window: it makes the render targets the solver writes, the terrain's
// material instance and the line batches, keeps the overlay switches as they would be without a
// camera, and draws nothing. The window's view derives from it and adds the drawing.
class FQVKHeadlessView : public IQVKViewService {
public:
  void CreateViewTextures(AQVKSiteActor& actor) override;
  void BuildTerrainMesh(AQVKSiteActor& actor) override;
  void BuildSiteLines(AQVKSiteActor& actor, bool bHasRoads) override;
  void UpdateContoursAndRoads(AQVKSiteActor& actor) override;
  void UpdateCursorProbe(AQVKSiteActor& actor) override;
  void DescribeLtsStats(AQVKSiteActor&, std::span<const float>, float) override {}
  bool ShowsLtsStats() const override { return false; }
  void BuildFloodedAreas(AQVKSiteActor& actor, std::span<const uint8_t> newlyFlooded,
                         std::span<const float> peakLevels) override;
  void BuildFloodMask(AQVKSiteActor& actor, std::span<const float> peakLevels) override;
  void EndNewlyFloodedView(AQVKSiteActor& actor) override;

protected:
  // Camera height above the actor in m; 1e9 without a camera.
  virtual double CameraHeightMeters(const AQVKSiteActor&) const { return 1e9; }
};

// A full set of headless services, with the platform's wall clock.
FQVKServices MakeHeadlessServices();
