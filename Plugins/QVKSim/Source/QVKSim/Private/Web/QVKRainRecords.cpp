/*
 * Gathers rain measurements for a job's window from several services and turns the answers into
 * entries of job.RainSources. RequestRainRecords sets the window first, because the later steps
 * read RainStart and RainEnd. It then starts two station searches, whose callbacks ask for the
 * data itself, and directly asks the gauges the job already lists. Hourly reports are stored one
 * by one, daily amounts are summed per station, and accumulating gauges are differenced into
 * hours. Stored times are UTC and amounts are millimetres. The callbacks hold a plain pointer to
 * the job, so it must outlive its requests.
 */
#include "Web/QVKRainRecords.h"

#include "Web/QVKAnswerCache.h"
#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKFlowSource.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerMinute = 60 * FDateTime::TicksPerSecond;
constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr int64_t TicksPerDay = FDateTime::TicksPerDay;
// Subtracted to go from UTC to the Pacific standard clock, added to come back.
constexpr int64_t PacificStandardOffset = 8 * TicksPerHour;
constexpr float RequestTimeoutSeconds = 30.0f;
constexpr float DistrictTimeoutSeconds = 120.0f;
constexpr size_t DailyStationsPerRequest = 50;
// From this many days back on, RequestRainScvwd asks only the gauges marked bDeep.
constexpr int32_t DeepRecordDays = 651;
// Compared in inches, before the conversion: a rise of up to 76.2 mm in an hour is accepted.
constexpr double MaxHourlyRiseInches = 3.0;
constexpr double MmPerInch = 25.4;
// The longest a district request may reach back; more is no window of ours.
constexpr double MaxDaysBack = 20000.0;

std::string Date(FDateTime t) {
  return t.Format("%Y-%m-%d");
}

// Station and gauge ids go into request addresses: only ids made of these characters are asked,
// so an id read from an answer or a file can never add to a query.
bool IsPlainId(std::string_view id) {
  // A comma is refused as well; the callers join ids with commas, so one id cannot become two.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

// A field read as text: strings as they are, numbers as written.
bool FieldText(const nlohmann::json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return false;
  }
  if (it->is_string()) {
    out = it->get<std::string>();
    return true;
  }
  // Numbers go back to text so that callers parse both forms the same way. Null, booleans, arrays
  // and objects count as absent.
  if (it->is_number()) {
    out = it->dump();
    return true;
  }
  return false;
}

// An absent or unreadable field gives 0, which the caller cannot tell from a real 0.
double FieldNumber(const nlohmann::json& object, const char* key) {
  double value = 0.0;
  if (const auto it = object.find(key); it != object.end() && AnswerNumber(*it, value)) {
    return value;
  }
  return 0.0;
}

// The order is north, west, south, east, as the search's bbox parameter takes it. The same text is
// hashed into the names of the searches, so boxes that agree to four decimals share that hash.
std::string BoxText(const FQVKRightNowFetch& job) {
  return qvk::Printf("%.4f,%.4f,%.4f,%.4f", job.MaxLat, job.MinLon, job.MinLat, job.MaxLon);
}

// The index of the last sample at or before `t`, or -1.
int64_t LastAtOrBefore(const FQVKTimeSeries& s, size_t count, int64_t t) {
  // Needs ascending times. With times 10, 20, 30 and t = 20, upper_bound points at index 2 and the
  // result is 1; with t = 5 it is -1.
  const auto end = s.Times.begin() + static_cast<std::ptrdiff_t>(count);
  return static_cast<int64_t>(std::upper_bound(s.Times.begin(), end, t) - s.Times.begin()) - 1;
}

void RequestRainLcd(FQVKRightNowFetch& job, std::string_view answer, FDateTime d0, FDateTime d3) {
  std::vector<std::string> ids;
  for (const FQVKNceiStation& s : ParseNceiStationSearch(answer)) {
    // The position is tested again although the search was limited to the box. A coordinate the
    // parser could not read is 0, which fails here unless the box reaches it.
    if (IsInRainBox(job, s.Lat, s.Lon) && IsPlainId(s.Id)) {
      ids.push_back(s.Id);
    }
  }
  if (ids.empty()) {
    job.AddLog("rain records: no hourly weather stations in the area");
    return;
  }
  const std::string stations = qvk::Join(ids, ",");
  FQVKRightNowFetch* self = &job;
  job.Fetch(
      QVKServiceUrl(EQVKService::Ncei,
                    "/access/services/data/v1?dataset=local-climatological-data"
                    "&dataTypes=HourlyPrecipitation&stations=" +
                        stations + "&startDate=" + Date(d0) + "T00:00:00&endDate=" + Date(d3) +
                        "T23:59:59&format=json&units=metric&includeStationLocation=1"
                        "&includeStationName=true"),
      "rain_lcd_" + ShortKeyHash(stations) + "_" + job.Tag,
      [self](const std::string& text) { ParseNceiHourly(*self, text); }, nullptr,
      RequestTimeoutSeconds, std::string());
}

void RequestRainDaily(FQVKRightNowFetch& job, std::string_view answer, FDateTime d1, FDateTime d2) {
  std::vector<std::string> ids;
  for (const FQVKNceiStation& s : ParseNceiStationSearch(answer)) {
    // The hourly weather stations' daily sums would count their rain twice.
    if (IsInRainBox(job, s.Lat, s.Lon) && IsPlainId(s.Id) &&
        !qvk::StartsWith(qvk::ToLower(s.Id), "usw")) {
      ids.push_back(s.Id);
    }
  }
  FQVKRightNowFetch* self = &job;
  // The ids go out in batches: 120 ids make requests for 0 to 49, 50 to 99 and 100 to 119,
  // numbered 0 to 2 in their names. Without ids nothing is asked. ParseNceiDaily runs once per
  // answer and adds to what earlier batches left.
  for (size_t first = 0, n = 0; first < ids.size(); first += DailyStationsPerRequest, ++n) {
    const size_t last = std::min(ids.size(), first + DailyStationsPerRequest);
    const std::string stations =
        qvk::Join(std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                           ids.begin() + static_cast<std::ptrdiff_t>(last)),
                  ",");
    job.Fetch(
        QVKServiceUrl(EQVKService::Ncei,
                      "/access/services/data/v1?dataset=daily-summaries&dataTypes=PRCP"
                      "&stations=" +
                          stations + "&startDate=" + Date(d1) + "&endDate=" + Date(d2) +
                          "&format=json&units=metric&includeStationLocation=1"
                          "&includeStationName=true"),
        qvk::Printf("rain_daily%zu_", n) + ShortKeyHash(stations) + "_" + job.Tag,
        [self](const std::string& text) { ParseNceiDaily(*self, text); }, nullptr,
        RequestTimeoutSeconds, std::string());
  }
}

void RequestRainCdec(FQVKRightNowFetch& job) {
  std::vector<std::string> hourly;
  std::vector<std::string> event;
  // Shared, because both callbacks below use it after this function has returned.
  auto sensorOf = std::make_shared<TQVKTextMap<int32_t>>();
  for (const FQVKCdecRainGauge& g : job.CdecRainGauges) {
    if (!IsInRainBox(job, g.Lat, g.Lon) || !IsPlainId(g.Id)) {
      continue;
    }
    (qvk::EqualsIgnoreCase(g.Duration, "H") ? hourly : event).push_back(g.Id);
    // Each request asks for sensors 2 and 16 together; this remembers which of them counts for the
    // gauge when OnRainCdec sorts the answer.
    sensorOf->Set(g.Id, g.Sensor);
  }
  // A day of margin on each side. The early one supplies a reading from before the window, without
  // which the first hours could not be differenced.
  const FDateTime from = FirstRainDay(job) + (-TicksPerDay);
  const FDateTime until = LastRainDay(job) + TicksPerDay;
  FQVKRightNowFetch* self = &job;
  // One request per duration code at most; whatever is not "H" is asked as "E".
  for (const auto& [list, code] : {std::pair{&hourly, "H"}, std::pair{&event, "E"}}) {
    if (list->empty()) {
      continue;
    }
    const std::string stations = qvk::Join(*list, ",");
    job.Fetch(
        QVKServiceUrl(EQVKService::Cdec, "/dynamicapp/req/JSONDataServlet?Stations=" + stations +
                                             "&SensorNums=2,16&dur_code=" + code +
                                             "&Start=" + Date(from) + "&End=" + Date(until)),
        std::string("rain_cdec") + code + "_" + ShortKeyHash(qvk::ToLower(stations)) + "_" +
            job.Tag,
        [self, sensorOf](const std::string& text) { OnRainCdec(*self, *sensorOf, text); }, nullptr,
        RequestTimeoutSeconds, std::string());
  }
}

void RequestRainScvwd(FQVKRightNowFetch& job) {
  // Checked before it becomes an integer: a clock far from the window gives the longest reach.
  const double days =
      std::ceil(static_cast<double>(job.Now.Ticks - job.RainStart.Ticks) / TicksPerDay);
  // The service counts days back from now, so the reach is the whole days since RainStart plus
  // two. If the window began 10.2 days ago, ceil gives 11 and the request asks for 13, which also
  // covers the extra day in `from`. A window that starts in the future gives the minimum of 2.
  const int32_t back =
      static_cast<int32_t>(std::clamp(std::isfinite(days) ? days + 2.0 : 2.0, 2.0, MaxDaysBack));
  const FDateTime from = job.RainStart + (-TicksPerDay);
  const FDateTime to = job.RainEnd + TicksPerDay;
  int32_t asked = 0;
  FQVKRightNowFetch* self = &job;
  for (const FQVKScvwdRainGauge& g : job.ScvwdRainGauges) {
    if (!IsInRainBox(job, g.Lat, g.Lon) || !IsPlainId(g.Id) ||
        (back >= DeepRecordDays && !g.bDeep)) {
      continue;
    }
    // The gauge is captured by value, so the callback does not depend on the job's gauge list
    // staying unchanged. FilterScvwdRainRows writes rows in the form it reads, and filtering its
    // own output again keeps the same rows; OnRainScvwd can therefore take a reduced body as well
    // as a full one.
    job.Fetch(
        QVKServiceUrl(EQVKService::ValleyWater,
                      "/scvwd/dataAPI/retrievedata.php?format=csv&bytype=sensor&sid=" + g.Id +
                          qvk::Printf("&bydate=back&days=%d", back)),
        "rain_scvwd_" + g.Id + "_" + job.Tag,
        [self, g, from, to](const std::string& text) { OnRainScvwd(*self, g, from, to, text); },
        [from, to](const std::string& body) { return FilterScvwdRainRows(from, to, body); },
        DistrictTimeoutSeconds, std::string(), EQVKAnswerFormat::Text);
    ++asked;
  }
  job.AddLog(qvk::Printf("rain records: %d SCVWD rain gauges asked (%d days back)", asked, back));
}

} // namespace

// Rain days run from 07:00 to 07:00 PST and are named here by the date they begin on. A start at
// 2024-01-10 12:00 UTC is 04:00 PST, before the change of day, so the first rain day is January 9.
// The result is a Pacific date at midnight, not a UTC instant.
FDateTime FirstRainDay(const FQVKRightNowFetch& job) {
  const FDateTime pacific = job.StartTime + (-PacificStandardOffset);
  return pacific.Date() + (pacific.Hour() < 7 ? -TicksPerDay : 0);
}

// The date on which the last rain day ends. An end at 2024-01-12 15:00 UTC is exactly 07:00 PST
// and already gives January 13; one minute earlier gives January 12.
FDateTime LastRainDay(const FQVKRightNowFetch& job) {
  const FDateTime pacific = job.EndTime + (-PacificStandardOffset);
  return pacific.Date() + (pacific.Hour() >= 7 ? TicksPerDay : 0);
}

void SetRainWindow(FQVKRightNowFetch& job) {
  const FDateTime first = FirstRainDay(job);
  const FDateTime last = LastRainDay(job);
  // 07:00 PST is 15:00 UTC. With a first day of January 9 and a last of January 13, the window
  // runs from January 9 15:00 to January 13 15:00 UTC and RainDays is 4.
  job.RainStart = first + (7 * TicksPerHour + PacificStandardOffset);
  job.RainEnd = last + (7 * TicksPerHour + PacificStandardOffset);
  job.RainDays = static_cast<int32_t>((last.Ticks - first.Ticks) / TicksPerDay);
  // The parsers only append, so results of an earlier run have to go before new requests start.
  job.RainSources.clear();
}

// The edges count as inside; a NaN coordinate fails the comparisons and is outside.
bool IsInRainBox(const FQVKRightNowFetch& job, double lat, double lon) {
  return lat >= job.MinLat && lat <= job.MaxLat && lon >= job.MinLon && lon <= job.MaxLon;
}

void RequestRainRecords(FQVKRightNowFetch& job) {
  SetRainWindow(job);
  const FDateTime first = FirstRainDay(job);
  const FDateTime last = LastRainDay(job);
  // Hourly reports are asked for with a day to spare on both sides; HourlyTotalInWindow later cuts
  // the total to the exact window.
  const FDateTime d0 = first + (-TicksPerDay);
  // A daily amount carries the date its rain day ends on, so the first one wanted is the day after
  // `first`. For January 9 to 13 the dates asked are January 10 to 13, four amounts for four rain
  // days.
  const FDateTime d1 = first + TicksPerDay;
  const FDateTime d2 = last;
  const FDateTime d3 = last + TicksPerDay;
  const std::string box = BoxText(job);
  const std::string boxKey = ShortKeyHash(box) + "_" + job.Tag;
  FQVKRightNowFetch* self = &job;
  job.Fetch(
      QVKServiceUrl(EQVKService::Ncei,
                    "/access/services/search/v1/data?dataset=local-climatological-data"
                    "&bbox=" +
                        box + "&startDate=" + Date(d0) + "T00:00:00&endDate=" + Date(d3) +
                        "T23:59:59&limit=1000"),
      "rain_lcdlist_" + boxKey,
      [self, d0, d3](const std::string& text) { RequestRainLcd(*self, text, d0, d3); }, nullptr,
      RequestTimeoutSeconds, std::string());
  job.Fetch(
      QVKServiceUrl(EQVKService::Ncei,
                    "/access/services/search/v1/data?dataset=daily-summaries&bbox=" + box +
                        "&startDate=" + Date(d1) + "T00:00:00&endDate=" + Date(d2) +
                        "T23:59:59&dataTypes=PRCP&limit=1000"),
      "rain_dailylist_" + boxKey,
      [self, d1, d2](const std::string& text) { RequestRainDaily(*self, text, d1, d2); }, nullptr,
      RequestTimeoutSeconds, std::string());
  if (!job.CdecRainGauges.empty()) {
    RequestRainCdec(job);
  }
  if (!job.ScvwdRainGauges.empty()) {
    RequestRainScvwd(job);
  }
}

std::vector<FQVKNceiStation> ParseNceiStationSearch(std::string_view answer) {
  std::vector<FQVKNceiStation> stations;
  // Without exceptions a malformed answer becomes a discarded value, which is no object, and the
  // list comes back empty.
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  const auto results = json.is_object() ? json.find("results") : json.end();
  if (!json.is_object() || results == json.end() || !results->is_array()) {
    return stations;
  }
  for (const nlohmann::json& r : *results) {
    if (!r.is_object()) {
      continue;
    }
    const auto list = r.find("stations");
    // Only the first station of a result is read; a result without one is skipped, not treated as
    // an error.
    if (list == r.end() || !list->is_array() || list->empty() || !(*list)[0].is_object()) {
      continue;
    }
    const auto id = (*list)[0].find("id");
    if (id == (*list)[0].end() || !id->is_string()) {
      continue;
    }
    FQVKNceiStation s;
    s.Id = id->get<std::string>();
    const auto points = r.find("boundingPoints");
    if (points != r.end() && points->is_array() && !points->empty() && (*points)[0].is_object()) {
      const auto coords = (*points)[0].find("coordinates");
      if (coords != (*points)[0].end() && coords->is_array() && coords->size() >= 2) {
        double lon = 0.0, lat = 0.0;
        // A coordinate pair holds longitude first, then latitude.
        s.Lon = AnswerNumber((*coords)[0], lon) ? lon : 0.0;
        s.Lat = AnswerNumber((*coords)[1], lat) ? lat : 0.0;
      }
    }
    stations.push_back(std::move(s));
  }
  return stations;
}

// A sample at `from` is left out and one at `to` counts, because an hour is stamped at its end:
// the 15:00 amount belongs to the hour before 15:00. The -1 for "no total" cannot be mistaken for
// rain, since the amounts stored in this code are 0 or more.
float HourlyTotalInWindow(const FQVKTimeSeries& hourly, FDateTime from, FDateTime to) {
  const size_t count = std::min(hourly.Times.size(), hourly.Values.size());
  double sum = 0.0;
  bool bAny = false;
  for (size_t i = 0; i < count; ++i) {
    if (hourly.Times[i] > from.Ticks && hourly.Times[i] <= to.Ticks) {
      sum += static_cast<double>(hourly.Values[i]);
      bAny = true;
    }
  }
  // No amount inside the window is no total at all, not a dry storm.
  return bAny ? static_cast<float>(sum) : -1.0f;
}

void ParseNceiHourly(FQVKRightNowFetch& job, std::string_view answer) {
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_array()) {
    return;
  }
  // Rows are matched only against stations this answer has added, so an entry with the same id
  // from another source is never extended.
  const size_t firstNew = job.RainSources.size();
  for (const nlohmann::json& row : json) {
    if (!row.is_object()) {
      continue;
    }
    std::string type, station, date, amountText;
    // Only routine hourly reports, whose type begins with FM-15, are taken; a row lacking any of
    // the four fields is skipped.
    if (!FieldText(row, "REPORT_TYPE", type) ||
        !qvk::StartsWith(qvk::ToUpper(qvk::Trim(type)), "FM-15") ||
        !FieldText(row, "STATION", station) || !FieldText(row, "DATE", date) ||
        !FieldText(row, "HourlyPrecipitation", amountText)) {
      continue;
    }
    amountText = qvk::Trim(amountText);
    if (amountText.empty()) {
      continue;
    }
    double amount = 0.0;
    // "T" stands for a trace: the amount stays 0 but the hour still counts as observed. Text that
    // is no number drops the row instead, so it cannot pass for a dry hour.
    if (amountText[0] != 'T' && amountText[0] != 't') {
      if (!AnswerNumberText(amountText, amount)) {
        continue;
      }
      amount = std::max(amount, 0.0);
    }
    FDateTime local;
    if (!FDateTime::ParseIso8601(date, local)) {
      continue;
    }
    // The report's clock is read as Pacific standard time, so 06:53 becomes 14:53 UTC.
    const FDateTime time = local + PacificStandardOffset;
    FQVKRainStation* target = nullptr;
    for (size_t i = firstNew; i < job.RainSources.size(); ++i) {
      if (job.RainSources[i].Id == station) {
        target = &job.RainSources[i];
        break;
      }
    }
    if (target == nullptr) {
      FQVKRainStation s;
      s.Id = station;
      s.bHourly = true;
      s.Lat = FieldNumber(row, "LATITUDE");
      s.Lon = FieldNumber(row, "LONGITUDE");
      FieldText(row, "NAME", s.Name);
      job.RainSources.push_back(std::move(s));
      // Taken after the push, which may move the elements; nothing else is pushed while this row
      // uses the pointer.
      target = &job.RainSources.back();
    }
    FQVKTimeSeries& h = target->Hourly;
    // Special reports within half an hour of the last are not hours of their own.
    if (h.Times.empty() || time.Ticks >= h.Times.back() + 30 * TicksPerMinute) {
      // After a report at 14:53, one at 15:10 is dropped and one at 15:53 kept. A row older than
      // the last is dropped by the same test, which keeps Times ascending.
      h.Times.push_back(time.Ticks);
      h.Values.push_back(static_cast<float>(amount));
    }
  }
  int32_t hourlyStations = 0;
  // This also reaches accumulating gauges added earlier. Their hours all lie inside the window, so
  // summing again changes their total by rounding at most.
  for (FQVKRainStation& s : job.RainSources) {
    if (s.bHourly) {
      s.Total = HourlyTotalInWindow(s.Hourly, job.RainStart, job.RainEnd);
      ++hourlyStations;
    }
  }
  job.AddLog(qvk::Printf("rain records: %d hourly weather stations", hourlyStations));
}

void ParseNceiDaily(FQVKRightNowFetch& job, std::string_view answer) {
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_array()) {
    return;
  }
  int32_t added = 0;
  for (const nlohmann::json& row : json) {
    if (!row.is_object()) {
      continue;
    }
    std::string station, amountText;
    if (!FieldText(row, "STATION", station) || !FieldText(row, "PRCP", amountText) ||
        qvk::Trim(amountText).empty()) {
      continue;
    }
    double amount = 0.0;
    if (!AnswerNumberText(amountText, amount)) {
      continue;
    }
    amount = std::max(amount, 0.0);
    FQVKRainStation* target = nullptr;
    for (FQVKRainStation& s : job.RainSources) {
      // The whole list is searched, so a station continues across answers, but an hourly entry
      // with the same id is left alone.
      if (!s.bHourly && s.Id == station) {
        target = &s;
        break;
      }
    }
    if (target == nullptr) {
      FQVKRainStation s;
      s.Id = station;
      FieldText(row, "NAME", s.Name);
      s.Lat = FieldNumber(row, "LATITUDE");
      s.Lon = FieldNumber(row, "LONGITUDE");
      job.RainSources.push_back(std::move(s));
      target = &job.RainSources.back();
      ++added;
    }
    target->Total = static_cast<float>(static_cast<double>(target->Total) + amount);
    // Total and DailyCount take the row before its date is read: an amount with an unreadable date
    // still counts in them and is only absent from Daily.
    ++target->DailyCount;
    std::string date;
    int32_t year = 0, month = 0, day = 0;
    if (FieldText(row, "DATE", date) && date.size() >= 10 &&
        qvk::ParseInt32(date.substr(0, 4), year) && qvk::ParseInt32(date.substr(5, 2), month) &&
        qvk::ParseInt32(date.substr(8, 2), day) && year >= 1 && year <= 9998 &&
        FDateTime::IsValidDate(year, month, day)) {
      // The day's amount stands at the end of its rain day, 07:00 PST.
      const int64_t t = FDateTime(year, month, day, 15).Ticks;
      FQVKTimeSeries& d = target->Daily;
      const auto at = std::upper_bound(d.Times.begin(), d.Times.end(), t);
      // The index is worked out before the insert, which invalidates `at`. Both arrays then grow
      // at the same place, so rows in any order end up sorted and paired.
      const auto index = at - d.Times.begin();
      d.Times.insert(at, t);
      d.Values.insert(d.Values.begin() + index, static_cast<float>(amount));
    }
  }
  job.AddLog(qvk::Printf("rain records: %d daily rain gauges", added));
}

void OnRainCdec(FQVKRightNowFetch& job, const TQVKTextMap<int32_t>& sensorOf,
                std::string_view answer) {
  TQVKTextMap<FQVKTimeSeries> kept;
  // One pass per sensor. A station that reports both keeps only the series of the sensor noted for
  // it, so the other cannot replace it.
  for (const int32_t sensor : {2, 16}) {
    for (auto& [station, series] : ParseCdecRecords(answer, sensor)) {
      if (const int32_t* wanted = sensorOf.Find(station); wanted != nullptr && *wanted == sensor) {
        kept.Set(station, series);
      }
    }
  }
  BuildCdecRainGauges(job, kept);
}

void BuildCdecRainGauges(FQVKRightNowFetch& job, const TQVKTextMap<FQVKTimeSeries>& kept) {
  int32_t added = 0;
  const std::vector<FQVKCdecRainGauge> gauges = job.CdecRainGauges;
  // All listed gauges are tried, although an answer covers one duration code; those it does not
  // hold are passed over. The prefix in the id keeps these entries apart from stations of other
  // services.
  for (const FQVKCdecRainGauge& g : gauges) {
    if (const FQVKTimeSeries* series = kept.Find(g.Id);
        series != nullptr &&
        AddAccumulatedRainStation(job, "CDEC-" + g.Id, "CDEC " + g.Name, g.Lat, g.Lon, *series)) {
      ++added;
    }
  }
  job.AddLog(qvk::Printf("rain records: %d CDEC rain gauges", added));
}

bool AddAccumulatedRainStation(FQVKRightNowFetch& job, const std::string& id,
                               const std::string& name, double lat, double lon,
                               const FQVKTimeSeries& accumulated) {
  const size_t count = std::min(accumulated.Times.size(), accumulated.Values.size());
  // A difference needs two readings.
  if (count < 2) {
    return false;
  }
  const int64_t lastIndex = static_cast<int64_t>(count) - 1;
  const int64_t stale = 6 * TicksPerHour;
  FQVKRainStation station;
  station.Id = id;
  station.Name = name;
  station.Lat = lat;
  station.Lon = lon;
  station.bHourly = true;
  double total = 0.0;
  // `t` is the end of an hour and `s` its start, so the first hour ends one hour after RainStart
  // and the last at RainEnd.
  for (int64_t t = job.RainStart.Ticks + TicksPerHour; t <= job.RainEnd.Ticks; t += TicksPerHour) {
    const int64_t s = t - TicksPerHour;
    // Without a reading at or before the hour's start there is nothing to subtract. Passing this
    // test also means both lookups below find an index of 0 or more.
    if (s < accumulated.Times[0]) {
      continue;
    }
    // Between readings the last one stands. A gauge silent in the middle of the series therefore
    // gives hours of 0, and the whole rise falls into the hour in which it reports again. Silence
    // is only judged after the final reading: with that at 09:00, the hour ending at 15:00 still
    // counts and the one ending at 16:00 does not.
    const int64_t a = LastAtOrBefore(accumulated, count, s);
    const int64_t b = LastAtOrBefore(accumulated, count, t);
    // A gauge that stopped reporting says nothing about the hours after its last reading.
    if ((a == lastIndex && accumulated.Times[static_cast<size_t>(a)] < s - stale) ||
        (b == lastIndex && accumulated.Times[static_cast<size_t>(b)] < t - stale)) {
      continue;
    }
    // Readings of 1.20 at 10:00 and 1.25 at 11:00 give 0.05 inches, stored as 1.27 mm at 11:00.
    const double d = static_cast<double>(accumulated.Values[static_cast<size_t>(b)]) -
                     static_cast<double>(accumulated.Values[static_cast<size_t>(a)]);
    // A drop is a reset of the gauge and a huge rise a fault: neither is rain.
    if (!(d >= 0.0 && d <= MaxHourlyRiseInches)) {
      // The negated test sends NaN here too. The hour is left out rather than stored as 0, so it
      // does not look dry.
      continue;
    }
    station.Hourly.Times.push_back(t);
    station.Hourly.Values.push_back(static_cast<float>(d * MmPerInch));
    total += d * MmPerInch;
  }
  // A gauge with no usable hour adds no entry, and the caller learns so from the result.
  if (station.Hourly.Times.empty()) {
    return false;
  }
  // The sum of the kept hours only; skipped hours add nothing to it.
  station.Total = static_cast<float>(total);
  job.RainSources.push_back(std::move(station));
  return true;
}

std::string FilterScvwdRainRows(FDateTime from, FDateTime to, std::string_view answer,
                                FQVKTimeSeries* series) {
  std::string kept;
  std::vector<std::pair<int64_t, float>> samples;
  for (std::string line : qvk::Split(answer, '\n', false)) {
    // Stripped so that the rows kept end in a plain line feed whatever the service sent.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // Data rows begin with a digit; headings and messages do not.
    if (line.empty() || line[0] < '0' || line[0] > '9') {
      continue;
    }
    const std::vector<std::string> fields = qvk::Split(line, ',', true);
    double reading = 0.0;
    // The second field is the time and needs 19 characters, the length of "2024-01-10 06:53:00";
    // the third is the reading. The length check keeps the substr calls below within the text.
    if (fields.size() < 3 || fields[1].size() < 19 || !AnswerNumberText(fields[2], reading)) {
      continue;
    }
    const std::string& when = fields[1];
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (!qvk::ParseInt32(when.substr(0, 4), y) || !qvk::ParseInt32(when.substr(5, 2), mo) ||
        !qvk::ParseInt32(when.substr(8, 2), d) || !qvk::ParseInt32(when.substr(11, 2), h) ||
        !qvk::ParseInt32(when.substr(14, 2), mi) || !qvk::ParseInt32(when.substr(17, 2), se) ||
        y < 1 || y > 9998 || !FDateTime::IsValidDate(y, mo, d) || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || se < 0 || se > 59) {
      continue;
    }
    const FDateTime time = FDateTime(y, mo, d, h, mi, se) + PacificStandardOffset;
    // Both ends are included.
    if (time < from || to < time) {
      continue;
    }
    kept += line + "\n";
    samples.emplace_back(time.Ticks, static_cast<float>(reading));
  }
  // Callers that want only the reduced text pass no series. Otherwise the rows are sorted, as
  // LastAtOrBefore needs ascending times.
  if (series != nullptr) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    *series = FQVKTimeSeries();
    for (const auto& [t, v] : samples) {
      // The sort is stable, so of several rows with the same time the first in the answer wins.
      if (series->Times.empty() || t != series->Times.back()) {
        series->Times.push_back(t);
        series->Values.push_back(v);
      }
    }
  }
  // The text keeps the answer's order and its repeated times; only the series is sorted and
  // thinned.
  return kept;
}

void OnRainScvwd(FQVKRightNowFetch& job, const FQVKScvwdRainGauge& gauge, FDateTime from,
                 FDateTime to, std::string_view answer) {
  FQVKTimeSeries series;
  // The returned text is not needed here, only the series.
  FilterScvwdRainRows(from, to, answer, &series);
  bool bAdded = false;
  if (series.Times.size() >= 2) {
    bAdded = AddAccumulatedRainStation(job, "SCVWD-" + gauge.Id, "SCVWD " + gauge.Name, gauge.Lat,
                                       gauge.Lon, series);
  }
  // Written whether or not the gauge was added, so the log tells a gauge without readings from one
  // whose readings gave no hours.
  job.AddLog(qvk::Printf("SCVWD rain %s %s: %zu readings%s", gauge.Id.c_str(), gauge.Name.c_str(),
                         series.Times.size(), bAdded ? "" : ", no hours"));
}
