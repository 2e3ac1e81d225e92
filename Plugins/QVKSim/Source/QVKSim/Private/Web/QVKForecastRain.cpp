/*
 * Looks up forecast rain over the job's box in two chained requests and adds one station per
 * forecast grid cell to job.RainSources. RequestForecast resets the rain window and sources, then
 * fetches a record for each point of a regular grid. OnForecastPoints follows the grid link in
 * that record, and ParseNwsGridForecast spreads the precipitation periods over single hours in
 * millimetres. An answer that cannot be read adds no station and leaves the others alone. The
 * callbacks hold a plain pointer, so the job must outlive its fetches.
 */
#include "Web/QVKForecastRain.h"

#include "Web/QVKAnswerCache.h"
#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKRainRecords.h"
#include "Web/QVKServiceAddresses.h"
#include "Web/QVKServiceLinks.h"

#include "Platform/Core/QVKText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerHour = 3600 * FDateTime::TicksPerSecond;
constexpr float RequestTimeoutSeconds = 30.0f;
// Spacing of the lookup points in degrees; the first point lies half a step inside the box.
constexpr double PointStepLat = 0.18;
constexpr double PointStepLon = 0.23;
// A box of the whole Bay Area needs a few dozen points; more would be a box gone wrong.
constexpr size_t MaxPoints = 400;
// No forecast period spans more than this; a longer one would only fill memory.
constexpr double MaxPeriodHours = 24.0 * 31.0;
constexpr double MaxAmountMm = 10000.0;

} // namespace

// Adds up number and letter pairs: "PT6H" gives 6, "P1DT12H" gives 36 and "PT90M" gives 1.5. On
// false, `hours` is left untouched. Text without a usable part gives true with 0 hours.
bool ForecastDurationHours(std::string_view duration, double& hours) {
  double total = 0.0;
  double number = 0.0;
  bool bNumber = false;
  bool bTimePart = false;
  for (const char c : duration) {
    if (c >= '0' && c <= '9') {
      number = number * 10.0 + (c - '0');
      bNumber = true;
      // Stops a long run of digits before it can grow towards infinity.
      if (number > 1.0e7) {
        return false;
      }
      continue;
    }
    // After the T an M means minutes; before it, months, which are not counted.
    if (c == 'T') {
      bTimePart = true;
    } else if (bNumber && c == 'D') {
      total += 24.0 * number;
    } else if (bNumber && c == 'H' && bTimePart) {
      total += number;
    } else if (bNumber && c == 'M' && bTimePart) {
      total += number / 60.0;
    }
    // Any other letter (P, Y, W, S, a month's M) or a decimal point ends the number unused.
    number = 0.0;
    bNumber = false;
  }
  // The limit is 744 hours, so "P40D" with its 960 is refused.
  if (!std::isfinite(total) || total > MaxPeriodHours) {
    return false;
  }
  hours = total;
  return true;
}

// An empty list means no lookups: the box has a bound that is not finite, is inverted, or is too
// large.
std::vector<FQVKForecastPoint> ForecastPoints(const FQVKRightNowFetch& job) {
  std::vector<FQVKForecastPoint> points;
  if (!std::isfinite(job.MinLat) || !std::isfinite(job.MaxLat) || !std::isfinite(job.MinLon) ||
      !std::isfinite(job.MaxLon)) {
    return points;
  }
  // Counted first: a box of half the world would otherwise ask thousands of lookups.
  const double cells = std::max(0.0, (job.MaxLat - job.MinLat) / PointStepLat + 1.0) *
                       std::max(0.0, (job.MaxLon - job.MinLon) / PointStepLon + 1.0);
  // The estimate adds one per axis and so runs high: a height of 0.36 degrees counts as 3 rows
  // where the loop makes 2. Twice the limit leaves room for that, and the exact count is checked
  // in the loop.
  if (cells > 2.0 * static_cast<double>(MaxPoints)) {
    return points;
  }
  for (double lat = job.MinLat + PointStepLat / 2; lat < job.MaxLat; lat += PointStepLat) {
    for (double lon = job.MinLon + PointStepLon / 2; lon < job.MaxLon; lon += PointStepLon) {
      points.push_back({lat, lon});
      // Too many points give none at all, not a list cut short that would cover just part of the
      // box.
      if (points.size() > MaxPoints) {
        return {};
      }
    }
  }
  return points;
}

void RequestForecast(FQVKRightNowFetch& job) {
  // The window and the cleared list must be in place before the first Fetch, because the grid
  // handler totals over this window and looks for duplicates in RainSources.
  job.RainStart = job.StartTime;
  job.RainEnd = job.EndTime;
  job.RainDays = 0;
  job.RainSources.clear();
  const std::string box =
      qvk::Printf("%.4f,%.4f,%.4f,%.4f", job.MaxLat, job.MinLon, job.MinLat, job.MaxLon);
  const std::vector<FQVKForecastPoint> points = ForecastPoints(job);
  FQVKRightNowFetch* self = &job;
  for (size_t n = 0; n < points.size(); ++n) {
    // Copied into the callback, as the list of points is gone once this function returns.
    const FQVKForecastPoint point = points[n];
    // The box is part of the key: the same window over another box looks up other points.
    const std::string keyPart = qvk::Printf("fc%zu_", n) + ShortKeyHash(box) + "_" + job.Tag;
    job.Fetch(
        QVKServiceUrl(EQVKService::Weather, qvk::Printf("/points/%.4f,%.4f", point.Lat, point.Lon)),
        "fcpt" + keyPart,
        [self, point, keyPart](const std::string& text) {
          OnForecastPoints(*self, point, keyPart, text);
        },
        nullptr, RequestTimeoutSeconds, std::string());
  }
}

void OnForecastPoints(FQVKRightNowFetch& job, FQVKForecastPoint point, const std::string& keyPart,
                      std::string_view answer) {
  // With exceptions switched off, bad JSON gives a discarded value, which fails the is_object
  // test.
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_object()) {
    return;
  }
  const auto properties = json.find("properties");
  if (properties == json.end() || !properties->is_object()) {
    return;
  }
  const auto link = properties->find("forecastGridData");
  // The type is tested first because get_ref throws on a value that is not a string.
  if (link == properties->end() || !link->is_string() ||
      link->get_ref<const std::string&>().empty()) {
    return;
  }
  const std::string url = ServiceLinkToFollow(EQVKService::Weather, link->get<std::string>());
  if (url.empty()) {
    job.AddLog(qvk::Printf("forecast point %.4f,%.4f: its grid link leads away from the forecast "
                           "service and is not followed",
                           point.Lat, point.Lon));
    return;
  }
  FQVKRightNowFetch* self = &job;
  // The same keyPart under another prefix ties the grid answer to its point while keeping the two
  // keys apart.
  job.Fetch(
      url, "fcgrid" + keyPart,
      [self, point](const std::string& text) { ParseNwsGridForecast(*self, point, text); }, nullptr,
      RequestTimeoutSeconds, std::string());
}

void ParseNwsGridForecast(FQVKRightNowFetch& job, FQVKForecastPoint point,
                          std::string_view answer) {
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_object()) {
    return;
  }
  const auto properties = json.find("properties");
  if (properties == json.end() || !properties->is_object()) {
    return;
  }
  const auto qpf = properties->find("quantitativePrecipitation");
  if (qpf == properties->end() || !qpf->is_object()) {
    return;
  }
  const auto values = qpf->find("values");
  if (values == qpf->end() || !values->is_array()) {
    return;
  }
  std::string unit;
  if (const auto uom = qpf->find("uom"); uom != qpf->end() && uom->is_string()) {
    unit = qvk::ToLower(uom->get<std::string>());
  }
  // Amounts in inches are scaled to millimetres, so 0.5 becomes 12.7. A missing unit is read as
  // millimetres.
  const double factor =
      unit.find("in") != std::string::npos && unit.find("mm") == std::string::npos ? 25.4 : 1.0;

  std::string office;
  if (const auto gridId = properties->find("gridId");
      gridId != properties->end() && gridId->is_string()) {
    office = gridId->get<std::string>();
  }
  // The cell's numbers are checked before they become integers: a number beyond the integers
  // names no cell, and such an answer gives no station.
  int32_t cell[2] = {0, 0};
  const char* keys[2] = {"gridX", "gridY"};
  for (int i = 0; i < 2; ++i) {
    const auto it = properties->find(keys[i]);
    if (it == properties->end()) {
      continue;
    }
    double number = 0.0;
    if (!it->is_number() || !AnswerNumber(*it, number)) {
      continue; // not a number: as missing
    }
    const double whole = std::trunc(number);
    // Converting a double outside the int32_t range is undefined, so the test comes before the
    // cast. Written as a negated range, it also turns away NaN.
    if (!(whole > -2147483648.0 && whole < 2147483648.0)) {
      return;
    }
    cell[i] = static_cast<int32_t>(whole);
  }
  FQVKRainStation station;
  station.Id = qvk::Printf("NWS %s %d,%d", office.c_str(), cell[0], cell[1]);
  // Neighbouring points can fall into the same cell, and a second station would count its rain
  // twice.
  if (std::any_of(job.RainSources.begin(), job.RainSources.end(), [&](const FQVKRainStation& s) {
        return qvk::EqualsIgnoreCase(s.Id, station.Id);
      })) {
    return; // one station per cell, from the first of its points to answer
  }
  station.Name = "forecast " + station.Id;
  station.Lat = point.Lat;
  station.Lon = point.Lon;
  station.bHourly = true;
  std::vector<std::pair<int64_t, float>> hours;
  for (const nlohmann::json& v : *values) {
    if (!v.is_object()) {
      continue;
    }
    const auto validTime = v.find("validTime");
    const auto value = v.find("value");
    if (validTime == v.end() || !validTime->is_string() || value == v.end() ||
        !value->is_number()) {
      continue;
    }
    double amount = 0.0;
    // An amount out of range costs just its own period; the rest of the forecast is still read.
    if (!AnswerNumber(*value, amount) || std::abs(amount) > MaxAmountMm) {
      continue;
    }
    const std::string& text = validTime->get_ref<const std::string&>();
    const size_t slash = text.find('/');
    FDateTime start;
    double duration = 0.0;
    if (slash == std::string::npos || !FDateTime::ParseIso8601(text.substr(0, slash), start) ||
        !ForecastDurationHours(std::string_view(text).substr(slash + 1), duration)) {
      continue;
    }
    // Rounded to the nearest whole hour but at least one, so 1.5 gives 2 and 0.25 gives 1. This
    // also keeps the division below from dividing by zero.
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(std::floor(duration + 0.5)));
    const double each = std::max(amount, 0.0) * factor / static_cast<double>(n);
    for (int64_t i = 1; i <= n; ++i) {
      // Each hour is stamped with its end. A 6 mm period of six hours from 12:00 becomes 1 mm at
      // each hour from 13:00 to 18:00, which keeps the sum.
      hours.emplace_back(start.Ticks + i * TicksPerHour, static_cast<float>(each));
    }
  }
  // Leaving without a station keeps the cell open for another of its points.
  if (hours.empty()) {
    return;
  }
  // Periods may come in any order, but the series is stored by ascending time. Hours with equal
  // times are all kept.
  std::stable_sort(hours.begin(), hours.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [t, v] : hours) {
    station.Hourly.Times.push_back(t);
    station.Hourly.Values.push_back(v);
  }
  // The window is applied to Total alone; Hourly keeps the hours outside it too.
  station.Total = HourlyTotalInWindow(station.Hourly, job.RainStart, job.RainEnd);
  job.RainSources.push_back(std::move(station));
}
