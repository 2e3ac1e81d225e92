/*
 * Resolves the base address of a web service, then builds request addresses on it or checks links
 * against it. QVKServiceBase is the centre: it tries the shared override, then the service's
 * configuration key, then the table's default, and moves on whenever CleanBase returns nothing
 * usable. QVKServiceUrl and IsServiceLink call it afresh, so a changed override counts from the
 * next call. The override set in code is the only mutable state here and is guarded by a mutex.
 */
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKHttp.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

constexpr std::array<FQVKServiceInfo, 15> Table = {{
    {EQVKService::Tides, "TidesUrl", "https://api.tidesandcurrents.noaa.gov"},
    {EQVKService::UsgsWater, "UsgsWaterUrl", "https://api.waterdata.usgs.gov"},
    {EQVKService::Cdec, "CdecUrl", "https://cdec.water.ca.gov"},
    {EQVKService::Ncei, "NceiUrl", "https://www.ncei.noaa.gov"},
    {EQVKService::Weather, "WeatherUrl", "https://api.weather.gov"},
    {EQVKService::EarthdataSearch, "EarthdataSearchUrl", "https://cmr.earthdata.nasa.gov"},
    {EQVKService::EarthdataData, "EarthdataDataUrl", "https://opendap.earthdata.nasa.gov"},
    {EQVKService::EarthdataSignIn, "EarthdataSignInUrl", "https://urs.earthdata.nasa.gov"},
    {EQVKService::ClimateDataStore, "ClimateDataStoreUrl", "https://cds.climate.copernicus.eu"},
    {EQVKService::RiverForecast, "RiverForecastUrl", "https://www.cnrfc.noaa.gov"},
    {EQVKService::ValleyWater, "ValleyWaterUrl", "https://alert.valleywater.org"},
    {EQVKService::NationalMap, "NationalMapUrl", "https://basemap.nationalmap.gov"},
    {EQVKService::OpenFema, "OpenFemaUrl", "https://www.fema.gov"},
    {EQVKService::Gdelt, "GdeltUrl", "https://api.gdeltproject.org"},
    {EQVKService::MapServer, "MapServerUrl", "https://maps.quorvan.com"},
}};

// QVKServiceBase uses the enumeration value as the table index, so row i must describe service i.
// MapServer has to stay the last enumerator, because the expected size is taken from it.
constexpr bool TableFollowsTheEnumeration() {
  for (size_t i = 0; i < Table.size(); ++i) {
    if (static_cast<size_t>(Table[i].Service) != i) {
      return false;
    }
  }
  return Table.size() == static_cast<size_t>(EQVKService::MapServer) + 1;
}
static_assert(TableFollowsTheEnumeration(), "The service table lists the services in order.");

std::mutex OverrideLock;
std::optional<std::string> OverrideSet;

// A usable base: trimmed, an http or https address, without trailing slashes; else empty.
std::string CleanBase(std::string_view text) {
  std::string base = qvk::Trim(text);
  // All trailing slashes go, since callers append a path that starts with one: a base ending in
  // "/api//" ends in "/api".
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  // With a query or fragment in the base, the appended path would land inside it instead of
  // extending the address.
  if (!qvk::IsWebAddress(base) || base.find_first_of("?#") != std::string::npos) {
    return {};
  }
  return base;
}

} // namespace

std::span<const FQVKServiceInfo> QVKServiceTable() {
  return Table;
}

std::string QVKServiceBaseOverride() {
  {
    // The string is copied out while the lock is held, because SetServiceBaseOverride may replace
    // it from another thread.
    const std::lock_guard lock(OverrideLock);
    if (OverrideSet) {
      return *OverrideSet;
    }
  }
  std::string value;
  if (qvk::CommandLine::Value("QVKServiceBase", value) && !qvk::Trim(value).empty()) {
    return qvk::Trim(value);
  }
  const char* env = std::getenv("QVK_SERVICE_BASE");
  return env != nullptr ? qvk::Trim(env) : std::string();
}

void SetServiceBaseOverride(const std::string& base) {
  const std::lock_guard lock(OverrideLock);
  if (base.empty()) {
    OverrideSet.reset();
  } else {
    OverrideSet = base;
  }
}

std::string QVKServiceBase(EQVKService service) {
  const FQVKServiceInfo& info = Table[static_cast<size_t>(service)];
  // An override that CleanBase turns down does not stop the lookup; the configuration key is tried
  // next.
  if (const std::string base = CleanBase(QVKServiceBaseOverride()); !base.empty()) {
    return base;
  }
  if (const std::optional<std::string> setting = qvk::Config::GetString(info.Key)) {
    if (const std::string base = CleanBase(*setting); !base.empty()) {
      return base;
    }
  }
  return info.DefaultBase;
}

std::string QVKServiceUrl(EQVKService service, std::string_view pathAndQuery) {
  return QVKServiceBase(service) + std::string(pathAndQuery);
}

bool IsServiceLink(EQVKService service, std::string_view url) {
  return qvk::IsWebAddress(url) &&
         qvk::OriginOfUrl(url) == qvk::OriginOfUrl(QVKServiceBase(service));
}
