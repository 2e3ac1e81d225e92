#pragma once
// The game mode: names the view pawn and the HUD as the classes spawned for the local player.
// It holds their names only; the window fills in how to make them (View/QVKViewClasses.h), so a
// batch job, which has no local player, spawns neither and links no view code.

#include "Platform/Game/QVKGame.h"

class AQVKGameMode : public qvk::AGameModeBase {
public:
  static constexpr const char* ViewPawnClassName = "AQVKViewPawn";
  static constexpr const char* HUDClassName = "AQVKHUD";

  AQVKGameMode();
};
