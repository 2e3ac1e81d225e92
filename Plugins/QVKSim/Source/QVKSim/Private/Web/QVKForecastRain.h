#pragma once
// Forecast rain of a Right Now run from the National Weather Service: a grid of points over the
// site box is looked up, each point's answer names the gridpoint forecast of its grid cell, and
// each distinct cell becomes one hourly rain station of the job's RainSources. A gridpoint link
// that leads anywhere but the forecast service is not followed.

#include "Web/QVKRightNowFetch.h"

#include <string>
#include <string_view>
#include <vector>

// Row 6 of the plan: the rain window is the job's window; the points lookups are asked.
void RequestForecast(FQVKRightNowFetch& job);

struct FQVKForecastPoint {
  double Lat = 0.0;
  double Lon = 0.0;
};
// The points looked up over the job's box: centres of cells 0.18 degrees high and 0.23 wide laid
// from its south-west corner, latitude outer. None for a box that is not finite or would need
// more points than any site does.
std::vector<FQVKForecastPoint> ForecastPoints(const FQVKRightNowFetch& job);

// A points answer: asks the gridpoint forecast it names, under the key part `keyPart`.
void OnForecastPoints(FQVKRightNowFetch& job, FQVKForecastPoint point, const std::string& keyPart,
                      std::string_view answer);
// A gridpoint answer: adds the rain station of its cell, placed at `point`.
void ParseNwsGridForecast(FQVKRightNowFetch& job, FQVKForecastPoint point, std::string_view answer);

// The hours of an ISO 8601 duration as the forecast writes them ("PT6H", "P1DT6H", "PT20M");
// years, months, weeks and seconds add nothing. False for a duration no forecast period has.
bool ForecastDurationHours(std::string_view duration, double& hours);
