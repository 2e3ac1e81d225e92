#pragma once
// The canvas overlay of a run. Its drawing comes with the map view: each frame it will draw the
// HUD model (Run/QVKHUDModel.h) built from the site actor's run snapshot. Until then it holds
// the reflected setting with its default.

#include "Platform/Game/QVKGame.h"

class AQVKHUD : public qvk::AActor {
public:
  bool bShowPanel = true; // the bottom panel and everything in it is drawn
};
