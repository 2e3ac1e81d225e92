#include "Site/QVKSiteSettings.h"

#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

void CopySiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup) {
  // A large site's arrays are copied side by side: the copies into fresh memory stand between
  // a job and its first step, and a large copy's fresh pages are put in place by several threads.
  qvk::Tasks::ParallelFor(5, [&](int64_t k) {
    switch (k) {
    case 0:
      qvk::CopyIntoFreshPages(site.Tide, backup.Tide);
      break;
    case 1:
      qvk::CopyIntoFreshPages(site.Forcing, backup.Forcing);
      break;
    case 2:
      qvk::CopyIntoFreshPages(site.NodePlan, backup.NodePlan);
      break;
    case 3:
      qvk::CopyIntoFreshPages(site.NodeEta0, backup.NodeEta0);
      break;
    default:
      qvk::CopyIntoFreshPages(site.NodeInflow, backup.NodeInflow);
      break;
    }
  });
  backup.ForceNames = site.ForceNames;
  backup.TideDt = site.TideDt;
  backup.TEnd = site.TEnd;
  backup.ForceDt = site.ForceDt;
  backup.NumForce = site.NumForce;
  backup.NumForceT = site.NumForceT;
  backup.NumTideCols = site.NumTideCols;
  backup.TideNames = site.TideNames;
}

void RestoreSiteSettings(const FQVKSiteSettings& backup, FQVKSiteNetwork& site) {
  // Side by side, as the backup was made: every run starts with these copies.
  qvk::Tasks::ParallelFor(5, [&](int64_t k) {
    switch (k) {
    case 0:
      qvk::CopyIntoFreshPages(backup.Tide, site.Tide);
      break;
    case 1:
      qvk::CopyIntoFreshPages(backup.Forcing, site.Forcing);
      break;
    case 2:
      qvk::CopyIntoFreshPages(backup.NodePlan, site.NodePlan);
      break;
    case 3:
      qvk::CopyIntoFreshPages(backup.NodeEta0, site.NodeEta0);
      break;
    default:
      qvk::CopyIntoFreshPages(backup.NodeInflow, site.NodeInflow);
      break;
    }
  });
  site.ForceNames = backup.ForceNames;
  site.TideDt = backup.TideDt;
  site.TEnd = backup.TEnd;
  site.ForceDt = backup.ForceDt;
  site.NumForce = backup.NumForce;
  site.NumForceT = backup.NumForceT;
  site.NumTideCols = backup.NumTideCols;
  site.TideNames = backup.TideNames;

  site.WindColU = 0;
  site.WindColV = 0;
  site.RainSweep = 0.0f;
  site.RainCells = 0.0f;
  site.NodeRain.clear();
  site.StartClock = 0.0f;
  site.RainHill = 1.0f;
  site.Oro.clear();
  site.OroW = 0;
  site.OroH = 0;
  site.StormVel = FQVKVec2f{};
}
