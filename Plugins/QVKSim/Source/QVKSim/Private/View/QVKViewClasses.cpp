/*
 * Points the mode's pawn and HUD classes at the view's own actors.
 */
#include "View/QVKViewClasses.h"

#include "View/QVKHUD.h"
#include "View/QVKViewPawn.h"

void SetViewClasses(qvk::AGameModeBase& mode) {
  mode.DefaultPawnClass = qvk::ActorClassOf<AQVKViewPawn>("AQVKViewPawn");
  mode.HUDClass = qvk::ActorClassOf<AQVKHUD>("AQVKHUD");
}
