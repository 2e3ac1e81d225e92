// The catalogue of maps: where it lies, how "maps.json" is read and checked, and the names its
// files are asked for by.

#include "Web/QVKMapDownloads.h"

#include "Site/QVKVersionInfo.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKHttp.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <limits>

namespace {

// A catalogue number truncated toward zero; false for anything that is not a finite number.
bool ToInt64(const qvk::FJson& value, int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    out = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
              ? std::numeric_limits<int64_t>::max()
              : static_cast<int64_t>(u);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return true;
  }
  if (!value.is_number_float()) {
    return false;
  }
  const double d = std::trunc(value.get<double>());
  if (!std::isfinite(d)) {
    return false;
  }
  // Beyond the 64-bit range the value is absurd either way; keep it out of range, not undefined.
  if (d >= 9.2e18) {
    out = std::numeric_limits<int64_t>::max();
  } else if (d <= -9.2e18) {
    out = std::numeric_limits<int64_t>::min();
  } else {
    out = static_cast<int64_t>(d);
  }
  return true;
}

// The member as a string, empty when missing; false when present and not a string.
bool OptionalText(const qvk::FJson& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    out.clear();
    return true;
  }
  if (!it->is_string()) {
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// The member as a number, 0 when missing; false when present and not a number.
bool OptionalNumber(const qvk::FJson& object, const char* key, int64_t& out) {
  const auto it = object.find(key);
  out = 0;
  return it == object.end() || ToInt64(*it, out);
}

bool IsHexDigest(const std::string& text) {
  if (text.size() != 40) {
    return false;
  }
  for (const char c : text) {
    const bool bHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!bHex) {
      return false;
    }
  }
  return true;
}

bool ReadMapFile(const qvk::FJson& object, FQVKMapFile& file) {
  if (!object.is_object()) {
    return false;
  }
  const auto path = object.find("path");
  if (path == object.end() || !path->is_string()) {
    return false;
  }
  file.Path = path->get<std::string>();
  int64_t parts = 0;
  if (!OptionalNumber(object, "size", file.Size) || !OptionalNumber(object, "zsize", file.ZSize) ||
      !OptionalText(object, "sha1", file.Sha1) || !OptionalNumber(object, "parts", parts)) {
    return false;
  }
  file.Parts = static_cast<int32_t>(std::clamp<int64_t>(parts, 0, 999));
  return IsValidMapFile(file);
}

bool ReadMapEntry(const qvk::FJson& object, FQVKMapEntry& entry) {
  const auto id = object.find("id");
  if (id == object.end() || !id->is_string() || !IsValidMapId(id->get<std::string>())) {
    return false;
  }
  entry.Id = id->get<std::string>();
  if (!OptionalText(object, "name", entry.Name) ||
      !OptionalText(object, "description", entry.Description) ||
      !OptionalText(object, "version", entry.Version) || !OptionalText(object, "tag", entry.Tag)) {
    return false;
  }
  const auto files = object.find("files");
  if (files == object.end() || !files->is_array()) {
    return false;
  }
  for (const qvk::FJson& element : *files) {
    FQVKMapFile file;
    if (!ReadMapFile(element, file)) {
      return false; // one bad file drops the whole map
    }
    entry.Files.push_back(std::move(file));
  }
  return !entry.Files.empty();
}

// Percent escapes in upper-case hexadecimal for everything but letters, digits and - _ . ~.
std::string PercentEncode(const std::string& text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool bPlain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' || u == '~';
    if (bPlain) {
      out += c;
    } else {
      out += '%';
      out += Digits[u >> 4];
      out += Digits[u & 0xF];
    }
  }
  return out;
}

// The map server's built-in address, used when the setting reads only "https:" or "http:".
std::string BuiltInMapServer() {
  return QVKServiceTable()[static_cast<size_t>(EQVKService::MapServer)].DefaultBase;
}

bool IsBareScheme(const std::string& text) {
  return qvk::EqualsIgnoreCase(text, "https:") || qvk::EqualsIgnoreCase(text, "http:");
}

} // namespace

int64_t MapFileDownloadSize(const FQVKMapFile& file) {
  return file.ZSize > 0 ? file.ZSize : file.Size;
}

int64_t MapEntryDownloadSize(const FQVKMapEntry& entry) {
  int64_t total = 0;
  for (const FQVKMapFile& file : entry.Files) {
    // Valid files are at most 2 GiB each, so only a catalogue of billions of files could overflow.
    total += std::max<int64_t>(0, MapFileDownloadSize(file));
  }
  return total;
}

bool IsSafeMapFilePath(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ':' || c == '\\') {
      return false;
    }
  }
  const std::vector<std::string> segments = qvk::Split(path, '/');
  for (const std::string& segment : segments) {
    if (segment.empty() || segment == "." || segment.find("..") != std::string::npos ||
        segment.find(".tmp-") != std::string::npos) {
      return false;
    }
  }
  // The install writes these two at the top of the map folder; a map file must not stand there.
  return !(segments.size() == 1 && (qvk::EqualsIgnoreCase(path, ".version") ||
                                    qvk::EqualsIgnoreCase(path, "map_version.json")));
}

bool IsValidMapFile(const FQVKMapFile& file) {
  return IsSafeMapFilePath(file.Path) && file.Size >= 0 && file.Size <= MaxMapFileBytes &&
         file.ZSize >= 0 && file.ZSize <= MaxMapFileBytes &&
         (file.Sha1.empty() || IsHexDigest(file.Sha1)) && file.Parts >= 0 && file.Parts <= 999;
}

bool ParseMapList(const std::string& text, std::vector<FQVKMapEntry>& out, std::string& error) {
  qvk::FJson json;
  if (!qvk::ParseJson(text, json) || !json.is_object()) {
    error = "the map list could not be read";
    return false;
  }
  const auto maps = json.find("maps");
  if (maps == json.end() || !maps->is_array()) {
    error = "the map list has no maps";
    return false;
  }
  std::vector<FQVKMapEntry> list;
  for (const qvk::FJson& element : *maps) {
    FQVKMapEntry entry;
    if (element.is_object() && ReadMapEntry(element, entry)) {
      list.push_back(std::move(entry));
    }
  }
  out = std::move(list);
  error.clear();
  return true;
}

std::string GetMapCatalogUrl() {
  std::string server = qvk::Trim(qvk::Config::GetString("MapServerUrl").value_or(""));
  std::string catalog = qvk::Trim(qvk::Config::GetString("MapCatalogUrl").value_or(""));
  // The one switch that points every service at a local server covers the map server too.
  if (const std::string overridden = qvk::Trim(QVKServiceBaseOverride());
      qvk::IsWebAddress(overridden)) {
    server = overridden;
  }
  if (IsBareScheme(server)) {
    server = BuiltInMapServer();
  }
  if (IsBareScheme(catalog)) {
    catalog.clear();
  }
  if (server.empty()) {
    return catalog.empty()
               ? qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "MapServer"), "maps.json")
               : catalog;
  }
  if (server.back() == '/') {
    server.pop_back();
  }
  const char* version =
      qvk::DirectoryExists(qvk::Paths::PluginDir()) ? QVKPluginVersionName : "0.0.0";
  return qvk::Printf("%s/version_%s/maps.json", server.c_str(), version);
}

std::string MapBaseUrl(const std::string& location) {
  const size_t slash = location.rfind('/');
  return slash == std::string::npos ? location : location.substr(0, slash);
}

std::string MapFileRequestName(const std::string& id, const FQVKMapFile& file, int32_t part,
                               bool bEncoded) {
  std::string name = bEncoded ? PercentEncode(id) : id;
  for (const std::string& segment : qvk::Split(file.Path, '/')) {
    name += "/" + (bEncoded ? PercentEncode(segment) : segment);
  }
  if (file.ZSize > 0) {
    name += ".z";
  }
  if (file.Parts > 0) {
    name += qvk::Printf(".%03d", static_cast<int>(part));
  }
  return name;
}
