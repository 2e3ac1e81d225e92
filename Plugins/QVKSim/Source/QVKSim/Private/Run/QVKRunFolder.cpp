/*
 * Gives a run a folder of its own, begins its recorder there and writes run.json and state.bin
 * beside it; the reading half loads such a folder and tells whether it belongs to a site. The
 * folder must be claimed and the recorder begun before either file is written. The files are then
 * written before the caller gets the record back, or on a thread while the run already goes on.
 * Without a folder or recorder the run is not recorded at all, while a file that fails only yields
 * a message. The map digest in run.json ties a recording to its site.
 */
#include "Run/QVKRunFolder.h"

#include "Run/QVKSavedRuns.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// Counted in characters of the scenario name; each becomes one ASCII byte, so the result is at
// most 60 bytes long.
constexpr size_t SafeNameCharacters = 60;
// Counts the name without a number as well, so the last one tried ends in " (1000)".
constexpr int MaxSameNameRuns = 1000;

// Dots and slashes are not kept, so a scenario name cannot add a folder level: "Spring tide/2.0"
// becomes "Spring tide_2_0".
bool IsKeptCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-';
}

std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  return s;
}

qvk::FJson FloatArrayJson(const std::vector<float>& values) {
  qvk::FJson array = qvk::FJson::array();
  for (const float v : values) {
    array.push_back(qvk::FloatToJson(v));
  }
  return array;
}

// An unusable entry is replaced by `gap`, not dropped, so later values keep their index: [1.5,
// 1e39, 2] with a gap of -1 gives {1.5, -1, 2}.
std::vector<float> JsonFloatArray(const qvk::FJson& array, float gap) {
  std::vector<float> values;
  values.reserve(array.size());
  for (const qvk::FJson& item : array) {
    double v = 0.0;
    // A number beyond the float range is a gap too, not an infinite flow.
    const bool bNumber = qvk::JsonToDouble(item, v) && std::isfinite(static_cast<float>(v));
    values.push_back(bNumber ? static_cast<float>(v) : gap);
  }
  return values;
}

std::vector<std::pair<std::string, std::vector<float>>>
JsonSeriesObject(const qvk::FJson& json, const char* key, float gap) {
  // A missing key, or one that is not an object, gives no series; a member that is not an array is
  // left out without failing the rest.
  std::vector<std::pair<std::string, std::vector<float>>> series;
  const auto it = json.find(key);
  if (it == json.end() || !it->is_object()) {
    return series;
  }
  for (const auto& [name, values] : it->items()) {
    if (values.is_array()) {
      series.emplace_back(name, JsonFloatArray(values, gap));
    }
  }
  return series;
}

const std::vector<float>*
FindSeries(const std::vector<std::pair<std::string, std::vector<float>>>& series,
           const std::string& key) {
  // Names must match exactly, case included. The pointer returned points into `series` and lasts
  // only as long as that list is unchanged.
  for (const auto& [name, values] : series) {
    if (name == key) {
      return &values;
    }
  }
  return nullptr;
}

} // namespace

// ----- folder names -----

std::string MakeSafeRunName(const std::string& scenarioName) {
  // Each character gives one output character, however many bytes it takes in UTF-8: "Débit"
  // becomes "D_bit". The limit can cut just behind a blank, hence the trim at the end.
  std::string safe;
  size_t characters = 0;
  for (size_t i = 0; i < scenarioName.size() && characters < SafeNameCharacters; ++i) {
    const auto c = static_cast<unsigned char>(scenarioName[i]);
    if ((c & 0xC0) == 0x80) {
      continue; // the rest of a UTF-8 sequence, already replaced with its lead byte
    }
    // Folder names stay plain ASCII, so every file system and archive tool takes them.
    safe += IsKeptCharacter(c) ? static_cast<char>(c) : '_';
    characters += 1;
  }
  return TrimTrailingBlanks(std::move(safe));
}

std::string RunFolderName(qvk::FDateTime localStart, const std::string& scenarioName) {
  // Trimmed as a whole too, so a run without a name does not end its folder name in a blank.
  return TrimTrailingBlanks(localStart.Format("%Y-%m-%d %H.%M.%S ") +
                            MakeSafeRunName(scenarioName));
}

bool ClaimRunFolder(const std::string& runsDir, qvk::FDateTime localStart,
                    const std::string& scenarioName, std::string& outFolder, std::string* reason) {
  // Tries the plain name, then "name (2)", "name (3)" and so on. `outFolder` is set only on
  // success.
  if (!qvk::MakeDirectories(runsDir, reason)) {
    return false;
  }
  const std::string name = RunFolderName(localStart, scenarioName);
  for (int n = 1; n <= MaxSameNameRuns; ++n) {
    const std::string candidate =
        qvk::JoinPath(runsDir, n == 1 ? name : name + qvk::Printf(" (%d)", n));
    // Creating the folder is the claim: it fails for a folder that exists, even one that another
    // run made a moment ago.
    std::error_code ec;
    // For a folder that already exists this returns false without setting `ec`, and only that case
    // goes on to the next number.
    if (std::filesystem::create_directory(candidate, ec)) {
      outFolder = candidate;
      return true;
    }
    // A real error, such as a missing permission, would come back for every number, so it ends the
    // search at once.
    if (ec) {
      SetReason(reason,
                "The run folder " + candidate + " could not be created: " + ec.message() + ".");
      return false;
    }
  }
  SetReason(reason, qvk::Printf("There are already %d run folders named %s; delete some saved "
                                "runs first.",
                                MaxSameNameRuns, name.c_str()));
  return false;
}

qvk::FDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    return qvk::FDateTime::UtcNow();
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  // std::tm counts years from 1900 and months from 0. Its seconds may reach 60 in a leap second,
  // which is held at 59.
  return qvk::FDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms.count()));
}

std::vector<float> CompartmentBottoms(const FQVKSiteNetwork& site) {
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  std::vector<float> bottoms;
  qvk::MakeRoomInFreshPages(bottoms, nodes);
  bottoms.resize(nodes, 0.0f);
  if (levels == 0) {
    return bottoms;
  }
  // A large site's bottoms are copied in blocks side by side.
  const size_t tabled = std::min(nodes, (site.NodeLev.size() + levels - 1) / levels);
  constexpr size_t Block = 1 << 15;
  // The blocks cover separate ranges of `bottoms`, so they need no lock. 70000 nodes make 3 blocks
  // of up to 32768, the last ending at `tabled`.
  qvk::Tasks::ParallelFor(static_cast<int64_t>((tabled + Block - 1) / Block), [&](int64_t b) {
    const size_t end = std::min(tabled, (static_cast<size_t>(b) + 1) * Block);
    for (size_t n = static_cast<size_t>(b) * Block; n < end; ++n) {
      bottoms[n] = site.GetBottom(n);
    }
  });
  return bottoms;
}

namespace {

template <class T> void HashBytes(qvk::FSha1& sha, const T* data, size_t count) {
  // The count goes first, so that arrays never run into each other.
  const uint64_t n = count;
  sha.Update({reinterpret_cast<const uint8_t*>(&n), sizeof(n)});
  sha.Update({reinterpret_cast<const uint8_t*>(data), count * sizeof(T)});
}

template <class T, class A> void HashArray(qvk::FSha1& sha, const std::vector<T, A>& values) {
  HashBytes(sha, values.data(), values.size());
}

} // namespace

std::string SiteMapHash(const FQVKSiteNetwork& site) {
  // The arrays are hashed where they lie: a large site's would take hundreds of megabytes to
  // gather first.
  qvk::FSha1 sha;
  // The choice of fields, their types and their order are all part of the digest. Changing any of
  // them makes IsRunOfSite turn down recordings that carry a digest made before.
  const int32_t counts[] = {site.NumNodes, site.NumLinks, site.NumLevels, site.PixW, site.PixH};
  HashBytes(sha, counts, std::size(counts));
  const double place[] = {site.OriginX, site.OriginY, static_cast<double>(site.PixelSize)};
  HashBytes(sha, place, std::size(place));
  HashArray(sha, site.NodeLev);
  HashArray(sha, site.NodeArea);
  HashArray(sha, site.NodeBC);
  HashArray(sha, site.LinkA);
  HashArray(sha, site.LinkB);
  HashArray(sha, site.PixNode);
  // 16 hex digits keep 64 bits of the digest; IsRunOfSite compares this shortened form, so the
  // length must stay the same too.
  return sha.FinalHex().substr(0, 16);
}

uint64_t SiteMapBytes(const FQVKSiteNetwork& site) {
  // Counts the same six arrays that SiteMapHash reads, at four bytes an element; an array added
  // there has to be added here.
  return (site.NodeLev.size() + site.NodeArea.size()) * sizeof(float) +
         (site.NodeBC.size() + site.LinkA.size() + site.LinkB.size() + site.PixNode.size()) *
             sizeof(uint32_t);
}

// ----- run.json -----

qvk::FJson MakeRunJson(const FQVKRunRecordInputs& inputs, int32_t nodes,
                       qvk::FDateTime startedUtc) {
  // The "site_hash" field is not set here. WriteRunJson adds it, so the slow pass over the map can
  // run on the writing thread.
  qvk::FJson json = qvk::FJson::object();
  json["title"] = inputs.Title;
  json["started"] = startedUtc.ToIso8601();
  json["site_folder"] = inputs.SiteFolder;
  json["warnings"] = inputs.Warnings;
  json["nodes"] = nodes;
  // Has to agree with RecordEverySeconds, the spacing the record step uses.
  json["record_every_s"] = 600;
  const std::shared_ptr<qvk::FJson> version = WriteVersionJson(inputs.Version);
  json["version"] = version ? *version : qvk::FJson::object();
  qvk::FJson gauges = qvk::FJson::array();
  qvk::FJson observed = qvk::FJson::object();
  for (const auto& [name, measured] : inputs.CreekGauges) {
    // Each gauge is named, measured or not: the position in this list is the column that
    // GaugeColumn returns.
    gauges.push_back(name);
    if (!measured.empty()) {
      observed[name] = FloatArrayJson(measured);
    }
  }
  json["gauges"] = std::move(gauges);
  if (!observed.empty()) {
    json["observed"] = std::move(observed);
  }
  qvk::FJson observedTide = qvk::FJson::object();
  for (const auto& [id, measured] : inputs.TideGauges) {
    // Anything at or below -9998 counts as a gap, and NaN fails the test as well, so a gauge with
    // nothing but gaps gets no entry. Reading fills gaps with -9999, which falls on the same side.
    if (std::any_of(measured.begin(), measured.end(), [](float v) { return v > -9998.0f; })) {
      observedTide[id] = FloatArrayJson(measured);
    }
  }
  if (!observedTide.empty()) {
    json["observed_tide"] = std::move(observedTide);
  }
  json["scenario"] = qvk::RecordToJson(inputs.Scenario);
  return json;
}

int32_t FQVKRunJsonFields::GaugeColumn(const std::string& name) const {
  // Unlike the lookups of observed series, this ignores case. The first of several equal names
  // wins, and -1 means that the recording has no such gauge.
  for (size_t g = 0; g < Gauges.size(); ++g) {
    if (qvk::EqualsIgnoreCase(Gauges[g], name)) {
      return static_cast<int32_t>(g);
    }
  }
  return -1;
}

const std::vector<float>* FQVKRunJsonFields::FindObserved(const std::string& name) const {
  return FindSeries(Observed, name);
}

const std::vector<float>* FQVKRunJsonFields::FindObservedTide(const std::string& id) const {
  return FindSeries(ObservedTide, id);
}

FQVKRunJsonFields ReadRunJsonFields(const qvk::FJson& json) {
  // Reading does not fail as a whole: a field that is missing or of the wrong type keeps an empty
  // or default value, and the caller judges what it needs.
  FQVKRunJsonFields fields;
  if (!json.is_object()) {
    return fields;
  }
  const auto text = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  fields.Title = text("title");
  if (!qvk::FDateTime::ParseIso8601(text("started"), fields.Started)) {
    fields.Started = qvk::FDateTime();
  }
  fields.SiteFolder = text("site_folder");
  if (const auto it = json.find("nodes"); it != json.end() && it->is_number_integer()) {
    // Negative counts all become -1, which no real site matches in IsRunOfSite.
    fields.Nodes = std::max<int64_t>(it->get<int64_t>(), -1);
  }
  fields.SiteHash = text("site_hash");
  if (const auto it = json.find("gauges"); it != json.end() && it->is_array()) {
    fields.bHasGauges = true;
    for (const qvk::FJson& name : *it) {
      // A damaged entry keeps its place, so the later names keep their columns.
      fields.Gauges.push_back(name.is_string() ? name.get<std::string>() : std::string());
    }
  }
  fields.Observed = JsonSeriesObject(json, "observed", -1.0f);
  // The gap differs from the one for flows because -1 is a plausible water level.
  fields.ObservedTide = JsonSeriesObject(json, "observed_tide", -9999.0f);
  return fields;
}

bool IsRunOfSite(const FQVKRunJsonFields& fields, const FQVKSiteNetwork& site) {
  // The cheap comparison goes first, since the digest reads all of the map's arrays. A recording
  // without a digest is accepted on its node count alone.
  if (fields.Nodes != static_cast<int64_t>(site.NumNodes)) {
    return false;
  }
  return fields.SiteHash.empty() || fields.SiteHash == SiteMapHash(site);
}

// ----- opening the record -----

namespace {

// Writes run.json with the map's digest; the problem when it could not be written.
std::string WriteRunJson(const std::string& folder, qvk::FJson json, const FQVKSiteNetwork& site) {
  // `json` is this function's own copy, so the caller's object does not gain the field.
  json["site_hash"] = SiteMapHash(site);
  std::string failure;
  if (!qvk::WriteTextFile(qvk::JoinPath(folder, "run.json"), qvk::DumpJson(json, true),
                          qvk::ETextEncoding::AsciiOrUtf16LE, &failure)) {
    return failure + " The run will not be listed among the saved runs.";
  }
  return {};
}

// Writes state.bin; the problem when it could not be written.
std::string WriteStateBin(const std::string& folder, FQVKRunState state) {
  // Stamped here whatever the caller had set, so the file carries the version of the code that
  // writes it.
  state.Version = QVKRunStateVersion;
  std::string failure;
  if (!WriteRunStateFile(qvk::JoinPath(folder, "state.bin"), std::move(state), &failure)) {
    return failure + " The run cannot be replayed, continued or compared.";
  }
  return {};
}

std::string JoinProblems(std::string jsonProblem, std::string stateProblem) {
  std::vector<std::string> problems;
  // The order is fixed, run.json first, whichever write ended first. With both empty the result is
  // empty, which means success.
  for (std::string* problem : {&jsonProblem, &stateProblem}) {
    if (!problem->empty()) {
      problems.push_back(std::move(*problem));
    }
  }
  return qvk::Join(problems, " ");
}

// Claims the run's folder and begins its recorder; false with record.Problem when it cannot.
bool OpenRecorder(const FQVKRunRecordInputs& inputs, const FQVKSiteNetwork& site,
                  const std::string& runsDir, qvk::FDateTime localStart, FQVKRunRecord& record) {
  std::string why;
  if (!ClaimRunFolder(runsDir, localStart, inputs.Scenario.Name, record.Folder, &why)) {
    record.Problem = "The run is not recorded. " + why;
    return false;
  }
  auto recorder = std::make_shared<FQVKHistory>();
  if (!recorder->Begin(record.Folder, CompartmentBottoms(site),
                       static_cast<int32_t>(inputs.CreekGauges.size()), &why)) {
    // The folder was made for this run a moment ago; leave nothing empty behind.
    std::error_code ec;
    // This removes only an empty folder. If the recorder has already left a file in it, the folder
    // stays and the error is ignored.
    std::filesystem::remove(record.Folder, ec);
    record.Problem = "The run is not recorded. " + why;
    // Cleared only after the removal, which needs the path. A record that failed thus has neither
    // folder nor recorder.
    record.Folder.clear();
    return false;
  }
  record.Recorder = std::move(recorder);
  return true;
}

} // namespace

FQVKRunFilesWrite::FQVKRunFilesWrite(std::string folder, qvk::FJson json, FQVKRunState state,
                                     std::shared_ptr<const FQVKSiteNetwork> site,
                                     bool bPlanAndInflowFromSite) {
  // The task writes to Problem through `this`, so the object must stay at its address until the
  // task has ended. Everything else it uses is moved into it and does not depend on the caller.
  Task = std::make_unique<qvk::FThreadTask>(
      [this, folder = std::move(folder), json = std::move(json), state = std::move(state),
       site = std::move(site), bPlanAndInflowFromSite]() mutable {
        // These two arrays are copied on the thread, which spares the caller the copying; the
        // caller's state may then leave them unfilled.
        if (bPlanAndInflowFromSite) {
          state.NodePlan = site->NodePlan;
          state.NodeInflow = site->NodeInflow;
        }
        std::string stateProblem = WriteStateBin(folder, std::move(state));
        std::string jsonProblem = WriteRunJson(folder, std::move(json), *site);
        // The last use of the site is over, so the task gives up its share instead of holding a
        // large map for as long as the task object lives.
        site.reset();
        Problem = JoinProblems(std::move(jsonProblem), std::move(stateProblem));
      });
}

bool FQVKRunFilesWrite::IsDone() const {
  return Task->IsDone();
}

std::string FQVKRunFilesWrite::Wait() const {
  // Problem is written by the task without a lock, so it may be read only after this wait.
  Task->Wait();
  return Problem;
}

FQVKRunRecord StartRunRecord(const FQVKRunRecordInputs& inputs, const FQVKSiteNetwork& site,
                             const FQVKRunState& state, const std::string& runsDir,
                             qvk::FDateTime localStart, qvk::FDateTime startedUtc) {
  FQVKRunRecord record;
  if (!OpenRecorder(inputs, site, runsDir, localStart, record)) {
    return record;
  }
  // run.json (with the site's hash, which reads every stage table) and state.bin (written
  // through to the disk) are written side by side.
  std::string jsonProblem;
  std::string stateProblem;
  // Each index fills a string of its own, and both are read only after the loop has returned, so
  // no lock is needed.
  qvk::Tasks::ParallelFor(2, [&](int64_t k) {
    if (k == 0) {
      jsonProblem =
          WriteRunJson(record.Folder, MakeRunJson(inputs, site.NumNodes, startedUtc), site);
    } else {
      // `state` is copied here because the caller keeps its own; StartRunRecordFilesToFollow takes
      // it by value and moves it instead.
      stateProblem = WriteStateBin(record.Folder, state);
    }
  });
  record.Problem = JoinProblems(std::move(jsonProblem), std::move(stateProblem));
  return record;
}

FQVKRunRecord StartRunRecord(const FQVKRunRecordInputs& inputs, const FQVKSiteNetwork& site,
                             const FQVKRunState& state) {
  // Local time names the folder, while the UTC time goes into run.json.
  return StartRunRecord(inputs, site, state, QVKRunsDir(), LocalNow(), qvk::FDateTime::UtcNow());
}

FQVKRunRecord StartRunRecordFilesToFollow(const FQVKRunRecordInputs& inputs,
                                          std::shared_ptr<const FQVKSiteNetwork> site,
                                          FQVKRunState state, const std::string& runsDir,
                                          qvk::FDateTime localStart, qvk::FDateTime startedUtc,
                                          bool bPlanAndInflowFromSite) {
  FQVKRunRecord record;
  // Checked before the folder is claimed, so a call without a site leaves nothing on the disk.
  if (!site) {
    record.Problem = "The run is not recorded. It has no site.";
    return record;
  }
  if (!OpenRecorder(inputs, *site, runsDir, localStart, record)) {
    return record;
  }
  // Built before returning, because `inputs` is only borrowed and may be gone while the thread
  // still writes.
  qvk::FJson json = MakeRunJson(inputs, site->NumNodes, startedUtc);
  // The site is shared with the thread, which reads it after this function has returned. Problems
  // with the two files do not reach record.Problem on this path; they come from Files->Wait().
  record.Files = std::make_shared<FQVKRunFilesWrite>(
      record.Folder, std::move(json), std::move(state), std::move(site), bPlanAndInflowFromSite);
  return record;
}

// ----- reading -----

bool ReadRunFolder(const std::string& folder, qvk::FJson& outRunJson, FQVKScenarioSpec& outScenario,
                   std::vector<uint8_t>& outState, std::string& outReason) {
  // Everything is read into locals first, so a failure changes only `outReason` and leaves the
  // other outputs as they were.
  std::string text;
  qvk::FJson json;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "run.json"), text) || !qvk::ParseJson(text, json) ||
      !json.is_object()) {
    outReason = "its run.json is missing or unreadable";
    return false;
  }
  FQVKScenarioSpec scenario;
  const auto it = json.find("scenario");
  if (it == json.end() || !it->is_object() || !qvk::JsonToRecord(*it, scenario)) {
    outReason = "its scenario could not be read";
    return false;
  }
  std::vector<uint8_t> state;
  // Only the bytes are loaded; their version and content are not checked here.
  if (!qvk::ReadBinaryFile(qvk::JoinPath(folder, "state.bin"), state)) {
    outReason = "its state.bin is missing";
    return false;
  }
  outRunJson = std::move(json);
  outScenario = std::move(scenario);
  outState = std::move(state);
  return true;
}
