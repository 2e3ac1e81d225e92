/*
 * Keeps the gauges a user places on the map: loads and saves them as a JSON array, places, renames
 * and removes them, and fills their depth series from recorded frames. Gauges that find no spot on
 * the current site wait in a separate list and are written back with the others, so a save does
 * not lose them. An edit changes the list first and then saves the whole file; a failed save is
 * told in the message but does not undo the edit. Recorded frames are read in a task, and the
 * results are handed to the game thread, which fills the series.
 */
#include "Site/QVKUserGauges.h"

#include "Site/QVKGaugePlacement.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using qvk::FJson;

constexpr size_t MaxNameCharacters = 40;

std::string FileOf(const FQVKUserGaugeList& list) {
  return list.FilePath.empty() ? DefaultUserGaugesFile() : list.FilePath;
}

FJson Entry(const std::string& name, double lat, double lon) {
  FJson e = FJson::object();
  e["name"] = name;
  e["lat"] = lat;
  e["lon"] = lon;
  return e;
}

// The number after "Gauge " when it is all that follows: an optional sign, digits and at most one
// point. Its whole part, held within the 32-bit range.
bool GaugeNumberOf(const std::string& name, int64_t& out) {
  const std::string lower = qvk::ToLower(name);
  // The word may stand anywhere in the name, but nothing except the number may follow it: "My
  // Gauge 7" gives 7, "Gauge 12.5" gives 12, and "Gauge 7b" gives none.
  const size_t at = lower.find("gauge ");
  if (at == std::string::npos) {
    return false;
  }
  std::string_view rest = std::string_view(name).substr(at + 6);
  bool bNegative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    bNegative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  int points = 0;
  int digits = 0;
  int64_t whole = 0;
  for (const char c : rest) {
    if (c == '.') {
      ++points;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
      if (points == 0) {
        // Capping at every digit keeps a long row of digits from overflowing. Digits after the
        // point are counted but do not change the whole part.
        whole = std::min<int64_t>(whole * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
      }
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) {
    return false;
  }
  out = bNegative ? -whole : whole;
  return true;
}

// The first `count` characters of UTF-8 text, never cutting a character in two.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character, so only the others start one. The cut falls
    // just before the first byte of the character that would exceed the count.
    if ((c & 0xC0) != 0x80) {
      if (characters == count) {
        return text.substr(0, i);
      }
      ++characters;
    }
  }
  return text;
}

std::string SaveProblem(const std::string& reason) {
  return reason.empty() ? std::string("The gauge file could not be written.") : reason;
}

// Far beyond any list a user places by hand; a larger file is not read into memory.
constexpr int64_t MaxGaugeFileBytes = 16 << 20;

// The gauge file as the loader takes it: a JSON array. False, with why not, for a file that
// cannot be read, is too large, is not JSON or is not an array.
bool ReadGaugeFile(const std::string& path, FJson& root, std::string& whyNot) {
  if (qvk::FileSize(path) > MaxGaugeFileBytes) {
    whyNot = "is larger than 16 MB";
    return false;
  }
  std::string text;
  if (!qvk::ReadTextFile(path, text)) {
    whyNot = "could not be read";
    return false;
  }
  if (!qvk::ParseJson(text, root)) {
    whyNot = "is not JSON";
    return false;
  }
  if (!root.is_array()) {
    whyNot = "is not a JSON array of gauges";
    return false;
  }
  return true;
}

// The gauges of a file the loader could not take would be lost at the next save; the file is
// renamed to the first free "<name>.bad", "<name>.bad-2", ... beside it instead, never over an
// earlier copy. `asideNote` tells where it went; false when it could not be moved and so must not
// be overwritten.
bool SetAsideUnreadableFile(const std::string& path, std::string& asideNote, std::string& reason) {
  // With no file there is nothing to lose, and a directory of that name is not moved.
  if (!qvk::PathExists(path) || qvk::DirectoryExists(path)) {
    return true;
  }
  FJson root;
  std::string whyNot;
  // The same reader as in LoadUserGauges decides, so a file is moved aside exactly when the loader
  // would have refused it.
  if (ReadGaugeFile(path, root, whyNot)) {
    return true;
  }
  constexpr int MaxCopies = 1000;
  std::string problem = qvk::Printf("every name up to .bad-%d is taken.", MaxCopies);
  for (int copy = 1; copy <= MaxCopies; ++copy) {
    const std::string aside =
        path + (copy == 1 ? std::string(".bad") : qvk::Printf(".bad-%d", copy));
    if (qvk::PathExists(aside)) {
      continue;
    }
    std::string moveProblem;
    // The name can be taken between the test above and this move, so the move itself must refuse
    // an existing target; the loop then tries the next name.
    if (qvk::MoveFileNoReplace(path, aside, &moveProblem)) {
      asideNote = "the gauge file " + path + " " + whyNot + ", so it was kept as " + aside;
      return true;
    }
    if (!qvk::PathExists(aside)) {
      problem = moveProblem; // not a name taken meanwhile: another name will not help
      break;
    }
  }
  reason = "The gauge file " + path + " " + whyNot +
           " and could not be set aside, so it was left as it was: " + problem;
  return false;
}

// The status line, then what the save did beside writing (a file set aside).
void AppendNote(std::string& message, const std::string& note) {
  if (!note.empty()) {
    message += "; " + note;
  }
}

} // namespace

std::string DefaultUserGaugesFile() {
  return qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"), "user_gauges.json");
}

// Both lists are emptied first, so an unreadable file leaves no gauges; the file itself stays
// until the next save sets it aside. NextUserGaugeNumber is not reset, so results still on their
// way from BuildUserGaugeSeries cannot land in a newly loaded gauge.
void LoadUserGauges(FQVKUserGaugeList& list, const FQVKSiteNetwork* site,
                    const FQVKMapPointToWorld& mapPointToWorld) {
  list.Gauges.clear();
  list.OffMap.clear();
  FJson root;
  std::string ignored;
  if (!ReadGaugeFile(FileOf(list), root, ignored)) {
    return;
  }
  for (const FJson& element : root) {
    if (!element.is_object()) {
      continue;
    }
    FQVKUserGauge g;
    const auto name = element.find("name");
    g.Name = name != element.end() && name->is_string() ? name->get<std::string>() : std::string();
    g.Lat = qvk::JsonNumberOr(element, "lat", 0.0);
    g.Lon = qvk::JsonNumberOr(element, "lon", 0.0);
    g.Number = list.NextUserGaugeNumber++;
    // Whether a gauge is on the map is decided afresh for the site at hand; the "off_map" mark in
    // the file is not consulted.
    if (FindGaugeSpot(site, g, mapPointToWorld)) {
      list.Gauges.push_back(std::move(g));
    } else {
      list.OffMap.push_back(FQVKOffMapUserGauge{g.Name, g.Lat, g.Lon});
    }
  }
  // The file holds no series, so the loaded gauges start with empty slots of the right count.
  ResetUserGaugeSeries(list, site);
}

// Writes on-map and off-map gauges into one array. An unreadable file has to be moved away before
// the write, and when that fails nothing is written.
bool SaveUserGauges(const FQVKUserGaugeList& list, std::string& reason, std::string* note) {
  FJson root = FJson::array();
  for (const FQVKUserGauge& g : list.Gauges) {
    root.push_back(Entry(g.Name, g.Lat, g.Lon));
  }
  for (const FQVKOffMapUserGauge& g : list.OffMap) {
    FJson e = Entry(g.Name, g.Lat, g.Lon);
    e["off_map"] = true;
    root.push_back(std::move(e));
  }
  const std::string path = FileOf(list);
  std::string problem;
  std::string asideNote;
  if (!SetAsideUnreadableFile(path, asideNote, problem)) {
    reason = problem;
    return false;
  }
  // Handed over before the write, because the old file has already been moved even if the write
  // then fails.
  if (note) {
    *note = asideNote;
  }
  if (!qvk::MakeDirectories(qvk::ParentPath(path), &problem) ||
      !qvk::WriteTextFile(path, qvk::DumpJson(root, true) + "\n", qvk::ETextEncoding::Utf8,
                          &problem)) {
    reason = SaveProblem(problem);
    return false;
  }
  return true;
}

std::string NextUserGaugeName(const FQVKUserGaugeList& list) {
  int64_t highest = 0;
  bool bAny = false;
  auto consider = [&](const std::string& name) {
    int64_t n = 0;
    if (GaugeNumberOf(name, n)) {
      // bAny lets a negative number count as the highest: with only "Gauge -3" the next name is
      // "Gauge -2", and with no numbered gauge it is "Gauge 1".
      highest = bAny ? std::max(highest, n) : n;
      bAny = true;
    }
  };
  // Gauges kept for other lands count too, so that the file never holds two of one name.
  for (const FQVKUserGauge& g : list.Gauges) {
    consider(g.Name);
  }
  for (const FQVKOffMapUserGauge& g : list.OffMap) {
    consider(g.Name);
  }
  return qvk::Printf("Gauge %lld", static_cast<long long>((bAny ? highest : 0) + 1));
}

// Nothing is added or saved when the point has no spot. Once a spot is found the result is true,
// even if the save fails.
bool PlaceUserGauge(FQVKUserGaugeList& list, const FQVKSiteNetwork* site,
                    const FQVKMapPointToWorld& mapPointToWorld, double lat, double lon,
                    std::string& message) {
  FQVKUserGauge g;
  g.Name = NextUserGaugeName(list);
  g.Number = list.NextUserGaugeNumber++;
  g.Lat = lat;
  g.Lon = lon;
  if (!FindGaugeSpot(site, g, mapPointToWorld)) {
    message = GaugeOffLandMessage;
    return false;
  }
  const size_t slots = static_cast<size_t>(GaugeSlotCount(site->TEnd));
  g.Depth.assign(slots, NoGaugeValue);
  g.GroundDepth.assign(slots, NoGaugeValue);
  // Copied because g is moved into the list before the message is put together.
  const std::string name = g.Name;
  list.Gauges.push_back(std::move(g));
  std::string reason;
  std::string note;
  if (SaveUserGauges(list, reason, &note)) {
    message = name + " placed (double-click its name in the gauge panel to rename it)";
  } else {
    message = name + " placed, but it could not be kept for later: " + reason;
  }
  AppendNote(message, note);
  return true;
}

// Returns false, with an empty message, for a bad index or a name that is blank after trimming.
// After a rename the result is true even if the save failed, and the message stays empty unless
// there is something to tell.
bool RenameUserGauge(FQVKUserGaugeList& list, int32_t index, const std::string& newName,
                     std::string& message) {
  message.clear();
  const std::string name = FirstCharacters(qvk::Trim(newName), MaxNameCharacters);
  if (index < 0 || static_cast<size_t>(index) >= list.Gauges.size() || name.empty()) {
    return false;
  }
  list.Gauges[static_cast<size_t>(index)].Name = name;
  std::string reason;
  std::string note;
  if (!SaveUserGauges(list, reason, &note)) {
    message = "The new name could not be kept for later: " + reason;
  }
  // Gives the note about a file set aside a sentence to follow, as AppendNote starts with a
  // semicolon.
  if (message.empty() && !note.empty()) {
    message = "The new name was kept";
  }
  AppendNote(message, note);
  return true;
}

bool RemoveUserGauge(FQVKUserGaugeList& list, int32_t index, std::string& message) {
  if (index < 0 || static_cast<size_t>(index) >= list.Gauges.size()) {
    return false;
  }
  // Copied before the erase, which would destroy the name.
  const std::string name = list.Gauges[static_cast<size_t>(index)].Name;
  list.Gauges.erase(list.Gauges.begin() + index);
  std::string reason;
  std::string note;
  if (SaveUserGauges(list, reason, &note)) {
    message = name + " removed";
  } else {
    message = name + " removed, but the gauge file could not be updated: " + reason;
  }
  AppendNote(message, note);
  return true;
}

// Discards recorded values and sizes both series from the site's TEnd. Without a site the series
// stay as they are.
void ResetUserGaugeSeries(FQVKUserGaugeList& list, const FQVKSiteNetwork* site) {
  if (!site || list.Gauges.empty()) {
    return;
  }
  const size_t slots = static_cast<size_t>(GaugeSlotCount(site->TEnd));
  for (FQVKUserGauge& g : list.Gauges) {
    g.Depth.assign(slots, NoGaugeValue);
    g.GroundDepth.assign(slots, NoGaugeValue);
  }
}

// The ground depth is the water above Ground at Node, never below zero. The depth also looks at
// Node2, measured from Bottom, and takes the larger. Levels 1.2 and 1.0 with Ground 0.9 and Bottom
// -0.5 give 0.3 and 1.5. A node index outside levels adds nothing.
void UserGaugeDepths(const FQVKUserGauge& gauge, std::span<const float> levels, float& outDepth,
                     float& outGroundDepth) {
  auto in = [&](int32_t n) { return n >= 0 && static_cast<size_t>(n) < levels.size(); };
  outGroundDepth = in(gauge.Node)
                       ? std::max(0.0f, levels[static_cast<size_t>(gauge.Node)] - gauge.Ground)
                       : 0.0f;
  outDepth = outGroundDepth;
  if (gauge.Node2 != gauge.Node && in(gauge.Node2)) {
    outDepth = std::max(outDepth, levels[static_cast<size_t>(gauge.Node2)] - gauge.Bottom);
  }
}

int64_t GaugeSlotOfTime(double t) {
  // Rounds to the nearest slot: a time 2.4 slots in gives 2, and 2.5 gives 3. NaN and huge times
  // become -1 before the conversion could overflow, and the fill step below skips negative slots.
  const double slot = std::floor(t / GaugeSlotSeconds + 0.5);
  if (!std::isfinite(slot) || std::fabs(slot) > 1e15) {
    return -1;
  }
  return static_cast<int64_t>(slot);
}

void BuildUserGaugeSeries(FQVKUserGaugeList& list, int32_t number,
                          std::shared_ptr<const IQVKRecordedLevels> history,
                          std::weak_ptr<const void> owner) {
  // The gauge is known by its number, not its index, since the list may change while the task
  // runs.
  const auto found = std::find_if(list.Gauges.begin(), list.Gauges.end(),
                                  [&](const FQVKUserGauge& g) { return g.Number == number; });
  if (found == list.Gauges.end() || !history || history->NumFrames() < 1) {
    return;
  }
  // The task works on its own copy, so it never reads the list from another thread. The old series
  // are not needed there and are dropped.
  FQVKUserGauge copy = *found;
  copy.Depth.clear();
  copy.GroundDepth.clear();
  const int32_t last = history->NumFrames() - 1;
  // A plain pointer, followed only on the game thread after owner has been locked, so owner must
  // stand for an object that keeps the list alive.
  FQVKUserGaugeList* const target = &list;
  qvk::Tasks::Launch([copy = std::move(copy), last, history = std::move(history),
                      owner = std::move(owner), target, number] {
    using FPairs = std::vector<std::pair<int64_t, float>>;
    FPairs depths;
    FPairs groundDepths;
    std::vector<float> levels;
    for (int32_t i = 0; i <= last; ++i) {
      // A frame that cannot be read is skipped, and its slot stays missing unless another frame
      // falls into it.
      if (!history->ReadFrame(i, levels)) {
        continue;
      }
      const int64_t slot = GaugeSlotOfTime(history->GetFrameTime(i));
      float depth = 0.0f;
      float groundDepth = 0.0f;
      UserGaugeDepths(copy, levels, depth, groundDepth);
      depths.emplace_back(slot, depth);
      groundDepths.emplace_back(slot, groundDepth);
    }
    qvk::GameThread::Post([owner, target, number, depths = std::move(depths),
                           groundDepths = std::move(groundDepths)] {
      // The shared pointer is held until the end of this call, so the list cannot vanish during
      // the fill. If the owner is gone, the results are dropped.
      const std::shared_ptr<const void> alive = owner.lock();
      if (!alive) {
        return;
      }
      auto fill = [](std::vector<float>& series, const FPairs& pairs) {
        for (const auto& [slot, value] : pairs) {
          // Only missing slots are filled, so values recorded while the task ran are kept, and of
          // two frames in one slot the earlier wins. Slots outside the series are ignored.
          if (slot >= 0 && static_cast<size_t>(slot) < series.size() &&
              IsMissingGaugeValue(series[static_cast<size_t>(slot)])) {
            series[static_cast<size_t>(slot)] = value;
          }
        }
      };
      for (FQVKUserGauge& g : target->Gauges) {
        // A gauge removed in the meantime matches nothing here, and its results are dropped.
        if (g.Number == number) {
          fill(g.Depth, depths);
          fill(g.GroundDepth, groundDepths);
        }
      }
    });
  });
}
