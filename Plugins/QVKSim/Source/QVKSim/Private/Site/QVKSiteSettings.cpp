#include "Site/QVKSiteSettings.h"

void CopySiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup) {
  backup.Tide = site.Tide;
  backup.Forcing = site.Forcing;
  backup.NodePlan = site.NodePlan;
  backup.NodeEta0 = site.NodeEta0;
  backup.NodeInflow = site.NodeInflow;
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
  site.Tide = backup.Tide;
  site.Forcing = backup.Forcing;
  site.NodePlan = backup.NodePlan;
  site.NodeEta0 = backup.NodeEta0;
  site.NodeInflow = backup.NodeInflow;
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
