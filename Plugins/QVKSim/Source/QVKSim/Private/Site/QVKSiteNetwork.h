#pragma once
// The loaded site: the storage-cell network of compartments (nodes) and links, their stage
// tables and crest profiles, the pixel rasters, tide and forcing tables, gauge sections, the
// orography grid and the reference results. One plain record with fixed defaults.

#include "Platform/Tasks/QVKFreshPages.h"

#include <cstdint>
#include <string>
#include <vector>

// Two and four packed 32-bit floats, laid out as the solver's float2 / float4 buffers.
struct FQVKVec2f {
  float X = 0.0f;
  float Y = 0.0f;
  friend bool operator==(const FQVKVec2f&, const FQVKVec2f&) = default;
};

struct FQVKVec4f {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  float W = 0.0f;
  friend bool operator==(const FQVKVec4f&, const FQVKVec4f&) = default;
};

// The network's large arrays, read whole from the site's files: resize(n) leaves the new
// elements unset (the reader fills their room once, not after zeroing it), so whoever resizes
// one without a value writes every new element before anything reads it.
template <class T> using TQVKSiteArray = std::vector<T, qvk::TUnsetAllocator<T>>;

struct FQVKSiteNetwork {
  std::string Name;
  int32_t NumNodes = 0;
  int32_t NumLinks = 0;
  int32_t NumLevels = 0;
  int32_t PixW = 0;
  int32_t PixH = 0;
  float PixelSize = 2.0f;
  float StripWidth = 2.0f;
  float Manning = 0.035f;
  float Alpha = 0.7f;
  float DtMin = 0.05f;
  float DtMax = 60.0f;
  float TEnd = 44712.0f;
  float RecordEvery = 900.0f;
  float TideDt = 60.0f;
  double OriginX = 0.0;
  double OriginY = 0.0;

  // Stage tables, NumNodes x NumLevels, compartment after compartment, levels ascending.
  TQVKSiteArray<float> NodeLev;
  TQVKSiteArray<float> NodeVol;
  TQVKSiteArray<float> NodeArea;
  // Per compartment, its table's first level, kept beside the tables so that readers of the
  // bottoms alone need not stride over them; empty unless filled (the reader fills it). Whoever
  // changes NodeLev or NumLevels after filling it calls RefreshBottoms.
  TQVKSiteArray<float> NodeBottom;
  std::vector<uint32_t> NodeBC;

  TQVKSiteArray<uint32_t> LinkA;
  TQVKSiteArray<uint32_t> LinkB;
  TQVKSiteArray<uint32_t> LinkPtr; // NumLinks + 1 offsets into Crest
  TQVKSiteArray<float> LinkLen;
  TQVKSiteArray<float> LinkInvN; // empty after loading; set per run, every entry
  // Per link, ascending offsets above the link's lowest point (first is exactly 0).
  std::vector<float> Crest;
  std::vector<float> CrestPrefix; // per point: sum of the offsets before it within its link
  std::vector<float> LinkCMin;
  std::vector<float> LinkCSum;
  std::vector<uint32_t> NodeLinkPtr; // NumNodes + 1 row offsets into NodeLinks
  TQVKSiteArray<uint32_t> NodeLinks;

  // Rasters, PixW x PixH, row-major from the upper-left corner.
  std::vector<uint32_t> PixNode; // outside 0..NumNodes-1 means none
  std::vector<float> PixZ;
  std::vector<float> PixSpill;
  std::vector<uint32_t> PixNode2; // optional; PixNode2, PixSubA, PixSubB all or none
  std::vector<uint32_t> PixSubA;
  std::vector<uint32_t> PixSubB;
  std::vector<uint8_t> PixClass;

  float SoilQuick = 0.45f;
  float SoilSlow = 0.85f;
  float SoilSlowFlat = -1.0f;
  float SoilHours = 48.0f;
  float HillHours = 0.0f;
  std::vector<float> NodeHill;
  std::vector<float> NodeDrainCap;  // m^3/s, negative for pumped drains
  std::vector<int32_t> NodeDrainTo; // -1 for none
  bool bDrainGravity = true;
  std::vector<float> NodeRecharge;
  std::vector<float> NodeImpervious;
  std::vector<float> NodeInitLoss;

  std::vector<int32_t> GaugeNodes;
  std::vector<int32_t> GaugeLinkPtr;
  std::vector<int32_t> GaugeLinks;
  std::vector<float> GaugeSigns;

  std::vector<float> Tide; // rows x NumTideCols
  int32_t NumTideCols = 1;
  std::vector<std::string> TideNames;
  std::vector<float> NodeEta0;
  float StartClock = 0.0f;
  std::vector<float> NodePlan;
  std::vector<uint32_t> NodeInflow; // forcing column feeding each compartment, 0 for none
  int32_t NumForce = 1;
  int32_t NumForceT = 2;
  float ForceDt = 3600.0f;
  std::vector<float> Forcing; // NumForceT x NumForce; column 0 is rain in m/s
  std::vector<std::string> ForceNames;
  std::vector<FQVKVec2f> NodeXY;
  std::vector<FQVKVec4f> NodeRain;
  int32_t WindColU = 0;
  int32_t WindColV = 0;
  float RainSweep = 0.0f;
  float RainCells = 0.0f;
  FQVKVec2f StormVel;
  float RainHill = 1.0f;

  std::vector<FQVKVec2f> Oro; // per cell: lift factor, shadow factor
  int32_t OroW = 0;
  int32_t OroH = 0;
  float OroCell = 400.0f;

  int32_t GoldRecords = 0;
  std::vector<float> GoldEta; // NumNodes x GoldRecords, record after record
  std::vector<float> GoldT;

  // Heights of the link's crest points (offset + LinkCMin), ascending; empty without points.
  std::vector<float> GetLinkCrests(int32_t link) const;
  // Replaces the link's crest points when the count matches and is above zero.
  void SetLinkCrests(int32_t link, std::vector<float> heights);
  // Sorts one link's points and rebuilds its offsets, prefix sums, minimum and sum. Safe to run
  // for different links at once when LinkCMin, LinkCSum and CrestPrefix are already sized.
  void NormaliseLinkCrests(int32_t link);

  // The lowest level of compartment `node`'s stage table; 0 when the tables do not hold it.
  float GetBottom(size_t node) const {
    return node < NodeBottom.size() && NodeBottom.size() == static_cast<size_t>(NumNodes)
               ? NodeBottom[node]
               : GetTableBottom(node);
  }
  // The same, read from the stage table itself.
  float GetTableBottom(size_t node) const {
    const size_t first = node * static_cast<size_t>(NumLevels > 0 ? NumLevels : 0);
    return NumLevels > 0 && first < NodeLev.size() ? NodeLev[first] : 0.0f;
  }
  // Fills NodeBottom from the stage tables.
  void RefreshBottoms();

  float VolumeAtLevel(int32_t node, float level) const;
  // Inverse of VolumeAtLevel: row 0's level for no water, linear between rows by volume (a flat
  // stretch of the table gives its top level, the first whose volume exceeds `volume`), and
  // above the last row its level plus the excess over its area.
  float LevelAtVolume(int32_t node, float volume) const;
};
