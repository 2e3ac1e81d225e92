/*
 * Flattens a flood query into typed rows in display order, with the text of each line already
 * formatted. BuildFloodRows reads the query as it stands and keeps nothing, so a changed query
 * needs a new call.
 */
#include "View/QVKFloodHistoryRows.h"

#include "Web/QVKBrowserLinks.h"
#include "Web/QVKFloodHistory.h"

#include "Platform/Core/QVKText.h"

#include <cstdio>

std::string FloodPlaceLine(const FQVKFloodHistory* query) {
  if (query == nullptr) {
    return {};
  }
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%.5f, %.5f", query->Lat, query->Lon);
  return query->PlaceName + (query->PlaceName.empty() ? "" : FloodRowSeparator) + numbers;
}

std::string FloodDateLine(const std::string& date, float distanceKm) {
  std::string line = date;
  // A negative distance leaves the part out, while 0 is shown as "0.0 km away".
  if (distanceKm >= 0.0f) {
    char distance[48];
    std::snprintf(distance, sizeof distance, "%.1f km away", static_cast<double>(distanceKm));
    line += (date.empty() ? "" : FloodRowSeparator) + std::string(distance);
  }
  return line;
}

std::vector<FQVKFloodRow> BuildFloodRows(const FQVKFloodHistory* query) {
  std::vector<FQVKFloodRow> rows;
  if (query == nullptr) {
    return rows;
  }
  for (const std::string& status : query->StatusLines) {
    rows.push_back({EQVKFloodRowKind::Status, status, {}, {}, {}});
  }
  std::string previousSource;
  for (const FQVKFloodRecord& record : query->Records) {
    // Compares with the record just before, ignoring case, and does not sort: sources A, A, B, A
    // give three headings. A first record with an empty source gets none.
    if (qvk::ToLower(record.Source) != qvk::ToLower(previousSource)) {
      rows.push_back({EQVKFloodRowKind::Heading, record.Source, {}, {}, {}});
    }
    previousSource = record.Source;
    // Addresses come from web answers: anything but a plain web address shows as text.
    rows.push_back({EQVKFloodRowKind::Record, record.Title,
                    FloodDateLine(record.Date, record.DistanceKm), record.Detail,
                    IsBrowserLink(record.Url) ? record.Url : std::string()});
  }
  // Any status line already fills the panel, so the "none" row needs both lists empty.
  if (query->Records.empty() && query->StatusLines.empty()) {
    rows.push_back({EQVKFloodRowKind::None, {}, {}, {}, {}});
  }
  return rows;
}
