/*
 * Works out when the next level snapshot is due and spreads an arrived one over its outputs: gauge
 * series in memory, a row of tides.csv and a job's raw level file. Two schedules run side by side,
 * the 600 s marks and the level files' own spacing, and the earlier one sets the next snapshot.
 * The functions keep no state of their own; the caller holds the gauges and the next times.
 */
#include "Run/QVKRecordStep.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

bool InLevels(int32_t node, std::span<const float> levels) {
  return node >= 0 && static_cast<size_t>(node) < levels.size();
}

bool InSeries(int32_t slot, const std::vector<float>& series) {
  return slot >= 0 && static_cast<size_t>(slot) < series.size();
}

// "tides.csv" is one byte per character; anything beyond ASCII becomes "?".
std::string OneBytePerCharacter(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '?'; // the lead byte of a sequence; its continuation bytes are dropped
    }
  }
  return out;
}

} // namespace

bool ShouldRequestSnapshot(bool bEtaSnapshotPending, int32_t replayFrame, float simTime,
                           float nextRecordTime) {
  return !bEtaSnapshotPending && replayFrame < 0 && simTime >= nextRecordTime;
}

float NextRecordMark(float time) {
  // Lies strictly after `time`, even on a mark: 600 gives (1 + 1) * 600 = 1200, and 599 gives 600.
  return (std::floor(time / RecordEverySeconds) + 1.0f) * RecordEverySeconds;
}

float LevelFileTime(double everyHours, double nextLevelsTime) {
  if (!(everyHours > 0.0) || !std::isfinite(nextLevelsTime)) {
    return std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(nextLevelsTime);
}

float NextSnapshotTime(float nextRecordTime, double everyHours, double nextLevelsTime) {
  return std::min(nextRecordTime, LevelFileTime(everyHours, nextLevelsTime));
}

int32_t RecordSlot(float seconds) {
  // Rounds to the nearest mark, halves upwards: 899 s gives slot 1 and 900 s slot 2. The fill
  // functions skip the -1 of an unusable time.
  const float slot = std::floor(seconds / RecordEverySeconds + 0.5f);
  // Times far outside a run give no slot rather than an undefined conversion.
  return std::isfinite(slot) && std::abs(slot) < 1.0e9f ? static_cast<int32_t>(slot) : -1;
}

// A gauge without a usable node keeps the value already in its slot; a slot past the end is
// skipped, as the series is not lengthened here.
void FillTideGaugeSlots(std::vector<FQVKTideGauge>& gauges, int32_t slot,
                        std::span<const float> levels) {
  for (FQVKTideGauge& gauge : gauges) {
    if (InLevels(gauge.Node, levels) && InSeries(slot, gauge.Simulated)) {
      gauge.Simulated[static_cast<size_t>(slot)] = levels[static_cast<size_t>(gauge.Node)];
    }
  }
}

void FillUserGaugeSlots(std::vector<FQVKUserGauge>& gauges, int32_t slot,
                        std::span<const float> levels) {
  for (FQVKUserGauge& gauge : gauges) {
    if (!InSeries(slot, gauge.Depth)) {
      continue;
    }
    const bool bNode = InLevels(gauge.Node, levels);
    // The order of the arguments matters: std::max returns its first one when the other is NaN, so
    // a NaN level counts as dry.
    const float groundDepth =
        bNode ? std::max(0.0f, levels[static_cast<size_t>(gauge.Node)] - gauge.Ground) : 0.0f;
    float depth = groundDepth;
    // A second node can only raise the depth, measured from Bottom instead of Ground. With a
    // ground depth of 0.3, a level of 1.4 in Node2 and a Bottom of 0.5, Depth becomes 0.9 and
    // GroundDepth stays 0.3.
    if (gauge.Node2 != gauge.Node && InLevels(gauge.Node2, levels)) {
      depth = std::max(depth, levels[static_cast<size_t>(gauge.Node2)] - gauge.Bottom);
    }
    gauge.Depth[static_cast<size_t>(slot)] = depth;
    if (InSeries(slot, gauge.GroundDepth)) {
      gauge.GroundDepth[static_cast<size_t>(slot)] = groundDepth;
    }
  }
}

std::vector<float> FrameGaugeValues(const std::vector<FQVKCreekGauge>& gauges,
                                    const std::vector<int32_t>& recordedGaugeColumns,
                                    int32_t recordedGaugeCount) {
  std::vector<float> values;
  if (recordedGaugeCount > 0 && recordedGaugeColumns.size() == gauges.size()) {
    // Columns without a gauge stay 0: flows 5 and 7 with columns {2, -1} and a count of 3 give {0,
    // 0, 5}.
    values.assign(static_cast<size_t>(recordedGaugeCount), 0.0f);
    for (size_t g = 0; g < gauges.size(); ++g) {
      const int32_t column = recordedGaugeColumns[g];
      if (column >= 0 && column < recordedGaugeCount) {
        values[static_cast<size_t>(column)] = gauges[g].Flow;
      }
    }
    return values;
  }
  values.reserve(gauges.size());
  for (const FQVKCreekGauge& gauge : gauges) {
    values.push_back(gauge.Flow);
  }
  return values;
}

std::string TidesCsvHeader(const std::vector<FQVKTideGauge>& gauges) {
  std::string header = "time_s";
  for (const FQVKTideGauge& gauge : gauges) {
    header += "," + gauge.Id + "_" + qvk::ReplaceAll(gauge.Name, " ", "_");
  }
  return OneBytePerCharacter(header) + "\r\n";
}

std::string TidesCsvRow(float time, const std::vector<FQVKTideGauge>& gauges,
                        std::span<const float> levels) {
  std::string row = QVKFixedText(time, 1);
  for (const FQVKTideGauge& gauge : gauges) {
    row += ",";
    // A gauge without a level still gets its comma, so later cells stay under their headings.
    if (InLevels(gauge.Node, levels)) {
      row += QVKFixedText(levels[static_cast<size_t>(gauge.Node)], 4);
    }
  }
  return row + "\r\n";
}

bool AppendTidesCsv(const std::string& folder, const std::vector<FQVKTideGauge>& gauges, float time,
                    std::span<const float> levels, std::string* reason) {
  const std::string path = qvk::JoinPath(folder, "tides.csv");
  // Later rows carry no names, so the gauges must keep their number and order while the file
  // grows.
  std::string text = qvk::FileExists(path) ? std::string() : TidesCsvHeader(gauges);
  text += TidesCsvRow(time, gauges, levels);
  return qvk::AppendBinaryFile(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), reason);
}

std::string LevelFileName(double time, double everyHours) {
  const double t = std::isfinite(time) ? std::clamp(time, 0.0, 3.6e12) : 0.0;
  // Whole hours (rounded down) stay distinct when files are whole hours apart; shorter or
  // fractional spacings name the minute as well.
  if (everyHours >= 1.0 && std::floor(everyHours) == everyHours) {
    return qvk::Printf("eta_%03lldh.f32", static_cast<long long>(std::floor(t / 3600.0)));
  }
  // 5400 s at a spacing of 0.5 h is minute 90, which gives eta_001h30m.f32.
  const long long minutes = static_cast<long long>(std::floor(t / 60.0));
  return qvk::Printf("eta_%03lldh%02lldm.f32", minutes / 60, minutes % 60);
}

bool WriteLevelFileIfDue(const std::string& folder, float time, std::span<const float> levels,
                         double everyHours, double& nextTime, std::string* reason) {
  const double every = everyHours;
  if (!(every > 0.0) || time < LevelFileTime(every, nextTime) || folder.empty()) {
    return true;
  }
  std::vector<uint8_t> bytes(levels.size() * 4);
  for (size_t i = 0; i < levels.size(); ++i) {
    // Least significant byte first, whatever the machine's own order.
    const uint32_t bits = std::bit_cast<uint32_t>(levels[i]);
    bytes[4 * i + 0] = static_cast<uint8_t>(bits);
    bytes[4 * i + 1] = static_cast<uint8_t>(bits >> 8);
    bytes[4 * i + 2] = static_cast<uint8_t>(bits >> 16);
    bytes[4 * i + 3] = static_cast<uint8_t>(bits >> 24);
  }
  const bool bWritten =
      qvk::WriteBinaryFile(qvk::JoinPath(folder, LevelFileName(time, every)), bytes, reason);
  const double period = 3600.0 * every;
  // Counted from the clock, so marks already passed are skipped: at 9000 s with files 1 h apart,
  // floor(2.5) + 1 = 3 gives 10800. It moves on after a failed write too, so that file is not
  // tried again.
  nextTime = (std::floor(static_cast<double>(time) / period) + 1.0) * period;
  // A multiple that rounds onto this very time as the clock holds it is the file just written.
  if (LevelFileTime(every, nextTime) <= time) {
    nextTime += period;
  }
  return bWritten;
}
