#include "Platform/Game/QVKGame.h"

#include "Platform/Game/QVKFrameTickers.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qvk {

UWorld::UWorld() = default;

UWorld::~UWorld() {
  bTearingDown = true;
  // Later actors may rely on earlier ones, so they end first.
  for (size_t i = ActorList.size(); i-- > 0;) {
    const std::shared_ptr<AActor> actor = ActorList[i];
    if (actor->bActorBegunPlay && !actor->bActorEndedPlay) {
      actor->bActorEndedPlay = true;
      actor->EndPlay();
    }
  }
  // Actors held elsewhere must not point at a world that is gone.
  for (const std::shared_ptr<AActor>& actor : ActorList) {
    actor->World = nullptr;
  }
}

std::shared_ptr<AActor> UWorld::SpawnActorOfClass(const FActorClass& cls, std::string name) {
  if (!cls) {
    return nullptr;
  }
  std::shared_ptr<AActor> actor = cls.Create();
  if (!actor) {
    return nullptr;
  }
  AddActor(actor, std::move(name));
  return actor;
}

void UWorld::AddActor(const std::shared_ptr<AActor>& actor, std::string name) {
  // An actor lives in one world, once; a destroyed one does not come back.
  if (!actor || actor->World != nullptr || actor->bBeingDestroyed) {
    return;
  }
  actor->World = this;
  actor->Name = std::move(name);
  ActorList.push_back(actor);
  if (bBegunPlay && !bTearingDown) {
    actor->bActorBegunPlay = true;
    actor->BeginPlay();
  }
}

void UWorld::DestroyActor(AActor* actor) {
  if (actor == nullptr || actor->World != this || actor->bBeingDestroyed) {
    return;
  }
  actor->bBeingDestroyed = true;
  PendingDestroy.push_back(actor);
  if (actor->bActorBegunPlay && !actor->bActorEndedPlay) {
    actor->bActorEndedPlay = true;
    actor->EndPlay();
  }
}

void UWorld::BeginPlay() {
  if (bBegunPlay) {
    return;
  }
  bBegunPlay = true;
  // By index: an actor's BeginPlay may spawn others, which begin at once as they are added.
  for (size_t i = 0; i < ActorList.size(); ++i) {
    const std::shared_ptr<AActor> actor = ActorList[i];
    if (!actor->bActorBegunPlay && !actor->bBeingDestroyed) {
      actor->bActorBegunPlay = true;
      actor->BeginPlay();
    }
  }
}

void UWorld::Tick(float deltaSeconds) {
  const float dt = std::isfinite(deltaSeconds) ? std::max(0.f, deltaSeconds) : 0.f;
  ++FrameNumber;
  TimeSeconds += dt;
  Timers.BeginFrame();

  GameThread::RunPending();
  FrameTickers::TickAll(dt);
  Timers.Tick(dt);

  // Actors spawned during this pass tick from the next frame on.
  const size_t count = ActorList.size();
  for (size_t i = 0; i < count; ++i) {
    const std::shared_ptr<AActor> actor = ActorList[i];
    if (actor->bCanEverTick && actor->bActorBegunPlay && !actor->bBeingDestroyed) {
      actor->Tick(dt);
    }
  }

  if (!PendingDestroy.empty()) {
    std::erase_if(ActorList, [](const std::shared_ptr<AActor>& actor) {
      if (!actor->bBeingDestroyed) {
        return false;
      }
      actor->World = nullptr;
      return true;
    });
    PendingDestroy.clear();
  }
}

void UWorld::RequestQuit(int exitCode) {
  if (bQuit) {
    return;
  }
  bQuit = true;
  QuitCode = exitCode;
}

} // namespace qvk
