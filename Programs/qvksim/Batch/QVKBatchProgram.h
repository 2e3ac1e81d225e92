#pragma once
// The program's batch branch: runs the job file of the command line in a world without a window
// and exits. It links no window code, so a batch job runs on a machine without a display.

#include <memory>
#include <string>

class AQVKSiteActor;
struct FQVKLaunchOptions;
namespace qvk {
class UWorld;
}

// Spawns a batch job's actors in `world`: the game mode and the site actor, whose page host has
// no viewport, so no page is ever shown. The game mode's pawn and HUD stay unspawned: a batch
// job has no local player.
std::shared_ptr<AQVKSiteActor> SpawnBatchActors(qvk::UWorld& world);

// Where a batch job's wall time went: the whole job, the start-up before its first step (the
// module, reading and checking the site, the upload) and the solver's step passes. The rest is
// the frames around the steps, the records and the end. The start-up's parts follow one
// another: reading the site (from the job's start), the run start until the upload begins, the
// upload, and the wait from the solver's being ready to the first step.
struct FQVKJobTimes {
  double WallSeconds = 0.0;
  double StartSeconds = 0.0;
  double StepSeconds = 0.0;
  double SiteSeconds = 0.0;
  double RunStartSeconds = 0.0;
  double UploadSeconds = 0.0;
};

// Starts the module, runs the job that the options name to its end and says where its result is
// and where its time went. Returns the exit status: 0 when the job is done, 1 when it is not, 2
// when no job is named. `times`, when given, receives the job's times (zeros for the parts that
// never began).
int RunBatchJob(const FQVKLaunchOptions& options, FQVKJobTimes* times = nullptr);

// The job's closing line on its times, e.g. "time in solver steps 12.3 s of 13.0 s (95 %);
// start-up 0.5 s, frames and records 0.2 s".
std::string DescribeJobTimes(const FQVKJobTimes& times);
