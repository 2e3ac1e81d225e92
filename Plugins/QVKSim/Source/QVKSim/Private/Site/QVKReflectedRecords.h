/*
 * Plain value records with no behaviour beyond StaticStruct, which gives access to their reflected
 * description. The gauge records embed the same identity record by value, so it has to be defined
 * before them.
 */
#pragma once
// The reflected view of a run for tools: a gauge's identity, reading, series and comparison, the
// water at a point, a reservoir's state, the rain now, a run's status and one recorded run. The
// module's own subsystems keep their own records; these exist so the reflected interface is
// complete and its defaults hold. -9999 means "no value".

#include "Platform/Json/QVKReflect.h"

#include <cstdint>
#include <string>
#include <vector>

struct FQVKGaugeInfo {
  std::string Id;
  std::string Name;
  std::string Owner;
  std::string Kind;
  std::string Region;
  // Double, because a float near 122 degrees moves in steps of about 0.8 m on the ground.
  double Lat = 0.0;
  double Lon = 0.0;
  bool bMeasured = false;
  bool bFedIn = false;

  static const qvk::FRecordInfo& StaticStruct();
};
// Names every member in declaration order, as do the other lists here; a field added to a struct
// has to be added to its list too.
QVK_RECORD(FQVKGaugeInfo, Id, Name, Owner, Kind, Region, Lat, Lon, bMeasured, bFedIn)

struct FQVKGaugeReading {
  FQVKGaugeInfo Gauge;
  // The marker is a whole number that a float holds exactly, so comparing with -9999 for equality
  // works.
  float Simulated = -9999.f;
  float Measured = -9999.f;
  float SimulatedPeak = -9999.f;
  float SimulatedPeakHours = -9999.f;
  float MeasuredPeak = -9999.f;
  float MeasuredPeakHours = -9999.f;
  float FloodFlow = -9999.f;
  // False is also the default, so it does not by itself show that a flood flow is known; FloodFlow
  // at -9999 tells that.
  bool bFlooding = false;
  float ShownHours = 0.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKGaugeReading, Gauge, Simulated, Measured, SimulatedPeak, SimulatedPeakHours,
           MeasuredPeak, MeasuredPeakHours, FloodFlow, bFlooding, ShownHours)

// Hours, Simulated and Measured have one entry per sample.
struct FQVKGaugeSeries {
  FQVKGaugeInfo Gauge;
  // The three vectors are parallel: index i is the same sample in each, so add to or trim them
  // together.
  std::vector<float> Hours;
  std::vector<float> Simulated;
  std::vector<float> Measured;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKGaugeSeries, Gauge, Hours, Simulated, Measured)

struct FQVKGaugeComparison {
  FQVKGaugeInfo Gauge;
  float SimulatedVolume = -9999.f;
  float MeasuredVolume = -9999.f;
  float SimulatedPeak = -9999.f;
  float SimulatedPeakHours = -9999.f;
  float MeasuredPeak = -9999.f;
  float MeasuredPeakHours = -9999.f;
  float PeakRatio = -9999.f;
  // Zero would read as peaks at the same moment, so a missing comparison needs the marker here as
  // well.
  float PeakTimingHours = -9999.f;
  float Rms = -9999.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKGaugeComparison, Gauge, SimulatedVolume, MeasuredVolume, SimulatedPeak,
           SimulatedPeakHours, MeasuredPeak, MeasuredPeakHours, PeakRatio, PeakTimingHours, Rms)

struct FQVKWaterAt {
  double Lat = 0.0;
  double Lon = 0.0;
  float Ground = 0.f;
  // Only the surface carries the marker. Depth stays at 0 by default, so a dry point and an
  // unfilled record look alike there.
  float Surface = -9999.f;
  float Depth = 0.f;
  int32_t Compartment = -1; // -1: no storage cell holds the point
  float CompartmentLowest = 0.f;
  float CompartmentArea = 0.f;
  std::string What;
  float RainMmPerHour = 0.f;
  float RainSoFarMm = 0.f;
  float FrameHours = 0.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKWaterAt, Lat, Lon, Ground, Surface, Depth, Compartment, CompartmentLowest,
           CompartmentArea, What, RainMmPerHour, RainSoFarMm, FrameHours)

struct FQVKReservoirState {
  std::string Name;
  // These numbers default to 0 and not to the marker, so a default record cannot be told from real
  // zeros by its values.
  float Level = 0.f;
  float SpillLevel = 0.f;
  float AboveSpill = 0.f;
  float HeldMm3 = 0.f;
  float RoomMm3 = 0.f;
  float CapacityKaf = 0.f;
  float FrameHours = 0.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKReservoirState, Name, Level, SpillLevel, AboveSpill, HeldMm3, RoomMm3, CapacityKaf,
           FrameHours)

struct FQVKRainNow {
  // Zero rain is both the default and a valid reading.
  float MapMmPerHour = 0.f;
  float MapSoFarMm = 0.f;
  std::string Source;
  float ShownHours = 0.f;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKRainNow, MapMmPerHour, MapSoFarMm, Source, ShownHours)

struct FQVKRunStatus {
  std::string State;
  std::string Scenario;
  std::string Notes;
  float SimHours = 0.f;
  float ShownHours = 0.f;
  float EndHours = 0.f;
  float ScenarioStartHours = 0.f;
  // Both clock readings are text, empty until set, so they need no marker value.
  std::string ShownUtc;
  std::string ShownPacific;
  std::string Solver;
  float SimHoursPerMinute = 0.f;
  std::string RunFolder;
  std::string SiteFolder;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKRunStatus, State, Scenario, Notes, SimHours, ShownHours, EndHours,
           ScenarioStartHours, ShownUtc, ShownPacific, Solver, SimHoursPerMinute, RunFolder,
           SiteFolder)

struct FQVKRunEntry {
  std::string Folder;
  std::string Title;
  std::string Saved;
  // Hours and PlannedHours are separate fields, so a run's recorded length can differ from its
  // plan.
  float Hours = 0.f;
  float PlannedHours = 0.f;
  std::string StartUtc;
  std::string Version;

  static const qvk::FRecordInfo& StaticStruct();
};
QVK_RECORD(FQVKRunEntry, Folder, Title, Saved, Hours, PlannedHours, StartUtc, Version)
