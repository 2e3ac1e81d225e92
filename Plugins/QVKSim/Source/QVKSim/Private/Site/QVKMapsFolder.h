#pragma once
// Where installed maps are looked for, and how a site path becomes the folder a site is read
// from. Every call looks at the disk again; nothing is cached. Every site read goes through these
// rules, so they belong to the site; installing maps into the folder is the web layer's part.

#include <string>
#include <vector>

// A map id names its folder: non-empty, ASCII letters, digits, "_" and "-" only, and not starting
// with "_", which marks the program's own folders ("_removed").
bool IsValidMapId(const std::string& id);
// The folder `name` in `root` under one case rule on every file system: map ids compare without
// regard to case, so an existing folder whose name differs only in case is that map's folder (the
// exact name first, else the first by name). Without one, root joined with `name`.
std::string MapFolderIn(const std::string& root, const std::string& name);
// "Quorvan/Maps" under the user's local application-data folder.
std::string GetDefaultMapsFolder();
// The maps folder as set (not made absolute): the override of the program's folders, else the
// user setting "MapsFolder", else the standard folder.
std::string GetMapsFolder();
// The maps folder, the standard folder and the project's "Data" folder, absolute, each once.
std::vector<std::string> GetMapSearchRoots();
// The first search root's folder of that id holding "header.json"; empty when none does.
std::string FindInstalledMap(const std::string& id);
// An absolute path as it is; otherwise the installed map that the path's last part names, else the
// path under the project folder. Never fails; the folder need not exist.
std::string ResolveSitePath(const std::string& sitePath);
