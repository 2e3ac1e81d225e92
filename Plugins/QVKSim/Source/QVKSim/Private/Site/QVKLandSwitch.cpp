/*
 * Loads a site folder into a fresh network and swaps the loaded land, falling back to the old
 * folder when the new one fails. SwitchLandData drops the old land first, loads the wanted one
 * through LoadSiteNetwork, then rebuilds the view and extras from whichever land is now in place.
 */
#include "Site/QVKLandSwitch.h"

#include "Site/QVKSiteReader.h"

namespace {

std::string Resolve(const std::function<std::string(const std::string&)>& resolveSitePath,
                    const std::string& sitePath) {
  return resolveSitePath ? resolveSitePath(sitePath) : sitePath;
}

// A reason to be quoted inside a sentence.
std::string WithoutFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

} // namespace

bool LoadSiteNetwork(const FQVKSiteLand& land, const std::string& siteFolder,
                     const std::function<std::string(const std::string&)>& resolveSitePath,
                     std::string& error) {
  // The old network stays alive for any solver that still holds it.
  land.Site.reset();
  // Read into a separate object, so a half-read network never reaches `land.Site`.
  auto site = std::make_shared<FQVKSiteNetwork>();
  if (!ReadSiteFolder(*site, Resolve(resolveSitePath, siteFolder), error)) {
    return false;
  }
  land.Site = std::move(site);
  land.LoadedSiteFolder = siteFolder;
  return true;
}

bool SwitchLandData(const FQVKSiteLand& land, const std::string& want,
                    const FQVKLandSwitchHooks& hooks, std::string& note, std::string* warning) {
  // A land whose loaded inputs a run gave up is read again.
  if (land.Site && want == land.LoadedSiteFolder &&
      CanRestoreSiteSettings(land.SiteSettingsBackup)) {
    return true;
  }
  // Copied, because a successful load overwrites LoadedSiteFolder.
  const std::string old = land.LoadedSiteFolder;
  const int32_t oldW = land.Site ? land.Site->PixW : 0;
  const int32_t oldH = land.Site ? land.Site->PixH : 0;

  // Runs while the old network is still in `land.Site`.
  if (hooks.DropLandState) {
    hooks.DropLandState();
  }
  land.Site.reset();

  std::string error;
  if (!LoadSiteNetwork(land, want, hooks.ResolveSitePath, error)) {
    note = "could not load " + want + ", kept " + old;
    if (warning) {
      *warning = "The land data of " + want + " could not be loaded (" + WithoutFinalStop(error) +
                 "), so the run uses the land data of " + old + ".";
    }
    // The old network was already released above, so going back means reading its folder again.
    auto site = std::make_shared<FQVKSiteNetwork>();
    std::string oldError;
    if (!ReadSiteFolder(*site, Resolve(hooks.ResolveSitePath, old), oldError)) {
      land.Site.reset();
      return false;
    }
    land.Site = std::move(site);
    land.LoadedSiteFolder = old;
  }

  // With no land before, the old size is 0 by 0, so a first load also creates the textures.
  if (hooks.View && (land.Site->PixW != oldW || land.Site->PixH != oldH)) {
    hooks.View->CreateViewTextures();
  }
  if (hooks.View) {
    hooks.View->BuildTerrainMesh();
  }
  if (hooks.LoadSiteExtras) {
    hooks.LoadSiteExtras();
  }
  if (hooks.View) {
    hooks.View->SetDetailImageryMaterial();
  }
  // Taken from the network just read, so the early return above judges this land and not the
  // previous one.
  KeepLoadedSiteSettings(*land.Site, land.SiteSettingsBackup);
  return true;
}
