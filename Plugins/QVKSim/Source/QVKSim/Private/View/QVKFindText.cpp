/*
 * Resolves typed text to a world point by trying three readings in turn: degrees with hemisphere
 * letters, two plain numbers, then a name among the places and gauges. The first coordinate
 * reading that fits decides, even when its point is off the map; other text goes on to the name
 * search. That search builds and ranks its candidates anew from the sources on each call, so
 * nothing is kept between calls. The two suggestion helpers at the end serve the completion and
 * touch no sources.
 */
#include "View/QVKFindText.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* CoordinateHint = "Type latitude and longitude, e.g. 37.3230 -122.0322";
constexpr const char* NoMatch = "No place or gauge by that name";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign, digits and at most one decimal point, with at least one digit.
bool IsNumeric(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  bool bDigit = false;
  bool bPoint = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      bDigit = true;
    } else if (s[i] == '.' && !bPoint) {
      bPoint = true;
    } else {
      return false;
    }
  }
  return bDigit;
}

double ToDouble(const std::string& s) {
  return std::strtod(s.c_str(), nullptr);
}

std::string CoordinateText(double lat, double westLon, bool bOk) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.5f\u00B0 N, %.5f\u00B0 W%s", lat, westLon,
                bOk ? "" : "  is off the map");
  return buffer;
}

// Both coordinate forms end here. An unset LatLonToWorld counts as off the map, and the message is
// written either way. It wants degrees west, hence the sign change: -122.0322 is shown as
// 122.03220 W.
bool AtPoint(const FQVKFindSources& sources, double lat, double lon, FQVKVector& outPoint,
             std::string& outMessage) {
  const bool bOk = sources.LatLonToWorld && sources.LatLonToWorld(lat, lon, outPoint);
  outMessage = CoordinateText(lat, -lon, bOk);
  return bOk;
}

// Degrees, minutes and seconds with hemisphere letters; false unless exactly two pairs result.
bool HemisphereForm(const FQVKFindSources& sources, const std::string& t, FQVKVector& outPoint,
                    std::string& outMessage, bool& bApplied) {
  std::string u = t;
  for (char& c : u) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of a degree sign can be.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const bool bNS = u.find_first_of("NS") != std::string::npos;
  const bool bWE = u.find_first_of("WE") != std::string::npos;
  // Names contain these letters too, so only a text that starts with a digit is read as degrees.
  if (!bNS || !bWE || u.empty() || !IsDigit(u[0])) {
    return false;
  }
  std::string buffer;
  std::vector<double> parts;
  std::vector<std::pair<double, char>> pairs;
  for (const char c : u) {
    if (IsDigit(c) || c == '.') {
      buffer += c;
      continue;
    }
    if (!buffer.empty()) {
      parts.push_back(ToDouble(buffer));
      buffer.clear();
    }
    // A letter closes a pair only when numbers stand before it; other characters merely end a
    // number. "49 Newton Square" thus yields the single pair 49 N and is left to the name search.
    if ((c == 'E' || c == 'N' || c == 'S' || c == 'W') && !parts.empty()) {
      double value = 0.0;
      // Each part is worth a sixtieth of the one before: 37 19 22.8 gives 37 + 0.31667 + 0.00633 =
      // 37.323.
      for (size_t k = 0; k < parts.size(); ++k) {
        value += parts[k] / std::pow(60.0, static_cast<double>(k));
      }
      pairs.emplace_back(value, c);
      parts.clear();
    }
  }
  if (pairs.size() != 2) {
    return false;
  }
  // From here the text counts as a coordinate, and the caller returns this result without trying a
  // name.
  bApplied = true;
  double lat = 0.0;
  double lon = 0.0;
  for (const auto& [value, letter] : pairs) {
    if (letter == 'N') {
      lat = value;
    } else if (letter == 'S') {
      lat = -value;
    } else if (letter == 'E') {
      lon = value;
    } else {
      lon = -value;
    }
  }
  return AtPoint(sources, lat, lon, outPoint, outMessage);
}

std::vector<FQVKFindCandidate> Candidates(const FQVKFindSources& sources) {
  std::vector<FQVKFindCandidate> out;
  out.reserve(sources.Places.size() + sources.CreekGauges.size() + sources.UserGauges.size());
  for (const FQVKPlace& place : sources.Places) {
    const int32_t placeClass = std::clamp(place.Class, 0, 4);
    // Clamped so that class x 100000000 stays inside 32 bits.
    const int32_t weight = std::min(place.Weight, 99999999);
    // The class outweighs the weight, and a heavier place comes first within its class. A city of
    // weight 5000 ranks -5000 and a town of the same weight 99995000, so the gauges' 40 and 50
    // fall between them.
    out.push_back({place.Name, std::string(PlaceKindName(placeClass)), place.Location,
                   placeClass * 100000000 - weight});
  }
  for (const FQVKCreekGauge& gauge : sources.CreekGauges) {
    out.push_back({gauge.Name, CreekGaugeKind(gauge.Id), gauge.Location, 50});
  }
  for (const FQVKUserGauge& gauge : sources.UserGauges) {
    out.push_back({gauge.Name, "your gauge", gauge.Location, 40});
  }
  // FindByName takes the first match, so this order settles which of several equal names wins. A
  // stable sort keeps equal ranks in the order of their source list.
  std::stable_sort(
      out.begin(), out.end(),
      [](const FQVKFindCandidate& a, const FQVKFindCandidate& b) { return a.Rank < b.Rank; });
  return out;
}

// The first candidate by prefix, else by the start of a later word; null for none.
const FQVKFindCandidate* FindByName(const std::vector<FQVKFindCandidate>& candidates,
                                    const std::string& t) {
  const std::string lower = qvk::ToLower(t);
  // A separate first pass lets a name that starts with the text beat a better ranked one that only
  // has it in a later word.
  for (const FQVKFindCandidate& c : candidates) {
    if (qvk::StartsWith(qvk::ToLower(c.Name), lower)) {
      return &c;
    }
  }
  // The space put before both texts ties the match to the start of a word: "creek" finds "Stevens
  // Creek" but not "Stevenscreek".
  const std::string word = " " + lower;
  for (const FQVKFindCandidate& c : candidates) {
    if ((" " + qvk::ToLower(c.Name)).find(word) != std::string::npos) {
      return &c;
    }
  }
  return nullptr;
}

bool NameForm(const FQVKFindSources& sources, const std::string& t, FQVKVector& outPoint,
              std::string& outMessage, std::string& outName) {
  // Must stay alive to the end of the method, because FindByName returns a pointer into it.
  const std::vector<FQVKFindCandidate> candidates = Candidates(sources);
  const FQVKFindCandidate* found = FindByName(candidates, t);
  if (found == nullptr) {
    outMessage = NoMatch;
    return false;
  }
  outPoint = found->Position;
  outName = found->Name;
  outMessage = found->Name + "  (" + found->Kind + ")";
  return true;
}

} // namespace

std::string_view PlaceKindName(int32_t placeClass) {
  static constexpr std::string_view names[] = {"city", "town", "suburb", "village",
                                               "neighbourhood"};
  return names[std::clamp(placeClass, 0, 4)];
}

std::string CreekGaugeKind(std::string_view id) {
  const std::string lower = qvk::ToLower(id);
  if (qvk::StartsWith(lower, "usgs-")) {
    return "USGS gauge";
  }
  if (qvk::StartsWith(lower, "cdec-")) {
    return "CDEC gauge";
  }
  if (qvk::StartsWith(lower, "noaa-")) {
    return "NOAA gauge";
  }
  return qvk::Trim(id).empty() ? "creek gauge" : "Valley Water gauge";
}

bool ResolveFindText(const FQVKFindSources& sources, std::string_view text, FQVKVector& outPoint,
                     std::string& outMessage, std::string& outName) {
  const std::string t = qvk::Trim(text);
  if (t.empty()) {
    return false;
  }
  bool bApplied = false;
  const bool bHemisphere = HemisphereForm(sources, t, outPoint, outMessage, bApplied);
  // Tells a coordinate off the map, which ends the search, from a text that is not in this form.
  if (bApplied) {
    return bHemisphere;
  }
  std::vector<std::string> pieces;
  std::string piece;
  // The added space ends the last piece, so it is stored like the others. Empty pieces, as between
  // the comma and the space in "37.3, -122.0", are dropped.
  for (const char c : t + " ") {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!piece.empty()) {
        pieces.push_back(piece);
      }
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (pieces.size() == 2 && IsNumeric(pieces[0]) && IsNumeric(pieces[1])) {
    double a = ToDouble(pieces[0]);
    double b = ToDouble(pieces[1]);
    // No latitude exceeds 90, so "-122.0322 37.3230" is taken as longitude first and swapped.
    if (std::abs(a) > 90.0 && std::abs(b) <= 90.0) {
      std::swap(a, b);
    }
    // Only values above 90 are turned: 122.0322 becomes -122.0322, while 80 stays as typed. An
    // eastern longitude above 90 therefore needs the form with hemisphere letters.
    if (b > 90.0) {
      b = -b; // a western longitude written without its sign
    }
    return AtPoint(sources, a, b, outPoint, outMessage);
  }
  // A name may start with a number ("49 Mile Drive"): the name is tried before the hint.
  if (NameForm(sources, t, outPoint, outMessage, outName)) {
    return true;
  }
  // Replaces the message NameForm has just left, since a text that begins with a number may be an
  // unfinished coordinate.
  if (!pieces.empty() && IsNumeric(pieces[0])) {
    outMessage = CoordinateHint;
  }
  return false;
}

// Cuts by length without comparing, so the suggestion must already start with the typed text, as
// KeptSuggestion checks: "san" and "San Jose" give " Jose".
std::string SuggestionTail(std::string_view typed, std::string_view suggestion) {
  if (typed.size() >= suggestion.size()) {
    return {};
  }
  return std::string(suggestion.substr(typed.size()));
}

std::string KeptSuggestion(std::string_view typed, std::string_view suggestion) {
  if (!qvk::StartsWith(qvk::ToLower(suggestion), qvk::ToLower(typed))) {
    return {};
  }
  return std::string(suggestion);
}
