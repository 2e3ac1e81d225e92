// Comparison of a saved run with what was measured during its time window: the run is checked
// and its recording opened, the measurements are asked for, and when they arrive the comparison
// page opens with one chart per measured series, unless the user has left meanwhile.

#include "Run/QVKSiteActor.h"

#include "Run/QVKCompare.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKRunState.h"

#include "Site/QVKGauges.h"
#include "Site/QVKMapsFolder.h"
#include "Site/QVKPacificTime.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include <algorithm>
#include <cmath>

namespace {

// The ticks are UTC; the text shows the same moment in Pacific time.
std::string DateText(int64_t utcTicks) {
  return FormatDateText(UtcToPacific(qvk::FDateTime(utcTicks)), false, true, true);
}

// The comparison's answer: the page opens only for the comparison asked for last, while the
// user still waits for it on the start page.
void OnMeasurementsFetched(const std::weak_ptr<AQVKSiteActor>& weakSelf,
                           const std::shared_ptr<FQVKCompareJob>& job,
                           const FQVKCompareMeasurements& measured) {
  const std::shared_ptr<AQVKSiteActor> actor = weakSelf.lock();
  if (!actor || actor->CompareFetch != job) {
    return;
  }
  // The slot is freed before the page checks, because a dropped answer would otherwise make
  // CompareRun refuse every later comparison. The caller's own pointer keeps the job alive for the
  // steps below.
  actor->CompareFetch.reset();
  const std::shared_ptr<IQVKPage>& shown = actor->PageFlow.GetPage();
  if (!shown || shown->GetKind() != "StartPage" || !actor->Services.Pages) {
    return; // the user went on to something else
  }
  FQVKCompareResult result = BuildCompareEntries(*job, measured, actor->Site.get());
  FQVKComparePageArgs args;
  args.Title = std::move(result.Title);
  args.Note = std::move(result.Note);
  args.Charts = std::make_shared<const std::vector<FQVKCompareSeries>>(std::move(result.Charts));
  args.Reports = std::move(result.Reports);
  // The page holds the actor weakly, so an open page does not keep it alive.
  args.OnBack = [weakSelf] { AQVKSiteActor::ScheduleCancelToStartPage(weakSelf); };
  std::shared_ptr<IQVKPage> page = actor->Services.Pages->MakeComparePage(std::move(args));
  // The start page is still open here, so a page that could not be made leaves the user where they
  // were.
  if (!page) {
    return;
  }
  actor->CloseScenarioPage();
  actor->ShowPage(std::move(page));
}

} // namespace

// True means the fetch was started, not that a page is shown. On false, `reason` completes the
// sentence CompareFromStartPage shows, and CompareFetch is unchanged.
bool AQVKSiteActor::CompareRun(const std::string& runFolder, std::string& reason) {
  qvk::FJson runJson;
  FQVKScenarioSpec scenario;
  std::vector<uint8_t> bytes;
  if (!ReadRunFolder(runFolder, runJson, scenario, bytes, reason)) {
    return false;
  }
  auto job = std::make_shared<FQVKCompareJob>();
  std::string problem;
  if (!CheckRunStateBytes(bytes, job->State, problem)) {
    reason = "its state.bin could not be read";
    return false;
  }
  if (!job->State.bRealDates) {
    reason = "it ran on the site's own design tide, not on real dates";
    return false;
  }
  const qvk::FDateTime now = qvk::FDateTime::UtcNow();
  // Only the start counts: a run whose planned end is still ahead passes and is compared with what
  // exists so far.
  if (job->State.RunStartTicks >= now.Ticks) {
    reason = "it starts in the future, so nothing has been measured yet";
    return false;
  }
  // A second comparison would race the first for the page.
  if (CompareFetch) {
    reason = "another comparison is still fetching its measurements";
    return false;
  }
  if (!Services.CompareFetches) {
    reason = "this version cannot download measurements yet";
    return false;
  }
  const FQVKRunJsonFields fields = ReadRunJsonFields(runJson);
  job->bSameLand = Site && IsRunOfSite(fields, *Site);
  job->History = std::make_shared<FQVKHistory>();
  // The loaded site's compartment bottoms fit only a recording made on the same land; otherwise an
  // empty list is passed. A single frame shows no change over time, so two are required.
  if (!job->History->ReadFramesCsv(runFolder, job->bSameLand ? CompartmentBottoms(*Site)
                                                             : std::vector<float>{}) ||
      job->History->NumFrames() < 2) {
    reason = "it has too little recorded";
    return false;
  }
  job->GaugeNames = fields.Gauges;
  job->RunStartTicks = job->State.RunStartTicks;
  job->NowTicks = now.Ticks;
  // The product is formed in double, since a float keeps only about seven digits and would shift
  // the end time.
  job->PlannedEndTicks =
      job->RunStartTicks + static_cast<int64_t>(std::llround(static_cast<double>(job->State.TEnd) *
                                                             qvk::FDateTime::TicksPerSecond));
  job->Title = fields.Title + "   (" + DateText(job->RunStartTicks) + " to " +
               DateText(job->PlannedEndTicks) + ")";

  FQVKCompareRequest request;
  const std::string sitePath = !fields.SiteFolder.empty() ? fields.SiteFolder : ResolveSiteFolder();
  request.SitePath =
      Services.Maps ? Services.Maps->ResolveSitePath(sitePath) : ::ResolveSitePath(sitePath);
  request.Start = qvk::FDateTime(job->RunStartTicks);
  // The whole planned length is asked for, even if the recording stopped early: a TEnd of 259200
  // seconds gives 72 hours.
  request.Hours = job->State.TEnd / 3600.0f;
  const auto stations = BuiltInTideStations();
  for (const FQVKBuiltInTideStation& station : stations) {
    request.TideStationIds.emplace_back(station.Id);
  }
  if (Site && Site->PixW > 0 && Site->PixH > 0) {
    request.bHasBox = true;
    GetMapLatLonBounds(request.MinLat, request.MaxLat, request.MinLon, request.MaxLon);
  }
  // Node numbers and flood places are looked up in the loaded network, so they mean something only
  // for a run of that same land.
  if (job->bSameLand) {
    const FQVKSiteNetwork& site = *Site;
    for (size_t i = 0; i < stations.size() && i < job->StationNodes.size(); ++i) {
      int32_t column = 0;
      int32_t row = 0;
      if (MapPixelOfLatLon(site, stations[i].Lat, stations[i].Lon, column, row)) {
        // Pixels are stored row by row: with PixW 100, row 2 and column 5 give 205.
        const size_t pixel =
            static_cast<size_t>(row) * static_cast<size_t>(site.PixW) + static_cast<size_t>(column);
        // A value not below NumNodes names no node; the station's entry then keeps its initial
        // value.
        if (pixel < site.PixNode.size() &&
            site.PixNode[pixel] < static_cast<uint32_t>(site.NumNodes)) {
          job->StationNodes[i] = static_cast<int32_t>(site.PixNode[pixel]);
        }
      }
    }
    std::string text;
    // The reports are optional: an unreadable file does not stop the comparison.
    if (qvk::ReadTextFile(qvk::JoinPath(qvk::Paths::DataDir(), "flood_reports.json"), text)) {
      // Reports are matched up to the last recorded frame, not the planned end. At least two
      // frames were required above, so the index is valid.
      const int32_t frames = job->History->NumFrames();
      job->Floods = ReadReportedFloods(text, site, job->RunStartTicks,
                                       job->History->GetFrameTime(frames - 1));
    }
  }

  // Set before Start, because an answer delivered during that call would otherwise not match
  // CompareFetch and be dropped.
  CompareFetch = job;
  const std::weak_ptr<AQVKSiteActor> weakSelf = AsWeak();
  Services.CompareFetches->Start(request, [weakSelf, job](FQVKCompareMeasurements measured) {
    OnMeasurementsFetched(weakSelf, job, measured);
  });
  return true;
}

void AQVKSiteActor::CompareFromStartPage(const std::string& runFolder) {
  std::string reason;
  // On success the start page stays open, which OnMeasurementsFetched needs to show the result.
  if (!CompareRun(runFolder, reason)) {
    CloseScenarioPage();
    OpenStartPage("That run can't be compared: " + reason + ".", false);
  }
}
