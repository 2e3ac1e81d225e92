/*
 * Turns CDEC answers into reservoir readings and a daily Delta outflow series, looks up a
 * reservoir's storage at a given time, and fetches the storage bulletin over HTTP. Both answer
 * handlers take their records through ForEachReading and reject an answer that is no list or
 * leaves nothing usable. Storage readings stay on the Pacific standard clock, so the lookup
 * converts the asked time, while outflow times are stored in UTC. The lookup also relies on the
 * ascending order that OnReservoirStorage leaves behind.
 */
#include "Web/QVKReservoirSource.h"

#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKObservedValues.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerSecond = FDateTime::TicksPerSecond;
constexpr int64_t TicksPerDay = FDateTime::TicksPerDay;
// Far beyond the largest reservoir of the country (about 30 million acre-feet) and the largest
// Delta outflow on record (about 600,000 cfs).
constexpr double MaxStorageAcreFeet = 1.0e8;
constexpr double MaxOutflowCfs = 1.0e7;
// A monthly figure counts only this close to the asked time.
constexpr int64_t MonthlyReachTicks = 42 * TicksPerDay;

// The date of "y-m-d[ anything]"; false unless it has exactly three pieces of a real date.
bool ReadDate(const std::string& text, FDateTime& out) {
  // Without a blank, find gives npos and the whole text is taken. The upper year limit leaves room
  // for NextMonthStart to step from December into the following year.
  const std::vector<std::string> d = qvk::Split(text.substr(0, text.find(' ')), '-', false);
  int32_t year = 0, month = 0, day = 0;
  if (d.size() != 3 || !qvk::ParseInt32(d[0], year) || !qvk::ParseInt32(d[1], month) ||
      !qvk::ParseInt32(d[2], day) || year < 1 || year > 9998 ||
      !FDateTime::IsValidDate(year, month, day)) {
    return false;
  }
  out = FDateTime(year, month, day);
  return true;
}

// The elements of a CDEC answer with a usable "value" and a "date"; -9999 and other negative
// values are no reading.
template <class F> void ForEachReading(const qvk::FJson& root, double max, F&& take) {
  // An unusable element is skipped without ending the walk, so one bad record does not cost the
  // rest of the answer. `max` is in the unit of the values, and the range is checked before
  // narrowing to float.
  for (const qvk::FJson& e : root) {
    double value = 0.0;
    FDateTime date;
    const qvk::FJson* v = qvk::JsonField(e, "value");
    if (!e.is_object() || v == nullptr || !AnswerNumber(*v, value) || !IsUsableAmount(value, max) ||
        !qvk::JsonHasText(e, "date") || !ReadDate(qvk::JsonText(e, "date"), date)) {
      continue;
    }
    take(e, date, static_cast<float>(value));
  }
}

FDateTime NextMonthStart(FDateTime t) {
  return t.Month() == 12 ? FDateTime(t.Year() + 1, 1, 1) : FDateTime(t.Year(), t.Month() + 1, 1);
}

int64_t Distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

} // namespace

void OnReservoirStorage(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of,
                        TQVKTextMap<std::vector<FQVKReservoirReading>>& target) {
  qvk::FJson root;
  if (!qvk::ParseJson(answer, root) || !root.is_array()) {
    job.RejectAnswer(of.Key, "the answer is not a list of CDEC storage records");
    return;
  }
  // Counts this answer's readings only: `target` may already hold some from earlier answers, so
  // its size could not show that this one was empty.
  int32_t added = 0;
  ForEachReading(root, MaxStorageAcreFeet, [&](const qvk::FJson& e, FDateTime date, float value) {
    if (!qvk::JsonHasText(e, "stationId")) {
      return;
    }
    const std::string station = qvk::JsonText(e, "stationId");
    if (!target.Contains(station)) {
      target.Set(station, {});
    }
    target.Find(station)->push_back({date, value});
    ++added;
  });
  for (auto& [station, readings] : target) {
    // Sorting is needed because new readings are appended to older ones. It is stable, so readings
    // of the same date keep their order of arrival, and the daily lookup, which walks from the
    // back, takes the last to arrive.
    std::stable_sort(readings.begin(), readings.end(),
                     [](const FQVKReservoirReading& a, const FQVKReservoirReading& b) {
                       return a.Time < b.Time;
                     });
  }
  if (added == 0) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer holds no usable storage readings (%zu "
                                         "records)",
                                         root.size()));
  }
}

void OnDeltaOutflow(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  qvk::FJson root;
  if (!qvk::ParseJson(answer, root) || !root.is_array()) {
    job.RejectAnswer(of.Key, "the answer is not a list of CDEC outflow records");
    return;
  }
  std::vector<std::pair<int64_t, float>> days;
  ForEachReading(root, MaxOutflowCfs, [&days](const qvk::FJson&, FDateTime date, float value) {
    // A daily figure stands at noon of its date on the service's clock.
    days.emplace_back(PacificStandardToUtc(date + TicksPerDay / 2).Ticks, value);
  });
  // The lookups read the series in time order: a date given twice counts once, the first time.
  std::stable_sort(days.begin(), days.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The series is replaced, not extended as storage is. An answer that is no list returned earlier
  // and leaves the old series alone, whereas a list without usable days empties it.
  job.DeltaOutflow = FQVKTimeSeries();
  for (const auto& [time, value] : days) {
    if (job.DeltaOutflow.Times.empty() || time > job.DeltaOutflow.Times.back()) {
      job.DeltaOutflow.Times.push_back(time);
      job.DeltaOutflow.Values.push_back(value);
    }
  }
  const size_t n = job.DeltaOutflow.Times.size();
  // The text behind c_str() is a temporary that lives until this whole statement ends, so it is
  // still valid while the outer Printf reads it. back() is reached only when n > 0.
  job.AddLog(qvk::Printf(
      "Delta outflow: %zu daily values%s", n,
      n > 0 ? qvk::Printf(", last %.0f cfs", static_cast<double>(job.DeltaOutflow.Values.back()))
                  .c_str()
            : ""));
  if (n == 0) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer holds no usable daily outflows (%zu records)",
                                         root.size()));
  }
}

float FQVKRightNowFetch::ReservoirValueAt(std::string_view stationId, FDateTime time) const {
  // The readings are dated on the service's clock.
  const int64_t t = UtcToPacificStandard(time).Ticks;
  if (const auto* daily = ReservoirDaily.Find(stationId)) {
    // Walking back from the newest reading, the first one not after `t` is the latest known value.
    // It wins over the monthly figures whatever its age; they serve only when no daily reading is
    // that early.
    for (auto it = daily->rbegin(); it != daily->rend(); ++it) {
      if (it->Time.Ticks <= t) {
        return it->Value;
      }
    }
  }
  const auto* monthly = ReservoirMonthly.Find(stationId);
  if (monthly == nullptr || monthly->empty()) {
    // -1 means unknown and cannot be mistaken for a reading, since negative values are dropped
    // when the answers are read.
    return -1.0f;
  }
  // A month's figure stands for the month's end: the first day of the month after.
  std::vector<FQVKReservoirReading> moved;
  for (const FQVKReservoirReading& r : *monthly) {
    moved.push_back({NextMonthStart(r.Time), r.Value});
  }
  for (size_t i = 1; i < moved.size(); ++i) {
    const int64_t a = moved[i - 1].Time.Ticks;
    const int64_t b = moved[i].Time.Ticks;
    // Between two figures the value is interpolated linearly: with 100 at 1 February and 200 at 1
    // March of a 28-day February, 15 February 00:00 gives f = 14/28 and 150.
    if (a <= t && t <= b) {
      // Two figures for the same month make b equal a; the one-second minimum avoids dividing by
      // zero, and f = 0 then returns the first of them.
      const double span = static_cast<double>(std::max<int64_t>(b - a, TicksPerSecond));
      const double f = static_cast<double>(t - a) / span;
      return static_cast<float>(moved[i - 1].Value + (moved[i].Value - moved[i - 1].Value) * f);
    }
  }
  // Reached only when no pair encloses `t`: it lies before the first figure or after the last, or
  // there is just one. `moved` is not empty here, so index 0 is valid.
  size_t nearest = 0;
  for (size_t i = 1; i < moved.size(); ++i) {
    if (Distance(moved[i].Time.Ticks, t) < Distance(moved[nearest].Time.Ticks, t)) {
      nearest = i;
    }
  }
  // The limit itself is excluded: a last figure moved to 1 March answers until just before 12
  // April 00:00, 42 days later, and from then on the result is -1.
  return Distance(moved[nearest].Time.Ticks, t) < MonthlyReachTicks ? moved[nearest].Value : -1.0f;
}

// The callback runs wherever the transport delivers its response, so the interface's promise of
// the game thread rests on the transport. A transport set on the service takes precedence over the
// global one.
void FQVKWebReservoirBulletinService::Request(FQVKReservoirBulletinCallback callback) {
  qvk::FHttpRequest request;
  request.Url = QVKServiceUrl(EQVKService::RiverForecast, ReservoirBulletinPath);
  request.Headers.emplace_back("User-Agent", QVKUserAgent);
  request.TimeoutSeconds = 30.0f;
  std::shared_ptr<qvk::IHttpTransport> transport =
      Transport ? Transport : qvk::Http::GetTransport();
  transport->Send(std::move(request), [callback =
                                           std::move(callback)](const qvk::FHttpResponse& r) {
    // A failed request is passed on as status 0, which reads as an empty bulletin, so the callback
    // still runs, with bAny false. The temporary body may go after this statement because the
    // bulletin owns its strings.
    const FQVKReservoirBulletin b =
        ReadReservoirBulletin(r.bSucceeded ? r.Status : 0, r.bSucceeded ? r.Body : std::string());
    if (callback) {
      callback(b.bAny, b.Storage, b.AsOf);
    }
  });
}
