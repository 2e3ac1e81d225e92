/*
 * Turns a scenario's storm settings into time-dependent rain rates, wind and a surge-like pulse,
 * and derives a few run settings from the same specification. ScenarioStorms decides which storms
 * count, and the rain, wind and span functions build on its list. Rain sums over all storms, while
 * wind follows one governing storm. Rain and wind share the same front fraction, so the wind turns
 * at the point in the storm where the steady rain ends. The only state kept between calls is a
 * locked cache of shape integrals by storm length.
 */
#include "Site/QVKStormProfiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace {

// Fractions of the storm length. The shower ramp bounds are the front's 0.78 minus 0.04 and plus
// 0.01 as single-precision sums, kept exactly so rates match those of earlier runs.
constexpr float FrontFraction = ColdFrontShare;
constexpr float BurstFraction = 0.76f;
constexpr float ShowerRampStart = 0.73999995f;
constexpr float ShowerRampEnd = 0.78999996f;
constexpr float PlumeShare = 0.6f;
constexpr float BurstShare = 0.25f;
constexpr float ShowerShare = 0.15f;

// Half a sine wave: the factor is pi / 0.78, so it peaks at x = 0.39 and returns to zero at the
// front. The cut-off is needed because the sine would go negative after it.
float Plume(float x) {
  return x < FrontFraction ? std::sin(x * 4.0276833f) : 0.f;
}

// A bell curve in hours rather than in storm fractions, so the burst lasts equally long in a short
// and a long storm. One hour from the peak it has fallen to exp(-1.389), about 0.25.
float Burst(float x, float lengthHours) {
  const float hoursFromPeak = (x - BurstFraction) * lengthHours;
  return std::exp(-1.3888888f * hoursFromPeak * hoursFromPeak);
}

float Showers(float x) {
  float ramp = 1.f;
  if (x < ShowerRampStart) {
    ramp = 0.f;
  } else if (x < ShowerRampEnd) {
    const float w = x - ShowerRampStart;
    // Smooth ramp with zero slope at both ends: at the full width w = 0.05 it gives 3 - 2 = 1.
    ramp = 1199.9995f * w * w - 15999.991f * w * w * w;
  }
  return ramp * std::exp(-12.5f * std::max(x - FrontFraction, 0.f));
}

struct FStormIntegrals {
  float Plume = 0.f;
  float Burst = 0.f;
  float Showers = 0.f;
};

// Integrates each shape over x from 0 to 1 by the trapezoid rule, which is why the two end samples
// weigh half. The floor keeps the results usable as divisors.
FStormIntegrals ComputeIntegrals(float lengthHours) {
  constexpr int Samples = 2000;
  constexpr float Step = 0.0005f;
  double plume = 0.0, burst = 0.0, showers = 0.0;
  for (int i = 0; i <= Samples; ++i) {
    const float x = static_cast<float>(i) * Step;
    const double weight = (i == 0 || i == Samples) ? 0.5 : 1.0;
    plume += weight * Plume(x);
    burst += weight * Burst(x, lengthHours);
    showers += weight * Showers(x);
  }
  constexpr double Floor = 0.000001;
  return {static_cast<float>(std::max(plume * Step, Floor)),
          static_cast<float>(std::max(burst * Step, Floor)),
          static_cast<float>(std::max(showers * Step, Floor))};
}

// Integrals per storm length, kept for the whole process. The lock lets a preview worker share it.
FStormIntegrals IntegralsFor(float lengthHours) {
  static std::mutex Lock;
  static std::map<float, FStormIntegrals> Cache;
  const std::lock_guard<std::mutex> guard(Lock);
  const auto found = Cache.find(lengthHours);
  if (found != Cache.end()) {
    return found->second;
  }
  // Computed with the lock held, so a second thread asking for the same length waits and then
  // finds the entry instead of repeating the 2001 samples.
  const FStormIntegrals integrals = ComputeIntegrals(lengthHours);
  Cache.emplace(lengthHours, integrals);
  return integrals;
}

bool RainsFromRecords(const FQVKScenarioSpec& spec) {
  return spec.bRainRecords && spec.Base == EQVKTideSource::DateTime;
}

// Clamp that passes NaN through as the low bound, so no NaN reaches a speed.
float Clamp01(float v) {
  return v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
}

} // namespace

// Order of precedence: recorded rain suppresses every design storm, listed events come next, and
// the single storm from the specification's own fields is used only when the list is empty.
std::vector<FQVKStormEvent> ScenarioStorms(const FQVKScenarioSpec& spec) {
  if (RainsFromRecords(spec)) {
    return {};
  }
  if (!spec.Events.empty()) {
    return spec.Events;
  }
  if (spec.bAtmosphericRiver) {
    return {StormFromSpec(spec)};
  }
  return {};
}

// Answers whether ScenarioStorms would return anything without building the list, so the two must
// keep the same conditions.
bool HasDesignRain(const FQVKScenarioSpec& spec) {
  if (RainsFromRecords(spec)) {
    return false;
  }
  return !spec.Events.empty() || spec.bAtmosphericRiver;
}

FQVKStormEvent StormFromSpec(const FQVKScenarioSpec& spec) {
  FQVKStormEvent storm;
  storm.ARCategory = spec.ARCategory;
  storm.RainTotalMM = spec.RainTotalMM;
  storm.RainDurationHours = spec.RainDurationHours;
  storm.RainStartHour = spec.RainStartHour;
  return storm;
}

// Categories outside 1 to 5 take the nearest row: 0 gives 15 mm over 24 hours, 9 gives 160 mm over
// 72 hours.
void ARCategoryPreset(int32_t category, float& outTotalMM, float& outLengthHours) {
  static constexpr float Totals[] = {15.f, 30.f, 60.f, 100.f, 160.f};
  static constexpr float Lengths[] = {24.f, 36.f, 48.f, 60.f, 72.f};
  const int32_t row = std::clamp(category, 1, 5) - 1;
  outTotalMM = Totals[row];
  outLengthHours = Lengths[row];
}

float StormRainRate(const FQVKStormEvent& storm, float hour) {
  if (!(storm.RainTotalMM > 0.f)) {
    return 0.f;
  }
  const float length = std::max(storm.RainDurationHours, 1.f);
  const float x = (hour - storm.RainStartHour) / length;
  // Written as a negated range test so that a NaN also ends here, before it could become a cache
  // key.
  if (!(x >= 0.f && x <= 1.f)) {
    return 0.f;
  }
  const FStormIntegrals integrals = IntegralsFor(length);
  // Each shape divided by its integral averages 1 over the storm, and the shares add up to 1, so
  // the rates sum to RainTotalMM over the length. For 60 mm in 48 hours the mean rate is 1.25 mm
  // per hour.
  const float shape = PlumeShare * Plume(x) / integrals.Plume +
                      BurstShare * Burst(x, length) / integrals.Burst +
                      ShowerShare * Showers(x) / integrals.Showers;
  return storm.RainTotalMM / length * shape;
}

float RainRateAt(const FQVKScenarioSpec& spec, float hour) {
  float rate = 0.f;
  for (const FQVKStormEvent& storm : ScenarioStorms(spec)) {
    rate += StormRainRate(storm, hour);
  }
  return rate;
}

namespace {

// FindStormAt over an already-built storm list, shared with WindAt.
const FQVKStormEvent* GoverningStorm(const std::vector<FQVKStormEvent>& storms, float hour) {
  const FQVKStormEvent* latestEnded = nullptr;
  const FQVKStormEvent* earliestAhead = nullptr;
  for (const FQVKStormEvent& storm : storms) {
    const float start = storm.RainStartHour;
    const float end = start + storm.RainDurationHours;
    if (start <= hour && hour <= end) {
      return &storm;
    }
    if (hour > end) {
      if (!latestEnded || start > latestEnded->RainStartHour) {
        latestEnded = &storm;
      }
    } else if (!earliestAhead || start < earliestAhead->RainStartHour) {
      earliestAhead = &storm;
    }
  }
  if (latestEnded) {
    return latestEnded;
  }
  return earliestAhead ? earliestAhead : &storms.front();
}

} // namespace

bool FindStormAt(const FQVKScenarioSpec& spec, float hour, FQVKStormEvent& outStorm) {
  const std::vector<FQVKStormEvent> storms = ScenarioStorms(spec);
  if (storms.empty()) {
    return false;
  }
  outStorm = *GoverningStorm(storms, hour);
  return true;
}

// Only widens the range passed in, so the caller must set both ends first; without storms they
// stay unchanged.
void StormSpan(const FQVKScenarioSpec& spec, float& inOutEarliestStart, float& inOutLatestEnd) {
  for (const FQVKStormEvent& storm : ScenarioStorms(spec)) {
    inOutEarliestStart = std::min(inOutEarliestStart, storm.RainStartHour);
    inOutLatestEnd = std::max(inOutLatestEnd, storm.RainStartHour + storm.RainDurationHours);
  }
}

// The result tells whether the window came from a storm, not whether wind blows: it can be true
// with zero speed outside the window. Storm mode without storms uses the specification's own
// window, with the front at its middle.
bool WindAt(const FQVKScenarioSpec& spec, float hour, float& outSpeed, float& outFromDeg) {
  outSpeed = 0.f;
  outFromDeg = spec.WindFromDeg;
  bool bFollowsStorm = false;

  float start = spec.WindStartHour;
  float end = spec.WindStartHour + spec.WindDurationHours;
  float front = 0.5f * (start + end);
  if (spec.WindMode == EQVKWindMode::StormShift) {
    const std::vector<FQVKStormEvent> storms = ScenarioStorms(spec);
    if (!storms.empty()) {
      const FQVKStormEvent& storm = *GoverningStorm(storms, hour);
      start = storm.RainStartHour;
      end = storm.RainStartHour + storm.RainDurationHours;
      front = storm.RainStartHour + FrontFraction * storm.RainDurationHours;
      bFollowsStorm = true;
    }
  }
  if (spec.WindMode == EQVKWindMode::Off || !(hour >= start && hour <= end)) {
    return bFollowsStorm;
  }

  // The wind dies away over the last two hours of its window.
  const float fade = Clamp01((end - hour) * 0.5f);
  if (spec.WindMode == EQVKWindMode::Steady) {
    outSpeed = Clamp01((hour - start) * 0.5f) * spec.WindSpeed * fade;
  } else if (spec.WindMode == EQVKWindMode::StormShift) {
    float speed = 0.f;
    if (hour < front) {
      outFromDeg = 165.f;
      speed = Clamp01((hour - start) / 3.f) * spec.WindSpeed;
    } else if (hour < front + 1.f) {
      // The wind turns from 165 to 300 degrees within the hour after the front, passing 232.5
      // halfway.
      outFromDeg = 165.f + 135.f * (hour - front);
      speed = spec.WindSpeed;
    } else {
      outFromDeg = 300.f;
      speed = 0.85f * spec.WindSpeed * std::exp(-(hour - front - 1.f) / 18.f);
    }
    outSpeed = speed * fade;
  }
  return bFollowsStorm;
}

// The minus signs turn the direction the wind comes from into the one it blows towards: from 270
// degrees gives (+speed, 0).
FQVKVector2D WindVector(double speed, double fromDeg) {
  const double radians = fromDeg * std::numbers::pi / 180.0;
  return {-speed * std::sin(radians), -speed * std::cos(radians)};
}

float KelvinWaveAt(const FQVKScenarioSpec& spec, float hour, bool bAtCarquinez) {
  if (!spec.bKelvinWave) {
    return 0.f;
  }
  const float half = std::max(spec.KelvinDurationHours, 1.f) * 0.5f;
  float x = hour - spec.KelvinPeakHour;
  if (bAtCarquinez) {
    x -= spec.KelvinCarquinezLagHours;
  }
  if (!(std::abs(x) < half)) {
    return 0.f;
  }
  const float share = bAtCarquinez ? spec.KelvinCarquinezShare : 1.f;
  // Raised cosine: full amplitude at the peak, half of it midway to the edge and zero at the edge,
  // so the pulse joins the surrounding zero without a step.
  return share * spec.KelvinAmplitude * (1.f + std::cos(std::numbers::pi_v<float> * x / half)) *
         0.5f;
}

float EffectiveWarmupHours(const FQVKScenarioSpec& spec) {
  const bool bWarms = spec.Base == EQVKTideSource::RightNow ||
                      (spec.Base == EQVKTideSource::DateTime && spec.bWarmupForDates);
  return bWarms ? std::max(spec.WarmupHours, 0.f) : 0.f;
}

float WetnessFactor(EQVKWetness wetness) {
  switch (wetness) {
  case EQVKWetness::Dry:
    return 0.6f;
  case EQVKWetness::Saturated:
    return 1.4f;
  default:
    return 1.f;
  }
}

int32_t LtsLevelsFromRatio(const FQVKScenarioSpec& spec) {
  const float ratio = spec.LtsMaxRatio >= 1.f ? spec.LtsMaxRatio : 1.f;
  // 2.88539 is 2 / ln 2, so half of it turns the natural logarithm into log2.
  const float levels = std::floor(std::log(ratio) * 2.88539f * 0.5f + 0.5f);
  // Rounds log2 of the ratio to the nearest level: 5 gives 2, 6 gives 3. Clamping before the cast
  // keeps an infinite ratio at 8 levels.
  return static_cast<int32_t>(std::clamp(levels, 0.f, 8.f));
}
