// The preview's data: the NOAA tide of the chart's window and, for past dates, the recorded rain
// and creek flow, each asked for once its key has rested and applied only from the latest request.
#include "Scenario/QVKScenarioPageModel.h"

#include "Site/QVKMapsFolder.h"
#include "Site/QVKPacificTime.h"
#include "Site/QVKProjection.h"
#include "Site/QVKStormProfiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A key must stay unchanged for longer than this before Tick acts on it, so dragging a control
// does not send a request every frame.
constexpr double TideRestSeconds = 0.8;
constexpr double RecordsRestSeconds = 1.0;
constexpr double TicksPerHour = 3600.0 * static_cast<double>(qvk::FDateTime::TicksPerSecond);

qvk::FDateTime AddHours(qvk::FDateTime time, double hours) {
  return time + static_cast<int64_t>(std::llround(hours * TicksPerHour));
}

// Negative when `to` is the earlier time, and parts of an hour are kept: 30 minutes before `from`
// gives -0.5.
double HoursBetween(qvk::FDateTime from, qvk::FDateTime to) {
  return static_cast<double>(to.Ticks - from.Ticks) / TicksPerHour;
}

std::string StartText(const FQVKScenarioSpec& spec) {
  // A fixed word for a Right Now run: with the clock's time in it the key would change all the
  // while and never come to rest.
  return spec.Base == EQVKTideSource::RightNow ? std::string("now") : spec.StartLocal.ToString();
}

// Two numbers in an array, or false.
bool NumberPair(const qvk::FJson& header, const char* key, double& a, double& b) {
  const auto found = header.find(key);
  if (found == header.end() || !found->is_array() || found->size() != 2 ||
      !(*found)[0].is_number() || !(*found)[1].is_number()) {
    return false;
  }
  // Written before the finite test, so a and b may have changed even when the result is false. Use
  // them only on true.
  a = (*found)[0].get<double>();
  b = (*found)[1].get<double>();
  return std::isfinite(a) && std::isfinite(b);
}

// The site's box in degrees from its header, or false when the header does not give it.
bool SiteBox(const std::string& folder, FQVKRecordsRequest& request) {
  std::string text;
  qvk::FJson header;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "header.json"), text) ||
      !qvk::ParseJson(text, header) || !header.is_object()) {
    return false;
  }
  double x0 = 0, y0 = 0, rows = 0, cols = 0;
  const auto size = header.find("pixel_size_m");
  if (!NumberPair(header, "origin_upper_left_xy", x0, y0) ||
      !NumberPair(header, "pixels", rows, cols) || size == header.end() || !size->is_number()) {
    return false;
  }
  const double s = size->get<double>();
  // The first corner sets all four limits, so the values the request came with do not enter the
  // box.
  bool bFirst = true;
  // All four corners are converted, because the sides of a UTM rectangle do not run along lines of
  // latitude and longitude and two corners could miss part of it. Rows count downward from the
  // upper left: 2000 rows of 5 m put the lower edge 10,000 m below y0.
  for (const int c : {0, 1}) {
    for (const int r : {0, 1}) {
      double lat = 0, lon = 0;
      Utm10ToLatLon(x0 + c * cols * s, y0 - r * rows * s, lat, lon);
      if (!std::isfinite(lat) || !std::isfinite(lon)) {
        return false;
      }
      request.MinLat = bFirst ? lat : std::min(request.MinLat, lat);
      request.MaxLat = bFirst ? lat : std::max(request.MaxLat, lat);
      request.MinLon = bFirst ? lon : std::min(request.MinLon, lon);
      request.MaxLon = bFirst ? lon : std::max(request.MaxLon, lon);
      bFirst = false;
    }
  }
  return true;
}

} // namespace

std::string FQVKScenarioPageModel::TideKey() const {
  // An empty key stands for nothing to fetch, and Tick then drops the samples.
  if (Spec->Base == EQVKTideSource::SiteFiles) {
    return {};
  }
  // The ends are widened to whole hours exactly as in FetchPreviewTide, so edits within the same
  // hours ask for nothing new. A window from -12.3 to 47.5 reads -13 and 48.
  const FQVKPreviewWindow window = PreviewWindow(*Spec);
  // Adding 0 turns a -0 into 0, so no key reads "-0".
  return qvk::Printf("%s|%.0f|%.0f", StartText(*Spec).c_str(),
                     std::floor(static_cast<double>(window.T0)) + 0.0,
                     std::ceil(static_cast<double>(window.T1)) + 0.0);
}

std::string FQVKScenarioPageModel::RecordsKey() const {
  // StartLocal is Pacific time and the clock is UTC, so it is converted before the comparison. A
  // start that is not yet past has no records to show.
  if (!IsDateRun() || !(PacificToUtc(Spec->StartLocal) < Clock.UtcNow())) {
    return {};
  }
  return qvk::Printf("%s|%.0f|%.0f|%d", StartText(*Spec).c_str(),
                     std::ceil(static_cast<double>(Spec->DurationHours)),
                     static_cast<double>(EffectiveWarmupHours(*Spec)), Spec->bRainRecords ? 1 : 0);
}

void FQVKScenarioPageModel::Tick(double nowSeconds) {
  const std::string tideKey = TideKey();
  if (tideKey != TideKeyPending) {
    TideKeyPending = tideKey;
    TideKeyChangedAt = nowSeconds;
  }
  // Pending follows the current settings and Fetched is the last key acted on. If the key changes
  // at 10.0 s and again at 10.5 s, the request goes out on the first tick after 11.3 s.
  if (TideKeyPending != TideKeyFetched && nowSeconds - TideKeyChangedAt > TideRestSeconds) {
    // Marked before the answer is known, so a failed fetch is not repeated on every frame. A new
    // try needs a different key.
    TideKeyFetched = TideKeyPending;
    if (!TideKeyFetched.empty()) {
      FetchPreviewTide();
    } else {
      // The cancel retires the old request number, so a late answer cannot refill the samples
      // cleared below.
      CancelPreviewTide();
      Preview.TideSamples.clear();
      Preview.TideNote = "  (site's own tide)";
    }
  }
  const std::string recordsKey = RecordsKey();
  if (recordsKey != RecordsKeyPending) {
    RecordsKeyPending = recordsKey;
    RecordsKeyChangedAt = nowSeconds;
  }
  if (RecordsKeyPending != RecordsKeyFetched &&
      nowSeconds - RecordsKeyChangedAt > RecordsRestSeconds) {
    RecordsKeyFetched = RecordsKeyPending;
    // Needed for an empty key, where no fetch follows to do it. The old records go at once, while
    // the old tide stays on the chart until its replacement answers.
    CancelPreviewRecords();
    Preview.RainRecords.clear();
    Preview.FlowSamples.clear();
    Preview.RecordsNote.clear();
    if (!RecordsKeyFetched.empty()) {
      FetchPreviewRecords();
    }
  }
}

void FQVKScenarioPageModel::CancelPreviewTide() {
  // Raised even with nothing in flight: the number, not the cancel, is what makes a late answer
  // fail its test.
  ++PreviewTideRequest;
  if (PreviewTideInFlight) {
    PreviewTideInFlight->Cancel();
    PreviewTideInFlight.reset();
  }
}

void FQVKScenarioPageModel::CancelPreviewRecords() {
  ++PreviewRecordsRequest;
  if (PreviewRecordsInFlight) {
    PreviewRecordsInFlight->Cancel();
    PreviewRecordsInFlight.reset();
  }
}

void FQVKScenarioPageModel::FetchPreviewTide() {
  CancelPreviewTide();
  // Read after the cancel has raised it, so this is the number of the new request.
  const uint64_t request = PreviewTideRequest;
  const FQVKPreviewWindow window = PreviewWindow(*Spec);
  // With t0 = -13 and t1 = 48 the request below starts at hour -14 and covers 63 hours, up to hour
  // 49.
  const double t0 = std::floor(static_cast<double>(window.T0));
  const double t1 = std::ceil(static_cast<double>(window.T1));
  // Fixed here and carried to the answer: in a Right Now run the clock moves on meanwhile, and the
  // samples must be placed against the time that was asked for.
  const qvk::FDateTime reference =
      IsRightNowRun() ? Clock.UtcNow() : PacificToUtc(Spec->StartLocal);
  Preview.TideNote = "  (fetching tide...)";
  // An empty series takes the same path as a real answer, so the note ends as unavailable instead
  // of staying on "fetching".
  if (!Web) {
    OnPreviewTideFetched(request, reference, {});
    return;
  }
  // One hour beyond each end of the window.
  PreviewTideInFlight = Web->RequestNoaaPredictions(
      TideStation, AddHours(reference, t0 - 1.0), static_cast<int32_t>(t1 - t0) + 2, 15,
      [weak = Weak(), request, reference](const FQVKTimeSeries& series) {
        if (const std::shared_ptr<FQVKScenarioPageModel> page = weak.lock()) {
          page->OnPreviewTideFetched(request, reference, series);
        }
      });
}

void FQVKScenarioPageModel::OnPreviewTideFetched(uint64_t request, qvk::FDateTime reference,
                                                 const FQVKTimeSeries& series) {
  if (request != PreviewTideRequest) {
    return;
  }
  PreviewTideInFlight.reset();
  Preview.TideSamples.clear();
  // Only complete pairs are used; a surplus time or value at the end is ignored.
  const size_t count = std::min(series.Times.size(), series.Values.size());
  for (size_t i = 0; i < count; ++i) {
    Preview.TideSamples.emplace_back(
        static_cast<float>(HoursBetween(reference, qvk::FDateTime(series.Times[i]))),
        series.Values[i]);
  }
  Preview.TideNote = count < 2 ? "  (NOAA tide unavailable)" : "";
}

void FQVKScenarioPageModel::FetchPreviewRecords() {
  CancelPreviewRecords();
  const uint64_t request = PreviewRecordsRequest;
  FQVKRecordsRequest job;
  // The gauges and the box of the site the page was opened on.
  job.SiteFolder = ResolveSitePath(SiteFolder);
  // SiteBox also fills the box in job. It is skipped when rain records are off, and a site without
  // a readable box gets no rain request, while the fetch itself still goes ahead for the gauges.
  job.bRainRecords = Spec->bRainRecords && SiteBox(job.SiteFolder, job);
  const float warmup = EffectiveWarmupHours(*Spec);
  // The window opens before the scenario's start: a warmup of 24 h and a run of 48 h ask for 72
  // hours beginning 24 h early.
  job.WindowStartUtc = AddHours(PacificToUtc(Spec->StartLocal), -static_cast<double>(warmup));
  job.Hours = warmup + Spec->DurationHours;
  Preview.RecordsNote = "  (fetching records...)";
  const qvk::FDateTime windowStart = job.WindowStartUtc;
  const float hours = job.Hours;
  if (!Web) {
    OnPreviewRecordsFetched(request, windowStart, hours, warmup, {});
    return;
  }
  PreviewRecordsInFlight = Web->StartRecordsFetch(
      job, [weak = Weak(), request, windowStart, hours, warmup](const FQVKRecordsAnswer& answer) {
        if (const std::shared_ptr<FQVKScenarioPageModel> page = weak.lock()) {
          page->OnPreviewRecordsFetched(request, windowStart, hours, warmup, answer);
        }
      });
}

void FQVKScenarioPageModel::OnPreviewRecordsFetched(uint64_t request, qvk::FDateTime windowStart,
                                                    float hours, float warmup,
                                                    const FQVKRecordsAnswer& answer) {
  if (request != PreviewRecordsRequest) {
    return;
  }
  PreviewRecordsInFlight.reset();
  Preview.RainRecords.clear();
  Preview.FlowSamples.clear();
  // Creek flow: the total of the measured gauges every half hour.
  std::vector<const FQVKTimeSeries*> measured;
  for (const FQVKSiteGauge& gauge : answer.Gauges) {
    if (std::min(gauge.Measured.Times.size(), gauge.Measured.Values.size()) >= 2) {
      measured.push_back(&gauge.Measured);
    }
  }
  if (!measured.empty() && hours >= 0.f) {
    // Counting in whole steps keeps rounding errors from adding up, and the 0.01 saves the last
    // step when hours falls slightly short. A window of 72 h gives 145 samples, both ends
    // included.
    for (int step = 0; step * 0.5 <= static_cast<double>(hours) + 0.01; ++step) {
      const double offset = step * 0.5;
      const qvk::FDateTime at = AddHours(windowStart, offset);
      float sum = 0.f;
      for (const FQVKTimeSeries* series : measured) {
        // A negative sample counts as zero, so one gauge cannot lower the others' sum.
        sum += std::max(SampleSeries(*series, at), 0.f);
      }
      // Subtracting the warmup puts hour 0 at the scenario's start, the same axis as the rain
      // below.
      Preview.FlowSamples.emplace_back(static_cast<float>(offset) - warmup, sum);
    }
  }
  // Rain: the hourly stations' timing, scaled to the mean storm total of every station.
  std::vector<const FQVKRainStation*> hourly;
  int32_t known = 0;
  double knownSum = 0.0;
  for (const FQVKRainStation& station : answer.RainStations) {
    if (station.bHourly && !station.Hourly.Times.empty() && !station.Hourly.Values.empty()) {
      hourly.push_back(&station);
    }
    // A negative total means unknown. Zero is a real total and counts toward the mean.
    if (station.Total >= 0.f) {
      ++known;
      knownSum += station.Total;
    }
  }
  // Both parts are needed: an hourly station for the timing and a known total for the amount.
  if (!hourly.empty() && known > 0) {
    const size_t bins = static_cast<size_t>(std::max(0.0, std::ceil(static_cast<double>(hours))));
    std::vector<double> rain(bins, 0.0);
    // Each hourly station weighs the same in the timing, including one whose total is unknown.
    const double share = 1.0 / static_cast<double>(hourly.size());
    // The hourly stations' mean over those whose totals are known: an unknown total is no zero.
    int32_t hourlyKnown = 0;
    double hourlySum = 0.0;
    for (const FQVKRainStation* station : hourly) {
      const size_t count = std::min(station->Hourly.Times.size(), station->Hourly.Values.size());
      for (size_t i = 0; i < count; ++i) {
        const double g = HoursBetween(windowStart, qvk::FDateTime(station->Hourly.Times[i]));
        // A reading stamped on the hour belongs to the hour before it: g = 1.0 falls in bin 0 and
        // g = 1.5 in bin 1. One stamped at the window's start is left out, as its rain fell
        // earlier.
        const double bin = std::floor(g - 0.001);
        if (g >= 0.001 && bin >= 0.0 && bin < static_cast<double>(bins)) {
          rain[static_cast<size_t>(bin)] += static_cast<double>(station->Hourly.Values[i]) * share;
        }
      }
      if (station->Total >= 0.f) {
        ++hourlyKnown;
        hourlySum += station->Total;
      }
    }
    const double hourlyMean = hourlyKnown > 0 ? hourlySum / hourlyKnown : 0.0;
    // If all known totals average 60 mm and the hourly stations' 40 mm, the factor is 1.5 and a
    // bin of 4 mm becomes 6 mm. With no positive hourly mean the bins keep their values, which
    // also avoids dividing by zero.
    const double factor = hourlyMean > 0.0 ? (knownSum / known) / hourlyMean : 1.0;
    for (size_t j = 0; j < bins; ++j) {
      // Each value sits at the middle of its hour: with a warmup of 24 h, bin 0 is drawn at -23.5.
      Preview.RainRecords.emplace_back(static_cast<float>(static_cast<double>(j) + 0.5) - warmup,
                                       static_cast<float>(factor * rain[j]));
    }
    // The first count takes in every station of the answer, even those with an unknown total.
    Preview.RecordsNote = qvk::Printf("  (%zu gauges, %zu hourly; map average)",
                                      answer.RainStations.size(), hourly.size());
  } else {
    Preview.RecordsNote = Spec->bRainRecords ? "  (no rain records)" : "";
  }
}
