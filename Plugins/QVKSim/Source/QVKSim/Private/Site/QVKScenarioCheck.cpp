/*
 * Holds a scenario's numbers, enumerations, start time and list lengths to fixed limits, in two
 * modes. One mode stops at the first bad value and words a reason; the other writes good values
 * over bad ones and collects the names of the fields it moved. Both walk the same tables, whose
 * rows pair a field's name and limits with a getter and a setter, so the same loops serve the
 * spec, its storms and its timed changes. A clamped scenario therefore passes the check, as long
 * as the record defaults lie within the limits themselves.
 */
#include "Site/QVKScenarioCheck.h"

#include "Platform/Core/QVKText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

namespace {

using qvk::Printf;

// One number of a record and its range. Bounds are floats, as most fields are: a float field set
// to a bound (0.02f) then compares equal to it.
template <class R> struct TRange {
  // The field's identifier as spelled in the record. It ends up in the refusal sentence and in the
  // list of changed fields, so renaming a field changes both texts.
  const char* Name;
  // Values travel as double, which holds every float and every 32-bit integer exactly, so one kind
  // of row serves both sorts of field and the comparison loses nothing.
  double (*Value)(const R&);
  void (*Set)(R&, double);
  // Both ends belong to the range: a value equal to Min or Max passes.
  float Min;
  float Max;
  const char* Unit; // empty for shares, ratios and roughness
};

// Builds one row from a field name. The lambdas capture nothing, so they convert to the plain
// function pointers of TRange. The setter casts back to the field's own type, which would cut the
// fraction off a bound of an integer field, so give such fields whole bounds.
#define QVK_RANGE(Record, Field, Min, Max, Unit)                                                   \
  TRange<Record> {                                                                                 \
#Field, [](const Record& r) { return static_cast<double>(r.Field); },                          \
        [](Record& r, double v) { r.Field = static_cast<decltype(r.Field)>(v); }, Min, Max, Unit   \
  }

// 8784 is 366 days of 24 hours. Rows for times relative to the start use -Hours to Hours, rows for
// lengths only the positive side.
constexpr float Hours = LongestScenarioHours;

// Ranges of the editor's rows, widened where the run inputs take more as given (run and warm-up
// lengths up to a year, creek roughness 0.01 to 0.3); fields without a row take the bounds that
// the run inputs clamp them to.
const TRange<FQVKScenarioSpec> SpecRanges[] = {
    QVK_RANGE(FQVKScenarioSpec, DurationHours, 1.f, Hours, "hours"),
    QVK_RANGE(FQVKScenarioSpec, LtsMaxRatio, 1.f, 256.f, ""),
    QVK_RANGE(FQVKScenarioSpec, LandManning, 0.01f, 0.3f, ""),
    QVK_RANGE(FQVKScenarioSpec, SoilQuick, 0.f, 1.f, ""),
    QVK_RANGE(FQVKScenarioSpec, SoilSlow, 0.f, 1.5f, ""),
    QVK_RANGE(FQVKScenarioSpec, SoilSlowFlat, -1.f, 1.5f, ""),
    QVK_RANGE(FQVKScenarioSpec, SoilHours, 1.f, 240.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, HillHours, 0.f, 24.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, ChannelWidth, 0.f, 200.f, "m"),
    QVK_RANGE(FQVKScenarioSpec, BayManning, 0.f, 0.1f, ""),
    QVK_RANGE(FQVKScenarioSpec, ChannelDeepen, 0.f, 6.f, "m"),
    QVK_RANGE(FQVKScenarioSpec, ReachManning, 0.f, 0.3f, ""),
    QVK_RANGE(FQVKScenarioSpec, GaugeHalfWidth, 100.f, 3000.f, "m"),
    QVK_RANGE(FQVKScenarioSpec, StormDrainMMH, 0.f, 50.f, "mm/h"),
    QVK_RANGE(FQVKScenarioSpec, RechargeMMH, 0.f, 500.f, "mm/h"),
    QVK_RANGE(FQVKScenarioSpec, InitialLossMM, 0.f, 200.f, "mm"),
    QVK_RANGE(FQVKScenarioSpec, InitialLossHillsMM, -1.f, 200.f, "mm"),
    QVK_RANGE(FQVKScenarioSpec, ImperviousBuiltShare, -1.f, 1.f, ""),
    QVK_RANGE(FQVKScenarioSpec, SoilFullMM, 50.f, 250.f, "mm"),
    QVK_RANGE(FQVKScenarioSpec, SoilLossScale, 0.f, 5.f, ""),
    QVK_RANGE(FQVKScenarioSpec, WarmupHours, 0.f, Hours, "hours"),
    QVK_RANGE(FQVKScenarioSpec, SeaLevelOffset, -1.f, 3.f, "m"),
    QVK_RANGE(FQVKScenarioSpec, ARCategory, 1.f, 5.f, ""),
    QVK_RANGE(FQVKScenarioSpec, RainTotalMM, 0.f, 1000.f, "mm"),
    QVK_RANGE(FQVKScenarioSpec, RainDurationHours, 1.f, 168.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, RainStartHour, -Hours, Hours, "hours"),
    QVK_RANGE(FQVKScenarioSpec, HillFactor, 1.f, 5.f, ""),
    QVK_RANGE(FQVKScenarioSpec, InflowFromDeg, 0.f, 360.f, "degrees"),
    QVK_RANGE(FQVKScenarioSpec, RainShadow, 0.f, 0.8f, ""),
    QVK_RANGE(FQVKScenarioSpec, SweepHours, 0.f, 24.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, RainCells, 0.f, 1.f, ""),
    QVK_RANGE(FQVKScenarioSpec, WindSpeed, 0.f, 50.f, "m/s"),
    QVK_RANGE(FQVKScenarioSpec, WindFromDeg, 0.f, 360.f, "degrees"),
    QVK_RANGE(FQVKScenarioSpec, WindStartHour, -Hours, Hours, "hours"),
    QVK_RANGE(FQVKScenarioSpec, WindDurationHours, 1.f, 168.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, OceanAnomaly, -1.f, 1.5f, "m"),
    QVK_RANGE(FQVKScenarioSpec, DeltaOutflowCfs, 0.f, 700000.f, "cfs"),
    QVK_RANGE(FQVKScenarioSpec, KelvinAmplitude, -1.f, 2.f, "m"),
    QVK_RANGE(FQVKScenarioSpec, KelvinPeakHour, -Hours, Hours, "hours"),
    QVK_RANGE(FQVKScenarioSpec, KelvinDurationHours, 1.f, 336.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, KelvinCarquinezLagHours, 0.f, 12.f, "hours"),
    QVK_RANGE(FQVKScenarioSpec, KelvinCarquinezShare, 0.f, 1.5f, ""),
};

// These limits repeat the rows of the spec's own single storm (ARCategory to RainStartHour).
// Nothing ties the two together, so a limit changed here must be changed there as well to keep
// both kinds of storm alike.
const TRange<FQVKStormEvent> StormRanges[] = {
    QVK_RANGE(FQVKStormEvent, ARCategory, 1.f, 5.f, ""),
    QVK_RANGE(FQVKStormEvent, RainTotalMM, 0.f, 1000.f, "mm"),
    QVK_RANGE(FQVKStormEvent, RainDurationHours, 1.f, 168.f, "hours"),
    QVK_RANGE(FQVKStormEvent, RainStartHour, -Hours, Hours, "hours"),
};

// The rows apply whatever the action's type is, so a storm drain change with an Elevation of 600
// is refused too. Type itself is an enumeration and is handled apart from this table.
const TRange<FQVKFloodAction> ActionRanges[] = {
    QVK_RANGE(FQVKFloodAction, Hour, -Hours, Hours, "hours"),
    QVK_RANGE(FQVKFloodAction, Lat, -90.f, 90.f, "degrees"),
    QVK_RANGE(FQVKFloodAction, Lon, -180.f, 180.f, "degrees"),
    QVK_RANGE(FQVKFloodAction, RadiusM, 0.f, 20000.f, "m"),
    QVK_RANGE(FQVKFloodAction, Elevation, -20.f, 500.f, "m"),
    QVK_RANGE(FQVKFloodAction, DrainMMH, 0.f, 100.f, "mm/h"),
};

#undef QVK_RANGE

// The null test comes after the caller has built the text, so passing null drops the sentence but
// does not save the formatting.
void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

// The value as the scenario files write it, in the fewest digits that still tell it from its
// neighbours, so that a value just beyond a bound never reads as the bound itself.
std::string NumberText(double value) {
  // A NaN equals nothing, itself included, so the read-back test in the loop below could never
  // succeed for it.
  if (std::isnan(value)) {
    return "NaN";
  }
  // Left to the loop, an infinity would come out in the C library's spelling, "inf".
  if (std::isinf(value)) {
    return value > 0.0 ? "Infinity" : "-Infinity";
  }
  // Whole numbers are written out, since %g would turn 1000000 into 1e+06. Below 1e15 a double
  // still holds every whole number exactly.
  if (std::fabs(value) < 1.0e15 && std::trunc(value) == value) {
    return Printf("%.0f", value);
  }
  // True when the value survives a trip through float, as anything read from a float field does.
  // It then only has to differ from the neighbouring floats, which takes fewer digits. The size
  // test comes first because casting a double beyond float's range is undefined.
  const bool bFloat = std::fabs(value) <= std::numeric_limits<float>::max() &&
                      static_cast<double>(static_cast<float>(value)) == value;
  std::string text;
  // Tries one digit more each time until the text reads back as the same number. The float just
  // above 0.3 gives "0.3" for up to seven digits, which reads back as the bound, and stops at
  // eight with "0.30000004". Seventeen digits are enough for any finite double, so the last pass
  // succeeds at the latest.
  for (int digits = 1; digits <= 17; ++digits) {
    text = Printf("%.*g", digits, value);
    const double read = std::strtod(text.c_str(), nullptr);
    // The text can round up past float's range even when the value lies inside it: the largest
    // float at four digits is 3.403e+38. The size test keeps that from reaching the cast.
    const bool bSame = bFloat ? std::fabs(read) <= std::numeric_limits<float>::max() &&
                                    static_cast<float>(read) == static_cast<float>(value)
                              : read == value;
    if (bSame) {
      break;
    }
  }
  return text;
}

// `prefix` names the record the field belongs to ("" or "Events[2].").
template <class R>
bool CheckRanges(const R& record, std::span<const TRange<R>> ranges, const std::string& prefix,
                 std::string* reason) {
  // The first failing row ends the walk, so the order of the table decides which of several bad
  // fields is named.
  for (const TRange<R>& range : ranges) {
    const double value = range.Value(record);
    // Written so that NaN fails too.
    if (value >= static_cast<double>(range.Min) && value <= static_cast<double>(range.Max)) {
      continue;
    }
    const std::string unit = *range.Unit != '\0' ? std::string(" ") + range.Unit : std::string();
    // A DurationHours of 0 reads "The scenario's DurationHours is 0; it must be between 1 and 8784
    // hours." Bounds go through %g with six significant digits: 700000 still prints in full, but a
    // bound of a million would show as 1e+06.
    SetReason(reason,
              Printf("The scenario's %s%s is %s; it must be between %g and %g%s.", prefix.c_str(),
                     range.Name, NumberText(value).c_str(), static_cast<double>(range.Min),
                     static_cast<double>(range.Max), unit.c_str()));
    return false;
  }
  return true;
}

// A value counts as valid when it is below the number of names, which is right only while the
// enumeration runs 0, 1, 2 and so on without gaps. A negative value turns into a huge size_t and
// fails as well.
template <qvk::ReflectedEnum E>
bool CheckEnum(E value, const char* name, const std::string& prefix, std::string* reason) {
  const qvk::FEnumInfo& info = qvk::TEnumTraits<E>::Info();
  const size_t index = static_cast<size_t>(value);
  if (index < info.Names.size()) {
    return true;
  }
  SetReason(reason, Printf("The scenario's %s%s is %zu, which is not a value of %s; it must be "
                           "one of %s.",
                           prefix.c_str(), name, index, info.Name.c_str(),
                           qvk::Join(info.Names, ", ").c_str()));
  return false;
}

bool CheckStart(const FQVKScenarioSpec& spec, std::string* reason) {
  // Ticks of 1 January of year 1 and of the first moment past the year 9999.
  constexpr int64_t First = 0;
  // One second is added to the last whole second so that fractions of 23:59:59 still pass; the end
  // itself is excluded.
  const int64_t end =
      qvk::FDateTime(9999, 12, 31, 23, 59, 59).Ticks + qvk::FDateTime::TicksPerSecond;
  if (spec.StartLocal.Ticks >= First && spec.StartLocal.Ticks < end) {
    return true;
  }
  SetReason(reason, Printf("The scenario's StartLocal is %lld ticks; it must be a time from the "
                           "year 1 to the year 9999.",
                           static_cast<long long>(spec.StartLocal.Ticks)));
  return false;
}

// A list exactly at its limit passes. Both callers run this before they walk the lists, so an
// oversized one is turned down without visiting its items.
bool CheckListLengths(const FQVKScenarioSpec& spec, std::string* reason) {
  if (spec.Events.size() > MostScenarioStorms) {
    SetReason(reason, Printf("The scenario has %zu storms in Events; it may have at most %zu.",
                             spec.Events.size(), MostScenarioStorms));
    return false;
  }
  if (spec.Actions.size() > MostScenarioActions) {
    SetReason(reason, Printf("The scenario has %zu timed changes in Actions; it may have at "
                             "most %zu.",
                             spec.Actions.size(), MostScenarioActions));
    return false;
  }
  return true;
}

// Brings each field of `record` into its range; the names of the fields changed go to `changed`.
template <class R>
void ClampRanges(R& record, std::span<const TRange<R>> ranges, const std::string& prefix,
                 std::vector<std::string>& changed) {
  // One default record for each record type, built on first use and then shared by later calls.
  static const R defaults{};
  for (const TRange<R>& range : ranges) {
    const double value = range.Value(record);
    const double lo = static_cast<double>(range.Min), hi = static_cast<double>(range.Max);
    // The same test as in CheckRanges, so a NaN falls through to the setter here too. A
    // RainTotalMM of 1200 or of infinity becomes 1000, and one of -5 becomes 0.
    if (value >= lo && value <= hi) {
      continue;
    }
    // A NaN has no nearest bound; the field's default is the one value known to make sense.
    range.Set(record, std::isnan(value) ? range.Value(defaults) : value < lo ? lo : hi);
    changed.push_back(prefix + range.Name);
  }
}

// An enumeration has no nearest valid value, so the caller supplies the replacement, which is
// stored without a check of its own.
template <qvk::ReflectedEnum E>
void ClampEnum(E& value, E fallback, const char* name, const std::string& prefix,
               std::vector<std::string>& changed) {
  if (static_cast<size_t>(value) >= qvk::TEnumTraits<E>::Info().Names.size()) {
    value = fallback;
    changed.push_back(prefix + name);
  }
}

} // namespace

// Goes from the spec's own fields to the list lengths and then to the items, and returns at the
// first fault, so a later check cannot overwrite the reason. On success the reason is left as it
// was.
bool CheckScenario(const FQVKScenarioSpec& spec, std::string* reason) {
  // CheckRanges needs its record type spelled out, because it cannot be deduced from a plain array
  // passed as a span.
  if (!CheckEnum(spec.Base, "Base", "", reason) || !CheckStart(spec, reason) ||
      !CheckEnum(spec.Levees, "Levees", "", reason) ||
      !CheckEnum(spec.Detail, "Detail", "", reason) ||
      !CheckEnum(spec.Wetness, "Wetness", "", reason) ||
      !CheckEnum(spec.WindMode, "WindMode", "", reason) ||
      !CheckRanges<FQVKScenarioSpec>(spec, SpecRanges, "", reason)) {
    return false;
  }
  if (!CheckListLengths(spec, reason)) {
    return false;
  }
  // The index in the prefix counts from zero: "Events[2]." is the third storm.
  for (size_t i = 0; i < spec.Events.size(); ++i) {
    if (!CheckRanges<FQVKStormEvent>(spec.Events[i], StormRanges, Printf("Events[%zu].", i),
                                     reason)) {
      return false;
    }
  }
  for (size_t i = 0; i < spec.Actions.size(); ++i) {
    const std::string prefix = Printf("Actions[%zu].", i);
    if (!CheckEnum(spec.Actions[i].Type, "Type", prefix, reason) ||
        !CheckRanges<FQVKFloodAction>(spec.Actions[i], ActionRanges, prefix, reason)) {
      return false;
    }
  }
  return true;
}

// The length check is the one way to fail and has to come before the first write, since everything
// after it changes the scenario in place. From there on the result is true, whether or not a field
// had to move.
bool ClampScenario(FQVKScenarioSpec& inOutSpec, std::vector<std::string>* outChanged,
                   std::string* reason) {
  if (!CheckListLengths(inOutSpec, reason)) {
    return false;
  }
  static const FQVKScenarioSpec defaults;
  std::vector<std::string> changed;
  ClampEnum(inOutSpec.Base, defaults.Base, "Base", "", changed);
  ClampEnum(inOutSpec.Levees, defaults.Levees, "Levees", "", changed);
  ClampEnum(inOutSpec.Detail, defaults.Detail, "Detail", "", changed);
  ClampEnum(inOutSpec.Wetness, defaults.Wetness, "Wetness", "", changed);
  ClampEnum(inOutSpec.WindMode, defaults.WindMode, "WindMode", "", changed);
  // No reason is asked for because a bad start is repaired here, not refused. It takes the default
  // time, not the nearest end of the allowed years.
  if (!CheckStart(inOutSpec, nullptr)) {
    inOutSpec.StartLocal = defaults.StartLocal;
    changed.push_back("StartLocal");
  }
  ClampRanges<FQVKScenarioSpec>(inOutSpec, SpecRanges, "", changed);
  for (size_t i = 0; i < inOutSpec.Events.size(); ++i) {
    ClampRanges<FQVKStormEvent>(inOutSpec.Events[i], StormRanges, Printf("Events[%zu].", i),
                                changed);
  }
  for (size_t i = 0; i < inOutSpec.Actions.size(); ++i) {
    const std::string prefix = Printf("Actions[%zu].", i);
    ClampEnum(inOutSpec.Actions[i].Type, FQVKFloodAction{}.Type, "Type", prefix, changed);
    ClampRanges<FQVKFloodAction>(inOutSpec.Actions[i], ActionRanges, prefix, changed);
  }
  // The caller's list is replaced, not added to, so an empty one means nothing had to move. After
  // a refusal it still holds what it held before.
  if (outChanged != nullptr) {
    *outChanged = std::move(changed);
  }
  return true;
}
