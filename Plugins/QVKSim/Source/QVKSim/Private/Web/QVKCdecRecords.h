#pragma once
// The state water data service's JSON records (flows, stages, rain): one series per station.

#include "Site/QVKFetchRecords.h"

#include <cstdint>
#include <string_view>

// The records of `sensor` in a JSON array of CDEC records, by station id (any case): times in
// UTC (the service keeps Pacific standard time all year), values in the sensor's unit, times
// strictly ascending. Records without a usable value (-9000 or less), station, date or time are
// skipped; a record that names no sensor counts for any. An answer that is not an array gives
// nothing.
TQVKTextMap<FQVKTimeSeries> ParseCdecStationSeries(std::string_view answer, int32_t sensor);
