// Frame time of the terrain view at 1920 x 1080 under the graphics driver at hand (Mesa's
// software renderer on a machine without a graphics card), for the default site and a site of
// about 1.4 million compartments, and the cost of the per-frame upload of the depth view.
// Needs an X display: run it under xvfb-run -s "-screen 0 1920x1080x24".

#include "Programs/qvksim/Window/QVKSimWindow.h"

#include "Module/QVKSimModule.h"
#include "Run/QVKSiteActor.h"

#include "Platform/Compute/QVKRenderTarget.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Qt/QVKGLDevice.h"
#include "Platform/Qt/QVKTextureCache.h"

#include "Fixtures/QVKFixtureSites.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const std::string& LargeSiteFolder() {
  static const std::unique_ptr<qvk::test::FScopedFolder> folder =
      std::make_unique<qvk::test::FScopedFolder>("terrain_frame_bench");
  static const std::string path = [] {
    const qvk::test::FFixtureSite made = qvk::test::MakeLargeSite(*folder / "large", 1'400'000);
    if (!made.Ok) {
      std::fprintf(stderr, "Could not write the benchmark site: %s\n", made.Error.c_str());
      std::exit(1);
    }
    return made.Folder;
  }();
  return path;
}

// Each iteration: a new depth view (as the solver presents one every frame), the terrain drawn
// at 1920 x 1080 and the frame read back, which waits for the renderer to finish.
void TerrainFrame(benchmark::State& state, const std::string& folder) {
  FQVKSimWindowOptions options;
  options.SiteFolder = folder;
  options.Window.Width = 1920;
  options.Window.Height = 1080;
  options.bDrawHUD = false;
  FQVKSimWindow window(std::move(options));
  window.Open();
  QApplication::processEvents();
  AQVKSiteActor* actor = window.GetActor();
  if (!actor || !actor->Site || !actor->DepthTexture) {
    state.SkipWithError("The site did not load.");
    return;
  }
  window.GrabFrame();
  const qvk::FRenderTargetRef depth = actor->DepthTexture;
  for (auto _ : state) {
    const qvk::kernel::FTexture2D texels = depth->BeginWrite();
    static_cast<float*>(texels.Data)[0] = static_cast<float>(state.iterations() % 7);
    depth->Present();
    benchmark::DoNotOptimize(window.GrabFrame());
  }
  state.counters["pixels"] = static_cast<double>(actor->Site->PixW) * actor->Site->PixH;
  state.counters["compartments"] = actor->Site->NumNodes;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TerrainFrameDefaultSite(benchmark::State& state) {
  TerrainFrame(state, qvk::JoinPath(qvk::Paths::DataDir(), "DefaultBay"));
}
BENCHMARK(BM_TerrainFrameDefaultSite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerrainFrameLargeSite(benchmark::State& state) {
  TerrainFrame(state, LargeSiteFolder());
}
BENCHMARK(BM_TerrainFrameLargeSite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The depth view's upload alone: a new version of a W x H two-float image each iteration, the
// upload finished before the next.
void BM_DepthUpload(benchmark::State& state) {
  QOpenGLContext context;
  context.setFormat(QSurfaceFormat::defaultFormat());
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.create() || !context.makeCurrent(&surface)) {
    state.SkipWithError("No OpenGL context.");
    return;
  }
  qvk::FGLDevice device(*context.extraFunctions());
  qvk::FTextureCache cache(device);
  const auto w = static_cast<uint32_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  const auto target = qvk::FRenderTarget::Create("QVKDepth", qvk::ERenderTargetFormat::RG32F, w, h);
  uint64_t version = 0;
  for (auto _ : state) {
    target->BeginWrite();
    target->Present();
    const auto image = target->Front();
    cache.Use(target, ++version, {w, h, qvk::ETextureFormat::RG32F, image->Texels},
              qvk::ETextureFilter::Nearest);
    context.extraFunctions()->glFinish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 8);
  cache.Clear();
  context.doneCurrent();
}
// The default site's map, and a map of about 1.4 million pixels.
BENCHMARK(BM_DepthUpload)->Args({480, 360})->Args({1400, 1000})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "QVKTerrainFrameBench needs an X display; run it under xvfb-run -s "
                         "\"-screen 0 1920x1080x24\".\n");
    return 1;
  }
  FQVKSimModule module;
  std::string reason;
  if (!module.StartupModule(&reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  qvk::SetDefaultSurfaceFormat();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
