/*
 * Answers one query about a point by collecting rows from a local file of known spots, two web
 * services and a storm list, and merging them into one sorted list. QueryPlace sets the point and
 * then starts each source in turn; the known spots are added before it returns, while web answers
 * come later through callbacks, in whatever order they finish. Each source has one key in
 * SourceStatus, where it shows progress or failure and which it clears once it has rows.
 * AddRecords and SetSourceStatus both end in Notify, which goes quiet once bClosed is set.
 */
#include "Web/QVKFloodHistory.h"

#include "Web/QVKBrowserLinks.h"
#include "Web/QVKHttpRequest.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

using json = nlohmann::json;

// Pages opened in the browser; they are read by the user, never fetched by the program.
constexpr const char* NewsSearchHost = "https://news.google.com";
constexpr const char* StormEventPageHost = "https://www.ncei.noaa.gov";
constexpr const char* FemaDataPageHost = "https://www.fema.gov";

// A missing key and a value of another type both read as empty text, so a malformed entry costs
// one field and not the whole answer.
std::string StringOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A non-finite value is still written to `out` but reported as false, so callers must test the
// result before they use the number.
bool NumberOf(const json& object, const char* key, double& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) {
    return false;
  }
  out = it->get<double>();
  return std::isfinite(out);
}

double NumberOr(const json& object, const char* key, double fallback) {
  double value = 0.0;
  return NumberOf(object, key, value) ? value : fallback;
}

// A link from a file or an answer becomes a row's link only when the browser may open it.
std::string LinkOrNothing(const std::string& url) {
  return IsBrowserLink(url) ? url : std::string();
}

// Parsing runs with exceptions off. Broken text and valid JSON that is not an object both end up
// as null, so callers need only the is_object test to tell an answer from none.
json ParseObject(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  return value.is_object() ? value : json();
}

// The unit follows the size: 2340000 gives $2.3M, 45600 gives $46k and 870 gives $870.
std::string AmountText(double amount) {
  if (amount >= 1000000.0) {
    return qvk::Printf("$%.1fM", amount * 1e-6);
  }
  if (amount >= 1000.0) {
    return qvk::Printf("$%.0fk", amount * 0.001);
  }
  return qvk::Printf("$%.0f", amount);
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return qvk::ToLower(a) < qvk::ToLower(b);
}

} // namespace

// Set by RequestStormReports and cleared on each path that ends a build, whether it succeeds or
// gives up. A new exit that left it set would keep later queries waiting for a list nobody is
// building.
bool bStormListBuilding = false;

// Only the start of the name counts, so "NOAA storm report" gives 1. The number is the group's
// rank in FloodRecordLess; a name with no known start, such as "Search", gets 4 and is listed
// last.
int32_t FQVKFloodHistory::SourceKindFromName(std::string_view source) {
  const std::string lower = qvk::ToLower(source);
  if (qvk::StartsWith(lower, "known")) {
    return 0;
  }
  if (qvk::StartsWith(lower, "noaa")) {
    return 1;
  }
  if (qvk::StartsWith(lower, "fema")) {
    return 2;
  }
  if (qvk::StartsWith(lower, "news")) {
    return 3;
  }
  return 4;
}

bool FloodRecordLess(const FQVKFloodRecord& a, const FQVKFloodRecord& b) {
  const int32_t rankA = FQVKFloodHistory::SourceKindFromName(a.Source);
  const int32_t rankB = FQVKFloodHistory::SourceKindFromName(b.Source);
  if (rankA != rankB) {
    return rankA < rankB;
  }
  // The arguments are swapped to put later dates first. ISO dates order correctly as text, and an
  // empty date is less than a filled one, so it ends its group.
  return LessIgnoringCase(b.Date, a.Date);
}

std::string FQVKFloodHistory::FirstCharacters(std::string_view utf8, size_t count) {
  size_t characters = 0;
  // With a count of 2, the text a, é, b takes four bytes; its third character starts at index 3,
  // so the first three bytes are returned. A text of `count` characters or fewer comes back whole.
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Every byte but a continuation byte starts a character.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && characters++ == count) {
      return std::string(utf8.substr(0, i));
    }
  }
  return std::string(utf8);
}

std::string FQVKFloodHistory::HotspotsPath() {
  return qvk::JoinPath(qvk::Paths::DataDir(), "flood_hotspots.json");
}

std::string FQVKFloodHistory::StormListPath() {
  return qvk::JoinPath(qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"), "FloodHistory"),
                       "noaa_storm_events_bay.json");
}

// Treats the ground as flat, which is good enough over a few km. A degree of longitude is
// shortened by the cosine of the mean latitude; the long factor is pi/360, which halves the sum of
// the latitudes and turns it into radians. 12392.1424 is 111.32 squared, the km in one degree, so
// 0.03 degrees due north gives about 3.34 km.
double FQVKFloodHistory::DistanceKmTo(double lat, double lon) const {
  const double dLat = lat - Lat;
  const double dLon = std::cos((Lat + lat) * 0.008726646259971648) * (lon - Lon);
  return std::sqrt((dLat * dLat + dLon * dLon) * 12392.1424);
}

void FQVKFloodHistory::Notify() {
  if (!bClosed && OnChanged) {
    OnChanged();
  }
}

void FQVKFloodHistory::SetSourceStatus(const std::string& key, const std::string& text) {
  const auto it = std::find_if(SourceStatus.begin(), SourceStatus.end(),
                               [&](const auto& entry) { return entry.first == key; });
  // An empty text takes the source's line away. A key that was removed and is set again goes to
  // the end of the list.
  if (text.empty()) {
    if (it != SourceStatus.end()) {
      SourceStatus.erase(it);
    }
  } else if (it != SourceStatus.end()) {
    it->second = text;
  } else {
    SourceStatus.emplace_back(key, text);
  }
  // StatusLines is only a copy for display, rebuilt here each time; changes belong in
  // SourceStatus.
  StatusLines.clear();
  for (const auto& entry : SourceStatus) {
    StatusLines.push_back(entry.second);
  }
  Notify();
}

void FQVKFloodHistory::AddRecords(std::vector<FQVKFloodRecord> rows) {
  for (FQVKFloodRecord& row : rows) {
    Records.push_back(std::move(row));
  }
  // Sorting the whole list after each batch keeps groups and dates in order whichever service
  // answers first. Being stable, it leaves rows that compare equal in the order they were added.
  std::stable_sort(Records.begin(), Records.end(), FloodRecordLess);
  Notify();
}

void FQVKFloodHistory::QueryPlace(double lat, double lon, const std::string& placeName) {
  Lat = lat;
  Lon = lon;
  PlaceName = placeName;
  SearchText = placeName.empty() ? std::string() : "\"" + placeName + "\" flood";
  // KnownSpots has to run before the two news steps, because it may replace SearchText with the
  // search of a nearby spot. If the text is still empty after it, both news steps do nothing.
  KnownSpots();
  NewsSearchLink();
  RequestNews();
  RequestFemaClaims();
  RequestStormReports();
}

void FQVKFloodHistory::KnownSpots() {
  std::string text;
  // A missing or malformed file adds no rows and no status line; the other sources still run.
  if (!qvk::ReadTextFile(HotspotsPath(), text)) {
    return;
  }
  const json root = ParseObject(text);
  const auto spots = root.is_object() ? root.find("spots") : root.end();
  if (!root.is_object() || spots == root.end() || !spots->is_array()) {
    return;
  }
  std::vector<FQVKFloodRecord> rows;
  double best = std::numeric_limits<double>::max();
  for (const json& spot : *spots) {
    if (!spot.is_object()) {
      continue;
    }
    const double d = DistanceKmTo(NumberOr(spot, "lat", 0.0), NumberOr(spot, "lon", 0.0));
    // The distance is in km and the radius in metres. A spot without a radius reaches 700 m: at
    // 0.65 km it is kept, at 0.8 km skipped.
    if (d * 1000.0 > NumberOr(spot, "radius_m", 700.0)) {
      continue;
    }
    const std::string search = StringOf(spot, "search");
    // Several spots may cover the point. The nearest one with a search text decides SearchText,
    // but each of them still gets its rows.
    if (d < best && !search.empty()) {
      SearchText = search;
      best = d;
    }
    rows.push_back({"", "Known flood spot", StringOf(spot, "name"), StringOf(spot, "notes"), "",
                    static_cast<float>(d)});
    const auto links = spot.find("links");
    if (links == spot.end() || !links->is_array()) {
      continue;
    }
    for (const json& link : *links) {
      if (link.is_object()) {
        rows.push_back({StringOf(link, "date"), "Known flood spot", StringOf(link, "title"),
                        StringOf(link, "source"), LinkOrNothing(StringOf(link, "url")),
                        static_cast<float>(d)});
      }
    }
  }
  if (!rows.empty()) {
    AddRecords(std::move(rows));
  }
}

void FQVKFloodHistory::NewsSearchLink() {
  if (SearchText.empty()) {
    return;
  }
  AddRecords({{"", "Search", qvk::Printf("Search the news for %s", SearchText.c_str()),
               "Opens Google News in your browser.",
               std::string(NewsSearchHost) + "/search?q=" + QVKUrlEncode(SearchText), -1.f}});
}

void FQVKFloodHistory::RequestNews() {
  if (SearchText.empty()) {
    return;
  }
  SetSourceStatus("gdelt", "Recent news (GDELT)...");
  const std::string query = QVKUrlEncode(SearchText + " sourcecountry:US");
  const std::string url =
      QVKServiceUrl(EQVKService::Gdelt,
                    "/api/v2/doc/doc?query=" + query +
                        "&mode=artlist&format=json&maxrecords=25&timespan=3months&sort=datedesc");
  // The weak pointer lets the query be freed while the request is open; a late answer then finds
  // no owner and is dropped.
  std::weak_ptr<FQVKFloodHistory> weak = Self();
  MakeQVKHttpRequest(
      url,
      [weak](bool bOk, const qvk::FHttpResponse& response) {
        if (const auto query = weak.lock()) {
          query->OnNews(bOk, response);
        }
      },
      60.f);
}

void FQVKFloodHistory::OnNews(bool bOk, const qvk::FHttpResponse& response) {
  if (bClosed) {
    return;
  }
  const json root = bOk ? ParseObject(response.Body) : json();
  // No answer and an answer without articles are kept apart: only the first is reported as a
  // failure, the second as no recent news.
  if (!root.is_object()) {
    SetSourceStatus("gdelt", "Recent news (GDELT): no answer");
    return;
  }
  std::vector<FQVKFloodRecord> rows;
  const auto articles = root.find("articles");
  if (articles != root.end() && articles->is_array()) {
    for (const json& article : *articles) {
      if (!article.is_object()) {
        continue;
      }
      const std::string seen = StringOf(article, "seendate");
      // The service's date starts with eight digits, so 20240115 becomes 2024-01-15; a shorter
      // text leaves the row undated.
      const std::string date =
          seen.size() >= 8 ? seen.substr(0, 4) + "-" + seen.substr(4, 2) + "-" + seen.substr(6, 2)
                           : std::string();
      rows.push_back({date, "News", StringOf(article, "title"), StringOf(article, "domain"),
                      LinkOrNothing(StringOf(article, "url")), -1.f});
    }
  }
  SetSourceStatus("gdelt",
                  rows.empty() ? "Recent news (GDELT): nothing in the last three months" : "");
  if (!rows.empty()) {
    AddRecords(std::move(rows));
  }
}

void FQVKFloodHistory::RequestFemaClaims() {
  SetSourceStatus("fema", "FEMA flood insurance claims...");
  // Rounds to the nearest tenth of a degree, the grid on which the claims are published. For
  // 37.774, floor(377.74 + 0.5) is 378, giving 37.8; for -122.419, floor(-1224.19 + 0.5) is -1224,
  // giving -122.4. The filter tests for equality, so an unrounded point would match nothing.
  const double lat = std::floor(Lat * 10.0 + 0.5) * 0.1;
  const double lon = std::floor(Lon * 10.0 + 0.5) * 0.1;
  const std::string filter = qvk::Printf("latitude eq %.1f and longitude eq %.1f", lat, lon);
  const std::string url =
      QVKServiceUrl(EQVKService::OpenFema,
                    "/api/open/v2/FimaNfipClaims?$top=10000&$filter=" + QVKUrlEncode(filter));
  std::weak_ptr<FQVKFloodHistory> weak = Self();
  MakeQVKHttpRequest(
      url,
      [weak, lat, lon](bool bOk, const qvk::FHttpResponse& response) {
        if (const auto query = weak.lock()) {
          query->OnFemaClaims(bOk, response, lat, lon);
        }
      },
      60.f);
}

void FQVKFloodHistory::OnFemaClaims(bool bOk, const qvk::FHttpResponse& response, double roundedLat,
                                    double roundedLon) {
  if (bClosed) {
    return;
  }
  const json root = bOk ? ParseObject(response.Body) : json();
  const auto claims = root.is_object() ? root.find("FimaNfipClaims") : root.end();
  if (!root.is_object() || claims == root.end() || !claims->is_array()) {
    SetSourceStatus("fema", "FEMA flood insurance claims: no answer");
    return;
  }
  // Claims are summed per day of loss, so that one flood shows as one row and not as hundreds. The
  // set keeps each ZIP code once.
  struct FDay {
    std::string Day;
    int32_t Count = 0;
    double Amount = 0.0;
    std::set<std::string> Zips;
  };
  std::vector<FDay> days;
  for (const json& claim : *claims) {
    if (!claim.is_object()) {
      continue;
    }
    const std::string loss = StringOf(claim, "dateOfLoss");
    if (loss.size() < 10) {
      continue;
    }
    const std::string day = loss.substr(0, 10);
    auto it = std::find_if(days.begin(), days.end(), [&](const FDay& d) { return d.Day == day; });
    if (it == days.end()) {
      days.push_back({day});
      // push_back may have moved the array, so the iterator is taken anew.
      it = days.end() - 1;
    }
    it->Count++;
    it->Amount += NumberOr(claim, "amountPaidOnBuildingClaim", 0.0) +
                  NumberOr(claim, "amountPaidOnContentsClaim", 0.0);
    if (const std::string zip = StringOf(claim, "reportedZipCode"); !zip.empty()) {
      it->Zips.insert(zip);
    }
  }
  std::vector<FQVKFloodRecord> rows;
  int32_t singleDays = 0;
  for (const FDay& day : days) {
    // Days with a single claim are only counted; the number goes into the closing row's text.
    if (day.Count < 2) {
      singleDays++;
      continue;
    }
    std::vector<std::string> zips(day.Zips.begin(), day.Zips.end());
    std::stable_sort(zips.begin(), zips.end(), LessIgnoringCase);
    rows.push_back({day.Day, "FEMA flood insurance",
                    qvk::Printf("%d claims, %s paid", day.Count, AmountText(day.Amount).c_str()),
                    "ZIP " + qvk::Join(zips, ", "), "", -1.f});
  }
  const std::string singles =
      singleDays > 0 ? qvk::Printf("; %d days with a single claim not listed", singleDays) : "";
  // This row is added even when there are no claims. It has no date, so sorting places it below
  // the dated days, and its total counts every entry of the answer, including those skipped above.
  rows.push_back(
      {"", "FEMA flood insurance",
       qvk::Printf("%d claims in all around %.1f, %.1f", static_cast<int32_t>(claims->size()),
                   roundedLat, roundedLon),
       qvk::Printf("FEMA rounds claim locations to 0.1 degree, so these cover roughly 10 km "
                   "around the point%s.",
                   singles.c_str()),
       std::string(FemaDataPageHost) + "/openfema-data-page/fima-nfip-redacted-claims-v2", -1.f});
  SetSourceStatus("fema", "");
  AddRecords(std::move(rows));
}

// A saved list is used at once; if another query is already building it, this one only says so;
// otherwise this query starts the build.
void FQVKFloodHistory::RequestStormReports() {
  std::string text;
  if (qvk::ReadTextFile(StormListPath(), text)) {
    StormReportsNear(text);
    return;
  }
  if (bStormListBuilding) {
    SetSourceStatus("noaa", "NOAA storm reports: the Bay Area list is still being built; look "
                            "again in a few minutes");
    return;
  }
  bStormListBuilding = true;
  SetSourceStatus("noaa",
                  "NOAA storm reports: building the Bay Area list (first time only, several "
                  "minutes)...");
  // Unlike the other requests, this one holds the query strongly: the build must run to its end,
  // and clear bStormListBuilding, even if the user has left the query.
  std::shared_ptr<FQVKFloodHistory> self = Self();
  MakeQVKHttpRequest(
      QVKServiceUrl(EQVKService::Ncei, "/pub/data/swdi/stormevents/csvfiles/"),
      [self](bool bOk, const qvk::FHttpResponse& response) {
        self->OnStormEventYears(bOk, response);
      },
      60.f);
}

void FQVKFloodHistory::StormReportsNear(const std::string& listText) {
  const json root = ParseObject(listText);
  const auto events = root.is_object() ? root.find("events") : root.end();
  if (!root.is_object() || events == root.end() || !events->is_array()) {
    SetSourceStatus("noaa", "NOAA storm reports: the saved list can't be read (delete "
                            "Saved/QVK/FloodHistory to rebuild it)");
    return;
  }
  const std::string placeKey = qvk::ToUpper(PlaceName);
  std::vector<FQVKFloodRecord> rows;
  for (const json& event : *events) {
    if (!event.is_object()) {
      continue;
    }
    const std::string text = StringOf(event, "text");
    float d = -1.f;
    double lat = 0.0;
    double lon = 0.0;
    // Events with coordinates must lie within 5 km. Those without are kept only if their text
    // mentions the place name in any case, and they show no distance; an unnamed place therefore
    // gets none of them.
    if (NumberOf(event, "lat", lat) && NumberOf(event, "lon", lon)) {
      d = static_cast<float>(DistanceKmTo(lat, lon));
      if (d > 5.f) {
        continue;
      }
    } else if (placeKey.empty() || qvk::ToUpper(text).find(placeKey) == std::string::npos) {
      continue;
    }
    const std::string loc = StringOf(event, "loc");
    const std::string damage = StringOf(event, "dmg");
    const std::string damagePart = !damage.empty() && !qvk::EqualsIgnoreCase(damage, "0.00K")
                                       ? "Damage " + damage + ". "
                                       : std::string();
    rows.push_back({StringOf(event, "d"), "NOAA storm report",
                    StringOf(event, "t") + ": " + (loc.empty() ? StringOf(event, "z") : loc),
                    damagePart + FirstCharacters(text, 400),
                    std::string(StormEventPageHost) +
                        "/stormevents/eventdetails.jsp?id=" + QVKUrlEncode(StringOf(event, "id")),
                    d});
  }
  // Sorting before the cut makes the 60 rows that remain the newest ones.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const FQVKFloodRecord& a, const FQVKFloodRecord& b) {
                     return LessIgnoringCase(b.Date, a.Date);
                   });
  if (rows.size() > 60) {
    rows.resize(60);
  }
  SetSourceStatus("noaa", rows.empty() ? "NOAA storm reports: none within 5 km" : "");
  if (!rows.empty()) {
    AddRecords(std::move(rows));
  }
}
