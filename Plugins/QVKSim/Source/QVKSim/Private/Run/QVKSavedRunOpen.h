#pragma once
// What replay and continuation share when they open a saved run: the folder read and every field
// of its state checked before anything of the current run is touched, the checks against the land
// the run needs, and the steps that put the run's land and inputs into the site actor.

#include "Run/QVKRunFolder.h"
#include "Run/QVKRunState.h"

#include "Site/QVKScenario.h"
#include "Site/QVKSiteNetwork.h"

#include "Platform/Json/QVKReflect.h"

#include <string>

class AQVKSiteActor;

struct FQVKOpenedRun {
  std::string Folder;
  qvk::FJson RunJson;
  FQVKRunJsonFields Fields;
  FQVKScenarioSpec Scenario;
  FQVKRunState State;
};

// Reads "run.json", its scenario and "state.bin" and checks the whole state (version, sizes,
// indices, finite values). The reasons are those of ReadRunFolder and "its state.bin cannot be
// used: " with the problem.
bool OpenSavedRun(const std::string& folder, FQVKOpenedRun& out, std::string& reason);

// Whether the run can go onto `site`: recorded on that map (not only as many compartments) and
// with a state that fits it. `landReason` is the sentence for another map.
bool CheckRunOnLand(const FQVKOpenedRun& run, const FQVKSiteNetwork* site,
                    const std::string& landReason, std::string& reason);

// The reason for a run recorded on other land: "it was run on land data that is no longer
// installed (<site folder>)".
std::string NoLongerInstalledReason(const FQVKOpenedRun& run);

// True when the run's scenario needs other land than the loaded one, or the loaded land again
// (a run gave up its loaded inputs).
bool NeedsLandSwitch(AQVKSiteActor& actor, const FQVKOpenedRun& run);

// Ends what the actor runs now: the newly-flooded view, the solver (its queued commands done),
// the fetches and any comparison still fetching.
void DropCurrentRun(AQVKSiteActor& actor);

// Makes the run's scenario the actor's and loads its land; false with "its land data could not
// be loaded".
bool SwitchToRunLand(AQVKSiteActor& actor, const FQVKOpenedRun& run, std::string& reason);

// Puts the run's inputs into the network as its launch did: the site's own inputs back, the
// scenario's levees, channels, hydrology, roughness and reservoirs as for a new run (its timed
// actions lined up), then the saved tables of the state over them; the run's clock settings into
// the actor. Needs a state that CheckRunOnLand passed.
void ApplySavedRunInputs(AQVKSiteActor& actor, const FQVKOpenedRun& run);
