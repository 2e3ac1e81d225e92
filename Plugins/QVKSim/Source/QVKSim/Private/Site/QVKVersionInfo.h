#pragma once
// Which build and which data produced a run: written into every run record so runs can be traced
// and compared later.

#include "Platform/Json/QVKReflect.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FQVKVersionInfo {
  std::string Version;
  std::string Commit;
  std::string Built;
  std::string Engine;
  float SoilQuick = 0.f;
  float SoilSlow = 0.f;
  float SoilHours = 0.f;
  float LtsMargin = 0.f;
  float LtsTidalZ = 0.f;
  // Data file name to the first 8 hex digits of its MD5, in the order the entries were added.
  std::vector<std::pair<std::string, std::string>> DataHashes;
  std::string Display;

  // The digest stored for a file name, or nullptr.
  const std::string* FindDataHash(std::string_view fileName) const;

  static const qvk::FRecordInfo& StaticStruct();
};
// DataHashes is an ordered map, which the reflection has no type for; WriteVersionJson writes it.
QVK_RECORD(FQVKVersionInfo, Version, Commit, Built, Engine, SoilQuick, SoilSlow, SoilHours,
           LtsMargin, LtsTidalZ, Display)

// The version text of this program (the plug-in's version name).
inline constexpr const char* QVKPluginVersionName = "1.0.0";

// Fills the record from the build stamp, the kernel sources and the data files of the program
// and of `siteFolder` (empty: program data only).
FQVKVersionInfo MakeVersionInfo(const std::string& siteFolder);
// The object stored under "version" in a run record.
std::shared_ptr<qvk::FJson> WriteVersionJson(const FQVKVersionInfo& info);
// First 8 lower-case hex digits of the file's MD5; empty when the file cannot be read.
std::string ShortFileHash(const std::string& path);
// The number after "#define <name>" in kernel source text, or `defaultValue`.
float ReadShaderDefine(std::string_view source, std::string_view name, float defaultValue);
