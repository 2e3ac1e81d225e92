#pragma once
// Loading the site network of a site folder and switching the loaded land to another folder,
// keeping the old land when the new one cannot be read. The site actor owns the state these
// functions change and passes it in; the view's part is reached through hooks that do nothing
// without a window.

#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteSettings.h"

#include <functional>
#include <memory>
#include <string>

// What the view does when the land changes. The defaults do nothing, so a batch run without a
// window passes no view at all.
class IQVKSiteView {
public:
  virtual ~IQVKSiteView() = default;
  // The raster size changed: the depth, rain and radar textures must be made again.
  virtual void CreateViewTextures() {}
  virtual void BuildTerrainMesh() {}
  // Hands the terrain's material instance to the detail imagery, when that component exists.
  virtual void SetDetailImageryMaterial() {}
};

// The site actor's members that a load and a land switch change, passed by reference:
//   SwitchLandData({Site, LoadedSiteFolder, SiteSettingsBackup}, ResolveSiteFolder(), Hooks, Note)
struct FQVKSiteLand {
  std::shared_ptr<FQVKSiteNetwork>& Site;
  std::string& LoadedSiteFolder;
  FQVKSiteSettings& SiteSettingsBackup;
};

struct FQVKLandSwitchHooks {
  // Turns a site path into the folder to read (the maps folder's ResolveSitePath).
  std::function<std::string(const std::string&)> ResolveSitePath;
  // Empties the saved crest profiles and destroys the levee lines of the land being dropped.
  std::function<void()> DropLandState;
  // Loads the extras of the land now in `Site`.
  std::function<void()> LoadSiteExtras;
  IQVKSiteView* View = nullptr;
};

// Reads the folder that `siteFolder` resolves to into a new network. On success `land.Site` is
// the new network and LoadedSiteFolder the unresolved name; on failure `land.Site` is cleared,
// LoadedSiteFolder is kept and `error` says why.
bool LoadSiteNetwork(const FQVKSiteLand& land, const std::string& siteFolder,
                     const std::function<std::string(const std::string&)>& resolveSitePath,
                     std::string& error);

// Makes the loaded land that of `want` (the actor's ResolveSiteFolder). Folder names compare
// exactly, as folders do on a case-sensitive file system. When `want` cannot be loaded the old
// land is read again and `note` says so; `warning` (when given) then gets a whole sentence with
// the loader's reason. Either way LoadedSiteFolder names the land in `Site` before the extras are
// loaded, so they come from that land. The land already loaded is read again when a run gave up
// its loaded inputs. False only when no land could be kept.
bool SwitchLandData(const FQVKSiteLand& land, const std::string& want,
                    const FQVKLandSwitchHooks& hooks, std::string& note,
                    std::string* warning = nullptr);
