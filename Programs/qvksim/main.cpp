// The program's start-up: the command line, the folders, the module, and a world with the game
// mode, its pawn and HUD and one site actor. A batch job ("QVKJob=") runs that world without a
// window and exits with status 0 only when the job is done.

#include "Module/QVKGameMode.h"
#include "Module/QVKSimModule.h"
#include "Run/QVKHistory.h"
#include "Run/QVKServices.h"
#include "Run/QVKSiteActor.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKTasks.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

void PrintUsage() {
  std::printf(
      "Usage: qvksim [QVKSite=<site folder>] [QVKJob=<job file>] [options]\n"
      "\n"
      "  QVKSite=<site folder>     the site folder to load (relative paths count from the\n"
      "                            project folder, or name an installed map)\n"
      "  QVKJob=<job file>         run the job file without a window and exit; the result is\n"
      "                            written beside it as <job>.result.json, and creating\n"
      "                            <job>.abort.request beside it stops the job; <job>.lock\n"
      "                            keeps a second run of the same job file from starting\n"
      "  -QVKProjectDir=<folder>   the project folder (holds Data and Plugins)\n"
      "  -QVKSavedDir=<folder>     the folder for runs, settings and caches; a job's scenario is\n"
      "                            read from <folder>/QVK/Scenarios\n"
      "  -QVKMapsDir=<folder>      the folder of installed maps\n"
      "  -help                     show this text\n"
      "\n"
      "Exit status: 0 when the job is done, 1 when it failed, timed out or was stopped, 2 when\n"
      "no job was given.\n");
}

// Says where the job's outcome is, from the result file the job wrote.
void PrintJobOutcome(const AQVKSiteActor& actor) {
  const std::string result = qvk::JoinPath(qvk::ParentPath(actor.Job.GetPath()),
                                           qvk::BaseName(actor.Job.GetPath()) + ".result.json");
  std::string text;
  qvk::FJson json;
  if (!qvk::ReadTextFile(result, text) || !qvk::ParseJson(text, json) || !json.is_object()) {
    std::fprintf(stderr, "qvksim: the job wrote no result file (%s).\n", result.c_str());
    return;
  }
  const auto field = [&json](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::printf("qvksim: job %s: %s\n", field("status").c_str(), field("message").c_str());
  std::printf("  result file: %s\n", result.c_str());
  const std::string folder = field("run_folder");
  std::printf("  run folder:  %s\n", folder.empty() ? "(none)" : folder.c_str());
}

} // namespace

int main(int argc, char** argv) {
  qvk::CommandLine::Set(argc, argv);
  if (qvk::CommandLine::HasFlag("help") || qvk::CommandLine::HasFlag("h")) {
    PrintUsage();
    return 0;
  }
  std::string job;
  qvk::CommandLine::Value("QVKJob", job);
  if (job.empty()) {
    std::fprintf(stderr, "qvksim: the interactive window is not available in this build. Run a "
                         "batch job with QVKJob=<job file> (see -help).\n");
    return 2;
  }

  FQVKSimModule module;
  std::string reason;
  if (!module.StartupModule(&reason)) {
    std::fprintf(stderr, "qvksim: %s\n", reason.c_str());
    return 1;
  }
  qvk::GameThread::SetCurrentAsGameThread();

  int exitCode = 1;
  {
    qvk::UWorld world;
    const auto gameMode = world.SpawnActor<AQVKGameMode>("GameMode");
    world.SpawnActorOfClass(gameMode->DefaultPawnClass, "ViewPawn");
    world.SpawnActorOfClass(gameMode->HUDClass, "HUD");
    const auto actor = world.SpawnActor<AQVKSiteActor>("SiteActor");
    // A batch job has no viewport: no page is ever shown.
    auto pages = std::make_shared<FQVKHeadlessPageHost>();
    pages->bHasViewport = false;
    actor->Services.Pages = pages;

    exitCode = actor->RunJobHeadless();
    // A run refused because the job is already running has said why; the result is the other's.
    if (!actor->Job.IsLockRefused()) {
      PrintJobOutcome(*actor);
    }
  }
  return exitCode;
}
