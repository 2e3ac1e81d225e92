#pragma once
// The run folder: its name, "run.json" (who made the run and from what), the opening of the
// record when a run starts from its beginning, and the reading that replay, continuation and
// comparison share.

#include "Run/QVKHistory.h"
#include "Run/QVKRunState.h"

#include "Site/QVKScenario.h"
#include "Site/QVKSiteNetwork.h"
#include "Site/QVKVersionInfo.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Json/QVKReflect.h"
#include "Platform/Tasks/QVKTasks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ----- folder names -----

// The scenario's name as a folder name: every character other than an ASCII letter, digit, blank
// or "-" becomes "_", cut to 60 characters, without trailing blanks.
std::string MakeSafeRunName(const std::string& scenarioName);
// "%Y-%m-%d %H.%M.%S " and the safe name, for a start at local time `localStart`.
std::string RunFolderName(qvk::FDateTime localStart, const std::string& scenarioName);
// Creates a new, empty folder for a run under `runsDir` and never reuses one: when the name is
// taken (a run started in the same second), " (2)", " (3)" ... are appended.
bool ClaimRunFolder(const std::string& runsDir, qvk::FDateTime localStart,
                    const std::string& scenarioName, std::string& outFolder,
                    std::string* reason = nullptr);
// The machine's local wall-clock time.
qvk::FDateTime LocalNow();

// The compartments' bottom levels (the first stage-table row of each): the recorder's baseline.
std::vector<float> CompartmentBottoms(const FQVKSiteNetwork& site);

// A digest of the map a run is recorded on (its compartments' stage tables and open edges, its
// links' ends, its raster and where it lies), which no run input changes: two lands with the same
// compartment count still tell apart.
std::string SiteMapHash(const FQVKSiteNetwork& site);
// The bytes that digest reads.
uint64_t SiteMapBytes(const FQVKSiteNetwork& site);

// ----- run.json -----

// What the site actor knows at a run's start.
struct FQVKRunRecordInputs {
  std::string Title;      // the run label with its notes
  std::string SiteFolder; // folder of the land data the run uses
  FQVKVersionInfo Version;
  FQVKScenarioSpec Scenario;
  // Creek gauges in list order: name and measured flows (empty when none were fetched).
  std::vector<std::pair<std::string, std::vector<float>>> CreekGauges;
  // Water-level gauges in list order: id and measured levels (600 s slots, -9999 for gaps).
  std::vector<std::pair<std::string, std::vector<float>>> TideGauges;
  // Whole sentences on what the run could not use as it should (a land that did not load, site
  // files that are there but unusable).
  std::vector<std::string> Warnings;
};

// The object of "run.json"; "started" is `startedUtc` in ISO 8601 with its "Z".
qvk::FJson MakeRunJson(const FQVKRunRecordInputs& inputs, int32_t nodes, qvk::FDateTime startedUtc);

// The fields of a read "run.json" that replay, continuation and comparison use. Values that are
// missing or of the wrong kind read as empty (and `Nodes` as -1).
struct FQVKRunJsonFields {
  std::string Title;
  qvk::FDateTime Started; // 0 ticks when missing or not a date
  std::string SiteFolder;
  int64_t Nodes = -1;
  std::string SiteHash; // empty for runs recorded before the map's digest was kept
  bool bHasGauges = false;
  std::vector<std::string> Gauges;
  // Gauge name -> measured flows (-1 for gaps) and gauge id -> measured levels (-9999 for gaps).
  std::vector<std::pair<std::string, std::vector<float>>> Observed;
  std::vector<std::pair<std::string, std::vector<float>>> ObservedTide;

  // Index of the first entry of `Gauges` equal to `name` (ASCII case ignored); -1 none.
  int32_t GaugeColumn(const std::string& name) const;
  const std::vector<float>* FindObserved(const std::string& name) const;
  const std::vector<float>* FindObservedTide(const std::string& id) const;
};
FQVKRunJsonFields ReadRunJsonFields(const qvk::FJson& runJson);
// Whether the run was recorded on `site`: the same compartment count and, when the record carries
// the map's digest, the same map.
bool IsRunOfSite(const FQVKRunJsonFields& fields, const FQVKSiteNetwork& site);

// ----- opening the record of a run -----

// The writing of a run's "run.json" and "state.bin" on a thread of their own. The map's digest
// in run.json reads every stage table, a tenth of a second on a large site, and state.bin is
// written through to the disk; the run need not wait for either, so they are written beside the
// solver's upload and first steps and their outcome is taken once they are done.
class FQVKRunFilesWrite {
public:
  // Starts writing `json` with the digest of `site`'s map as the run.json of `folder`, and
  // `state` as its state.bin, with the plan areas and inflow columns of `site` when
  // `bPlanAndInflowFromSite`. The map (see SiteMapHash), and those arrays when they are read,
  // must stay as they are until the write is done; `site` is kept until then.
  FQVKRunFilesWrite(std::string folder, qvk::FJson json, FQVKRunState state,
                    std::shared_ptr<const FQVKSiteNetwork> site,
                    bool bPlanAndInflowFromSite = false);
  bool IsDone() const;
  // Waits for the write to end; which of the files could not be written and why, in the words
  // of StartRunRecord's Problem; empty when both were.
  std::string Wait() const;

private:
  std::string Problem; // written by the task, read once it is done
  std::unique_ptr<qvk::FThreadTask> Task;
};

struct FQVKRunRecord {
  std::shared_ptr<FQVKHistory> Recorder; // null: the run is not recorded
  std::string Folder;
  // Why the run is not recorded, or which of "run.json" and "state.bin" could not be written
  // (the run is then recorded but cannot be listed or replayed); empty when all went well.
  std::string Problem;
  // The write of "run.json" and "state.bin", still under way when the record was opened with
  // them to follow (their problem then comes from its Wait, not in Problem); null otherwise.
  std::shared_ptr<FQVKRunFilesWrite> Files;
};

// Names and claims the folder under `runsDir`, begins a new recorder with the compartments'
// bottoms and one gauge column per creek gauge, and writes "run.json" (with the map's digest) and
// "state.bin".
FQVKRunRecord StartRunRecord(const FQVKRunRecordInputs& inputs, const FQVKSiteNetwork& site,
                             const FQVKRunState& state, const std::string& runsDir,
                             qvk::FDateTime localStart, qvk::FDateTime startedUtc);
// The same under the runs folder, now.
FQVKRunRecord StartRunRecord(const FQVKRunRecordInputs& inputs, const FQVKSiteNetwork& site,
                             const FQVKRunState& state);
// The same with "run.json" and "state.bin" written on a thread of their own (the record's Files)
// while the run goes on, byte for byte as StartRunRecord writes them. The state goes to that
// thread as it is, not copied; with `bPlanAndInflowFromSite` its plan areas and inflow columns
// are taken from `site` there (see FQVKRunFilesWrite), so that a run start need not copy them.
FQVKRunRecord StartRunRecordFilesToFollow(const FQVKRunRecordInputs& inputs,
                                          std::shared_ptr<const FQVKSiteNetwork> site,
                                          FQVKRunState state, const std::string& runsDir,
                                          qvk::FDateTime localStart, qvk::FDateTime startedUtc,
                                          bool bPlanAndInflowFromSite = false);

// ----- reading a run folder -----

// Reads "run.json" (a JSON object), its "scenario" over the scenario's defaults, and the bytes of
// "state.bin". The reasons are "its run.json is missing or unreadable", "its scenario could not
// be read" and "its state.bin is missing", for callers to wrap.
bool ReadRunFolder(const std::string& folder, qvk::FJson& outRunJson, FQVKScenarioSpec& outScenario,
                   std::vector<uint8_t>& outState, std::string& outReason);
