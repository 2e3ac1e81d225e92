#pragma once
// Small reflected records that use every supported property type.

#include "Platform/Json/QVKReflect.h"

#include <cstdint>
#include <string>
#include <vector>

QVK_ENUM(EQVKTestColour, Red, Green, Blue)

struct FQVKTestInner {
  int32_t Count = 1;
  std::string Label = "inner";
};
QVK_RECORD(FQVKTestInner, Count, Label)

struct FQVKTestRecord {
  bool bFlag = true;
  int32_t Count = 7;
  int64_t BigCount = 1'099'511'627'776;
  uint8_t Byte = 200;
  float Level = 0.5f;
  double Lat = 37.5;
  std::string Name = "Bay";
  qvk::FDateTime Start = qvk::FDateTime(2026, 12, 24, 20, 0, 0);
  EQVKTestColour Colour = EQVKTestColour::Green;
  FQVKTestInner Inner;
  std::vector<FQVKTestInner> Items;
  std::vector<float> Samples;
  std::string GaugeID;
};
QVK_RECORD(FQVKTestRecord, bFlag, Count, BigCount, Byte, Level, Lat, Name, Start, Colour, Inner,
           Items, Samples, GaugeID)

// A record may hold an array of its own type.
struct FQVKTestTree {
  std::string Name;
  std::vector<FQVKTestTree> Children;
};
QVK_RECORD(FQVKTestTree, Name, Children)
