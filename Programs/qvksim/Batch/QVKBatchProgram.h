#pragma once
// The program's batch branch: runs the job file of the command line in a world without a window
// and exits. It links no window code, so a batch job runs on a machine without a display.

#include <memory>

class AQVKSiteActor;
struct FQVKLaunchOptions;
namespace qvk {
class UWorld;
}

// Spawns a batch job's actors in `world`: the game mode and the site actor, whose page host has
// no viewport, so no page is ever shown. The game mode's pawn and HUD stay unspawned: a batch
// job has no local player.
std::shared_ptr<AQVKSiteActor> SpawnBatchActors(qvk::UWorld& world);

// Starts the module, runs the job that the options name to its end and says where its result is.
// Returns the exit status: 0 when the job is done, 1 when it is not, 2 when no job is named.
int RunBatchJob(const FQVKLaunchOptions& options);
