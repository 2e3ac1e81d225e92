#pragma once
// The flood history of one point of the map: the program's known flood spots, a news search
// link, recent news (GDELT), flood-insurance claims (OpenFEMA) and NOAA storm reports taken from a
// Bay Area list built once from the NCEI storm-event files. One query is one shared object; the
// view pawn makes it, binds OnChanged and calls QueryPlace; the panel shows Records and
// StatusLines. Everything runs on the game thread except the unpacking and filtering of one
// yearly storm file, which runs on a worker.

#include "Platform/Http/QVKHttp.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct FQVKFloodRecord {
  std::string Date;   // "YYYY-MM-DD", or empty
  std::string Source; // the row's group, shown as a heading
  std::string Title;
  std::string Detail;
  std::string Url;         // opened in the browser when clicked; empty: no link
  float DistanceKm = -1.f; // -1: none
};

// A is listed before B: by group, then newest date first, rows without a date last.
bool FloodRecordLess(const FQVKFloodRecord& a, const FQVKFloodRecord& b);

// True while a storm-list build runs anywhere in the program (game thread only).
extern bool bStormListBuilding;

class FQVKFloodHistory : public std::enable_shared_from_this<FQVKFloodHistory> {
public:
  double Lat = 0.0;
  double Lon = 0.0;
  std::string PlaceName;
  std::vector<FQVKFloodRecord> Records;
  std::vector<std::string> StatusLines;
  std::function<void()> OnChanged;
  bool bClosed = false;
  std::string SearchText;
  // Status by source key ("gdelt", "fema", "noaa") in the order the keys first got one.
  std::vector<std::pair<std::string, std::string>> SourceStatus;

  void QueryPlace(double lat, double lon, const std::string& placeName);
  void SetSourceStatus(const std::string& key, const std::string& text);
  void AddRecords(std::vector<FQVKFloodRecord> rows);

  void KnownSpots();
  void NewsSearchLink();
  void RequestNews();
  void RequestFemaClaims();
  void RequestStormReports();

  void OnNews(bool bOk, const qvk::FHttpResponse& response);
  void OnFemaClaims(bool bOk, const qvk::FHttpResponse& response, double roundedLat,
                    double roundedLon);
  void StormReportsNear(const std::string& listText);

  static int32_t SourceKindFromName(std::string_view source);
  // The first `count` characters of a UTF-8 text, never cutting one in two.
  static std::string FirstCharacters(std::string_view utf8, size_t count);
  // The km between the point and (lat, lon).
  double DistanceKmTo(double lat, double lon) const;

  // "flood_hotspots.json" in the project's Data folder.
  static std::string HotspotsPath();
  // "noaa_storm_events_bay.json" in <saved>/QVK/FloodHistory.
  static std::string StormListPath();

  // The storm-event list build. Its state travels from step to step; the events of each year are
  // kept apart so that a year fetched again keeps its place in year order.
  struct FStormBuild {
    std::vector<int32_t> Years; // still to fetch, in order
    std::map<int32_t, std::string> FileNames;
    std::map<int32_t, std::vector<nlohmann::ordered_json>> EventsByYear;
    std::map<int32_t, int32_t> Attempts; // fetches made so far, by year
    std::vector<int32_t> FailedYears;    // failed and waiting for another try
  };
  // A yearly file is fetched at most this often before the build gives up on it.
  static constexpr int32_t MaxYearAttempts = 3;
  // Cap on one unpacked yearly file.
  static constexpr uint64_t MaxStormFileBytes = 1572864000ull;

  void OnStormEventYears(bool bOk, const qvk::FHttpResponse& response);
  void BuildStormEventList(std::shared_ptr<FStormBuild> build);
  void OnStormEventFile(std::shared_ptr<FStormBuild> build, int32_t year, bool bOk,
                        const qvk::FHttpResponse& response);
  // The build's text of the list (the object with "version", "built" and "events").
  static std::string StormListText(const FStormBuild& build, const std::string& builtUtc);

  // Unpacks one yearly file and appends its Bay Area flood events to `events`; false with a
  // reason when the file is too short, announces a size out of range or does not unpack.
  static bool GunzipText(std::span<const uint8_t> bytes,
                         std::vector<nlohmann::ordered_json>& events, std::string* reason = nullptr,
                         uint64_t maxBytes = MaxStormFileBytes);
  // Splits CSV data into lines of fields (ranges of `data`, quotes kept) and calls `onLine` for
  // each line.
  static void SplitCsvLine(std::string_view data,
                           const std::function<void(std::span<const std::string_view>)>& onLine);
  // The CSV reader's state over one file: the header table, then one event per kept line.
  struct FCsvState {
    bool bHeaderPending = true;
    std::unordered_map<std::string, size_t> Header; // upper-case name to column
  };
  static void ParseStormEventsCsv(FCsvState& state, std::span<const std::string_view> fields,
                                  std::vector<nlohmann::ordered_json>& events);

private:
  void Notify();
  std::shared_ptr<FQVKFloodHistory> Self() { return shared_from_this(); }
};
