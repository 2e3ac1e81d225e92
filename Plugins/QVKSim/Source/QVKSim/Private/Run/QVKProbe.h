#pragma once
// The point probe under the cursor: where it is on the map, the ground there and what the
// solver's probe last answered for it. The view writes it every frame; the HUD reads it as one
// readout record.

#include <cstdint>

// The point readout under the cursor.
struct FQVKProbeInfo {
  float Ground = 0.0f; // m
  double Lat = 0.0;
  double Lon = 0.0;
  bool bAnswered = false;    // the solver's probe has answered for this point
  float Depth = 0.0f;        // m
  float FloodedShare = 0.0f; // of the pixel's 20 m square, 0 to 1
  float Level = 0.0f;        // water level, m
  float RainMmPerHour = 0.0f;
};
using FQVKProbeReadout = FQVKProbeInfo;

// What the solver's probe answered for the probe point.
struct FQVKProbeAnswer {
  float Depth = 0.0f; // m
  float FloodedShare = 0.0f;
  float Level = 0.0f; // m
  float RainMmPerHour = 0.0f;
};

class FQVKProbe {
public:
  // No probe point this frame (the cursor is off the map or hidden); the last values stay.
  void Clear() { bValid = false; }
  // The probe point of this frame in map metres and the ground height there.
  void SetPoint(float mapX, float mapY, float ground);
  // The compartments the solver probes for the point (own and second). When they change, the
  // water of the previous ones is forgotten, so the readout never shows it with the new ground.
  void SetNodes(uint32_t nodeA, uint32_t nodeB);
  // The solver's answer for the point: the readout is then answered.
  void SetAnswer(const FQVKProbeAnswer& answer);

  bool IsValid() const { return bValid; }
  float GetMapX() const { return MapX; }
  float GetMapY() const { return MapY; }
  // The readout as it stands; Lat and Lon are the caller's to fill from the map point.
  const FQVKProbeInfo& GetReadout() const { return Readout; }
  // The probe point as a share of a map of `widthMeters` x `heightMeters` (v grows southward);
  // false without a valid point or a map of no size, and written but false for a point off the
  // map.
  bool MapFraction(double widthMeters, double heightMeters, double& outU, double& outV) const;

private:
  bool bValid = false; // the cursor is over the map and the point is filled
  float MapX = 0.0f;
  float MapY = 0.0f;
  bool bHasNodes = false;
  uint32_t NodeA = 0;
  uint32_t NodeB = 0;
  FQVKProbeInfo Readout;
};
