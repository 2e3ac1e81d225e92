#pragma once
// A small frame loop and actor model with no window dependency. The window (Platform/Qt) drives
// the same loop from its timer; a batch job runs it headless.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvk {

class UWorld;

class AActor : public std::enable_shared_from_this<AActor> {
public:
  virtual ~AActor() = default;
  virtual void BeginPlay() {}
  virtual void Tick(float deltaSeconds) { (void)deltaSeconds; }
  virtual void EndPlay() {}
  UWorld* GetWorld() const { return World; }
  const std::string& GetName() const { return Name; }
  bool bCanEverTick = true;

private:
  friend class UWorld;
  UWorld* World = nullptr;
  std::string Name;
};

// A class that the game mode can name: its name and how to make one.
struct FActorClass {
  std::string Name;
  std::function<std::shared_ptr<AActor>()> Create;
  explicit operator bool() const { return static_cast<bool>(Create); }
};
template <class T> FActorClass ActorClassOf(std::string name) {
  return FActorClass{std::move(name), [] { return std::static_pointer_cast<AActor>(std::make_shared<T>()); }};
}

class AGameModeBase : public AActor {
public:
  FActorClass DefaultPawnClass;
  FActorClass HUDClass;
};

using FTimerHandle = uint64_t;

class FTimerManager {
public:
  // Runs `fn` at the start of the next frame's timer pass (never during the current one).
  FTimerHandle SetTimerForNextTick(std::function<void()> fn);
  // Runs `fn` after `rateSeconds` of world time, repeatedly when `loop`.
  FTimerHandle SetTimer(std::function<void()> fn, float rateSeconds, bool loop);
  void ClearTimer(FTimerHandle handle);
  bool IsTimerActive(FTimerHandle handle) const;
  void Tick(float deltaSeconds);

private:
  struct FTimer { FTimerHandle Handle; std::function<void()> Fn; double Remaining; double Rate; bool bLoop; bool bNextTick; };
  std::vector<FTimer> Timers;
  FTimerHandle NextHandle = 1;
};

class UWorld {
public:
  UWorld();
  ~UWorld();   // ends play of every actor still alive

  template <class T, class... Args> std::shared_ptr<T> SpawnActor(std::string name, Args&&... args) {
    auto actor = std::make_shared<T>(std::forward<Args>(args)...);
    AddActor(actor, std::move(name));
    return actor;
  }
  std::shared_ptr<AActor> SpawnActorOfClass(const FActorClass& cls, std::string name);
  void AddActor(const std::shared_ptr<AActor>& actor, std::string name);
  void DestroyActor(AActor* actor);  // EndPlay, then removed at the end of the frame
  const std::vector<std::shared_ptr<AActor>>& Actors() const { return ActorList; }

  // Begins play of every actor added so far (actors added later begin at once).
  void BeginPlay();
  bool HasBegunPlay() const { return bBegunPlay; }
  // One frame: posted game-thread work, timers, then every actor's Tick.
  void Tick(float deltaSeconds);

  FTimerManager& GetTimerManager() { return Timers; }
  double GetTimeSeconds() const { return TimeSeconds; }
  uint64_t GetFrameNumber() const { return FrameNumber; }

  void RequestQuit(int exitCode);
  bool IsQuitRequested() const { return bQuit; }
  int ExitCode() const { return QuitCode; }

  // Reopening the level: ends play of every actor and asks the owner (main) to build the level again.
  void RequestReopenLevel() { bReopen = true; }
  bool IsReopenRequested() const { return bReopen; }
  void ClearReopenRequest() { bReopen = false; }

private:
  std::vector<std::shared_ptr<AActor>> ActorList;
  std::vector<AActor*> PendingDestroy;
  FTimerManager Timers;
  double TimeSeconds = 0;
  uint64_t FrameNumber = 0;
  bool bBegunPlay = false;
  bool bQuit = false;
  bool bReopen = false;
  int QuitCode = 0;
};

// Runs a world headless until quit: fixed frame time when fixedFrameSeconds > 0, else measured
// wall time (with a floor so a busy loop does not spin). maxFrames = 0 runs until quit.
struct FFrameLoopOptions {
  float FixedFrameSeconds = 0.f;
  uint64_t MaxFrames = 0;
};
int RunFrameLoop(UWorld& world, const FFrameLoopOptions& options);

} // namespace qvk
