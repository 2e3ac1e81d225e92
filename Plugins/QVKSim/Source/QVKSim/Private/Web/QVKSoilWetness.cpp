/*
 * Loads a soil moisture grid in two stages through the job's Fetch. RequestSoilGranules searches
 * for the start hour's file, OnSoilGranules takes the data link from the answer and asks for two
 * soil layers with the token, and ParseNldasAscii adds the layers into the job's SoilGrid. The
 * callbacks hold a plain pointer to the job, so the job must outlive its fetches. A stage that
 * gives up leaves the reason in SoilNote.
 */
#include "Web/QVKSoilWetness.h"

#include "Web/QVKAccounts.h"
#include "Web/QVKAnswerNumbers.h"
#include "Web/QVKServiceAddresses.h"
#include "Web/QVKServiceLinks.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using qvk::FDateTime;

constexpr int64_t TicksPerHour = 3600 * FDateTime::TicksPerSecond;
constexpr float SearchTimeoutSeconds = 30.0f;
constexpr float DataTimeoutSeconds = 60.0f;
constexpr double CellDegrees = 0.125;
constexpr size_t MaxLinkLength = 2048;
// The index ranges of the grid in the NLDAS grid: the first time step, latitudes 94 to 109,
// longitudes 14 to 31, percent-encoded.
constexpr const char* Subset = "%5B0:0%5D%5B94:109%5D%5B14:31%5D";

// Where `part` first stands in `text`, letter case ignored.
size_t FindIgnoreCase(std::string_view text, std::string_view part) {
  return qvk::ToLower(text).find(qvk::ToLower(part));
}

// The longest number at the start of `text`.
bool LeadingNumber(std::string_view text, double& out) {
  // Takes the run of characters that can occur in a number, then shortens it from the end until it
  // reads as one. If "37.5e" is refused, "37.5" is tried next.
  size_t end = 0;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.' ||
          text[end] == '-' || text[end] == '+' || text[end] == 'e' || text[end] == 'E')) {
    ++end;
  }
  for (; end > 0; --end) {
    if (AnswerNumberText(text.substr(0, end), out)) {
      return true;
    }
  }
  return false;
}

} // namespace

std::string FindNldasGranuleLink(std::string_view escapedAnswer) {
  // JSON may write every slash escaped; the link reads the same either way.
  const std::string answer = qvk::ReplaceAll(std::string(escapedAnswer), "\\/", "/");
  // The service's real address, and its base while the services point at another server.
  const std::string bases[2] = {
      QVKServiceTable()[static_cast<size_t>(EQVKService::EarthdataData)].DefaultBase,
      QVKServiceBase(EQVKService::EarthdataData)};
  // npos is the largest size_t, so the minimum keeps the earliest match of either base and stays
  // npos when neither occurs.
  size_t at = std::string_view::npos;
  for (const std::string& base : bases) {
    // The added slash makes the host end there; a longer host name that merely begins with the
    // base does not match.
    at = std::min(at, FindIgnoreCase(answer, base + "/"));
  }
  if (at == std::string_view::npos) {
    return {};
  }
  // The link runs to the closing quote of its JSON string. Without a quote it takes the rest of
  // the answer, which the length limit below then bounds.
  const size_t quote = answer.find('"', at);
  const std::string link =
      answer.substr(at, quote == std::string::npos ? std::string::npos : quote - at);
  if (link.size() > MaxLinkLength || !qvk::IsWebAddress(link)) {
    return {};
  }
  return ServiceLinkToFollow(EQVKService::EarthdataData, link);
}

void RequestSoilGranules(FQVKRightNowFetch& job) {
  RequestSoilGranules(job, FQVKAccounts::GetEarthdataToken());
}

void RequestSoilGranules(FQVKRightNowFetch& job, const std::string& token) {
  if (token.empty()) {
    job.SoilNote = "soil wetness: no Earthdata token (Data accounts on the start page)";
    return;
  }
  const FDateTime start = job.StartTime;
  // Cuts the start time down to its full hour: a start at 14:37 searches from 14:00:00 to
  // 14:59:59.
  const FDateTime hour = start.Date() + static_cast<int64_t>(start.Hour()) * TicksPerHour;
  FQVKRightNowFetch* self = &job;
  job.Fetch(
      QVKServiceUrl(EQVKService::EarthdataSearch,
                    "/search/granules.json?short_name=NLDAS_NOAH0125_H&version=2.0"
                    "&temporal=" +
                        hour.Format("%Y-%m-%dT%H:00:00Z") + "," +
                        hour.Format("%Y-%m-%dT%H:59:59Z")),
      "nldas_cmr_" + hour.Format("%Y%m%d%H"),
      [self, token, hour](const std::string& text) { OnSoilGranules(*self, token, hour, text); },
      nullptr, SearchTimeoutSeconds, std::string());
}

void OnSoilGranules(FQVKRightNowFetch& job, const std::string& token, FDateTime hour,
                    std::string_view answer) {
  const std::string link = FindNldasGranuleLink(answer);
  if (link.empty()) {
    job.SoilNote = "soil wetness: NLDAS file for the start hour not found";
    return;
  }
  // The token goes only to the OPeNDAP service, over https (or to this machine).
  if (!MayCarryToken(EQVKService::EarthdataData, link)) {
    job.SoilNote = "soil wetness: the NLDAS file's address is not secure, so the Earthdata "
                   "token was not sent";
    return;
  }
  // Set before the data is requested, because ParseNldasAscii reads the origin and size back from
  // the job to place its values.
  job.SoilOriginLat = SoilGridOriginLat;
  job.SoilOriginLon = SoilGridOriginLon;
  job.SoilRows = SoilGridRows;
  job.SoilCols = SoilGridCols;
  job.Fetch(link + ".dds", "nldas_dds", nullptr, nullptr, DataTimeoutSeconds, token,
            EQVKAnswerFormat::Text);
  FQVKRightNowFetch* self = &job;
  // Both layers come in one answer. The index ranges include both ends, so 94 to 109 gives 16 rows
  // and 14 to 31 gives 18 columns, the same as SoilGridRows and SoilGridCols.
  job.Fetch(
      link + ".ascii?SoilM_0_10cm" + Subset + ",SoilM_10_40cm" + Subset,
      "nldas_soil_" + hour.Format("%Y%m%d%H"),
      [self](const std::string& text) { ParseNldasAscii(*self, text); }, nullptr,
      DataTimeoutSeconds, token, EQVKAnswerFormat::Text);
}

void ParseNldasAscii(FQVKRightNowFetch& job, std::string_view answer) {
  // Sizes come from the job and are checked: the grid is never larger than the fixed one.
  const int32_t rows = std::clamp(job.SoilRows, 0, SoilGridRows);
  const int32_t cols = std::clamp(job.SoilCols, 0, SoilGridCols);
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // A cell starts at -1, meaning no value, and keeps it when the answer has no line or too few
  // numbers for it.
  std::vector<float> layers[2] = {std::vector<float>(cells, -1.0f),
                                  std::vector<float>(cells, -1.0f)};
  const char* prefixes[2] = {"soilm_0_10cm.soilm_0_10cm[", "soilm_10_40cm.soilm_10_40cm["};
  for (std::string line : qvk::Split(answer, '\n', false)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::string lower = qvk::ToLower(line);
    int layer = -1;
    for (int i = 0; i < 2; ++i) {
      if (qvk::StartsWith(lower, prefixes[i])) {
        layer = i;
      }
    }
    const size_t lat = lower.find("lat=");
    double latitude = 0.0;
    if (layer < 0 || lat == std::string::npos ||
        !LeadingNumber(std::string_view(line).substr(lat + 4), latitude)) {
      continue;
    }
    // Checked before it becomes an index: a latitude off the grid fills no row.
    const double row = std::floor((latitude - job.SoilOriginLat) / CellDegrees + 0.5);
    // Adding 0.5 before the floor picks the nearest row: from origin 36.8125, latitude 37.0625
    // gives 0.25 / 0.125 + 0.5 = 2.5, so row 2. The test is written as a negation so that NaN is
    // refused too.
    if (!(row >= 0.0 && row < static_cast<double>(rows))) {
      continue;
    }
    std::vector<std::string> pieces;
    for (const std::string& piece : qvk::Split(line, ',', false)) {
      if (!qvk::Trim(piece).empty()) {
        pieces.push_back(piece);
      }
    }
    // The first piece is the line's label, so piece c + 1 belongs to column c. Values beyond the
    // last column are ignored.
    for (size_t c = 0; c + 1 < pieces.size() && c < static_cast<size_t>(cols); ++c) {
      double value = 0.0;
      // Unreadable and far-off values become -1. A negative value above -1000 passes here but is
      // left out by the test for land below.
      if (!AnswerNumberText(pieces[c + 1], value) || value <= -1000.0 || value >= 5000.0) {
        value = -1.0;
      }
      layers[layer][static_cast<size_t>(row) * static_cast<size_t>(cols) + c] =
          static_cast<float>(value);
    }
  }
  std::vector<float> grid(cells, -1.0f);
  int32_t land = 0;
  for (size_t i = 0; i < cells; ++i) {
    // A cell counts as land only when both layers have a value: 25 and 70 give 95, while 25 and -1
    // leave the cell at -1.
    if (layers[0][i] >= 0.0f && layers[1][i] >= 0.0f) {
      grid[i] = layers[0][i] + layers[1][i];
      ++land;
    }
  }
  if (land > 0) {
    job.SoilGrid = std::move(grid);
    job.SoilNote = qvk::Printf("soil wetness: NASA NLDAS-2 Noah, %d land cells", land);
  } else {
    // Clearing keeps a grid from an earlier answer from standing beside a note that says there are
    // no values.
    job.SoilGrid.clear();
    job.SoilNote = "soil wetness: NLDAS answer had no values";
  }
}
