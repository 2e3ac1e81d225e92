#pragma once
// What the find box's text means: a coordinate (degrees with hemisphere letters, or two plain
// numbers), else the name of a place or gauge. Plain rules, without any widget, so the find box
// and the pawn share them and tests read them as tables.

#include "Site/QVKGauges.h"
#include "Site/QVKSiteExtras.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct FQVKFindCandidate {
  std::string Name;
  std::string Kind;
  FQVKVector Position;
  int32_t Rank = 0; // lower ranks come first
};

// What a text is looked up in. `LatLonToWorld` answers false for a point off the map.
struct FQVKFindSources {
  std::span<const FQVKPlace> Places;
  std::span<const FQVKCreekGauge> CreekGauges;
  std::span<const FQVKUserGauge> UserGauges;
  std::function<bool(double lat, double lon, FQVKVector& out)> LatLonToWorld;
};

// The label of a place class 0 to 4 (clamped).
std::string_view PlaceKindName(int32_t placeClass);
// The kind of a creek gauge by the source its id names: "USGS gauge", "CDEC gauge", "NOAA gauge",
// a district sensor (no prefix) "Valley Water gauge", no id at all "creek gauge".
std::string CreekGaugeKind(std::string_view id);

// Turns `text` into a world point. False with `outMessage` saying why (or untouched when there is
// nothing to say); `outName` is the found name, for the box's completion.
bool ResolveFindText(const FQVKFindSources& sources, std::string_view text, FQVKVector& outPoint,
                     std::string& outMessage, std::string& outName);

// The dimmed rest of the completion behind the typed text.
std::string SuggestionTail(std::string_view typed, std::string_view suggestion);
// The completion kept for `typed`: `suggestion` when it starts with it (ignoring case), else empty.
std::string KeptSuggestion(std::string_view typed, std::string_view suggestion);
