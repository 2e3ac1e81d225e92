/*
 * Reads water levels and tide predictions and answers what the level is at a given time. The On...
 * handlers parse an answer with ReadCoopsSeries and store the series in the job, where TideLevelAt
 * finds them and prefers measurements over corrected predictions. The Request... functions work
 * without a job: they send their own requests and report through a callback. Times are UTC ticks,
 * and ReadCoopsSeries keeps them ascending, which the range checks and the binary search depend
 * on.
 */
#include "Web/QVKTideSource.h"

#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKObservedValues.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerSecond = FDateTime::TicksPerSecond;
constexpr int64_t TicksPerHour = 3600 * TicksPerSecond;
constexpr int64_t TicksPerDay = FDateTime::TicksPerDay;
// Returned by TideLevelAt when neither measurements nor predictions cover the time. Callers must
// test for it before using the result as a level.
constexpr float NoLevel = -9999.0f;
constexpr const char* CarquinezStation = "9415102";
// Fixes datum, metric units and GMT for the requests built here, so their levels can be compared
// directly and times without a zone can be read as UTC.
constexpr const char* QueryStart =
    "/api/prod/datagetter?datum=NAVD&units=metric&time_zone=gmt&format=json&application=Quorvan";

// The space between date and time is written percent-encoded because the text goes straight into a
// query.
std::string TideTime(FDateTime t) {
  return t.Format("%Y%m%d") + "%20" + t.Format("%H:%M");
}

// The answer's 16-character "yyyy-mm-dd hh:mm" (UTC) or any ISO 8601 time.
bool ReadTime(const std::string& text, FDateTime& out) {
  std::string t = qvk::Trim(text);
  // The short form names no zone, so it is rewritten as ISO 8601 in UTC: an ending of "07:30"
  // becomes "07:30:00Z". Other text goes to the parser as it is.
  if (t.size() == 16 && t[10] == ' ') {
    t[10] = 'T';
    t += ":00Z";
  }
  return FDateTime::ParseIso8601(t, out);
}

// A request of the scenario page: no headers, 30 seconds.
void SendBare(const std::string& url, std::function<void(const qvk::FHttpResponse&)> done,
              std::shared_ptr<qvk::IHttpTransport> transport) {
  qvk::FHttpRequest request;
  request.Url = url;
  request.TimeoutSeconds = 30.0f;
  // Without a transport from the caller, the one currently set for the program is used.
  if (!transport) {
    transport = qvk::Http::GetTransport();
  }
  transport->Send(std::move(request), std::move(done));
}

bool IsGoodAnswer(const qvk::FHttpResponse& r) {
  return r.bSucceeded && r.Status == 200;
}

// Rejects an answer of the tide rows that held no level at all, and notes the levels left out.
bool CheckTideAnswer(FQVKRightNowFetch& job, const FQVKPlanAnswer& of, const FQVKCoopsSeries& read,
                     std::string_view arrayKey, const char* what) {
  if (!read.bHasArray) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer has no \"%s\" list of %s",
                                         std::string(arrayKey).c_str(), what));
    return false;
  }
  if (read.Series.Times.empty()) {
    job.RejectAnswer(of.Key,
                     qvk::Printf("the answer holds no usable %s (%d entries)", what, read.Entries));
    return false;
  }
  // Some unreadable entries do not reject the answer: 3 of 240 are only logged. Repeated or
  // out-of-order times are dropped without being counted as unusable.
  if (read.Unusable > 0) {
    job.AddLog(qvk::Printf("%s: %d of %d %s had no readable time or level and were left out",
                           of.Key.c_str(), read.Unusable, read.Entries, what));
  }
  return true;
}

} // namespace

FQVKCoopsSeries ReadCoopsSeries(std::string_view answer, std::string_view arrayKey) {
  FQVKCoopsSeries out;
  qvk::FJson root;
  // An answer that is no JSON object returns with bHasArray false, which CheckTideAnswer reports
  // as a missing list rather than an empty one.
  if (!qvk::ParseJson(answer, root) || !root.is_object()) {
    return out;
  }
  const auto array = root.find(std::string(arrayKey));
  if (array == root.end() || !array->is_array()) {
    return out;
  }
  out.bHasArray = true;
  for (const qvk::FJson& e : *array) {
    ++out.Entries;
    FDateTime time;
    double value = 0.0;
    const auto t = e.is_object() ? e.find("t") : e.end();
    const auto v = e.is_object() ? e.find("v") : e.end();
    // The order matters: an entry must be an object, and "t" and "v" must exist as strings, before
    // either is read. Both time and level arrive as JSON strings.
    if (!e.is_object() || t == e.end() || !t->is_string() || v == e.end() || !v->is_string() ||
        !ReadTime(t->get<std::string>(), time) || !AnswerNumber(*v, value) ||
        !IsUsableLevel(value)) {
      ++out.Unusable;
      continue;
    }
    // Repeated and out-of-order times are dropped, so the times ascend.
    if (!out.Series.Times.empty() && time.Ticks <= out.Series.Times.back()) {
      continue;
    }
    out.Series.Times.push_back(time.Ticks);
    out.Series.Values.push_back(static_cast<float>(value));
  }
  return out;
}

void OnObservedTide(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  FQVKStationSeries* station = job.Series.Find(of.Station);
  const FQVKCoopsSeries read = ReadCoopsSeries(answer, "data");
  // An answer for a station the job does not hold is dropped here without a rejection, because the
  // check is then skipped.
  if (station == nullptr || !CheckTideAnswer(job, of, read, "data", "water levels")) {
    return;
  }
  station->Measured = read.Series;
  // TideLevelAt does not interpolate across such gaps and falls back to the prediction, as the
  // note says.
  NoteLongGaps(job, "station " + of.Station, station->Measured,
               "the prediction stands in for them");
}

void OnPredictedTide(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  FQVKStationSeries* station = job.Series.Find(of.Station);
  const FQVKCoopsSeries read = ReadCoopsSeries(answer, "predictions");
  if (station == nullptr || !CheckTideAnswer(job, of, read, "predictions", "predictions")) {
    return;
  }
  station->Predicted = read.Series;
}

void OnNoaaMllw(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  const FQVKCoopsSeries read = ReadCoopsSeries(answer, "data");
  if (!CheckTideAnswer(job, of, read, "data", "water levels")) {
    return;
  }
  job.AddLog(qvk::Printf("%s: %zu water levels (MLLW)", of.Id.c_str(), read.Series.Times.size()));
  // A single reading is logged but not stored, since two are needed to interpolate between.
  if (read.Series.Times.size() >= 2) {
    NoteLongGaps(job, of.Id, read.Series, "the gauge's readings are missing there");
    job.LevelSeries.Set(of.Id, read.Series);
  }
}

const FQVKTimeSeries* FQVKRightNowFetch::FindMeasuredSeries(std::string_view stationId) const {
  // The pointer leads into the job's own Series, so it must not be kept across changes to that
  // collection. Fewer than two times or values give null.
  const FQVKStationSeries* s = Series.Find(stationId);
  return s != nullptr && s->Measured.Times.size() >= 2 && s->Measured.Values.size() >= 2
             ? &s->Measured
             : nullptr;
}

float FQVKRightNowFetch::TideLevelAt(std::string_view boundaryName, FDateTime time) const {
  const std::string* station = TideStationOfBoundary.Find(boundaryName);
  const FQVKStationSeries* s = station != nullptr ? Series.Find(*station) : nullptr;
  if (s == nullptr) {
    return NoLevel;
  }
  const bool bCarquinez = qvk::EqualsIgnoreCase(s->Id, CarquinezStation);
  // A negative outflow override means that none is set; zero is a real override.
  const bool bOverride = DeltaOutflowOverrideCfs >= 0.0f;
  // The share that the measured outflow puts into the level at `time`.
  const auto measuredShare = [&] {
    // The outflow series, sampled at the asked time, takes precedence over the station's fixed
    // RiverShare.
    return !DeltaOutflow.Times.empty() ? CarquinezRiverShare(SampleSeries(DeltaOutflow, time))
                                       : s->RiverShare;
  };

  const FQVKTimeSeries& measured = s->Measured;
  // Times and values may differ in length; the shorter one bounds the indexes used below.
  const size_t observed = std::min(measured.Times.size(), measured.Values.size());
  if (observed >= 2 && time.Ticks >= measured.Times.front() &&
      time.Ticks <= measured.Times[observed - 1]) {
    // The observations around the time; across a long gap they are no observation of it.
    const auto end = measured.Times.begin() + static_cast<std::ptrdiff_t>(observed);
    // The range check above guarantees a sample at or after the time, so the result can be read.
    // If it is not exactly on the time, the time lies after the first sample, so the one before
    // exists too.
    const auto after = std::lower_bound(measured.Times.begin(), end, time.Ticks);
    const bool bOnSample = *after == time.Ticks;
    const bool bBridged = bOnSample || *after - *(after - 1) <= MaxBridgedGapTicks;
    if (bBridged) {
      const float v = SampleSeries(measured, time);
      // The measured level already contains the measured river share, so that share is swapped for
      // the override's: with 1.50 measured, 0.25 as the measured share and 0.40 as the override's,
      // the result is 1.65.
      if (bCarquinez && bOverride) {
        return v + CarquinezRiverShare(DeltaOutflowOverrideCfs) - measuredShare();
      }
      return v;
    }
  }

  const FQVKTimeSeries& predicted = s->Predicted;
  const size_t predictions = std::min(predicted.Times.size(), predicted.Values.size());
  // Predictions are accepted up to one hour beyond either end; further out there is no level.
  if (predictions >= 2 && time.Ticks >= predicted.Times.front() - TicksPerHour &&
      time.Ticks <= predicted.Times[predictions - 1] + TicksPerHour) {
    // Before the first measurement and inside a long gap the ocean anomaly applies unchanged. Only
    // after the last measurement is the station's own anomaly blended in.
    float a = OceanAnomaly;
    if (observed >= 2 && time.Ticks > measured.Times[observed - 1]) {
      const float h =
          static_cast<float>(static_cast<double>(time.Ticks - measured.Times[observed - 1]) /
                             static_cast<double>(TicksPerHour));
      // The station's anomaly fades towards the ocean's with the hours since the last measurement:
      // the weight is 1 at once, about 0.37 after 24 hours and 0.05 after 72. With 0.30 at the
      // station and 0.10 for the ocean, 24 hours give about 0.17.
      const float w = std::exp(-h / 24.0f);
      // The river share is taken out of the Carquinez anomaly before fading, because the full
      // share is added back below. Otherwise it would count twice.
      const float r0 = bCarquinez ? s->RiverShare : 0.0f;
      a = w * (s->Anomaly - r0 - OceanAnomaly) + OceanAnomaly;
    }
    if (bCarquinez) {
      a += bOverride ? CarquinezRiverShare(DeltaOutflowOverrideCfs) : measuredShare();
    }
    return SampleSeries(predicted, time) + a;
  }
  return NoLevel;
}

void RequestNoaaWaterLevels(const std::string& station, FDateTime end, int32_t days,
                            FQVKWaterLevelsCallback callback,
                            std::shared_ptr<qvk::IHttpTransport> transport) {
  // The window reaches back between 1 and 30 days from the end time, whatever the caller asks for.
  days = std::clamp(days, 1, 30);
  const FDateTime begin = end + (-static_cast<int64_t>(days) * TicksPerDay);
  const std::string window = std::string(QueryStart) + "&station=" + station +
                             "&begin_date=" + TideTime(begin) + "&end_date=" + TideTime(end);
  const auto fail = [callback] {
    if (callback) {
      callback(false, 0.0f, 0.0f, FDateTime());
    }
  };
  // The requests run one after the other over the same window: predictions are asked for only once
  // there are enough observations, which move into the second callback.
  HttpGetText(
      QVKServiceUrl(EQVKService::Tides, window + "&product=water_level"),
      [window, callback, fail, transport](const std::string& levels) {
        FQVKTimeSeries observed = ParseCoopsSeries(levels, "data");
        // 240 six-minute values make one day.
        if (observed.Times.size() < 240) {
          fail();
          return;
        }
        HttpGetText(
            QVKServiceUrl(EQVKService::Tides, window + "&product=predictions&interval=6"),
            [observed = std::move(observed), callback, fail](const std::string& text) {
              const FQVKTimeSeries predicted = ParseCoopsSeries(text, "predictions");
              if (predicted.Times.size() < 2) {
                fail();
                return;
              }
              // The seven recent days count back from the last observation, not from the requested
              // end, so readings that stop early still give a recent mean.
              const int64_t recentFrom = observed.Times.back() - 7 * TicksPerDay;
              double sum = 0.0, recentSum = 0.0;
              int64_t n = 0, recent = 0;
              for (size_t i = 0; i < observed.Times.size(); ++i) {
                const int64_t t = observed.Times[i];
                // Observations outside the predicted span have nothing to be compared with and
                // enter neither mean.
                if (t < predicted.Times.front() || t > predicted.Times.back()) {
                  continue;
                }
                // Observed minus predicted, so a positive result means that the water stood higher
                // than the tide tables: 1.30 against 1.10 gives +0.20.
                const double d =
                    static_cast<double>(observed.Values[i]) - SampleSeries(predicted, FDateTime(t));
                sum += d;
                ++n;
                if (t >= recentFrom) {
                  recentSum += d;
                  ++recent;
                }
              }
              // Guards the division below; series that do not overlap count as a failure.
              if (n == 0) {
                fail();
                return;
              }
              const double mean = sum / static_cast<double>(n);
              // If no recent observation could be compared, the mean of the whole window stands in
              // for the recent one.
              const double recentMean = recent > 0 ? recentSum / static_cast<double>(recent) : mean;
              if (callback) {
                callback(true, static_cast<float>(mean), static_cast<float>(recentMean),
                         FDateTime(observed.Times.back()));
              }
            },
            transport);
      },
      transport);
}

void RequestNoaaPredictions(const std::string& station, FDateTime begin, int32_t rangeHours,
                            int32_t intervalMinutes,
                            std::function<void(const FQVKTimeSeries&)> callback,
                            std::shared_ptr<qvk::IHttpTransport> transport) {
  // At least one hour and at most 744, which is 31 days.
  rangeHours = std::clamp(rangeHours, 1, 744);
  const std::string url = QVKServiceUrl(
      EQVKService::Tides, std::string(QueryStart) +
                              qvk::Printf("&product=predictions&interval=%d", intervalMinutes) +
                              "&station=" + station + "&begin_date=" + TideTime(begin) +
                              qvk::Printf("&range=%d", rangeHours));
  SendBare(
      url,
      [callback](const qvk::FHttpResponse& r) {
        // A failed request still calls back, with an empty series, so callers test for emptiness
        // instead of an error flag.
        if (callback) {
          callback(IsGoodAnswer(r) ? ParseCoopsSeries(r.Body, "predictions") : FQVKTimeSeries());
        }
      },
      std::move(transport));
}

void RequestNoaaHiLo(const std::string& station, FDateTime begin, int32_t days,
                     FQVKHiLoCallback callback, std::shared_ptr<qvk::IHttpTransport> transport) {
  days = std::clamp(days, 1, 365);
  // The "hilo" interval lists only high and low waters. The range is given in hours, so 2 days
  // become 48.
  const std::string url = QVKServiceUrl(
      EQVKService::Tides, std::string(QueryStart) + "&product=predictions&interval=hilo" +
                              "&station=" + station + "&begin_date=" + TideTime(begin) +
                              qvk::Printf("&range=%d", days * 24));
  SendBare(
      url,
      [callback](const qvk::FHttpResponse& r) {
        const FQVKTimeSeries tides =
            IsGoodAnswer(r) ? ParseCoopsSeries(r.Body, "predictions") : FQVKTimeSeries();
        if (!callback) {
          return;
        }
        // Must come before the search below, which reads the entry at index 0 for its result.
        if (tides.Times.empty()) {
          callback(false, FDateTime(), 0.0f);
          return;
        }
        size_t highest = 0;
        for (size_t i = 1; i < tides.Values.size(); ++i) {
          // The strict comparison keeps the earliest of equal highs: for 1.8, 0.2, 1.9, 1.9 the
          // index is 2. Low waters are in the list too but lose to any higher entry.
          if (tides.Values[i] > tides.Values[highest]) {
            highest = i;
          }
        }
        callback(true, FDateTime(tides.Times[highest]), tides.Values[highest]);
      },
      std::move(transport));
}
