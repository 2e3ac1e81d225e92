#pragma once
// The flying camera of the map view. Its controls come with the map view; until then it holds
// the reflected settings with their defaults.

#include "Platform/Game/QVKGame.h"

class AQVKViewPawn : public qvk::AActor {
public:
  AQVKViewPawn();

  // Lengths in world units (cm), angles in degrees.
  float TurnRate = 60.f;             // orbit speed at full axis value, degrees per second
  float StartHeightFraction = 0.55f; // first height as a share of the map's larger side
  float StartPitch = -59.5f;         // negative looks down
  float SpeedFraction = 0.06f;       // base flying speed as a share of the map's larger side
  float HeightSpeedFactor = 0.5f;    // flying speed per unit of height above the map
  float ZoomFraction = 0.2f;         // share of the height that one wheel notch moves
  float MinHeightCm = 3000.f;        // lowest height above the site actor that zooming reaches
};
