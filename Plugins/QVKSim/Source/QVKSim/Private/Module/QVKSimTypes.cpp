/*
 * Fills the shared type registry from compile-time type lists, which the templates expand to one
 * call per type, and from a list of class names.
 */
#include "Module/QVKSimTypes.h"

#include "Site/QVKReflectedRecords.h"
#include "Site/QVKScenario.h"
#include "Site/QVKVersionInfo.h"

#include "Platform/Json/QVKReflect.h"

namespace {

// The fold runs left to right: AddRecords<A, B> adds A, then B. Info() must return a reference,
// since its address is taken.
template <class... Records> void AddRecords(qvk::FTypeRegistry& registry) {
  (registry.AddRecord(QVKSimPackage, &qvk::TRecordTraits<Records>::Info()), ...);
}

template <class... Enums> void AddEnums(qvk::FTypeRegistry& registry) {
  (registry.AddEnum(QVKSimPackage, &qvk::TEnumTraits<Enums>::Info()), ...);
}

} // namespace

void RegisterQVKSimTypes() {
  qvk::FTypeRegistry& registry = qvk::FTypeRegistry::Get();
  AddRecords<FQVKScenarioSpec, FQVKStormEvent, FQVKFloodAction, FQVKGaugeInfo, FQVKGaugeReading,
             FQVKGaugeSeries, FQVKGaugeComparison, FQVKWaterAt, FQVKReservoirState, FQVKRainNow,
             FQVKRunStatus, FQVKRunEntry, FQVKVersionInfo>(registry);
  AddEnums<EQVKTideSource, EQVKWindMode, EQVKLevees, EQVKDetail, EQVKWetness, EQVKActionType>(
      registry);
  // Classes are known by name only: the game layer makes actors through their actor classes.
  for (const char* className :
       {"AQVKGameMode", "AQVKSiteActor", "AQVKViewPawn", "AQVKHUD", "UQVKDetailImagery"}) {
    // These are plain strings, so the compiler can't catch a misspelt name.
    registry.AddClass(QVKSimPackage, className);
  }
}
