// The Bay Area storm-event list: built once from the NCEI yearly storm-event files, kept in the
// saved folder, read by every later query.

#include "Web/QVKFloodHistory.h"

#include "Web/QVKHttpRequest.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKGzip.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

namespace {

using ojson = nlohmann::ordered_json;

// The closing slash is needed because BuildStormEventList appends a file name. RequestStormReports
// spells out the same folder, so the two must change together.
constexpr const char* ListingPath = "/pub/data/swdi/stormevents/csvfiles/";
// The four digits of the year follow this prefix directly, and OnStormEventYears reads them from
// there.
constexpr std::string_view FilePrefix = "StormEvents_details-ftp_v1.0_d";
constexpr std::string_view FileEnding = ".csv.gz";

// Compared with the whole event type, ignoring case.
constexpr std::array<const char*, 5> FloodTypes = {"Flood", "Flash Flood", "Coastal Flood",
                                                   "Heavy Rain", "Storm Surge/Tide"};
// Looked for anywhere inside the upper-cased zone or county name, so an entry must be in upper
// case; "COASTAL NORTH BAY" would match through "NORTH BAY". Used only for events without
// coordinates.
constexpr std::array<const char*, 15> BayCounties = {"SAN FRANCISCO", "MARIN",
                                                     "SONOMA",        "NAPA",
                                                     "SOLANO",        "CONTRA COSTA",
                                                     "ALAMEDA",       "SANTA CLARA",
                                                     "SAN MATEO",     "EAST BAY",
                                                     "NORTH BAY",     "SOUTH BAY",
                                                     "DIABLO",        "SANTA CRUZ MOUNTAINS",
                                                     "SAN PABLO"};

// The files' bytes are one character each; as UTF-8 a byte above 127 takes two.
std::string BytesAsText(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    // SplitCsvLine leaves doubled quotes as they are in the file; each pair becomes one quote
    // here.
    if (byte == '"' && i + 1 < field.size() && field[i + 1] == '"') {
      out.push_back('"');
      ++i;
    } else if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 (é) becomes
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// The leading decimal number of `text`, 0 when there is none (atof's reading).
double LeadingNumber(const std::string& text) {
  return std::atof(text.c_str());
}

std::string UtcStamp() {
  const auto now = std::chrono::system_clock::now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go to the date and the remainder to the fraction: 5250 ms is 5 s and ".250Z".
  const qvk::FDateTime time = qvk::FDateTime::FromUnixSeconds(millis / 1000);
  return time.Format("%Y-%m-%dT%H:%M:%S") + qvk::Printf(".%03dZ", static_cast<int>(millis % 1000));
}

} // namespace

// Picks the yearly file names out of the folder's listing by plain text search. A name that occurs
// twice, or a second file for the same year, fills the same map entry, and the later one wins.
void FQVKFloodHistory::OnStormEventYears(bool bOk, const qvk::FHttpResponse& response) {
  if (!bOk) {
    bStormListBuilding = false;
    SetSourceStatus("noaa", "NOAA storm reports: NCEI did not answer");
    return;
  }
  auto build = std::make_shared<FStormBuild>();
  const std::string& body = response.Body;
  size_t position = 0;
  while (true) {
    const size_t start = body.find(FilePrefix, position);
    if (start == std::string::npos) {
      break;
    }
    const size_t ending = body.find(FileEnding, start);
    if (ending == std::string::npos) {
      break;
    }
    const size_t stop = ending + FileEnding.size();
    const std::string name = body.substr(start, stop - start);
    int32_t year = 0;
    // Stops at the first character that is not a digit. A name with fewer than four digits gives a
    // year below 1000, which the test for 1996 then rejects.
    for (size_t i = FilePrefix.size(); i < FilePrefix.size() + 4 && i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') {
        break;
      }
      year = year * 10 + (name[i] - '0');
    }
    if (year >= 1996) {
      build->FileNames[year] = name;
    }
    position = stop;
  }
  if (build->FileNames.empty()) {
    bStormListBuilding = false;
    SetSourceStatus("noaa", "NOAA storm reports: no yearly files found");
    return;
  }
  // The map is ordered by year, so the years are fetched from oldest to newest.
  for (const auto& [year, name] : build->FileNames) {
    build->Years.push_back(year);
  }
  BuildStormEventList(std::move(build));
}

// Takes one step of the build per call: it requests the next year's file, starts a retry round,
// gives up, or writes the list. OnStormEventFile calls it again after each file, so only one
// download is open at a time and no loop waits on the game thread.
void FQVKFloodHistory::BuildStormEventList(std::shared_ptr<FStormBuild> build) {
  if (build->Years.empty() && !build->FailedYears.empty()) {
    // Years that failed get further tries once every other year has had its first.
    std::vector<int32_t> retry;
    for (const int32_t year : build->FailedYears) {
      if (build->Attempts[year] < MaxYearAttempts) {
        retry.push_back(year);
      }
    }
    if (retry.empty()) {
      // A list missing years would never be rebuilt; leave none, so the next look tries again.
      bStormListBuilding = false;
      SetSourceStatus(
          "noaa", qvk::Printf("NOAA storm reports: %d yearly files could not be fetched; the Bay "
                              "Area list will be built again on the next look",
                              static_cast<int32_t>(build->FailedYears.size())));
      return;
    }
    // No year is lost by this clear. A round is finished before the failed years are looked at, so
    // they have all had the same number of attempts and are either all tried again or all given
    // up.
    build->FailedYears.clear();
    build->Years = std::move(retry);
  }
  if (!build->Years.empty()) {
    const int32_t year = build->Years.front();
    build->Years.erase(build->Years.begin());
    // Counted before the request, so a download that fails and a file that does not unpack both
    // use up an attempt.
    build->Attempts[year]++;
    SetSourceStatus("noaa",
                    qvk::Printf("NOAA storm reports: building the Bay Area list (first time "
                                "only): %d, %d years to go...",
                                year, static_cast<int32_t>(build->Years.size())));
    std::shared_ptr<FQVKFloodHistory> self = Self();
    MakeQVKHttpRequest(
        QVKServiceUrl(EQVKService::Ncei, std::string(ListingPath) + build->FileNames[year]),
        [self, build, year](bool bOk, const qvk::FHttpResponse& response) {
          self->OnStormEventFile(build, year, bOk, response);
        },
        600.f);
    return;
  }
  // Reached only when no year is left to fetch and none has failed, so the saved list covers every
  // year found in the listing.
  const std::string text = StormListText(*build, UtcStamp());
  const std::string path = StormListPath();
  qvk::MakeDirectories(qvk::ParentPath(path));
  qvk::WriteTextFile(path, text, qvk::ETextEncoding::AsciiOrUtf16LE);
  bStormListBuilding = false;
  // Works from the text in memory, so this query gets its rows even if the file could not be
  // written.
  StormReportsNear(text);
}

void FQVKFloodHistory::OnStormEventFile(std::shared_ptr<FStormBuild> build, int32_t year, bool bOk,
                                        const qvk::FHttpResponse& response) {
  if (!bOk) {
    build->FailedYears.push_back(year);
    BuildStormEventList(std::move(build));
    return;
  }
  // The worker owns its copy of the bytes and an array of its own; only the game thread touches
  // the build.
  auto bytes = std::make_shared<std::vector<uint8_t>>(response.Body.begin(), response.Body.end());
  std::shared_ptr<FQVKFloodHistory> self = Self();
  // The lambda is mutable so that the captured owners can be moved out of it into the game-thread
  // step.
  qvk::Tasks::Launch([self = std::move(self), build = std::move(build), year, bytes]() mutable {
    auto events = std::make_shared<std::vector<ojson>>();
    const bool unpacked = GunzipText(*bytes, *events);
    // Frees the compressed bytes before the result waits for the game thread.
    bytes->clear();
    bytes->shrink_to_fit();
    // The query and the build move on to the game thread, so their last owner is never this
    // worker.
    qvk::GameThread::Post(
        [self = std::move(self), build = std::move(build), year, unpacked, events] {
          if (unpacked) {
            build->EventsByYear[year] = std::move(*events);
          } else {
            // A file that arrived but did not unpack is treated like a failed download and fetched
            // again in a later round.
            build->FailedYears.push_back(year);
          }
          self->BuildStormEventList(build);
        });
  });
}

std::string FQVKFloodHistory::StormListText(const FStormBuild& build, const std::string& builtUtc) {
  ojson list = ojson::object();
  list["version"] = 1;
  list["built"] = builtUtc;
  ojson events = ojson::array();
  // The map yields the years in ascending order, even if a retry delivered an early year last.
  for (const auto& [year, kept] : build.EventsByYear) {
    for (const ojson& event : kept) {
      events.push_back(event);
    }
  }
  list["events"] = std::move(events);
  const std::string text = list.dump(1, '\t', false, ojson::error_handler_t::replace);
  // Only the layout's line ends change here; a line break inside a string is already escaped by
  // dump.
  return qvk::ReplaceAll(text, "\n", "\r\n");
}

bool FQVKFloodHistory::GunzipText(std::span<const uint8_t> bytes, std::vector<ojson>& events,
                                  std::string* reason, uint64_t maxBytes) {
  std::vector<uint8_t> unpacked;
  if (!qvk::GunzipCapped(bytes, unpacked, maxBytes, reason)) {
    return false;
  }
  // The state is new for each file, as every yearly file brings its own header line. The fields
  // are views into `unpacked`, which must stay alive and unchanged until SplitCsvLine returns.
  FCsvState state;
  const std::string_view data(reinterpret_cast<const char*>(unpacked.data()), unpacked.size());
  SplitCsvLine(data, [&](std::span<const std::string_view> fields) {
    ParseStormEventsCsv(state, fields, events);
  });
  return true;
}

void FQVKFloodHistory::SplitCsvLine(
    std::string_view data, const std::function<void(std::span<const std::string_view>)>& onLine) {
  std::vector<std::string_view> fields;
  fields.reserve(64);
  size_t at = 0;
  const size_t size = data.size();
  while (at < size) {
    fields.clear();
    while (true) {
      if (at < size && data[at] == '"') {
        const size_t begin = at + 1;
        size_t end = begin;
        while (end < size) {
          if (data[end] == '"') {
            if (end + 1 < size && data[end + 1] == '"') {
              end += 2;
              continue;
            }
            break;
          }
          ++end;
        }
        fields.push_back(data.substr(begin, end - begin));
        at = end < size ? end + 1 : size;
      } else {
        const size_t begin = at;
        while (at < size && data[at] != ',' && data[at] != '\r' && data[at] != '\n') {
          ++at;
        }
        fields.push_back(data.substr(begin, at - begin));
      }
      // After a comma another field always follows, so "a," gives a second, empty field even at
      // the end of the data.
      if (at < size && data[at] == ',') {
        ++at;
        continue;
      }
      break;
    }
    // `fields` is reused for the next line, so a callback must copy whatever it wants to keep.
    onLine(fields);
    // Skips the whole run of line ends, which handles CRLF and passes over blank lines between
    // records.
    while (at < size && (data[at] == '\r' || data[at] == '\n')) {
      ++at;
    }
  }
}

void FQVKFloodHistory::ParseStormEventsCsv(FCsvState& state,
                                           std::span<const std::string_view> fields,
                                           std::vector<ojson>& events) {
  // The first line names the columns. Later lines look fields up by name, so the column order may
  // differ from year to year.
  if (state.bHeaderPending) {
    state.Header.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
      state.Header[qvk::ToUpper(fields[i])] = i;
    }
    state.bHeaderPending = false;
    return;
  }
  // Names must be given in upper case, as the header is stored that way. An absent column or a
  // line that is too short reads as empty text.
  const auto field = [&](const char* name) {
    const auto it = state.Header.find(name);
    return it == state.Header.end() || it->second >= fields.size()
               ? std::string()
               : BytesAsText(fields[it->second]);
  };
  if (!qvk::EqualsIgnoreCase(field("STATE"), "CALIFORNIA")) {
    return;
  }
  const std::string type = field("EVENT_TYPE");
  if (std::none_of(FloodTypes.begin(), FloodTypes.end(),
                   [&](const char* t) { return qvk::EqualsIgnoreCase(type, t); })) {
    return;
  }
  const std::string latText = field("BEGIN_LAT");
  const std::string lonText = field("BEGIN_LON");
  const bool hasPlace = !latText.empty() && !lonText.empty();
  const double lat = hasPlace ? LeadingNumber(latText) : 0.0;
  const double lon = hasPlace ? LeadingNumber(lonText) : 0.0;
  const std::string county = field("CZ_NAME");
  if (hasPlace) {
    // Written as a negated "inside" test so that a coordinate that is not a number is dropped too.
    // With coordinates present, the county name is not consulted.
    if (!(lat > 36.8 && lat < 38.9 && lon > -123.3 && lon < -121.2)) {
      return;
    }
  } else {
    const std::string upper = qvk::ToUpper(county);
    if (std::none_of(BayCounties.begin(), BayCounties.end(),
                     [&](const char* name) { return upper.find(name) != std::string::npos; })) {
      return;
    }
  }
  const std::string yearMonth = field("BEGIN_YEARMONTH");
  int32_t day = 0;
  double dayNumber = 0.0;
  const std::string dayText = qvk::Trim(field("BEGIN_DAY"));
  // The range is checked before the cast, because converting a double that does not fit an int32_t
  // is undefined. A day that cannot be read stays 0, so 202212 then gives 2022-12-00, which still
  // sorts within its month.
  if (qvk::ParseDouble(dayText, dayNumber) && dayNumber >= 0.0 && dayNumber <= 99.0) {
    day = static_cast<int32_t>(dayNumber);
  }
  const std::string date = yearMonth.size() >= 6
                               ? qvk::Printf("%s-%s-%02d", yearMonth.substr(0, 4).c_str(),
                                             yearMonth.substr(4, 2).c_str(), day)
                               : std::string();
  const std::string eventText = field("EVENT_NARRATIVE");
  const std::string episodeText = field("EPISODE_NARRATIVE");
  const std::string text =
      FirstCharacters(eventText.empty()     ? episodeText
                      : episodeText.empty() ? eventText
                                            : eventText + "  [Episode] " + episodeText,
                      1200);
  ojson event = ojson::object();
  // StormReportsNear reads events back by these short keys, so a renamed key must change there as
  // well.
  event["d"] = date;
  event["t"] = type;
  event["z"] = county;
  event["loc"] = field("BEGIN_LOCATION");
  // Without a place both keys are left out instead of stored as 0; StormReportsNear then falls
  // back to searching the text for the place name.
  if (hasPlace) {
    event["lat"] = lat;
    event["lon"] = lon;
  }
  event["dmg"] = field("DAMAGE_PROPERTY");
  event["id"] = field("EVENT_ID");
  event["text"] = text;
  events.push_back(std::move(event));
}
