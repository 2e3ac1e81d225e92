/*
 * Defines the StaticStruct members of the run records, each returning the reflection info that the
 * traits hold for its own type.
 */
#include "Site/QVKReflectedRecords.h"

// A new record needs its own definition here as well as its declaration and QVK_RECORD line in the
// header; without it, code calling its StaticStruct does not link.
const qvk::FRecordInfo& FQVKGaugeInfo::StaticStruct() {
  return qvk::TRecordTraits<FQVKGaugeInfo>::Info();
}

const qvk::FRecordInfo& FQVKGaugeReading::StaticStruct() {
  return qvk::TRecordTraits<FQVKGaugeReading>::Info();
}

const qvk::FRecordInfo& FQVKGaugeSeries::StaticStruct() {
  return qvk::TRecordTraits<FQVKGaugeSeries>::Info();
}

const qvk::FRecordInfo& FQVKGaugeComparison::StaticStruct() {
  return qvk::TRecordTraits<FQVKGaugeComparison>::Info();
}

const qvk::FRecordInfo& FQVKWaterAt::StaticStruct() {
  return qvk::TRecordTraits<FQVKWaterAt>::Info();
}

const qvk::FRecordInfo& FQVKReservoirState::StaticStruct() {
  return qvk::TRecordTraits<FQVKReservoirState>::Info();
}

const qvk::FRecordInfo& FQVKRainNow::StaticStruct() {
  return qvk::TRecordTraits<FQVKRainNow>::Info();
}

const qvk::FRecordInfo& FQVKRunStatus::StaticStruct() {
  return qvk::TRecordTraits<FQVKRunStatus>::Info();
}

const qvk::FRecordInfo& FQVKRunEntry::StaticStruct() {
  return qvk::TRecordTraits<FQVKRunEntry>::Info();
}
