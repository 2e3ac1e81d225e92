#pragma once
// Reshapes each reservoir named in the spillway corrections ("spillways" of corrections.json
// beside the site folders): grows the pool up to the spillway crest, closes every other way out
// of it at the dam's height, cuts the spillway into the nearest outflow link and rebuilds the
// reservoir's level/volume table.

#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"

#include <string>
#include <vector>

// A missing or unreadable file, reservoirs that are not found and malformed entries change
// nothing; a file that is there but unusable adds a sentence to `problems`. Changes crest
// profiles through SetLinkCrests and the reservoirs' Nodes, Levels and Volumes.
void ApplySpillways(FQVKSiteNetwork& site, std::vector<FQVKReservoir>& reservoirs,
                    const std::string& siteFolder, std::vector<std::string>* problems = nullptr);
