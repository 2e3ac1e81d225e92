#pragma once
// One fetch job of live and historical run inputs. The owner makes a job
// (MakeSharedRightNowFetch), fills in what it wants (gauge lists, station lists, flags, the site
// box), stores it, and calls Start once on the game thread with the window and a completion.
// Start issues the plan's requests through Fetch; each answer goes to its web source's handler
// (FQVKFetchHandlers); when the last request has ended, Finish derives the tide anomalies, logs a
// summary and runs the completion exactly once, on the game thread; possibly inside Start, when
// every answer came from saved copies or there was nothing to ask.
//
// Every request holds a strong reference to the job, so a job lives until its last request has
// ended even when its owner let go. A failed request falls back to its cached copy or lists its
// key in MissingKeys; nothing is thrown and the completion always comes.

#include "Web/QVKAnswerCache.h"

#include "Site/QVKFetchRecords.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Http/QVKHttp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FQVKRightNowFetch;

// Which gauge or station one answer of the plan is for; fields the row does not use are empty.
struct FQVKPlanAnswer {
  std::string Id;      // the gauge id as listed ("USGS-...", "CDEC-...", "NOAA-...", a sensor id)
  std::string Station; // the service's own station id
  std::string Key;     // the request's cache key
};

using FQVKAnswerHandler = std::function<void(FQVKRightNowFetch& job, const std::string& answer,
                                             const FQVKPlanAnswer& of)>;
// A row that issues its own requests through Fetch (soil wetness, rain records, forecast).
using FQVKPlanRow = std::function<void(FQVKRightNowFetch& job)>;

// What the web sources do with the plan's answers. A row whose handler is empty still asks and
// caches its answers, and drops them.
struct FQVKFetchHandlers {
  FQVKAnswerHandler LatestFlows;      // USGS latest flows of every "USGS-" gauge
  FQVKAnswerHandler MeasuredFlows;    // USGS flows of one gauge over the window (Id)
  FQVKAnswerHandler CdecFlows;        // state flows of one "CDEC-" gauge (Id, Station)
  FQVKPlanRow SoilWetness;            // when bWantSoil
  FQVKPlanRow RainRecords;            // when bWantRainRecords
  FQVKPlanRow RainForecast;           // when bWantForecast
  FQVKAnswerHandler ReservoirDaily;   // daily storage of every id of ReservoirIds
  FQVKAnswerHandler ReservoirMonthly; // monthly storage of the same
  FQVKAnswerHandler CdecStage;        // stage of one "CDEC-" level gauge (Id, Station)
  FQVKAnswerHandler NoaaMllw;         // water levels on MLLW of one "NOAA-" gauge (Id, Station)
  FQVKAnswerHandler DistrictSensor;   // one district sensor (Id)
  FQVKAnswerHandler DeltaOutflow;     // the Delta outflow
  FQVKAnswerHandler ObservedTide;     // observed tide of one station (Station)
  FQVKAnswerHandler PredictedTide;    // tide prediction of one station (Station)
};

// The handlers every new job starts with: those of the web sources built into the program.
FQVKFetchHandlers QVKBuiltInFetchHandlers();

struct FQVKRightNowFetch : public std::enable_shared_from_this<FQVKRightNowFetch> {
  // ----- set by the owner before Start -----
  float DeltaOutflowOverrideCfs = -1.0f; // negative: use the measured outflow
  float OceanAnomaly = 0.0f;             // m, the steady anomaly the prediction fades to
  std::vector<std::string> TideStations; // extra tide stations to fetch
  bool bWantRainRecords = false;
  bool bWantForecast = false;
  double MinLat = 0.0, MaxLat = 0.0, MinLon = 0.0, MaxLon = 0.0; // the site box, degrees
  std::vector<std::string> LevelGaugeIds; // "CDEC-"/"NOAA-" + station, or a district sensor id
  std::vector<std::string> ReservoirIds;  // CDEC station ids
  bool bWantSoil = false;

  // ----- filled by the site's gauge files (or the owner) before Start -----
  std::vector<FQVKSiteGauge> SiteGauges;
  TQVKTextMap<std::string> TideStationOfBoundary; // model boundary -> tide station
  std::vector<FQVKCdecRainGauge> CdecRainGauges;
  std::vector<FQVKScvwdRainGauge> ScvwdRainGauges;
  std::string SiteFolder;

  // ----- the window, set by Start -----
  qvk::FDateTime Now;       // UTC time at which Start ran
  qvk::FDateTime StartTime; // UTC
  qvk::FDateTime EndTime;   // UTC
  int32_t WindowHours = 0;  // the window's hours rounded up (the "H" of the tag)
  std::string Tag;          // "%Y%m%d%H%M" of the start + "_" + hours + "h"
  bool bReplay = false;     // the window ended more than a day before Now

  // ----- filled by the answers -----
  FQVKTimeSeries DeltaOutflow; // daily net Delta outflow, cfs
  std::vector<FQVKRainStation> RainSources;
  qvk::FDateTime RainStart, RainEnd;
  int32_t RainDays = 0;
  TQVKTextMap<FQVKTimeSeries> LevelSeries; // by level gauge id as listed
  double SoilOriginLat = 0.0, SoilOriginLon = 0.0;
  int32_t SoilRows = 0, SoilCols = 0;
  std::vector<float> SoilGrid;
  std::string SoilNote;
  TQVKTextMap<FQVKStationSeries> Series; // tide station series by station id
  TQVKTextMap<std::vector<FQVKReservoirReading>> ReservoirDaily;
  TQVKTextMap<std::vector<FQVKReservoirReading>> ReservoirMonthly;

  // ----- the outcome -----
  std::vector<std::string> Log;         // in the order written
  std::vector<std::string> MissingKeys; // keys that ended without data
  bool bUsedCache = false;              // a failed request fell back to its cached copy
  int32_t SavedCopiesUsed = 0;          // requests answered from a saved copy in replay
  int32_t Pending = 0;                  // open requests, plus one held by Start while it runs
  std::function<void()> OnComplete;

  // ----- what the job works with; MakeSharedRightNowFetch sets the program's -----
  std::shared_ptr<qvk::IHttpTransport> Transport; // empty: the installed one
  std::function<qvk::FDateTime()> Clock;          // UTC now; every rule that uses "now" asks it
  std::string CacheFolder;                        // where the answer cache lives
  FQVKFetchHandlers Handlers;

  // Called once, on the game thread, after the owner has filled the job and stored it; a second
  // call does nothing. Hours that are not a finite positive number count as 0, and more than ten
  // years as ten years.
  void Start(qvk::FDateTime startTime, float hours, bool bLatestFlows, bool bObservedTides,
             std::function<void()> completion, bool bMeasuredFlows);

  // One cached GET on behalf of the job. `onAnswer` gets the answer text (live or cached) at most
  // once, on the game thread, never empty. `transform` (may be empty) turns a good live body into
  // the text that is cached and handed on. `token` (may be empty) goes out as "Authorization:
  // Bearer"; without it the request asks for JSON. In replay a key ending with the tag is
  // answered from its saved copy, without a request, when that copy was saved after the window
  // had closed (SavedCopyCompleteAfter).
  void Fetch(const std::string& url, const std::string& key,
             std::function<void(const std::string&)> onAnswer,
             std::function<std::string(const std::string&)> transform, float timeoutSeconds,
             const std::string& token, EQVKAnswerFormat format = EQVKAnswerFormat::Json);

  // The key's cache file; empty for a key that never names a file.
  std::string CachePath(std::string_view key) const;
  // A saved copy answers a replay only when saved at or after this time: the latest end of any
  // request of the window (its end plus an hour). A copy saved while the window was still open
  // holds less than a later look asks for.
  qvk::FDateTime SavedCopyCompleteAfter() const;

  // The keys that owners test in MissingKeys.
  std::string LatestFlowsKey() const; // "gauges_" + a digest of the USGS gauge ids
  std::string MeasuredFlowsKey(std::string_view gaugeId) const; // "hist_" + id + "_" + tag
  std::string PredictionKey(std::string_view station) const;    // "pred_" + station + "_" + tag
  bool IsMissing(std::string_view key) const;

  // The first gauge of SiteGauges with that id (any case), or null.
  FQVKSiteGauge* FindGauge(std::string_view id);
  // True when any station holds at least two measured or two predicted samples.
  bool HasTideData() const;

  void AddLog(std::string line) { Log.push_back(std::move(line)); }
  // Waits up to `maxWaitMs` for news on the job's open requests, for a batch loop that has
  // nothing else to do meanwhile; completions still run on the next frame.
  void WaitForAnswers(int maxWaitMs) const;

  // ----- the lookups of the web sources -----
  // The water level at a tide boundary, m NAVD88, or -9999: observed while there are observations
  // (a gap longer than an hour is no observation), then the prediction plus an anomaly that fades
  // from the last observed one to OceanAnomaly.
  float TideLevelAt(std::string_view boundaryName, qvk::FDateTime time) const;
  // The observed series of a tide station when it holds at least two samples, else null.
  const FQVKTimeSeries* FindMeasuredSeries(std::string_view stationId) const;
  // A reservoir's storage at a time in the service's unit (acre-feet), or -1 when there is none.
  float ReservoirValueAt(std::string_view stationId, qvk::FDateTime time) const;
  // An answer that came but holds nothing the source can use: logs "<key>: <why>" and lists the
  // key in MissingKeys, as a request that failed without a copy would.
  void RejectAnswer(const std::string& key, const std::string& why);

private:
  // Ends one request (or Start's own count): Finish when it was the last.
  void EndRequest();
  void Finish();
  void IssuePlan(bool bLatestFlows, bool bObservedTides, bool bMeasuredFlows);
  bool bStarted = false;
  bool bFinished = false;
};

// A new job in shared ownership, every member at its default, sending through the installed
// transport, the system clock, the answer cache under the saved folder and the built-in handlers.
std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch();

// The rivers' share of the level at Carquinez Strait, m, for a net Delta outflow in cfs.
float CarquinezRiverShare(float outflowCfs);

// A GET with the User-Agent header and a 60 s time-out; `onText` gets the body of a 200 answer,
// else an empty text, on the game thread. No cache, no job, no log.
void HttpGetText(const std::string& url, std::function<void(const std::string&)> onText,
                 std::shared_ptr<qvk::IHttpTransport> transport = nullptr);

// The header value every request of the web sources sends as "User-Agent".
inline constexpr const char* QVKUserAgent = "Quorvan/1.0 (Unreal Engine)";
