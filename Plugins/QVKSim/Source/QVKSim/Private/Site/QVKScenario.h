#pragma once
// The scenario: every setting of one run, with its storms, timed flood actions and the six
// enumerations they use. Plain values; the functions that compute with them live beside this
// file (QVKStormProfiles.h, QVKScenarioFiles.h, QVKScenarioText.h, QVKPacificTime.h).
// Member order is the stored JSON order, so never reorder members.

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Json/QVKReflect.h"

#include <cstdint>
#include <string>
#include <vector>

QVK_ENUM(EQVKTideSource, SiteFiles, RightNow, DateTime)
QVK_ENUM(EQVKWindMode, Off, Steady, StormShift)
QVK_ENUM(EQVKLevees, AsSurveyed, Built2025, FullPhase1)
QVK_ENUM(EQVKDetail, Standard, SouthBay, Peninsula, EastBay, TriValley, NorthBay, AllAreas,
         CoyoteOnly, CoyoteHills, Coyote2017, Guadalupe)
QVK_ENUM(EQVKWetness, Dry, Normal, Saturated)
QVK_ENUM(EQVKActionType, StormDrains, LeveeBreach, Berm)

// One atmospheric-river storm of a scenario's event list.
struct FQVKStormEvent {
  int32_t ARCategory = 3;
  float RainTotalMM = 60.f;
  float RainDurationHours = 48.f;
  float RainStartHour = 0.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKStormEvent, ARCategory, RainTotalMM, RainDurationHours, RainStartHour)

// One timed change during a run: a levee breach, a berm or a change of the storm drains.
struct FQVKFloodAction {
  EQVKActionType Type = EQVKActionType::LeveeBreach;
  float Hour = 0.f;
  std::string Label;
  double Lat = 0.0;
  double Lon = 0.0;
  float RadiusM = 30.f;
  float Elevation = 0.f;
  float DrainMMH = 0.f;
  bool bDrainGravity = true;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKFloodAction, Type, Hour, Label, Lat, Lon, RadiusM, Elevation, DrainMMH,
           bDrainGravity)

// Fields at -1 "not set" count as set from 0 up; fields whose meaning says 0 = off are off at 0.
struct FQVKScenarioSpec {
  std::string Name = "New scenario";
  std::string Description;
  EQVKTideSource Base = EQVKTideSource::DateTime;
  // Pacific local time; every scenario hour counts from it.
  qvk::FDateTime StartLocal = qvk::FDateTime(2026, 12, 24, 20, 0, 0);
  float DurationHours = 48.f;
  bool bObservedTide = true;
  bool bMeasuredInflow = false;
  bool bAndersonMeasuredOutflow = false;
  bool bRainRecords = false;
  bool bForecastRain = true;
  bool bLocalTimeSteps = false;
  float LtsMaxRatio = 16.f;
  float LandManning = 0.035f;
  float SoilQuick = 0.45f;
  float SoilSlow = 0.85f;
  float SoilSlowFlat = -1.f;
  float SoilHours = 48.f;
  float HillHours = 0.f;
  bool bLandCoverRunoff = false;
  bool bLandCoverRoughness = false;
  float ChannelWidth = 0.f;
  float BayManning = 0.025f;
  float ChannelDeepen = 0.f;
  std::string ChannelDeepenFile = "channel_links.json";
  float ReachManning = 0.f;
  std::string ReachManningFile;
  float GaugeHalfWidth = 300.f;
  float StormDrainMMH = 0.f;
  bool bStormDrainGravity = true;
  std::string StormDrainFile = "storm_drains.bin";
  float RechargeMMH = 0.f;
  std::string RechargeFile = "recharge.bin";
  float InitialLossMM = 0.f;
  float InitialLossHillsMM = -1.f;
  float ImperviousBuiltShare = -1.f;
  bool bSoilFromNLDAS = false;
  float SoilFullMM = 160.f;
  float SoilLossScale = 1.f;
  float WarmupHours = 12.f;
  bool bWarmupForDates = false;
  float SeaLevelOffset = 0.f;
  EQVKLevees Levees = EQVKLevees::Built2025;
  bool bReservoirsAtStorage = true;
  bool bAndersonFull = false;
  std::string FullReservoirs;
  EQVKDetail Detail = EQVKDetail::Standard;
  // The single storm; it rains only while Events is empty.
  bool bAtmosphericRiver = false;
  int32_t ARCategory = 3;
  float RainTotalMM = 60.f;
  float RainDurationHours = 48.f;
  float RainStartHour = 0.f;
  float HillFactor = 2.f;
  float InflowFromDeg = 225.f;
  float RainShadow = 0.4f;
  EQVKWetness Wetness = EQVKWetness::Normal;
  float SweepHours = 3.f;
  float RainCells = 1.f;
  std::vector<FQVKStormEvent> Events;
  std::vector<FQVKFloodAction> Actions;
  EQVKWindMode WindMode = EQVKWindMode::Off;
  float WindSpeed = 12.f;
  float WindFromDeg = 315.f;
  float WindStartHour = 0.f;
  float WindDurationHours = 24.f;
  bool bOceanAnomaly = false;
  float OceanAnomaly = 0.f;
  bool bSetDeltaOutflow = false;
  float DeltaOutflowCfs = 20000.f;
  std::string OceanAnomalyNote;
  bool bKelvinWave = false;
  float KelvinAmplitude = 0.3f;
  float KelvinPeakHour = 18.f;
  float KelvinDurationHours = 36.f;
  float KelvinCarquinezLagHours = 2.5f;
  float KelvinCarquinezShare = 0.85f;

  // The reflected description that the JSON converter and the type registry work from.
  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKScenarioSpec, Name, Description, Base, StartLocal, DurationHours, bObservedTide,
           bMeasuredInflow, bAndersonMeasuredOutflow, bRainRecords, bForecastRain, bLocalTimeSteps,
           LtsMaxRatio, LandManning, SoilQuick, SoilSlow, SoilSlowFlat, SoilHours, HillHours,
           bLandCoverRunoff, bLandCoverRoughness, ChannelWidth, BayManning, ChannelDeepen,
           ChannelDeepenFile, ReachManning, ReachManningFile, GaugeHalfWidth, StormDrainMMH,
           bStormDrainGravity, StormDrainFile, RechargeMMH, RechargeFile, InitialLossMM,
           InitialLossHillsMM, ImperviousBuiltShare, bSoilFromNLDAS, SoilFullMM, SoilLossScale,
           WarmupHours, bWarmupForDates, SeaLevelOffset, Levees, bReservoirsAtStorage,
           bAndersonFull, FullReservoirs, Detail, bAtmosphericRiver, ARCategory, RainTotalMM,
           RainDurationHours, RainStartHour, HillFactor, InflowFromDeg, RainShadow, Wetness,
           SweepHours, RainCells, Events, Actions, WindMode, WindSpeed, WindFromDeg, WindStartHour,
           WindDurationHours, bOceanAnomaly, OceanAnomaly, bSetDeltaOutflow, DeltaOutflowCfs,
           OceanAnomalyNote, bKelvinWave, KelvinAmplitude, KelvinPeakHour, KelvinDurationHours,
           KelvinCarquinezLagHours, KelvinCarquinezShare)
