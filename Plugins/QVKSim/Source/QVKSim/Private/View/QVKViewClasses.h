#pragma once
// The view's actor classes for the game mode's local player.

#include "Platform/Game/QVKGame.h"

// Makes the pawn and HUD classes that the game mode names spawnable: the pawn class makes an
// AQVKViewPawn and the HUD class an AQVKHUD. The window's world calls it before it spawns its
// local player.
void SetViewClasses(qvk::AGameModeBase& mode);
