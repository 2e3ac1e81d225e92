#pragma once
// Where each public web service is reached. Every service has one base address (scheme, host and
// an optional path, no trailing slash) in section "QVK" of the configuration, defaulting to the
// real service; request builders append their path and query to it. One switch points every
// service at a single base, so tests and offline demonstrations talk to a local server:
//   -QVKServiceBase=<address>  or  QVK_SERVICE_BASE=<address>   (the switch wins)
// A setting or switch that is not an http or https address is ignored.

#include <span>
#include <string>
#include <string_view>

enum class EQVKService {
  Tides,            // NOAA tides and currents (datagetter)
  UsgsWater,        // USGS water data (OGC API)
  Cdec,             // California Data Exchange Center
  Ncei,             // NOAA NCEI climate data and storm-event files
  Weather,          // National Weather Service forecasts
  EarthdataSearch,  // NASA Earthdata granule search
  EarthdataData,    // NASA Earthdata OPeNDAP data server
  EarthdataSignIn,  // NASA Earthdata sign-in
  ClimateDataStore, // Copernicus Climate Data Store
  RiverForecast,    // NOAA California Nevada River Forecast Center
  ValleyWater,      // Santa Clara Valley Water rain and sensor data
  NationalMap,      // USGS National Map imagery export
  OpenFema,         // OpenFEMA flood-insurance claims
  Gdelt,            // GDELT news search
  MapServer,        // the map download server (its catalogue and map files)
};

struct FQVKServiceInfo {
  EQVKService Service;
  const char* Key;         // configuration key in section "QVK"
  const char* DefaultBase; // the real service
};

// Every service, in the order of the enumeration.
std::span<const FQVKServiceInfo> QVKServiceTable();

// The service's base address: the switch, else its configuration key, else its default. The map
// server is the exception: its key may be empty or a bare "https:" and its catalogue a file on
// disk (GetMapCatalogUrl reads them); its default here is the address a bare "https:" stands for.
std::string QVKServiceBase(EQVKService service);
// The base followed by `pathAndQuery` (which starts with "/").
std::string QVKServiceUrl(EQVKService service, std::string_view pathAndQuery);
// True when `url` is an http or https address on the same origin (scheme, host and port) as the
// service's base. Links taken from answers (a forecast grid, a data file) are followed only then,
// so an answer can never send a request, or a token, to another server.
bool IsServiceLink(EQVKService service, std::string_view url);

// The switch's address as read from the command line or the environment; empty when unset.
std::string QVKServiceBaseOverride();
// Replaces what the command line and the environment say (tests); empty goes back to them.
void SetServiceBaseOverride(const std::string& base);
