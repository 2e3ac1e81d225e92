#include "Site/QVKScenarioFiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view Extension = ".json";

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

bool IsRemovedChar(unsigned char c) {
  // Control characters cannot be in file names either, and a NUL would cut the path short.
  return c < 32 || c == 127 ||
         std::string_view("/?:&\\*\"<>|%#@^").find(static_cast<char>(c)) != std::string_view::npos;
}

bool HasJsonExtension(const std::string& fileName) {
  return fileName.size() >= Extension.size() &&
         qvk::EqualsIgnoreCase(
             std::string_view(fileName).substr(fileName.size() - Extension.size()), Extension);
}

std::string StripExtension(const std::string& fileName) {
  return fileName.substr(0, fileName.size() - Extension.size());
}

// Scenario file names of a folder, the extension matched without regard to case as on Windows,
// so that what is listed is also what loads.
std::vector<std::string> ScenarioFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const std::string& file : qvk::ListFiles(folder)) {
    if (HasJsonExtension(file)) {
      files.push_back(file);
    }
  }
  return files;
}

// Paths of the files in `folder` listed under `name`: the exact name first, then those equal
// without regard to case.
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& name) {
  std::vector<std::string> exact, folded;
  for (const std::string& file : ScenarioFilesIn(folder)) {
    const std::string base = StripExtension(file);
    if (base == name) {
      exact.push_back(qvk::JoinPath(folder, file));
    } else if (qvk::EqualsIgnoreCase(base, name)) {
      folded.push_back(qvk::JoinPath(folder, file));
    }
  }
  exact.insert(exact.end(), folded.begin(), folded.end());
  return exact;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const std::string la = qvk::ToLower(a), lb = qvk::ToLower(b);
  return la != lb ? la < lb : a < b;
}

// The scenario name that a saved file belongs to: its stored name, else the file's own name.
std::string OwnerOfFile(const std::string& path) {
  std::string text;
  qvk::FJson json;
  if (qvk::ReadTextFile(path, text) && qvk::ParseJson(text, json) && json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      if (qvk::EqualsIgnoreCase(key, "name") && value.is_string()) {
        return value.get<std::string>();
      }
    }
  }
  return StripExtension(qvk::FileName(path));
}

// The scenario of a file's text over the defaults; the reason names the file `path`.
bool ScenarioFromText(const std::string& path, std::string_view text, FQVKScenarioSpec& inOutSpec,
                      std::string* reason) {
  // The parser's reason gives the line and column of the fault.
  std::string why;
  qvk::FJson json;
  if (!qvk::ParseJson(text, json, &why)) {
    SetReason(reason, "The scenario file " + path + " can't be read. " + why);
    return false;
  }
  if (!json.is_object()) {
    SetReason(reason, "The scenario file " + path + " holds " +
                          (json.is_array() ? std::string("an array") : "a single value") +
                          ", not an object of scenario settings.");
    return false;
  }
  FQVKScenarioSpec loaded;
  if (!qvk::JsonToRecord(json, loaded, &why)) {
    SetReason(reason, "The scenario file " + path + " can't be read. " + why);
    return false;
  }
  inOutSpec = loaded;
  return true;
}

} // namespace

std::string ScenariosDataDir() {
  return qvk::JoinPath(qvk::Paths::DataDir(), "scenarios");
}

std::string ScenariosUserDir() {
  return qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"), "Scenarios");
}

std::string ScenarioFileName(const std::string& scenarioName) {
  std::string name;
  for (const char c : scenarioName) {
    if (!IsRemovedChar(static_cast<unsigned char>(c))) {
      name += c;
    }
  }
  // A name of removed characters only would otherwise become the hidden file ".json".
  if (name.empty()) {
    name = "Unnamed";
  }
  return name + std::string(Extension);
}

std::vector<std::string> ListScenarioFiles() {
  std::vector<std::string> names;
  for (const std::string& file : ScenarioFilesIn(ScenariosUserDir())) {
    names.push_back(StripExtension(file));
  }
  for (const std::string& file : ScenarioFilesIn(ScenariosDataDir())) {
    const std::string name = StripExtension(file);
    const bool bListed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return qvk::EqualsIgnoreCase(n, name);
    });
    if (!bListed) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

bool ReadScenarioFile(const std::string& path, FQVKScenarioSpec& inOutSpec, std::string* reason) {
  std::string text, why;
  if (!qvk::ReadTextFile(path, text, &why)) {
    SetReason(reason, why);
    return false;
  }
  return ScenarioFromText(path, text, inOutSpec, reason);
}

bool LoadScenarioFile(const std::string& name, FQVKScenarioSpec& inOutSpec, std::string* reason) {
  std::string path, text, unreadable;
  for (const std::string& folder : {ScenariosUserDir(), ScenariosDataDir()}) {
    for (const std::string& candidate : FilesNamed(folder, name)) {
      std::string why;
      if (qvk::ReadTextFile(candidate, text, &why)) {
        path = candidate;
        break;
      }
      unreadable = unreadable.empty() ? why : unreadable;
    }
    if (!path.empty()) {
      break;
    }
  }
  if (path.empty()) {
    SetReason(reason, unreadable.empty() ? "There is no scenario file named \"" + name + "\"."
                                         : "There is no readable scenario file named \"" + name +
                                               "\". " + unreadable);
    return false;
  }
  return ScenarioFromText(path, text, inOutSpec, reason);
}

bool SaveScenarioFile(const FQVKScenarioSpec& spec, std::string* reason) {
  std::string text;
  std::string jsonWhy;
  if (!qvk::RecordToJsonText(spec, text, true, &jsonWhy)) {
    SetReason(reason,
              "The scenario \"" + spec.Name + "\" could not be turned into JSON. " + jsonWhy);
    return false;
  }
  const std::string folder = ScenariosUserDir();
  std::string why;
  if (!qvk::MakeDirectories(folder, &why)) {
    SetReason(reason, why);
    return false;
  }
  const std::string fileName = ScenarioFileName(spec.Name);
  std::string target = qvk::JoinPath(folder, fileName);
  // On a case-blind disk every one of these is the same file; on any disk another scenario's file
  // is never replaced.
  for (const std::string& existing : FilesNamed(folder, StripExtension(fileName))) {
    const std::string owner = OwnerOfFile(existing);
    if (owner != spec.Name) {
      SetReason(reason, "The name \"" + spec.Name + "\" would be saved as " +
                            qvk::FileName(existing) + ", which already holds the scenario \"" +
                            owner + "\". Choose another name.");
      return false;
    }
  }
  const std::vector<std::string> own = FilesNamed(folder, StripExtension(fileName));
  if (!own.empty()) {
    target = own.front(); // replace the scenario's own file rather than add a case twin
  }
  if (!qvk::WriteTextFile(target, text, qvk::ETextEncoding::AsciiOrUtf16LE, &why)) {
    SetReason(reason, why);
    return false;
  }
  return true;
}

bool DeleteScenarioFile(const std::string& name, std::string* reason) {
  const std::vector<std::string> own = FilesNamed(ScenariosUserDir(), name);
  if (own.empty()) {
    SetReason(reason,
              FilesNamed(ScenariosDataDir(), name).empty()
                  ? "There is no scenario file named \"" + name + "\"."
                  : "The scenario \"" + name + "\" ships with the program and can't be deleted.");
    return false;
  }
  for (const std::string& path : own) {
    std::string why;
    if (!qvk::DeleteFile(path, &why)) {
      SetReason(reason, why);
      return false;
    }
  }
  return true;
}
