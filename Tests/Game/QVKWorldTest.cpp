/*
 * Checks the life of actors in a world: when they begin, tick, end and leave, and where posted
 * work and timers fall within a frame. Actors append their name and event to one shared log, which
 * a test compares with the exact sequence it expects, clearing it first where a single stretch
 * matters. The tick hook lets a test spawn or destroy from inside the actor pass. Resetting the
 * world pointer ends play early, while the log can still be read.
 */
#include "Platform/Game/QVKGame.h"

#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using FLog = std::vector<std::string>;

// Writes what happens to it into a shared log; OnTick lets a test act from inside a frame.
class ALogActor : public qvk::AActor {
public:
  explicit ALogActor(FLog& log) : Log(log) {}
  void BeginPlay() override { Log.push_back(GetName() + ".Begin"); }
  void Tick(float) override {
    Log.push_back(GetName() + ".Tick");
    if (OnTick) {
      OnTick();
    }
  }
  void EndPlay() override { Log.push_back(GetName() + ".End"); }
  std::function<void()> OnTick;

private:
  FLog& Log;
};

class WorldTest : public ::testing::Test {
protected:
  // Must stay declared before World. Members are destroyed in reverse order, so the world goes
  // first and the actors' EndPlay still has a log to write to.
  FLog Log;
  std::unique_ptr<qvk::UWorld> World = std::make_unique<qvk::UWorld>();
  std::shared_ptr<ALogActor> Spawn(const std::string& name) {
    return World->SpawnActor<ALogActor>(name, Log);
  }
};

TEST_F(WorldTest, ActorsBeginTickAndEndInOrder) {
  Spawn("A");
  Spawn("B");
  World->Tick(0.1f); // play has not begun: nothing ticks
  EXPECT_TRUE(Log.empty());
  World->BeginPlay();
  World->Tick(0.1f);
  World.reset();
  // Actors end in the reverse of the order in which they were spawned.
  EXPECT_EQ(Log, (FLog{"A.Begin", "B.Begin", "A.Tick", "B.Tick", "B.End", "A.End"}));
}

TEST_F(WorldTest, ActorsAddedAfterBeginPlayBeginAtOnceAndTickFromTheNextFrame) {
  const auto a = Spawn("A");
  World->BeginPlay();
  a->OnTick = [&] {
    // Limits the spawn to one frame. C begins in the middle of A's tick but is not ticked in that
    // frame, although B, which comes later, still is.
    if (World->GetFrameNumber() == 1) {
      Spawn("C");
    }
  };
  Spawn("B");
  EXPECT_EQ(Log, (FLog{"A.Begin", "B.Begin"}));
  Log.clear();
  World->Tick(0.1f);
  EXPECT_EQ(Log, (FLog{"A.Tick", "C.Begin", "B.Tick"}));
  Log.clear();
  World->Tick(0.1f);
  EXPECT_EQ(Log, (FLog{"A.Tick", "B.Tick", "C.Tick"}));
}

TEST_F(WorldTest, ActorThatCannotTickIsSkipped) {
  Spawn("A")->bCanEverTick = false;
  Spawn("B");
  World->BeginPlay();
  Log.clear();
  World->Tick(0.1f);
  EXPECT_EQ(Log, (FLog{"B.Tick"}));
}

struct FDestroyCase {
  const char* Name;
  const char* Destroyer; // whose Tick destroys "B"
  FLog FrameLog;
};

class DestroyDuringTick : public WorldTest, public ::testing::WithParamInterface<FDestroyCase> {};

TEST_P(DestroyDuringTick, EndsAtOnceSkipsTheRestOfTheFrameAndLeavesAtItsEnd) {
  const FDestroyCase& c = GetParam();
  std::map<std::string, std::shared_ptr<ALogActor>> actors;
  for (const char* name : {"A", "B", "C"}) {
    actors[name] = Spawn(name);
  }
  World->BeginPlay();
  // The map shares ownership of B, so this pointer stays valid for the checks made after the world
  // has let B go.
  qvk::AActor* const b = actors["B"].get();
  actors[c.Destroyer]->OnTick = [&] { World->DestroyActor(b); };
  Log.clear();

  World->Tick(0.1f);
  EXPECT_EQ(Log, c.FrameLog);
  ASSERT_EQ(World->Actors().size(), 2u);
  EXPECT_EQ(b->GetWorld(), nullptr);
  EXPECT_TRUE(b->IsBeingDestroyed());

  Log.clear();
  actors[c.Destroyer]->OnTick = nullptr;
  World->DestroyActor(b); // a second destroy is ignored
  World->Tick(0.1f);
  World.reset();
  // B.End is missing here: neither the second destroy nor the end of the world ends B again.
  EXPECT_EQ(Log, (FLog{"A.Tick", "C.Tick", "C.End", "A.End"}));
}

// If A destroys B, B loses its tick for that frame. If C does, B has already ticked, so only its
// end follows.
INSTANTIATE_TEST_SUITE_P(
    Destroyers, DestroyDuringTick,
    ::testing::Values(FDestroyCase{"ByEarlierActor", "A", {"A.Tick", "B.End", "C.Tick"}},
                      FDestroyCase{"ByItself", "B", {"A.Tick", "B.Tick", "B.End", "C.Tick"}},
                      FDestroyCase{"ByLaterActor", "C", {"A.Tick", "B.Tick", "C.Tick", "B.End"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WorldTest, ActorDestroyedBeforePlayNeverBeginsOrEnds) {
  const auto a = Spawn("A");
  World->DestroyActor(a.get());
  World->BeginPlay();
  World->Tick(0.1f);
  World.reset();
  EXPECT_TRUE(Log.empty());
}

TEST_F(WorldTest, FrameRunsPostedWorkThenTimersThenActors) {
  const auto a = Spawn("A");
  World->BeginPlay();
  Log.clear();
  // The timer is set before the work is posted, yet runs after it: the phase of the frame decides,
  // not the order of registration.
  World->GetTimerManager().SetTimerForNextTick([&] { Log.push_back("Timer"); });
  qvk::GameThread::Post([&] { Log.push_back("Posted"); });
  World->Tick(0.1f);
  EXPECT_EQ(Log, (FLog{"Posted", "Timer", "A.Tick"}));
}

TEST_F(WorldTest, AnActorJoinsOneWorldOnce) {
  const auto a = Spawn("A");
  // Both adds are ignored, so the actor keeps its first world and its first name.
  World->AddActor(a, "Again");
  qvk::UWorld other;
  other.AddActor(a, "Other");
  EXPECT_EQ(World->Actors().size(), 1u);
  EXPECT_TRUE(other.Actors().empty());
  EXPECT_EQ(a->GetName(), "A");
  World.reset();
  EXPECT_EQ(a->GetWorld(), nullptr); // the actor outlives its world without a dangling pointer
}

TEST_F(WorldTest, SpawnActorOfClassMakesTheNamedClass) {
  struct AThing : qvk::AActor {};
  const qvk::FActorClass thing = qvk::ActorClassOf<AThing>("Thing");
  const std::shared_ptr<qvk::AActor> made = World->SpawnActorOfClass(thing, "Made");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AThing>(made), nullptr);
  EXPECT_EQ(made->GetWorld(), World.get());
  EXPECT_EQ(World->SpawnActorOfClass(qvk::FActorClass{}, "None"), nullptr);
  const qvk::FActorClass makesNothing{"Nothing", [] { return std::shared_ptr<qvk::AActor>(); }};
  // A factory that returns null gives the same result as a class without one, and adds no entry to
  // the world.
  EXPECT_EQ(World->SpawnActorOfClass(makesNothing, "None"), nullptr);
  EXPECT_EQ(World->Actors().size(), 1u);
}

TEST_F(WorldTest, TimeAndFrameAdvanceAndBadDeltasCountAsZero) {
  World->Tick(0.5f);
  World->Tick(-1.f);
  World->Tick(std::numeric_limits<float>::quiet_NaN());
  World->Tick(0.25f);
  EXPECT_EQ(World->GetFrameNumber(), 4u);
  EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.75);
}

} // namespace
