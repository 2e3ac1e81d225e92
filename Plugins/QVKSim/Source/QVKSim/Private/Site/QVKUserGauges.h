#pragma once
// Depth gauges that the user places on the simulated land and bay: kept across runs and sites in
// "user_gauges.json" of the saved folder, placed again on every site load, and given a depth
// series for every run (rebuilt from a recording on a worker thread when a run is replayed).

#include "Site/QVKGauges.h"
#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A gauge of the file that the loaded land cannot carry: kept, so that it comes back on a land
// that holds it and is not lost at the next save.
struct FQVKOffMapUserGauge {
  std::string Name;
  double Lat = 0.0;
  double Lon = 0.0;
};

struct FQVKUserGaugeList {
  std::vector<FQVKUserGauge> Gauges; // placement order (file order after a load)
  std::vector<FQVKOffMapUserGauge> OffMap;
  int32_t NextUserGaugeNumber = 1;
  std::string FilePath; // empty: the saved folder's QVK/user_gauges.json
};

// Saved/QVK/user_gauges.json.
std::string DefaultUserGaugesFile();

// The status line of a refused placement.
inline constexpr const char* GaugeOffLandMessage = "Gauges go on the simulated land and bay only";

// Replaces the list by the gauges of the file, each placed on `site`; gauges that the land cannot
// carry go to OffMap. A missing or unreadable file gives empty lists (and is left on disk).
void LoadUserGauges(FQVKUserGaugeList& list, const FQVKSiteNetwork* site,
                    const FQVKMapPointToWorld& mapPointToWorld);

// Writes the placed gauges, then the off-map ones (marked "off_map"), as a JSON array. A file
// there that the loader could not take is first renamed aside ("user_gauges.json.bad", then
// ".bad-2", ...), never over an earlier copy, and `note` says where it went; when it cannot be
// moved, nothing is written.
bool SaveUserGauges(const FQVKUserGaugeList& list, std::string& reason,
                    std::string* note = nullptr);

// "Gauge N", N one more than the highest number of the names of that form.
std::string NextUserGaugeName(const FQVKUserGaugeList& list);

// Places a gauge at lat/lon; true when one was added (and saved). `message` is the status line
// either way. The caller then starts BuildUserGaugeSeries for the new gauge's Number.
bool PlaceUserGauge(FQVKUserGaugeList& list, const FQVKSiteNetwork* site,
                    const FQVKMapPointToWorld& mapPointToWorld, double lat, double lon,
                    std::string& message);

// Renames gauge `index` to the trimmed name cut to 40 characters; true when the name changed.
// `message` is empty unless the file could not be saved or an unreadable one was set aside.
bool RenameUserGauge(FQVKUserGaugeList& list, int32_t index, const std::string& newName,
                     std::string& message);

// Removes gauge `index`; true when one was removed. `message` is the status line.
bool RemoveUserGauge(FQVKUserGaugeList& list, int32_t index, std::string& message);

// Sizes both series of every gauge for the site's run length, all without values.
void ResetUserGaugeSeries(FQVKUserGaugeList& list, const FQVKSiteNetwork* site);

// Both depth values of a gauge from one set of compartment levels.
void UserGaugeDepths(const FQVKUserGauge& gauge, std::span<const float> levels, float& outDepth,
                     float& outGroundDepth);

// The slot of a level set taken at simulated time t: RoundToInt(t / 600); -1 when t is not a
// number.
int64_t GaugeSlotOfTime(double t);

// The recorded compartment levels of a run (the run recorder).
class IQVKRecordedLevels {
public:
  virtual ~IQVKRecordedLevels() = default;
  virtual int32_t NumFrames() const = 0;
  virtual float GetFrameTime(int32_t frame) const = 0;
  // False when the frame cannot be read.
  virtual bool ReadFrame(int32_t frame, std::vector<float>& levels) const = 0;
};

// Rebuilds the series of the gauge numbered `number` from the recording on a worker thread. The
// results come back on the game thread and fill only slots still without a value, of the gauges
// that still carry that number, and only while `owner` (which must own `list`) is alive.
void BuildUserGaugeSeries(FQVKUserGaugeList& list, int32_t number,
                          std::shared_ptr<const IQVKRecordedLevels> history,
                          std::weak_ptr<const void> owner);
