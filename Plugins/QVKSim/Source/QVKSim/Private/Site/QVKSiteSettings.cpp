#include "Site/QVKSiteSettings.h"

#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes `to` a copy of `from`. A large array that already has the size (as the site's arrays have
// at every restore) is copied in blocks side by side instead of on one thread.
template <class T, class A, class B>
void CopyArray(const std::vector<T, A>& from, std::vector<T, B>& to) {
  constexpr size_t Block = size_t(1) << 20; // bytes
  if (static_cast<const void*>(&from) == static_cast<const void*>(&to)) {
    return;
  }
  const size_t bytes = from.size() * sizeof(T);
  if (to.size() != from.size() || bytes < qvk::FreshPagesFromBytes) {
    qvk::CopyIntoFreshPages(from, to);
    return;
  }
  const auto* source = reinterpret_cast<const unsigned char*>(from.data());
  auto* target = reinterpret_cast<unsigned char*>(to.data());
  qvk::Tasks::ParallelFor(static_cast<int64_t>((bytes + Block - 1) / Block), [&](int64_t k) {
    const size_t begin = static_cast<size_t>(k) * Block;
    std::memcpy(target + begin, source + begin, std::min(Block, bytes - begin));
  });
}

// The settings' large arrays, copied side by side: the copies into fresh memory stand between a
// job and its first step, and a large copy's fresh pages are put in place by several threads.
// Every run starts with the restore's copies. The per-compartment arrays are left out when
// `bCompartments` is false.
template <class From, class To>
void CopySettingsArrays(const From& from, To& to, bool bCompartments = true) {
  qvk::Tasks::ParallelFor(bCompartments ? 5 : 2, [&](int64_t k) {
    switch (k) {
    case 0:
      CopyArray(from.Tide, to.Tide);
      break;
    case 1:
      CopyArray(from.Forcing, to.Forcing);
      break;
    case 2:
      CopyArray(from.NodePlan, to.NodePlan);
      break;
    case 3:
      CopyArray(from.NodeEta0, to.NodeEta0);
      break;
    default:
      CopyArray(from.NodeInflow, to.NodeInflow);
      break;
    }
  });
}

void CopySmallSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup) {
  backup.ForceNames = site.ForceNames;
  backup.TideDt = site.TideDt;
  backup.TEnd = site.TEnd;
  backup.ForceDt = site.ForceDt;
  backup.NumForce = site.NumForce;
  backup.NumForceT = site.NumForceT;
  backup.NumTideCols = site.NumTideCols;
  backup.TideNames = site.TideNames;
}

void ReleaseCompartments(FQVKSiteSettings& backup) {
  std::vector<float>().swap(backup.NodePlan);
  std::vector<float>().swap(backup.NodeEta0);
  std::vector<uint32_t>().swap(backup.NodeInflow);
}

} // namespace

void CopySiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup) {
  CopySettingsArrays(site, backup);
  CopySmallSettings(site, backup);
  backup.Compartments = FQVKSiteSettings::ECompartments::Copied;
}

void KeepLoadedSiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup) {
  CopySettingsArrays(site, backup, false);
  CopySmallSettings(site, backup);
  ReleaseCompartments(backup);
  backup.Compartments = FQVKSiteSettings::ECompartments::InSite;
}

bool RestoreSiteSettings(FQVKSiteSettings& backup, FQVKSiteNetwork& site, bool bLaterRuns) {
  using ECompartments = FQVKSiteSettings::ECompartments;
  const ECompartments kept = backup.Compartments;
  if (kept == ECompartments::InSite && bLaterRuns) {
    // The site still holds them as loaded: they are copied now, before the run changes them.
    qvk::Tasks::ParallelFor(3, [&](int64_t k) {
      if (k == 0) {
        qvk::CopyIntoFreshPages(site.NodePlan, backup.NodePlan);
      } else if (k == 1) {
        qvk::CopyIntoFreshPages(site.NodeEta0, backup.NodeEta0);
      } else {
        qvk::CopyIntoFreshPages(site.NodeInflow, backup.NodeInflow);
      }
    });
    backup.Compartments = ECompartments::Copied;
  } else if (kept == ECompartments::InSite) {
    backup.Compartments = ECompartments::GivenUp;
  }
  CopySettingsArrays(backup, site, kept == ECompartments::Copied);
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
  return kept != ECompartments::GivenUp;
}

bool CanRestoreSiteSettings(const FQVKSiteSettings& backup) {
  return backup.Compartments != FQVKSiteSettings::ECompartments::GivenUp;
}
