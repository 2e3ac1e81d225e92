#pragma once
// The optional site files that a scenario names (channel list, storm drains, recharge, reach
// roughness): always looked up by their last name inside the run's site folder, so a scenario
// can never point a run at a file elsewhere.

#include "Platform/Json/QVKReflect.h"

#include <cstdint>
#include <string>
#include <vector>

// The path of `name` reduced to its last component inside `siteFolder`; empty when nothing usable
// is left ("", ".", "..").
std::string SiteFilePath(const std::string& siteFolder, const std::string& name);

// Reads and parses a JSON site file; false when it is missing or not valid JSON.
bool ReadSiteJsonFile(const std::string& siteFolder, const std::string& name, qvk::FJson& out);

// Reads a file of fixed-size records; false when it is missing, empty or not a whole number of
// records.
bool ReadSiteRecordFile(const std::string& siteFolder, const std::string& name, size_t recordBytes,
                        std::vector<uint8_t>& out);

// A JSON number cut to a whole link index in 0 .. numLinks - 1.
bool JsonLinkIndex(const qvk::FJson& value, int32_t numLinks, int64_t& out);

// Little-endian fields of a record.
int32_t ReadInt32LE(const uint8_t* p);
float ReadFloatLE(const uint8_t* p);
