#pragma once
// What the flood history panel lists for the current state of a query: its status lines, then
// the records under a heading wherever the source changes, or a "none found" line. Plain rules;
// the panel only turns the rows into widgets.

#include <string>
#include <vector>

class FQVKFloodHistory;

enum class EQVKFloodRowKind { Status, Heading, Record, None };

struct FQVKFloodRow {
  EQVKFloodRowKind Kind = EQVKFloodRowKind::Status;
  std::string Text;     // status line, heading, or the record's title
  std::string DateLine; // record only; empty: no date line
  std::string Detail;   // record only
  std::string Url;      // record only; set only for an address the browser may open
};

// "  ·  ", between the parts of a line.
inline constexpr const char* FloodRowSeparator = "  \u00B7  ";

// The place line under the panel's title; empty without a query.
std::string FloodPlaceLine(const FQVKFloodHistory* query);
// The date line of a record: its date and its distance (when 0 or more).
std::string FloodDateLine(const std::string& date, float distanceKm);
// The rows in the order shown; none without a query.
std::vector<FQVKFloodRow> BuildFloodRows(const FQVKFloodHistory* query);
