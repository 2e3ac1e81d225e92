#pragma once
// The game mode: names the view pawn and the HUD as the classes spawned for the local player.

#include "Platform/Game/QVKGame.h"

class AQVKGameMode : public qvk::AGameModeBase {
public:
  AQVKGameMode();
};
