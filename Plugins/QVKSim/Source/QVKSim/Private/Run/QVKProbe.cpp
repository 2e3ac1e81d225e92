/*
 * Keeps the probe point and the readout for it. A new point replaces only the ground, a change of
 * compartments wipes the water values, and an answer fills them again.
 */
#include "Run/QVKProbe.h"

void FQVKProbe::SetPoint(float mapX, float mapY, float ground) {
  MapX = mapX;
  MapY = mapY;
  Readout.Ground = ground;
  bValid = true;
}

void FQVKProbe::SetNodes(uint32_t nodeA, uint32_t nodeB) {
  // The flag makes the very first call count as a change, even for compartments 0 and 0.
  if (bHasNodes && nodeA == NodeA && nodeB == NodeB) {
    return;
  }
  bHasNodes = true;
  NodeA = nodeA;
  NodeB = nodeB;
  // The ground belongs to the point, not to the compartments, so it survives the wipe.
  const float ground = Readout.Ground;
  Readout = FQVKProbeInfo{};
  Readout.Ground = ground;
}

void FQVKProbe::SetAnswer(const FQVKProbeAnswer& answer) {
  Readout.Depth = answer.Depth;
  Readout.FloodedShare = answer.FloodedShare;
  Readout.Level = answer.Level;
  Readout.RainMmPerHour = answer.RainMmPerHour;
  Readout.bAnswered = true;
}

bool FQVKProbe::MapFraction(double widthMeters, double heightMeters, double& outU,
                            double& outV) const {
  if (!bValid || !(widthMeters > 0.0) || !(heightMeters > 0.0)) {
    return false;
  }
  // On a map of 1000 x 500 m, the point (250, -125) gives 0.25 and 0.25.
  outU = MapX / widthMeters;
  outV = -MapY / heightMeters;
  return outU >= 0.0 && outU <= 1.0 && outV >= 0.0 && outV <= 1.0;
}
