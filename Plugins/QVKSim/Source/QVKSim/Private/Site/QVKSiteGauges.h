#pragma once
// Which gauges matter for a site: its own inflow gauges and tide boundaries ("gauges.json" in the
// site folder) and the flow and rain gauges of the program's catalogue ("Data/bay_gauges.json").

#include "Site/QVKFetchRecords.h"

#include <string>
#include <string_view>
#include <vector>

// The gauge lists of a fetch job, as the site's gauge file and the catalogue give them.
struct FQVKSiteGaugeList {
  // The site's inflow gauges in file order, then the catalogue's flow gauges in file order.
  std::vector<FQVKSiteGauge> SiteGauges;
  std::vector<FQVKCdecRainGauge> CdecRainGauges;
  std::vector<FQVKScvwdRainGauge> ScvwdRainGauges;
  // Tide boundary of the site network -> tide station id.
  TQVKTextMap<std::string> TideStationOfBoundary;
  // Whole sentences on entries that were left out and why.
  std::vector<std::string> Log;
};

// Reads siteFolder/gauges.json and the catalogue into `list`. False with a reason (and `list` as
// it was) when the site has no readable gauge file; a missing or broken catalogue only leaves its
// lists empty. A gauge without a position (neither "x" and "y" nor "lat" and "lon") is left out
// with a line in `list.Log`.
bool ReadSiteGauges(const std::string& siteFolder, FQVKSiteGaugeList& list, std::string& error);

// The first gauge whose id equals `id` without regard to case, or null.
const FQVKSiteGauge* FindGauge(const std::vector<FQVKSiteGauge>& gauges, std::string_view id);
