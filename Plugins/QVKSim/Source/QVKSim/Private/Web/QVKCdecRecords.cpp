/*
 * Turns a JSON array of station readings into one time series per station. Each record is filtered
 * by value, station, date and sensor, its local time becomes UTC, and the sample joins its
 * station's list. Only when all records are read are the lists sorted and cleared of repeated
 * times, so the answer may come in any order. A station whose records are all skipped does not
 * appear in the result.
 */
#include "Web/QVKCdecRecords.h"

#include "Web/QVKAnswerNumbers.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int64_t TicksPerHour = 3600 * qvk::FDateTime::TicksPerSecond;
constexpr int64_t TicksPerMinute = 60 * qvk::FDateTime::TicksPerSecond;

// "2024-1-15 8:00" (the time may be missing) in Pacific standard time, as UTC.
bool ReadCdecDate(std::string_view text, qvk::FDateTime& out) {
  const size_t space = text.find(' ');
  // Without a space the position is npos, and the whole text is the date.
  const std::string_view datePart = text.substr(0, space);
  const std::string_view timePart =
      space == std::string_view::npos ? std::string_view("00:00") : text.substr(space + 1);
  const std::vector<std::string> date = qvk::Split(datePart, '-', false);
  const std::vector<std::string> time = qvk::Split(qvk::Trim(timePart), ':', false);
  if (date.size() != 3 || time.size() < 2) {
    return false;
  }
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (!qvk::ParseInt32(date[0], year) || !qvk::ParseInt32(date[1], month) ||
      !qvk::ParseInt32(date[2], day) || !qvk::ParseInt32(time[0], hour) ||
      !qvk::ParseInt32(time[1], minute)) {
    return false;
  }
  // The year stops at 9998 because the eight hours added below could carry the last evening of
  // 9999 past the calendar's end.
  if (year < 1 || year > 9998 || !qvk::FDateTime::IsValidDate(year, month, day) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59) {
    return false;
  }
  // Pacific standard time is eight hours behind UTC, so 2024-1-15 20:00 becomes 2024-01-16 04:00.
  // No daylight saving is applied.
  out = qvk::FDateTime(year, month, day) +
        (static_cast<int64_t>(hour) * TicksPerHour + minute * TicksPerMinute + 8 * TicksPerHour);
  return true;
}

} // namespace

TQVKTextMap<FQVKTimeSeries> ParseCdecStationSeries(std::string_view answer, int32_t sensor) {
  TQVKTextMap<std::vector<std::pair<int64_t, float>>> samples;
  // With exceptions off, a text that does not parse gives a discarded value, which is no array and
  // so ends in an empty result.
  const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  TQVKTextMap<FQVKTimeSeries> result;
  if (!json.is_array()) {
    return result;
  }
  for (const nlohmann::json& record : json) {
    if (!record.is_object()) {
      continue;
    }
    // AnswerNumber leaves this untouched on failure, so a missing or unreadable value falls under
    // the -9000 test below.
    double value = -9999.0;
    if (const auto it = record.find("value"); it != record.end()) {
      AnswerNumber(*it, value);
    }
    const auto station = record.find("stationId");
    const auto date = record.find("date");
    // The upper bound lies below the largest float (about 3.4e38), so the cast to float further
    // down stays finite.
    if (value <= -9000.0 || value > 3.0e38 || station == record.end() || !station->is_string() ||
        date == record.end() || !date->is_string()) {
      continue;
    }
    auto sensorField = record.find("SENSOR_NUM");
    if (sensorField == record.end()) {
      sensorField = record.find("sensorNumber");
    }
    if (sensorField != record.end()) {
      // Checked before it becomes an integer: a number out of range names no sensor of ours.
      double number = 0.0;
      if (!AnswerNumber(*sensorField, number) || number <= -2147483648.0 ||
          number >= 2147483648.0 || static_cast<int32_t>(number) != sensor) {
        continue;
      }
    }
    qvk::FDateTime time;
    if (!ReadCdecDate(date->get_ref<const std::string&>(), time)) {
      continue;
    }
    const std::string& id = station->get_ref<const std::string&>();
    std::vector<std::pair<int64_t, float>>* list = samples.Find(id);
    if (list == nullptr) {
      samples.Set(id, {});
      list = samples.Find(id);
    }
    list->emplace_back(time.Ticks, static_cast<float>(value));
  }
  for (auto& [id, list] : samples) {
    // The sort is stable and the loop below takes only later times, so of several records with one
    // time the first in the answer wins: 1.2 followed by 1.5 at 08:00 keeps 1.2.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    FQVKTimeSeries series;
    for (const auto& [t, v] : list) {
      if (series.Times.empty() || t > series.Times.back()) {
        series.Times.push_back(t);
        series.Values.push_back(v);
      }
    }
    result.Set(id, std::move(series));
  }
  return result;
}
