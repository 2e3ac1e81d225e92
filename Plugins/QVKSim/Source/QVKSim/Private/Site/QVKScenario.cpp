/*
 * Connects the storm, flood action and scenario records to their reflection info through one
 * forwarding accessor each.
 */
#include "Site/QVKScenario.h"

const qvk::FRecordInfo& FQVKStormEvent::StaticStruct() {
  return qvk::TRecordTraits<FQVKStormEvent>::Info();
}

const qvk::FRecordInfo& FQVKFloodAction::StaticStruct() {
  return qvk::TRecordTraits<FQVKFloodAction>::Info();
}

const qvk::FRecordInfo& FQVKScenarioSpec::StaticStruct() {
  return qvk::TRecordTraits<FQVKScenarioSpec>::Info();
}
