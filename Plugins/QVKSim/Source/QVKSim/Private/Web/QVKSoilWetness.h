#pragma once
// Soil wetness at a past run's start hour from NASA's NLDAS-2 Noah land model: the hourly
// granule is searched without a token, and its soil moisture is read from the Earthdata OPeNDAP
// service with the user's Earthdata token, as a grid of 16 x 18 cells of 0.125 degrees over the
// Bay Area: the water held in the top 40 cm of soil, mm.

#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKDateTime.h"

#include <string>
#include <string_view>

// The grid's fixed place and size.
inline constexpr double SoilGridOriginLat = 36.8125;
inline constexpr double SoilGridOriginLon = -123.1875;
inline constexpr int32_t SoilGridRows = 16;
inline constexpr int32_t SoilGridCols = 18;

// Row 4 of the plan: the granule search of the start hour, with the saved Earthdata token.
void RequestSoilGranules(FQVKRightNowFetch& job);
// The same with the token given (the search sends it nowhere; the data requests carry it).
void RequestSoilGranules(FQVKRightNowFetch& job, const std::string& token);
// The search answer: sets the grid's place and asks the granule's description and soil moisture.
void OnSoilGranules(FQVKRightNowFetch& job, const std::string& token, qvk::FDateTime hour,
                    std::string_view answer);
// The OPeNDAP ASCII answer: fills SoilGrid and SoilNote.
void ParseNldasAscii(FQVKRightNowFetch& job, std::string_view answer);

// The granule's OPeNDAP address in a search answer ("\/" read as "/"), or empty when the answer
// names none on the Earthdata OPeNDAP service.
std::string FindNldasGranuleLink(std::string_view answer);
