#include "Module/QVKGameMode.h"

#include "View/QVKHUD.h"
#include "View/QVKViewPawn.h"

AQVKGameMode::AQVKGameMode() {
  DefaultPawnClass = qvk::ActorClassOf<AQVKViewPawn>("AQVKViewPawn");
  HUDClass = qvk::ActorClassOf<AQVKHUD>("AQVKHUD");
}
