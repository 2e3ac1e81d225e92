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
  bool HasActorBegunPlay() const { return bActorBegunPlay; }
  // True from DestroyActor until the actor leaves the world at the end of the frame.
  bool IsBeingDestroyed() const { return bBeingDestroyed; }
  bool bCanEverTick = true;

private:
  friend class UWorld;
  UWorld* World = nullptr;
  std::string Name;
  bool bActorBegunPlay = false;
  bool bActorEndedPlay = false;
  bool bBeingDestroyed = false;
};

// A class that the game mode can name: its name and how to make one.
struct FActorClass {
  std::string Name;
  std::function<std::shared_ptr<AActor>()> Create;
  explicit operator bool() const { return static_cast<bool>(Create); }
};
template <class T> FActorClass ActorClassOf(std::string name) {
  return FActorClass{std::move(name),
                     [] { return std::static_pointer_cast<AActor>(std::make_shared<T>()); }};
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
  // Runs `fn` after `rateSeconds` of world time, repeatedly when `loop`. A rate that is not a
  // positive finite number sets no timer and returns the invalid handle 0.
  FTimerHandle SetTimer(std::function<void()> fn, float rateSeconds, bool loop);
  // Safe from inside any timer's callback, its own included.
  void ClearTimer(FTimerHandle handle);
  bool IsTimerActive(FTimerHandle handle) const;
  // Marks the start of a frame, so that timers set from here on (before this frame's pass
  // included) wait for the next frame. The world calls it; a Tick without it counts as a frame.
  void BeginFrame();
  // The timer pass: next-tick timers first, then the timers whose time has come.
  void Tick(float deltaSeconds);

private:
  struct FTimer {
    FTimerHandle Handle = 0;
    std::function<void()> Fn;
    double Remaining = 0;
    double Rate = 0;
    bool bLoop = false;
    bool bNextTick = false;
    bool bCleared = false;
    uint64_t SetFrame = 0; // the frame it was set in; it takes part only in later passes
  };
  FTimer* Find(FTimerHandle handle);
  const FTimer* Find(FTimerHandle handle) const;
  std::vector<FTimer> Timers;
  FTimerHandle NextHandle = 1;
  uint64_t Frame = 0;
  bool bFrameBegun = false;
  bool bInPass = false;
};

class UWorld {
public:
  UWorld();
  ~UWorld(); // ends play of every actor still alive

  template <class T, class... Args>
  std::shared_ptr<T> SpawnActor(std::string name, Args&&... args) {
    auto actor = std::make_shared<T>(std::forward<Args>(args)...);
    AddActor(actor, std::move(name));
    return actor;
  }
  std::shared_ptr<AActor> SpawnActorOfClass(const FActorClass& cls, std::string name);
  void AddActor(const std::shared_ptr<AActor>& actor, std::string name);
  void DestroyActor(AActor* actor); // EndPlay, then removed at the end of the frame
  const std::vector<std::shared_ptr<AActor>>& Actors() const { return ActorList; }

  // Begins play of every actor added so far (actors added later begin at once).
  void BeginPlay();
  bool HasBegunPlay() const { return bBegunPlay; }
  // One frame: posted game-thread work, the frame tickers, timers, then the Tick of every ticking
  // actor whose play has begun; actors destroyed during the frame leave the world at its end.
  void Tick(float deltaSeconds);

  FTimerManager& GetTimerManager() { return Timers; }
  double GetTimeSeconds() const { return TimeSeconds; }
  uint64_t GetFrameNumber() const { return FrameNumber; }

  // The first request's code is kept, so a later plain quit cannot hide a failure code.
  void RequestQuit(int exitCode);
  bool IsQuitRequested() const { return bQuit; }
  int ExitCode() const { return QuitCode; }

  // Reopening the level: ends play of every actor and asks the owner (main) to build the level
  // again.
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
  bool bTearingDown = false;
  int QuitCode = 0;
};

// Runs a world headless until quit: fixed frame time when fixedFrameSeconds > 0, else measured
// wall time (with a floor so a busy loop does not spin). maxFrames = 0 runs until quit.
// Marks the calling thread as the game thread and begins play when it has not begun. Also returns
// when a reopen of the level is requested (the caller checks IsReopenRequested). Returns the
// world's exit code.
struct FFrameLoopOptions {
  float FixedFrameSeconds = 0.f;
  uint64_t MaxFrames = 0;
};
int RunFrameLoop(UWorld& world, const FFrameLoopOptions& options);

} // namespace qvk
