// The fetch job: Start and its plan of requests, the pending count, Finish and the lookups.

#include "Web/QVKRightNowFetch.h"

#include "Web/QVKObservedValues.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Runs one fetch job from Start to its completion. Start fixes the window, the tag and the replay
// flag, then IssuePlan turns the gauge, reservoir and station lists into requests that go through
// Fetch, each answer being passed to its handler with the id it belongs to. Pending counts the
// open requests plus one held by Start; EndRequest lowers it, and the call that brings it to zero
// runs Finish. Finish works on the series the handlers filled, so it relies on every handler
// having run before its request is ended. The keys built here serve both the cache and the owner's
// checks in MissingKeys.
constexpr int64_t TicksPerSecond = qvk::FDateTime::TicksPerSecond;
constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr int64_t TicksPerDay = qvk::FDateTime::TicksPerDay;
constexpr float RequestTimeoutSeconds = 30.0f;
// Longer windows than this are no window at all (and keep the tick arithmetic far from overflow).
constexpr double MaxWindowHours = 24.0 * 366.0 * 10.0;

using qvk::FDateTime;

FDateTime Earlier(FDateTime a, FDateTime b) {
  return a < b ? a : b;
}
FDateTime Later(FDateTime a, FDateTime b) {
  return a < b ? b : a;
}

std::string Date(FDateTime t) {
  return t.Format("%Y-%m-%d");
}
// The tide service's time: "%Y%m%d", an escaped blank, "%H:%M".
std::string TideTime(FDateTime t) {
  // The blank is escaped because the text goes straight into a URL: 5 March 2024, 14:06 becomes
  // "20240305%2014:06".
  return t.Format("%Y%m%d") + "%20" + t.Format("%H:%M");
}
std::string FlowTime(FDateTime t) {
  return t.Format("%Y-%m-%dT%H:%M:%SZ");
}

// The size test keeps a short id from matching. Case is ignored, so "cdec-ABC" counts as a "CDEC-"
// gauge, and callers then cut the prefix off by its length.
bool HasPrefix(std::string_view id, std::string_view prefix) {
  return id.size() >= prefix.size() && qvk::EqualsIgnoreCase(id.substr(0, prefix.size()), prefix);
}

// The first day of the month `delta` months from t's month.
FDateTime MonthStart(FDateTime t, int delta) {
  int month = t.Month() - 1 + delta;
  // Integer division rounds toward zero, so months before January need their own branch. January
  // 2024 with delta -1 gives month -1, year 2024 - (12 / 12) = 2023, and the next line turns -1
  // into 12: December 2023.
  int year = t.Year() + (month >= 0 ? month / 12 : -((11 - month) / 12));
  month = ((month % 12) + 12) % 12 + 1;
  return FDateTime(year, month, 1);
}

// The river share table: outflow in cfs, share in m.
constexpr std::array<std::pair<float, float>, 12> RiverShareTable = {{
    {0.0f, -0.011f},
    {7700.0f, 0.002f},
    {13400.0f, 0.010f},
    {28000.0f, 0.023f},
    {49500.0f, 0.056f},
    {70000.0f, 0.063f},
    {90500.0f, 0.071f},
    {121000.0f, 0.083f},
    {168000.0f, 0.113f},
    {230000.0f, 0.200f},
    {290000.0f, 0.225f},
    {340000.0f, 0.257f},
}};

} // namespace

std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch() {
  // Start and Fetch call shared_from_this, which throws on a job that no shared_ptr owns, so a job
  // must not be made on the stack or as a plain member.
  auto job = std::make_shared<FQVKRightNowFetch>();
  // No transport of its own: requests go out through the one installed at the time. A job that
  // held it would keep it, and with it the open requests that hold the job, alive in a ring.
  job->Clock = [] { return FDateTime::UtcNow(); };
  job->CacheFolder = QVKAnswerCacheFolder();
  job->Handlers = QVKBuiltInFetchHandlers();
  return job;
}

// Picks the gauges by the same filter and in the same order as row 1 of the plan. The list must
// not change between Start and a later IsMissing test, since another order already gives another
// key.
std::string FQVKRightNowFetch::LatestFlowsKey() const {
  std::vector<std::string> ids;
  for (const FQVKSiteGauge& g : SiteGauges) {
    if (HasPrefix(g.Id, "USGS-")) {
      ids.push_back(g.Id);
    }
  }
  return "gauges_" + ShortKeyHash(qvk::ToLower(qvk::Join(ids, ",")));
}

// Valid only after Start, because the tag is empty until then; the same holds for PredictionKey.
std::string FQVKRightNowFetch::MeasuredFlowsKey(std::string_view gaugeId) const {
  return "hist_" + std::string(gaugeId) + "_" + Tag;
}

std::string FQVKRightNowFetch::PredictionKey(std::string_view station) const {
  return "pred_" + std::string(station) + "_" + Tag;
}

bool FQVKRightNowFetch::IsMissing(std::string_view key) const {
  return std::any_of(MissingKeys.begin(), MissingKeys.end(),
                     [key](const std::string& k) { return qvk::EqualsIgnoreCase(k, key); });
}

FQVKSiteGauge* FQVKRightNowFetch::FindGauge(std::string_view id) {
  for (FQVKSiteGauge& g : SiteGauges) {
    if (qvk::EqualsIgnoreCase(g.Id, id)) {
      return &g;
    }
  }
  return nullptr;
}

bool FQVKRightNowFetch::HasTideData() const {
  for (const auto& [id, s] : Series) {
    if (s.Measured.Times.size() >= 2 || s.Predicted.Times.size() >= 2) {
      return true;
    }
  }
  return false;
}

float CarquinezRiverShare(float outflowCfs) {
  // NaN, infinity and negative outflows all count as 0, which gives the table's first share,
  // -0.011 m.
  const float x = std::isfinite(outflowCfs) ? std::max(outflowCfs, 0.0f) : 0.0f;
  const auto& last = RiverShareTable.back();
  if (x >= last.first) {
    // Past the table the share grows on a straight line that continues from the last row: 440000
    // cfs gives 0.257 + 7.3e-7 * 100000 = 0.330 m.
    return last.second + 7.3e-7f * (x - last.first);
  }
  for (size_t i = 1; i < RiverShareTable.size(); ++i) {
    const auto& [x1, y1] = RiverShareTable[i];
    // The first row at or above x closes the segment, which needs the table sorted by rising
    // outflow. 10550 cfs lies halfway between 7700 and 13400, so the share is halfway between
    // 0.002 and 0.010: 0.006 m.
    if (x1 >= x) {
      const auto& [x0, y0] = RiverShareTable[i - 1];
      return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
  }
  return RiverShareTable.front().second; // x = 0 lands on the first row above
}

void FQVKRightNowFetch::Start(FDateTime startTime, float hours, bool bLatestFlows,
                              bool bObservedTides, std::function<void()> completion,
                              bool bMeasuredFlows) {
  // A second Start would restart the count under requests that are still open.
  if (bStarted) {
    // The completion handed to a refused call is dropped and never runs.
    return;
  }
  bStarted = true;
  OnComplete = std::move(completion);
  // Read once, so that every request of the plan is cut off at the same moment.
  Now = Clock ? Clock() : FDateTime::UtcNow();
  StartTime = startTime;
  // Checked before any conversion: a window the owner got wrong is an empty window.
  const double h =
      std::isfinite(hours) && hours > 0.0f ? std::min<double>(hours, MaxWindowHours) : 0.0;
  EndTime = StartTime + static_cast<int64_t>(std::llround(h * static_cast<double>(TicksPerHour)));
  // The end keeps fractions of an hour while this count rounds up: 1.5 hours ends the window after
  // 90 minutes but gives 2 here and "_2h" in the tag.
  WindowHours = static_cast<int32_t>(std::ceil(h));
  qvk::MakeDirectories(CacheFolder);

  // Start's own count: Finish cannot run while the plan is still being issued.
  const std::shared_ptr<FQVKRightNowFetch> self = shared_from_this();
  // Fetch may answer from a saved copy before it returns. Without this count the first such answer
  // would bring Pending to zero and finish the job with the rest of the plan unsent. The reference
  // taken above keeps the job alive should the completion make the owner let go while Start is
  // still running.
  Pending = 1;
  // Must be set before IssuePlan, as must the replay flag below: the plan builds its keys from the
  // tag, and Fetch tests both.
  Tag = StartTime.Format("%Y%m%d%H%M") + qvk::Printf("_%dh", WindowHours);
  bReplay = EndTime + TicksPerDay < Now;
  IssuePlan(bLatestFlows, bObservedTides, bMeasuredFlows);
  EndRequest();
}

void FQVKRightNowFetch::IssuePlan(bool bLatestFlows, bool bObservedTides, bool bMeasuredFlows) {
  // Sends one request of the plan; its answer goes to `handler` with the gauge or station it is
  // for and the request's key.
  const auto get = [this](const std::string& url, const std::string& key,
                          const FQVKAnswerHandler& handler, FQVKPlanAnswer of,
                          EQVKAnswerFormat format = EQVKAnswerFormat::Json) {
    of.Key = key;
    // The lambda holds a plain pointer to the job. That is enough because Fetch calls it before
    // ending the request, while its own strong reference is still held.
    Fetch(
        url, key,
        [this, handler, of = std::move(of)](const std::string& answer) {
          if (handler) {
            handler(*this, answer, of);
          }
        },
        nullptr, RequestTimeoutSeconds, std::string(), format);
  };
  // Observations cannot reach past the present, so a window that is still open is asked for only
  // up to Now.
  const FDateTime endOrNow = Earlier(EndTime, Now);
  const FDateTime endPlusHourOrNow = Earlier(EndTime + TicksPerHour, Now);

  // 1. Latest creek flows, one request for every "USGS-" gauge.
  if (bLatestFlows && !SiteGauges.empty()) {
    std::vector<std::string> ids;
    for (const FQVKSiteGauge& g : SiteGauges) {
      if (HasPrefix(g.Id, "USGS-")) {
        ids.push_back(g.Id);
      }
    }
    get(QVKServiceUrl(
            EQVKService::UsgsWater,
            "/ogcapi/v1/collections/latest-continuous/items?f=json&parameter_code=00060"
            "&monitoring_location_id=" +
                qvk::Join(ids, ",") +
                "&properties=monitoring_location_id,time,value,unit_of_measure&limit=500"),
        LatestFlowsKey(), Handlers.LatestFlows, {});
  }
  // 2. Measured creek flows over the window, one per "USGS-" gauge.
  if (bMeasuredFlows && !SiteGauges.empty()) {
    const FDateTime from = StartTime + (-TicksPerHour);
    const FDateTime until = endPlusHourOrNow;
    for (const FQVKSiteGauge& g : SiteGauges) {
      // The range is empty when the window starts an hour or more after Now; such a gauge gets no
      // request and no entry in MissingKeys.
      if (!HasPrefix(g.Id, "USGS-") || !(from < until)) {
        continue;
      }
      get(QVKServiceUrl(EQVKService::UsgsWater,
                        "/ogcapi/v1/collections/continuous/items?f=json&parameter_code=00060"
                        "&monitoring_location_id=" +
                            g.Id + "&time=" + FlowTime(from) + "/" + FlowTime(until) +
                            "&properties=time,value,unit_of_measure&limit=20000"),
          MeasuredFlowsKey(g.Id), Handlers.MeasuredFlows, {g.Id, ""});
    }
  }
  // The state service keeps Pacific standard time; an hour's margin on each side.
  const FDateTime stateFrom = UtcToPacificStandard(StartTime) + (-TicksPerHour);
  // Only the dates go into the request, so the margin matters near midnight: a window ending at
  // 07:30 UTC is 23:30 Pacific standard, and the extra hour moves the end to the next date.
  const FDateTime stateUntil = UtcToPacificStandard(endOrNow) + TicksPerHour;
  // 3. State creek flows, one per "CDEC-" gauge.
  for (const FQVKSiteGauge& g : SiteGauges) {
    if (!HasPrefix(g.Id, "CDEC-") || !(stateFrom < stateUntil)) {
      continue;
    }
    // Five is the length of "CDEC-"; the service wants the bare station.
    const std::string station = g.Id.substr(5);
    get(QVKServiceUrl(EQVKService::Cdec, "/dynamicapp/req/JSONDataServlet?Stations=" + station +
                                             "&SensorNums=20&dur_code=E&Start=" + Date(stateFrom) +
                                             "&End=" + Date(stateUntil)),
        "cdecq_" + station + "_" + Tag, Handlers.CdecFlows, {g.Id, station});
  }
  // 4 to 6. Rows that issue their own requests.
  if (bWantSoil && Handlers.SoilWetness) {
    // These rows call Fetch themselves, so their requests join the same pending count. They run
    // while Start still holds its own, which lets them issue any number, even none.
    Handlers.SoilWetness(*this);
  }
  if (bWantRainRecords && Handlers.RainRecords) {
    Handlers.RainRecords(*this);
  }
  if (bWantForecast && Handlers.RainForecast) {
    Handlers.RainForecast(*this);
  }
  // 7 and 8. Reservoir storage, daily and monthly. The key names the stations, so two sites with
  // different reservoirs never share an answer.
  if (!ReservoirIds.empty()) {
    const std::string stations = qvk::Join(ReservoirIds, ",");
    const std::string idsHash = ShortKeyHash(qvk::ToLower(stations));
    // Cut to the date, since the daily and monthly requests count whole days and months from it. A
    // start on 10 January 2024 asks for the days from 6 to 10 January and the months from December
    // 2023 to February 2024.
    const FDateTime pacificStart = UtcToPacificStandard(StartTime).Date();
    const std::string base =
        "/dynamicapp/req/JSONDataServlet?Stations=" + stations + "&SensorNums=15";
    get(QVKServiceUrl(EQVKService::Cdec,
                      base + "&dur_code=D&Start=" + Date(pacificStart + (-4 * TicksPerDay)) +
                          "&End=" + Date(pacificStart)),
        "resD_" + idsHash + "_" + Tag, Handlers.ReservoirDaily, {});
    get(QVKServiceUrl(EQVKService::Cdec,
                      base + "&dur_code=M&Start=" + Date(MonthStart(pacificStart, -1)) +
                          "&End=" + Date(MonthStart(pacificStart, 1))),
        "resM_" + idsHash + "_" + Tag, Handlers.ReservoirMonthly, {});
  }
  // 9 to 11. Level gauges: state stages, water levels on MLLW, district sensors.
  const FDateTime mllwFrom = StartTime + (-TicksPerHour);
  // The prefix decides the service; an id with neither prefix is taken as a district sensor and
  // sent as it stands.
  for (const std::string& id : LevelGaugeIds) {
    if (HasPrefix(id, "CDEC-")) {
      if (!(stateFrom < stateUntil)) {
        continue;
      }
      const std::string station = id.substr(5);
      get(QVKServiceUrl(EQVKService::Cdec, "/dynamicapp/req/JSONDataServlet?Stations=" + station +
                                               "&SensorNums=1&dur_code=E&Start=" + Date(stateFrom) +
                                               "&End=" + Date(stateUntil)),
          "cdech_" + station + "_" + Tag, Handlers.CdecStage, {id, station});
    } else if (HasPrefix(id, "NOAA-")) {
      if (!(mllwFrom < endPlusHourOrNow)) {
        continue;
      }
      const std::string station = id.substr(5);
      get(QVKServiceUrl(EQVKService::Tides, "/api/prod/datagetter?product=water_level&station=" +
                                                station + "&begin_date=" + TideTime(mllwFrom) +
                                                "&end_date=" + TideTime(endPlusHourOrNow) +
                                                "&datum=MLLW&units=metric&time_zone=gmt&format=json"
                                                "&application=Quorvan"),
          "noaamllw_" + station + "_" + Tag, Handlers.NoaaMllw, {id, station});
    } else {
      // This service is asked for a number of days back from today, not for a range, so the count
      // must reach from Now to before the start. A start 3.25 days ago rounds up to 4 and asks for
      // 6; a start in the future is held at 2. The upper bound keeps the conversion to an integer
      // in range.
      const double days = std::ceil(static_cast<double>((Now.Ticks - StartTime.Ticks)) /
                                    static_cast<double>(TicksPerDay));
      const int32_t back = static_cast<int32_t>(std::clamp(days + 2.0, 2.0, 20000.0));
      get(QVKServiceUrl(EQVKService::ValleyWater,
                        "/scvwd/dataAPI/retrievedata.php?format=csv&bytype=sensor&sid=" + id +
                            qvk::Printf("&bydate=back&days=%d", back)),
          "scvwd_" + id + "_" + Tag, Handlers.DistrictSensor, {id, ""}, EQVKAnswerFormat::Text);
    }
  }
  // 12. The Delta outflow.
  {
    // Outflows are daily and stamped at noon, so the request begins two days early: a window
    // starting at 06:00 on the 10th has its nearest earlier value at noon on the 9th.
    const FDateTime from = UtcToPacificStandard(StartTime) + (-48 * TicksPerHour);
    const FDateTime until = UtcToPacificStandard(endOrNow);
    if (from < until) {
      get(QVKServiceUrl(EQVKService::Cdec,
                        "/dynamicapp/req/JSONDataServlet?Stations=DTO&SensorNums=23&dur_code=D"
                        "&Start=" +
                            Date(from) + "&End=" + Date(until)),
          "deltaq_" + Tag, Handlers.DeltaOutflow, {});
    }
  }
  // 13 and 14. Observed tide and predictions, once per station (any case), boundary stations
  // first.
  std::vector<std::string> stations;
  const auto addStation = [&stations](const std::string& s) {
    if (!s.empty() && std::none_of(stations.begin(), stations.end(), [&s](const std::string& o) {
          return qvk::EqualsIgnoreCase(o, s);
        })) {
      stations.push_back(s);
    }
  };
  for (const auto& [boundary, station] : TideStationOfBoundary) {
    addStation(station);
  }
  for (const std::string& s : TideStations) {
    addStation(s);
  }
  // For a window still open, the end lies ten minutes past Now; for a closed one, an hour past its
  // end.
  const FDateTime observedEnd = Earlier(EndTime + TicksPerHour, Now + 10 * TicksPerMinute);
  const std::string tideBase = "/api/prod/datagetter?datum=NAVD&units=metric&time_zone=gmt"
                               "&format=json&application=Quorvan&station=";
  // Predictions are asked for whether or not observations are wanted, from an hour before the
  // start and for WindowHours + 3 hours: a 6 hour window asks for 9 and so reaches two hours past
  // its end.
  for (const std::string& station : stations) {
    // A station already in the map, put there before the plan reached this row, is left alone and
    // gets no requests.
    if (Series.Contains(station)) {
      continue;
    }
    FQVKStationSeries entry;
    entry.Id = station;
    // Stored before the requests go out, because an answer from a saved copy runs its handler
    // inside the call. The entry stays when both requests fail, and Finish then logs it with no
    // samples.
    Series.Set(station, std::move(entry));
    if (bObservedTides && StartTime < observedEnd) {
      // At most the last 30 days are asked for: a 45 day window loses the observations of its
      // first two weeks, while a shorter one is covered from an hour before its start.
      const FDateTime from = Later(observedEnd + (-30 * TicksPerDay), StartTime + (-TicksPerHour));
      get(QVKServiceUrl(EQVKService::Tides,
                        tideBase + station + "&product=water_level&begin_date=" + TideTime(from) +
                            "&end_date=" + TideTime(observedEnd)),
          "obs_" + station + "_" + Tag, Handlers.ObservedTide, {"", station});
    }
    get(QVKServiceUrl(EQVKService::Tides, tideBase + station +
                                              "&product=predictions&interval=6&begin_date=" +
                                              TideTime(StartTime + (-TicksPerHour)) +
                                              qvk::Printf("&range=%d", WindowHours + 3)),
        PredictionKey(station), Handlers.PredictedTide, {"", station});
  }
}

void FQVKRightNowFetch::WaitForAnswers(int maxWaitMs) const {
  // Returns at once when nothing is open, so a batch loop does not wait for news that cannot come.
  if (bStarted && !bFinished && Pending > 0) {
    (Transport ? Transport : qvk::Http::GetTransport())->WaitForActivity(maxWaitMs);
  }
}

void FQVKRightNowFetch::EndRequest() {
  // Every increment in Fetch, and Start's own count, must be matched by exactly one call. One too
  // few and the completion never comes; one too many and Finish runs under open requests.
  if (--Pending == 0) {
    Finish();
  }
}

// The steps depend on their order: the rivers' share may be taken from the anomalies, so those of
// all stations are worked out first, and the completion comes last so that it sees the finished
// values.
void FQVKRightNowFetch::Finish() {
  if (bFinished) {
    return;
  }
  bFinished = true;
  // 1. Each station's anomaly over its last hour of observations.
  for (auto& [id, station] : Series) {
    station.Anomaly = 0.0f;
    station.RiverShare = 0.0f;
    const FQVKTimeSeries& measured = station.Measured;
    const size_t count = std::min(measured.Times.size(), measured.Values.size());
    if (count >= 2 && station.Predicted.Times.size() >= 2) {
      // The hour is counted back from the station's newest observation, not from Now, so a replay
      // or a late sensor still gets an anomaly.
      const int64_t from = measured.Times[count - 1] - TicksPerHour;
      double sum = 0.0;
      int32_t n = 0;
      // Walks back from the newest sample and stops at the first one older than the hour, which
      // needs rising times. With samples every 6 minutes up to 12:00 it takes 11, from 11:00 to
      // 12:00 inclusive.
      for (size_t i = count; i-- > 0 && measured.Times[i] >= from;) {
        // Observed minus predicted: 1.50 m measured where 1.38 m was predicted adds +0.12, so a
        // positive anomaly means water above the prediction.
        sum += static_cast<double>(measured.Values[i]) -
               SampleSeries(station.Predicted, FDateTime(measured.Times[i]));
        ++n;
      }
      station.Anomaly = n > 0 ? static_cast<float>(sum / n) : 0.0f;
    }
    AddLog(qvk::Printf("station %s: %zu observed, %zu predicted, anomaly %+.2f m", id.c_str(),
                       measured.Times.size(), station.Predicted.Times.size(),
                       static_cast<double>(station.Anomaly)));
  }
  // 2. The rivers' share of the level at Carquinez Strait.
  if (FQVKStationSeries* carquinez = Series.Find("9415102");
      carquinez != nullptr && carquinez->Measured.Times.size() >= 2) {
    if (!DeltaOutflow.Times.empty()) {
      // The outflow is read at the time of the strait's last observation, so the share belongs to
      // the same hour as its anomaly. It can be slightly negative at low outflow.
      carquinez->RiverShare = CarquinezRiverShare(
          SampleSeries(DeltaOutflow, FDateTime(carquinez->Measured.Times.back())));
    } else {
      for (const auto& [id, other] : Series) {
        if (!qvk::EqualsIgnoreCase(id, "9415102") && other.Measured.Times.size() >= 2) {
          // With no outflow, the first other station with observations stands for the sea:
          // anomalies of 0.20 m here and 0.12 m there leave 0.08 m to the rivers. A negative
          // difference counts as none.
          carquinez->RiverShare = std::max(0.0f, carquinez->Anomaly - other.Anomaly);
          break;
        }
      }
    }
    AddLog(qvk::Printf("Carquinez: the rivers' share of the level %+.2f m",
                       static_cast<double>(carquinez->RiverShare)));
  }
  // 3. The latest flow of every gauge.
  for (const FQVKSiteGauge& g : SiteGauges) {
    // A negative flow marks a gauge without a reading; zero is a real reading and is logged as
    // one.
    if (g.LatestFlow < 0.0f) {
      AddLog(g.Id + " " + g.Name + ": no current reading");
    } else {
      AddLog(qvk::Printf("%s %s: %.2f m³/s at %s UTC", g.Id.c_str(), g.Name.c_str(),
                         static_cast<double>(g.LatestFlow), g.LatestTime.Format("%H:%M").c_str()));
    }
  }
  // 4. The completion, once.
  std::function<void()> completion = std::move(OnComplete);
  // Cleared before the call, so the job does not keep the closure. A completion that holds the job
  // would otherwise keep it alive in a ring.
  OnComplete = nullptr;
  if (completion) {
    completion();
  }
}
