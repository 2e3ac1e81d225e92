#include "View/QVKViewPawn.h"

// The camera moves every frame, so it always ticks.
AQVKViewPawn::AQVKViewPawn() {
  bCanEverTick = true;
}
