/*
 * Finds, reads and checks the optional files of a site folder. Both readers get their path from
 * SiteFilePath and fail on an empty one, and the remaining functions turn raw JSON numbers and
 * record bytes into checked or typed values.
 */
#include "Run/QVKRunInputs_Files.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <cstring>

std::string SiteFilePath(const std::string& siteFolder, const std::string& name) {
  // Cuts at either kind of slash, so "../other/links.json" becomes "links.json".
  const size_t cut = name.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") {
    return {};
  }
  return qvk::JoinPath(siteFolder, last);
}

bool ReadSiteJsonFile(const std::string& siteFolder, const std::string& name, qvk::FJson& out) {
  const std::string path = SiteFilePath(siteFolder, name);
  std::string text;
  return !path.empty() && qvk::ReadTextFile(path, text) && qvk::ParseJson(text, out);
}

bool ReadSiteRecordFile(const std::string& siteFolder, const std::string& name, size_t recordBytes,
                        std::vector<uint8_t>& out) {
  const std::string path = SiteFilePath(siteFolder, name);
  // A record size of 0 is refused here because the remainder below divides by it.
  if (path.empty() || recordBytes == 0 || !qvk::ReadBinaryFile(path, out)) {
    return false;
  }
  return !out.empty() && out.size() % recordBytes == 0;
}

bool JsonLinkIndex(const qvk::FJson& value, int32_t numLinks, int64_t& out) {
  if (!value.is_number()) {
    return false;
  }
  // Cut towards zero before the range check: 3.9 gives 3 and -0.4 gives 0. NaN and infinity are
  // refused before the integer conversion.
  const double v = std::trunc(value.get<double>());
  if (!std::isfinite(v) || v < 0.0 || v >= static_cast<double>(numLinks)) {
    return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

int32_t ReadInt32LE(const uint8_t* p) {
  // Assembled by shifts, so the result does not depend on the machine's byte order; p must have
  // four readable bytes.
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  int32_t v = 0;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

float ReadFloatLE(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float v = 0.0f;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
