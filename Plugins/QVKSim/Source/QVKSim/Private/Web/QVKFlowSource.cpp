/*
 * Turns the answers of the flow and level services into time series in cubic metres per second or
 * metres, stored on the job. Each handler reads raw answer text into samples, converts the units,
 * sorts through ToSeries and writes to job.SiteGauges or job.LevelSeries. An answer of the wrong
 * shape goes to job.RejectAnswer before anything is stored. The USGS series can span several
 * pages: OnUsgsPage asks for the next one and runs again from its callback, while a shared
 * FUsgsPaging carries the samples from page to page.
 */
#include "Web/QVKFlowSource.h"

#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKObservedValues.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerHour = 3600LL * FDateTime::TicksPerSecond;
constexpr float CubicMetresPerCubicFoot = 0.028316846f;
constexpr float MetresPerFoot = 0.3048f;
constexpr float PageTimeoutSeconds = 30.0f;

using FSample = std::pair<int64_t, float>;

// The series of the samples, sorted by time; `bUnique` keeps one sample per time.
FQVKTimeSeries ToSeries(std::vector<FSample> samples, bool bUnique) {
  // The sort is stable, so samples of equal time keep the order they were read in. With bUnique
  // the first one read therefore wins: times 10, 20, 20, 30 become 10, 20, 30 with the value of
  // the earlier 20.
  std::stable_sort(samples.begin(), samples.end(),
                   [](const FSample& a, const FSample& b) { return a.first < b.first; });
  FQVKTimeSeries out;
  for (const FSample& s : samples) {
    // After the sort no time can lie below the last one kept, so this test drops just the equal
    // ones and leaves the times strictly ascending.
    if (bUnique && !out.Times.empty() && s.first <= out.Times.back()) {
      continue;
    }
    out.Times.push_back(s.first);
    out.Values.push_back(s.second);
  }
  return out;
}

bool ReadInt(std::string_view text, int32_t& out) {
  return qvk::ParseInt32(text, out);
}

// "y-m-d[ h:m]" on the state service's clock, as UTC.
bool ReadCdecDate(const std::string& text, FDateTime& utc) {
  // Without a space, find gives npos and substr(0, npos) takes the whole text as the date; the
  // time is then midnight. "2024-1-5 7:30" splits into three date parts and two time parts.
  const size_t space = text.find(' ');
  const std::string date = text.substr(0, space);
  const std::string time = space == std::string::npos ? "00:00" : text.substr(space + 1);
  const std::vector<std::string> d = qvk::Split(date, '-', false);
  const std::vector<std::string> t = qvk::Split(time, ':', false);
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // The part counts are tested first because the indexing after them relies on it. Time parts
  // after the minute are accepted but ignored, and the seconds are passed as 0.
  return d.size() == 3 && t.size() >= 2 && ReadInt(d[0], year) && ReadInt(d[1], month) &&
         ReadInt(d[2], day) && ReadInt(t[0], hour) && ReadInt(t[1], minute) &&
         PacificStandardReading(year, month, day, hour, minute, 0, utc);
}

// The USGS time: ISO 8601, or "yyyy-mm-dd hh:mm" taken as UTC.
bool ReadUsgsTime(const std::string& text, FDateTime& out) {
  std::string t = qvk::Trim(text);
  // Just the 16-character form with a space at index 10 is rewritten: "2024-01-05 07:30" becomes
  // "2024-01-05T07:30:00Z". Other text goes to the ISO parser as it came.
  if (t.size() == 16 && t[10] == ' ') {
    t[10] = 'T';
    t += ":00Z";
  }
  return FDateTime::ParseIso8601(t, out);
}

// A discharge in m^3/s: "m^3..." units as they are, any other unit as cfs; negative flows are 0.
float ToCubicMetres(double value, const std::string& unit) {
  // Clamping comes before the unit is looked at, so -5 gives 0 in either unit. A flow of 100 cfs
  // gives about 2.83 m^3/s, and so does a 100 that came without a unit.
  const float v = static_cast<float>(std::max(value, 0.0));
  return qvk::StartsWith(qvk::ToLower(unit), "m^3") ? v : v * CubicMetresPerCubicFoot;
}

// One usable reading. Flow is already in m^3/s, and Location stays empty when the feature names no
// gauge.
struct FUsgsFeature {
  std::string Location;
  FDateTime Time;
  float Flow = 0.0f;
};

// What one page held. Entries equals Unusable plus the size of Features. bHasFeatures separates a
// valid page without flows from an answer that is not a page at all.
struct FUsgsAnswer {
  bool bHasFeatures = false;
  int32_t Entries = 0;
  int32_t Unusable = 0;
  std::vector<FUsgsFeature> Features;
  std::string Next; // the "next" link, when there is one
};

// A feature that cannot be read is counted and passed over, so one bad entry does not cost the
// page its other flows.
FUsgsAnswer ReadUsgs(std::string_view answer) {
  FUsgsAnswer out;
  qvk::FJson root;
  if (!qvk::ParseJson(answer, root) || !root.is_object()) {
    return out;
  }
  const auto features = root.find("features");
  if (features == root.end() || !features->is_array()) {
    return out;
  }
  out.bHasFeatures = true;
  for (const qvk::FJson& f : *features) {
    ++out.Entries;
    // An entry that is not an object gets f.end() here and is turned away by the first test below,
    // before props is dereferenced.
    const auto props = f.is_object() ? f.find("properties") : f.end();
    if (!f.is_object() || props == f.end() || !props->is_object()) {
      ++out.Unusable;
      continue;
    }
    // Gives null for a missing key. The pointers lead into root, so they hold until this function
    // returns.
    const auto field = [&props](const char* key) -> const qvk::FJson* {
      const auto it = props->find(key);
      return it != props->end() ? &*it : nullptr;
    };
    const qvk::FJson* value = field("value");
    const qvk::FJson* time = field("time");
    const qvk::FJson* unit = field("unit_of_measure");
    const qvk::FJson* location = field("monitoring_location_id");
    FUsgsFeature feature;
    double v = 0.0;
    // The order matters: presence is tested before a pointer is used, and the type before the text
    // is taken. A missing unit or location is not a reason to drop the feature, a missing value or
    // time is.
    if (value == nullptr || !AnswerNumber(*value, v) || !IsUsableFlow(v) || time == nullptr ||
        !time->is_string() || !ReadUsgsTime(time->get<std::string>(), feature.Time)) {
      ++out.Unusable;
      continue;
    }
    feature.Flow = ToCubicMetres(v, unit != nullptr && unit->is_string() ? unit->get<std::string>()
                                                                         : std::string());
    if (location != nullptr && location->is_string()) {
      feature.Location = location->get<std::string>();
    }
    out.Features.push_back(std::move(feature));
  }
  const auto links = root.find("links");
  if (links != root.end() && links->is_array()) {
    // The first "next" link with an address wins. It is kept as written; whether it may be
    // followed is decided in NextPageUrl.
    for (const qvk::FJson& link : *links) {
      if (link.is_object() && qvk::JsonText(link, "rel") == "next" &&
          qvk::JsonHasText(link, "href")) {
        out.Next = qvk::JsonText(link, "href");
        break;
      }
    }
  }
  return out;
}

// The address of a "next" link: one on the service's own origin, or a path on its base.
std::string NextPageUrl(const std::string& href) {
  // An address such as "//host/path" names a host of its own, so it is not taken for a path and
  // has to pass the origin test below. An empty result means the link is not followed.
  if (qvk::StartsWith(href, "/") && !qvk::StartsWith(href, "//")) {
    return QVKServiceUrl(EQVKService::UsgsWater, href);
  }
  return IsServiceLink(EQVKService::UsgsWater, href) ? href : std::string();
}

// One gauge's flow series as its pages arrive.
struct FUsgsPaging {
  std::string GaugeId;
  // Key of page 1. It stands for the whole series in MissingKeys, whichever page the series stops
  // at.
  std::string FirstKey;
  // Samples of all pages so far in order of arrival; OnUsgsPage sorts them afresh for each page.
  std::vector<FSample> Samples;
  std::vector<std::string> Seen; // the pages' addresses, so a loop of links ends
};

// More than one site gauge can carry the same id, so the loop goes on after a match and each one
// gets its own copy.
void SetMeasured(FQVKRightNowFetch& job, const std::string& id, const FQVKTimeSeries& series) {
  for (FQVKSiteGauge& g : job.SiteGauges) {
    if (qvk::EqualsIgnoreCase(g.Id, id)) {
      g.Measured = series;
    }
  }
}

void LogGaugeLines(FQVKRightNowFetch& job, const std::string& id, const FQVKTimeSeries& series,
                   const std::string& suffix) {
  for (const FQVKSiteGauge& g : job.SiteGauges) {
    if (qvk::EqualsIgnoreCase(g.Id, id)) {
      job.AddLog(qvk::Printf("%s %s: %zu measured flows%s", g.Id.c_str(), g.Name.c_str(),
                             series.Times.size(), suffix.c_str()));
    }
  }
}

// Handles page number `page`, counted from 1, whose answer was fetched under `key`. Page 1 comes
// straight from ParseUsgsContinuous, later ones from the callback below.
void OnUsgsPage(FQVKRightNowFetch& job, const std::shared_ptr<FUsgsPaging>& paging, int32_t page,
                const std::string& key, const std::string& answer) {
  const FUsgsAnswer read = ReadUsgs(answer);
  // When a later page is rejected here, the gauge keeps the series of the pages before it, since
  // each page stores its result before the next is asked for.
  if (!read.bHasFeatures) {
    job.RejectAnswer(key, "the answer has no \"features\" list of flows");
    return;
  }
  if (read.Unusable > 0) {
    job.AddLog(qvk::Printf("%s: %d of %d flows had no readable time or value and were left out",
                           key.c_str(), read.Unusable, read.Entries));
  }
  for (const FUsgsFeature& f : read.Features) {
    paging->Samples.emplace_back(f.Time.Ticks, f.Flow);
  }
  // Every page replaces the series with all pages so far: a page that never comes leaves what
  // came, and its key is listed as missing.
  const FQVKTimeSeries series = ToSeries(paging->Samples, false);
  SetMeasured(job, paging->GaugeId, series);

  // `next` is empty both when there was no link and when the link was refused. The branches below
  // tell the two apart by read.Next.
  const std::string next = read.Next.empty() ? std::string() : NextPageUrl(read.Next);
  const bool bLoop = !next.empty() && std::find(paging->Seen.begin(), paging->Seen.end(), next) !=
                                          paging->Seen.end();
  // Page 99 may still ask for page 100, but page 100 asks for no more. A link already in Seen is
  // not followed, otherwise the same samples would be added again.
  if (!next.empty() && !bLoop && page < UsgsMaxPages) {
    paging->Seen.push_back(next);
    // Each page has a key of its own, so a rejected or missing page can be told from the others.
    // Page 1 of gauge G asks under "hist_G_p2_" and the job's tag.
    const std::string nextKey =
        qvk::Printf("hist_%s_p%d_%s", paging->GaugeId.c_str(), page + 1, job.Tag.c_str());
    job.AddLog(qvk::Printf("%s: page %d of the flows, %zu so far; asking page %d", key.c_str(),
                           page, series.Times.size(), page + 1));
    // The callback may run after the job is gone, so it holds the job weakly and does nothing if
    // lock() fails. The samples are held strongly and live on between pages. The job must be owned
    // by a shared_ptr, or the weak pointer is empty and later pages are dropped.
    std::weak_ptr<FQVKRightNowFetch> weak = job.weak_from_this();
    job.Fetch(
        next, nextKey,
        [weak, paging, page, nextKey](const std::string& text) {
          if (const auto self = weak.lock()) {
            OnUsgsPage(*self, paging, page + 1, nextKey, text);
          }
        },
        nullptr, PageTimeoutSeconds, std::string());
    // The summary and the gap notes below are left to the last page, which sees the whole series.
    return;
  }
  // The service offered more but nothing was asked for. The reason is picked in the order of the
  // tests: refused link, loop, then page limit.
  if (!read.Next.empty() && (next.empty() || bLoop || page >= UsgsMaxPages)) {
    job.AddLog(qvk::Printf(
        "%s: the flows go on past page %d, but %s; the series stops at %s UTC", key.c_str(), page,
        next.empty() ? "the next page is not on the service's own server"
        : bLoop      ? "the next page repeats an earlier one"
                     : "no more pages are asked",
        series.Times.empty() ? "its start"
                             : FDateTime(series.Times.back()).Format("%Y-%m-%d %H:%M").c_str()));
    job.MissingKeys.push_back(paging->FirstKey);
  } else if (read.Next.empty() && static_cast<int32_t>(read.Entries) >= UsgsPageLimit) {
    // A full page without a link: the service may have cut the answer at its limit.
    job.AddLog(qvk::Printf("%s: the answer holds the service's limit of %d flows and no next page; "
                           "later flows may be missing",
                           key.c_str(), UsgsPageLimit));
  }
  // The peak is taken over the samples of all pages. max_element is dereferenced, so an empty
  // series must keep the first text.
  std::string suffix = " (none in the USGS archive)";
  if (!series.Values.empty()) {
    suffix = qvk::Printf(", peak %.0f m³/s", static_cast<double>(*std::max_element(
                                                 series.Values.begin(), series.Values.end())));
  }
  LogGaugeLines(job, paging->GaugeId, series, suffix);
  NoteLongGaps(job, paging->GaugeId, series, "the flow is read across them");
}

} // namespace

// Samples are gathered per station first and sorted at the end, so records may come in any order
// and stations may be mixed. bIsArray lets a caller tell a wrong answer from an empty list.
FQVKCdecRecords ReadCdecRecords(std::string_view answer, int32_t sensor) {
  FQVKCdecRecords out;
  qvk::FJson root;
  if (!qvk::ParseJson(answer, root) || !root.is_array()) {
    return out;
  }
  out.bIsArray = true;
  TQVKTextMap<std::vector<FSample>> samples;
  for (const qvk::FJson& e : root) {
    ++out.Entries;
    if (!e.is_object()) {
      ++out.Unusable;
      continue;
    }
    const qvk::FJson* number = qvk::JsonField(e, "SENSOR_NUM");
    if (number == nullptr) {
      number = qvk::JsonField(e, "sensorNumber");
    }
    double asked = 0.0;
    // A record without a sensor number is taken as the sensor asked for. Fractions are cut off
    // before comparing, so 20.7 still matches 20, while a number that cannot be read counts as
    // another sensor. These records add to Entries but not to Unusable.
    if (number != nullptr &&
        !(AnswerNumber(*number, asked) && std::trunc(asked) == static_cast<double>(sensor))) {
      continue; // another sensor's record
    }
    double value = 0.0;
    const qvk::FJson* v = qvk::JsonField(e, "value");
    FDateTime time;
    // Anything at or below -9000 is one of the service's markers of no value.
    // A value past a float's range would be kept as infinity.
    if (v == nullptr || !AnswerNumber(*v, value) || value <= -9000.0 ||
        !std::isfinite(static_cast<float>(value)) ||
        !qvk::JsonHasText(e, "stationId") || !qvk::JsonHasText(e, "date") ||
        !ReadCdecDate(qvk::JsonText(e, "date"), time)) {
      ++out.Unusable;
      continue;
    }
    const std::string station = qvk::JsonText(e, "stationId");
    // Looked up again after Set, because the pointer has to lead to the list inside the map and
    // not to the empty one passed in.
    std::vector<FSample>* list = samples.Find(station);
    if (list == nullptr) {
      samples.Set(station, {});
      list = samples.Find(station);
    }
    list->emplace_back(time.Ticks, static_cast<float>(value));
  }
  for (const auto& [station, list] : samples) {
    // Repeated times within a station shrink to the first record read, which gives callers
    // strictly ascending times.
    out.Stations.Set(station, ToSeries(list, true));
  }
  return out;
}

void ParseUsgsLatest(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  const FUsgsAnswer read = ReadUsgs(answer);
  if (!read.bHasFeatures) {
    job.RejectAnswer(of.Key, "the answer has no \"features\" list of latest flows");
    return;
  }
  if (read.Unusable > 0) {
    job.AddLog(qvk::Printf("%s: %d of %d latest flows had no readable time or value and were left "
                           "out",
                           of.Key.c_str(), read.Unusable, read.Entries));
  }
  const FDateTime oldest = job.Now + (-48 * TicksPerHour);
  for (const FUsgsFeature& f : read.Features) {
    for (FQVKSiteGauge& g : job.SiteGauges) {
      // Ids match regardless of case. A reading older than 48 hours before job.Now leaves the
      // gauge's latest flow and time as they were.
      if (qvk::EqualsIgnoreCase(g.Id, f.Location) && f.Time >= oldest) {
        g.LatestFlow = f.Flow;
        g.LatestTime = f.Time;
      }
    }
  }
}

void ParseUsgsContinuous(FQVKRightNowFetch& job, const std::string& answer,
                         const FQVKPlanAnswer& of) {
  // Shared because the callbacks of later pages still need it after this function has returned.
  auto paging = std::make_shared<FUsgsPaging>();
  paging->GaugeId = of.Id;
  paging->FirstKey = of.Key;
  OnUsgsPage(job, paging, 1, of.Key, answer);
}

void OnMeasuredFlows(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  const FQVKCdecRecords records = ReadCdecRecords(answer, 20);
  if (!records.bIsArray) {
    job.RejectAnswer(of.Key, "the answer is not a list of CDEC records");
    return;
  }
  // Null when the answer has no usable record of this station. The series is copied below since
  // its values are converted in place.
  const FQVKTimeSeries* station = records.Stations.Find(of.Station);
  FQVKTimeSeries flows;
  if (station != nullptr) {
    flows = *station;
    for (float& v : flows.Values) {
      // Negative flows read as none; markers of no value never got this far.
      v = std::max(v, 0.0f) * CubicMetresPerCubicFoot;
    }
  }
  const FDateTime oldest = job.Now + (-48 * TicksPerHour);
  for (FQVKSiteGauge& g : job.SiteGauges) {
    if (!qvk::EqualsIgnoreCase(g.Id, of.Id)) {
      continue;
    }
    // Stored even when empty, so an answer without usable flows also replaces what the gauge held.
    // The rejection follows after the loop.
    g.Measured = flows;
    // The times ascend, so back() is the newest reading. A series of one sample is stored as
    // measured but does not set the latest flow.
    if (flows.Times.size() > 1 && FDateTime(flows.Times.back()) >= oldest) {
      g.LatestFlow = flows.Values.back();
      g.LatestTime = FDateTime(flows.Times.back());
    }
    job.AddLog(
        qvk::Printf("%s %s: %zu measured flows", g.Id.c_str(), g.Name.c_str(), flows.Times.size()));
  }
  if (flows.Times.empty()) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer holds no usable flows of station %s (%d "
                                         "records)",
                                         of.Station.c_str(), records.Entries));
    return;
  }
  NoteLongGaps(job, of.Id, flows, "the flow is read across them");
}

void OnCdecStage(FQVKRightNowFetch& job, const std::string& answer, const FQVKPlanAnswer& of) {
  const FQVKCdecRecords records = ReadCdecRecords(answer, 1);
  if (!records.bIsArray) {
    job.RejectAnswer(of.Key, "the answer is not a list of CDEC records");
    return;
  }
  const FQVKTimeSeries* station = records.Stations.Find(of.Station);
  FQVKTimeSeries stage;
  if (station != nullptr) {
    for (size_t i = 0; i < station->Times.size(); ++i) {
      // The range test needs metres, so it runs after the conversion: a stage of 10 feet is tested
      // and stored as 3.048.
      const double metres = static_cast<double>(station->Values[i]) * MetresPerFoot;
      if (IsUsableLevel(metres)) {
        stage.Times.push_back(station->Times[i]);
        stage.Values.push_back(static_cast<float>(metres));
      }
    }
  }
  if (stage.Times.empty()) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer holds no usable stages of station %s (%d "
                                         "records)",
                                         of.Station.c_str(), records.Entries));
    return;
  }
  job.AddLog(qvk::Printf("CDEC %s: %zu stage readings", of.Station.c_str(), stage.Times.size()));
  // A single reading is logged but not stored as a level series. The gaps are noted before the
  // move, which gives the samples away.
  if (stage.Times.size() > 1) {
    NoteLongGaps(job, of.Id, stage, "the level is read across them");
    job.LevelSeries.Set(of.Id, std::move(stage));
  }
}

void ParseScvwdSensorCsv(FQVKRightNowFetch& job, const std::string& answer,
                         const FQVKPlanAnswer& of) {
  // Readings up to three hours outside the run are kept on both sides: a run from 12:00 to 18:00
  // takes those from 09:00 to 21:00, both ends included.
  const int64_t from = job.StartTime.Ticks - 3 * TicksPerHour;
  const int64_t until = job.EndTime.Ticks + 3 * TicksPerHour;
  std::vector<FSample> samples;
  int32_t dataLines = 0;
  int32_t unusable = 0;
  // Carriage returns become line breaks, so files with either ending, or both, split alike. The
  // blank pieces this can leave are skipped below.
  for (const std::string& raw : qvk::Split(qvk::ReplaceAll(answer, "\r", "\n"), '\n', false)) {
    // Data lines start with a digit; headings and other text are passed over and not counted.
    if (raw.empty() || raw[0] < '0' || raw[0] > '9') {
      continue;
    }
    ++dataLines;
    const std::vector<std::string> fields = qvk::Split(raw, ',', true);
    double feet = 0.0;
    // The length test makes the fixed offsets below valid: the last one reads characters 17 and
    // 18, so the time needs at least 19, as in "2024-01-05 07:30:00".
    if (fields.size() < 3 || fields[1].size() < 19 || !AnswerNumberText(fields[2], feet)) {
      ++unusable;
      continue;
    }
    const std::string& t = fields[1];
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    FDateTime time;
    if (!ReadInt(t.substr(0, 4), year) || !ReadInt(t.substr(5, 2), month) ||
        !ReadInt(t.substr(8, 2), day) || !ReadInt(t.substr(11, 2), hour) ||
        !ReadInt(t.substr(14, 2), minute) || !ReadInt(t.substr(17, 2), second) ||
        !PacificStandardReading(year, month, day, hour, minute, second, time)) {
      ++unusable;
      continue;
    }
    const double metres = feet * MetresPerFoot;
    if (!IsUsableLevel(metres)) {
      ++unusable;
      continue;
    }
    // A good reading outside the window is left out without counting as unusable. An answer with
    // nothing but such readings is therefore accepted and logged with 0 readings.
    if (time.Ticks < from || time.Ticks > until) {
      continue;
    }
    samples.emplace_back(time.Ticks, static_cast<float>(metres));
  }
  if (dataLines == 0 || dataLines == unusable) {
    job.RejectAnswer(of.Key, qvk::Printf("the answer holds no readable sensor readings (%d data "
                                         "lines)",
                                         dataLines));
    return;
  }
  if (unusable > 0) {
    job.AddLog(qvk::Printf("%s: %d of %d readings had no readable time or level and were left out",
                           of.Key.c_str(), unusable, dataLines));
  }
  FQVKTimeSeries series = ToSeries(std::move(samples), true);
  job.AddLog(
      qvk::Printf("SCVWD sensor %s: %zu readings in the run", of.Id.c_str(), series.Times.size()));
  // As with the CDEC stages, fewer than two readings store no series, and the move has to come
  // last.
  if (series.Times.size() > 1) {
    NoteLongGaps(job, "SCVWD sensor " + of.Id, series, "the level is read across them");
    job.LevelSeries.Set(of.Id, std::move(series));
  }
}
