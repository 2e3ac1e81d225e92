/*
 * Sets the two class names and nothing else, so no view header is included.
 */
#include "Module/QVKGameMode.h"

AQVKGameMode::AQVKGameMode() {
  DefaultPawnClass.Name = ViewPawnClassName;
  HUDClass.Name = HUDClassName;
}
