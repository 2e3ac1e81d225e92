/*
 * Carries a saved run from its folder into the site actor in separate steps that share one
 * FQVKOpenedRun. Opening fills that struct and leaves the actor alone, so a bad folder costs the
 * current run nothing. The actor is then cleared of its run, given other land where needed and
 * handed the saved inputs. CheckRunOnLand has to pass before ApplySavedRunInputs, which uses the
 * loaded site without testing it.
 */
#include "Run/QVKSavedRunOpen.h"

#include "Run/QVKSiteActor.h"

#include "Solver/QVKGpuSolver.h"

#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKText.h"

bool OpenSavedRun(const std::string& folder, FQVKOpenedRun& out, std::string& reason) {
  std::vector<uint8_t> bytes;
  if (!ReadRunFolder(folder, out.RunJson, out.Scenario, bytes, reason)) {
    return false;
  }
  std::string problem;
  // By now the JSON and scenario of `out` are filled, so a state that fails here leaves `out` half
  // written; use it only after true.
  if (!CheckRunStateBytes(bytes, out.State, problem)) {
    reason = "its state.bin cannot be used: " + problem;
    return false;
  }
  out.Folder = folder;
  out.Fields = ReadRunJsonFields(out.RunJson);
  return true;
}

std::string NoLongerInstalledReason(const FQVKOpenedRun& run) {
  return qvk::Printf("it was run on land data that is no longer installed (%s)",
                     run.Fields.SiteFolder.c_str());
}

bool CheckRunOnLand(const FQVKOpenedRun& run, const FQVKSiteNetwork* site,
                    const std::string& landReason, std::string& reason) {
  if (!site || !IsRunOfSite(run.Fields, *site)) {
    reason = landReason;
    return false;
  }
  std::string problem;
  if (!CheckRunStateFits(run.State, *site, problem)) {
    reason = "its state.bin does not fit the land: " + problem;
    return false;
  }
  // The negated comparison refuses NaN as well as zero and negative lengths.
  if (!(run.State.TEnd > 0.0f)) {
    reason = "its state.bin cannot be used: its run length is 0 s";
    return false;
  }
  return true;
}

bool NeedsLandSwitch(AQVKSiteActor& actor, const FQVKOpenedRun& run) {
  // ResolveSiteFolder takes no scenario, so the run's is lent to the actor for the call and the
  // actor's own is moved back afterwards.
  FQVKScenarioSpec current = std::move(actor.Scenario);
  actor.Scenario = run.Scenario;
  const std::string want = actor.ResolveSiteFolder();
  actor.Scenario = std::move(current);
  return !actor.Site || want != actor.LoadedSiteFolder ||
         !CanRestoreSiteSettings(actor.SiteSettingsBackup);
}

void DropCurrentRun(AQVKSiteActor& actor) {
  // The view ends while the solver still exists, since ending it can ask the solver to clear what
  // it shows.
  actor.EndNewlyFloodedView();
  if (actor.Solver) {
    actor.Solver->Release();
    actor.Solver.reset();
  }
  qvk::FlushRenderingCommands();
  actor.Fetch.reset();
  actor.CompareFetch.reset();
  actor.bDownloading = false;
  actor.bRightNowInputs = false;
  actor.bRunStarted = false;
  actor.bRunEnded = false;
}

bool SwitchToRunLand(AQVKSiteActor& actor, const FQVKOpenedRun& run, std::string& reason) {
  actor.Scenario = run.Scenario;
  actor.LandNote.clear();
  actor.LandSwitchWarning.clear();
  if (!actor.SwitchScenarioLand() || !actor.Site) {
    reason = "its land data could not be loaded";
    return false;
  }
  return true;
}

void ApplySavedRunInputs(AQVKSiteActor& actor, const FQVKOpenedRun& run) {
  // The last run's state.bin may still be reading the inputs about to change.
  actor.FinishRunFiles(true);
  FQVKSiteNetwork& site = *actor.Site;
  actor.Scenario = run.Scenario;
  actor.ScenarioOffset = run.State.ScenarioOffset;
  actor.bTideFromStations = false;
  // The site's own inputs come back before the run's are applied, so edits of the previous
  // scenario do not remain underneath.
  RestoreSiteSettings(actor.SiteSettingsBackup, site);
  actor.ApplyRunInputs();
  // The tables the run was started with win over those just built: they held downloads.
  std::string ignored;
  ApplyRunState(run.State, site, &ignored);
  actor.RunStartTicks = run.State.RunStartTicks;
  actor.bRealDates = run.State.bRealDates;
  actor.bRightNowInputs = false;
  actor.ReservoirStorage.Clear();
  actor.bReservoirStorageApplied = false;
  actor.ReservoirNote.clear();
}
