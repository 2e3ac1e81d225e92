/*
 * Gathers the program version, the build stamp, constants from the kernel sources and short
 * digests of the data files, and turns them into a JSON object. MakeVersionInfo reads the disk in
 * one pass; an input that cannot be read leaves a default or no entry instead of an error. Kernel
 * constants come out of the source text in two steps, WithoutComments and then ReadDefineInCode,
 * and ReadShaderDefine chains the same two for a single lookup. WriteVersionJson works from the
 * filled record alone.
 */
#include "Site/QVKVersionInfo.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Our platform layer stands where the engine's version text would be.
constexpr const char* PlatformVersionText = "1.0.0-0+QVK-Platform";

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// '\n' is left out because the text is already split there; '\r' is in, so files with CRLF line
// ends parse the same.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Trimmed text of a string field; an absent key or a value of another type gives an empty string,
// which callers treat as "not given".
std::string StringField(const qvk::FJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return {};
  }
  return qvk::Trim(found->get_ref<const std::string&>());
}

std::string ReadTextOrEmpty(const std::string& path) {
  std::string text;
  if (!qvk::ReadTextFile(path, text)) {
    // A failed read must not leave partial text behind: empty text makes each define fall back to
    // its default.
    text.clear();
  }
  return text;
}

// The last part of a folder path, trailing separators ignored.
std::string LastPathPart(std::string folder) {
  // "sites/bay/" would otherwise give an empty last part instead of "bay".
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  const size_t slash = folder.find_last_of("/\\");
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

} // namespace

// Linear search, first match wins. The pointer goes into DataHashes, so it is valid only until
// that list changes.
const std::string* FQVKVersionInfo::FindDataHash(std::string_view fileName) const {
  for (const auto& [name, digest] : DataHashes) {
    if (name == fileName) {
      return &digest;
    }
  }
  return nullptr;
}

const qvk::FRecordInfo& FQVKVersionInfo::StaticStruct() {
  return qvk::TRecordTraits<FQVKVersionInfo>::Info();
}

std::string ShortFileHash(const std::string& path) {
  const std::string digest = qvk::Md5FileHex(path);
  return digest.size() < 8 ? std::string() : digest.substr(0, 8);
}

namespace {

// The text with every comment blanked out, line breaks kept, so a commented-out define is not
// live code.
std::string WithoutComments(std::string_view source) {
  std::string code(source);
  size_t i = code.find('/');
  // Looks at each '/' with the character after it; a '/' at the very end of the text cannot open a
  // comment.
  while (i != std::string::npos && i + 1 < code.size()) {
    if (code[i + 1] == '/') {
      const size_t lineEnd = std::min(code.find('\n', i), code.size());
      std::fill(code.begin() + static_cast<std::ptrdiff_t>(i),
                code.begin() + static_cast<std::ptrdiff_t>(lineEnd), ' ');
      i = lineEnd;
    } else if (code[i + 1] == '*') {
      const size_t close = code.find("*/", i + 2);
      // An unclosed block comment blanks everything up to the end of the text.
      const size_t end = close == std::string::npos ? code.size() : close + 2;
      for (; i < end; ++i) {
        // Line breaks inside a block comment stay, or the define after it would join the line on
        // which the comment began.
        if (code[i] != '\n') {
          code[i] = ' ';
        }
      }
    } else {
      ++i;
    }
    i = code.find('/', i);
  }
  return code;
}

// ReadShaderDefine on a text whose comments are blanked out already.
float ReadDefineInCode(std::string_view text, std::string_view name, float defaultValue) {
  if (name.empty()) {
    return defaultValue;
  }
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) {
      lineEnd = text.size();
    }
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    // i is at most line.size() here, which compare accepts. A blank must follow, so "#defined"
    // does not match, and neither does "# define".
    if (line.compare(i, 7, "#define") != 0 || i + 7 >= line.size() || !IsBlank(line[i + 7])) {
      continue;
    }
    i += 7;
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    size_t nameEnd = i;
    while (nameEnd < line.size() && IsNameChar(line[nameEnd])) {
      ++nameEnd;
    }
    if (line.substr(i, nameEnd - i) != name) {
      continue; // another name, or a longer one that begins with this one
    }
    i = nameEnd;
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    // Only digits, '-' and '.' belong to the number: "0.5f" gives 0.5, while "(0.5)" has an empty
    // run and gives the default. Exponents are not read, so "2e3" is 2.
    size_t end = i;
    while (end < line.size() &&
           ((line[end] >= '0' && line[end] <= '9') || line[end] == '-' || line[end] == '.')) {
      ++end;
    }
    // The first define of the name decides, even without a number; later ones are not looked at.
    if (end == i) {
      return defaultValue;
    }
    // The longest valid prefix counts ("1.2.3" is 1.2); a run with no number in it ("-") is 0.
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(line.data() + i, line.data() + end, value);
    if (error == std::errc::result_out_of_range) {
      return defaultValue;
    }
    if (error != std::errc()) {
      value = 0.0;
    }
    const auto result = static_cast<float>(value);
    return std::isfinite(result) ? result : defaultValue;
  }
  return defaultValue;
}

} // namespace

float ReadShaderDefine(std::string_view source, std::string_view name, float defaultValue) {
  return name.empty() ? defaultValue
                      : ReadDefineInCode(WithoutComments(source), name, defaultValue);
}

FQVKVersionInfo MakeVersionInfo(const std::string& siteFolder) {
  FQVKVersionInfo info;
  const bool bPluginFound = qvk::DirectoryExists(qvk::Paths::PluginDir());
  // Without the plug-in folder the stamp and kernels are skipped: the constants keep their 0 from
  // the struct, whereas a define that was looked for and not found gives -1 or -9999.
  info.Version = bPluginFound ? QVKPluginVersionName : "unknown";
  info.Engine = PlatformVersionText;
  info.Commit = "unknown";

  if (bPluginFound) {
    std::string stampText;
    qvk::FJson stamp;
    // Each test guards the next; if one fails, Commit stays "unknown" and Built stays empty.
    if (qvk::ReadTextFile(qvk::Paths::BuildStampPath(), stampText) &&
        qvk::ParseJson(stampText, stamp) && stamp.is_object()) {
      const std::string commit = StringField(stamp, "commit");
      if (!commit.empty()) {
        info.Commit = commit;
      }
      info.Built = StringField(stamp, "built");
    }

    const std::string kernelDir = qvk::JoinPath(qvk::Paths::ShaderDir(), "Private");
    // Each source's comments are blanked out once for all of its defines.
    const std::string mainCode =
        WithoutComments(ReadTextOrEmpty(qvk::JoinPath(kernelDir, "QVKSim.usf")));
    const std::string ltsCode =
        WithoutComments(ReadTextOrEmpty(qvk::JoinPath(kernelDir, "QVKSimLTS.usf")));
    info.SoilQuick = ReadDefineInCode(mainCode, "SOIL_QUICK", -1.f);
    info.SoilSlow = ReadDefineInCode(mainCode, "SOIL_SLOW", -1.f);
    info.SoilHours = ReadDefineInCode(mainCode, "SOIL_HOURS", -1.f);
    info.LtsMargin = ReadDefineInCode(ltsCode, "LTS_MARGIN", -1.f);
    info.LtsTidalZ = ReadDefineInCode(ltsCode, "LTS_TIDAL_Z", -9999.f);
  }

  // These digests do not depend on the plug-in folder being found. A file that cannot be read gets
  // no entry, not an empty digest.
  for (const char* file : {"bay_gauges.json", "scvwd_gauges.json", "flood_stages.json"}) {
    const std::string digest = ShortFileHash(qvk::JoinPath(qvk::Paths::DataDir(), file));
    if (!digest.empty()) {
      info.DataHashes.emplace_back(file, digest);
    }
  }
  if (!siteFolder.empty()) {
    // The folder name goes in front of the file name, so site "bay" gives "bay/header.json" and
    // its entries stay apart from the program's own.
    const std::string siteName = LastPathPart(siteFolder);
    for (const char* file : {"header.json", "gauges.json", "reservoirs.json"}) {
      const std::string digest = ShortFileHash(qvk::JoinPath(siteFolder, file));
      if (!digest.empty()) {
        info.DataHashes.emplace_back(siteName + "/" + file, digest);
      }
    }
  }
  // Built last, once Version and Commit are final, for example "1.0.0 (unknown)".
  info.Display = qvk::Printf("%s (%s)", info.Version.c_str(), info.Commit.c_str());
  return info;
}

// Display is not written, since it only joins version and commit. Should a name occur twice in
// DataHashes, the later digest wins here, unlike in FindDataHash.
std::shared_ptr<qvk::FJson> WriteVersionJson(const FQVKVersionInfo& info) {
  auto object = std::make_shared<qvk::FJson>(qvk::FJson::object());
  qvk::FJson& json = *object;
  json["version"] = info.Version;
  json["commit"] = info.Commit;
  json["built"] = info.Built;
  json["engine"] = info.Engine;
  json["soilQuick"] = qvk::FloatToJson(info.SoilQuick);
  json["soilSlow"] = qvk::FloatToJson(info.SoilSlow);
  json["soilHours"] = qvk::FloatToJson(info.SoilHours);
  json["ltsMargin"] = qvk::FloatToJson(info.LtsMargin);
  json["ltsTidalZ"] = qvk::FloatToJson(info.LtsTidalZ);
  qvk::FJson hashes = qvk::FJson::object();
  for (const auto& [name, digest] : info.DataHashes) {
    hashes[name] = digest;
  }
  json["dataHashes"] = std::move(hashes);
  return object;
}
