#pragma once
// Rain records of a fetch job's window, in rain days from 07:00 to 07:00 Pacific standard time:
// NCEI's hourly weather stations (local climatological data) and daily rain gauges (daily
// summaries), found by two station searches over the site box, and the state (CDEC) and district
// (Valley Water) rain gauges of the gauge catalogue, whose accumulated readings become hourly
// amounts. Every gauge with usable data becomes one rain station of the job's RainSources.
//
// Keys of requests whose answer depends on the box or on a list of stations carry a digest of
// it, so two boxes over the same window never share a saved answer.

#include "Web/QVKRightNowFetch.h"

#include "Site/QVKFetchRecords.h"

#include "Platform/Core/QVKDateTime.h"

#include <string>
#include <string_view>
#include <vector>

// Row 5 of the plan: the rain window, the two station searches, then the CDEC gauges and the
// district gauges when the job lists any.
void RequestRainRecords(FQVKRightNowFetch& job);

// Sets RainStart, RainEnd (07:00 PST, held in UTC) and RainDays from the job's window and empties
// RainSources.
void SetRainWindow(FQVKRightNowFetch& job);
// The first and last rain day of the window: their Pacific dates at 00:00.
qvk::FDateTime FirstRainDay(const FQVKRightNowFetch& job);
qvk::FDateTime LastRainDay(const FQVKRightNowFetch& job);
// True when the position lies in the job's box, edges included.
bool IsInRainBox(const FQVKRightNowFetch& job, double lat, double lon);

struct FQVKNceiStation {
  std::string Id;
  double Lon = 0.0;
  double Lat = 0.0;
};
// The stations of an NCEI search answer, in answer order.
std::vector<FQVKNceiStation> ParseNceiStationSearch(std::string_view answer);

// The answers of the NCEI data requests; each adds rain stations to the job.
void ParseNceiHourly(FQVKRightNowFetch& job, std::string_view answer);
void ParseNceiDaily(FQVKRightNowFetch& job, std::string_view answer);

// CDEC rain gauges: the answer of one request for stations whose sensors `sensorOf` names.
void OnRainCdec(FQVKRightNowFetch& job, const TQVKTextMap<int32_t>& sensorOf,
                std::string_view answer);
// Adds a rain station for every CDEC gauge of the job that has a series in `kept`.
void BuildCdecRainGauges(FQVKRightNowFetch& job, const TQVKTextMap<FQVKTimeSeries>& kept);

// Turns an accumulated series (inches, times ascending) into hourly amounts over the rain window
// and adds it as an hourly rain station; false, adding nothing, when no hour came out.
bool AddAccumulatedRainStation(FQVKRightNowFetch& job, const std::string& id,
                               const std::string& name, double lat, double lon,
                               const FQVKTimeSeries& accumulated);

// The rows of a district sensor CSV whose time (Pacific standard time) lies in from..to (UTC,
// ends included), as text; with `series`, also their readings (inches), sorted, one per time.
std::string FilterScvwdRainRows(qvk::FDateTime from, qvk::FDateTime to, std::string_view answer,
                                FQVKTimeSeries* series = nullptr);
// The answer of one district rain gauge over from..to.
void OnRainScvwd(FQVKRightNowFetch& job, const FQVKScvwdRainGauge& gauge, qvk::FDateTime from,
                 qvk::FDateTime to, std::string_view answer);

// The sum of a station's hourly amounts whose hour ends after `from` and not after `to`; -1
// (unknown) when no amount lies there.
float HourlyTotalInWindow(const FQVKTimeSeries& hourly, qvk::FDateTime from, qvk::FDateTime to);
