#pragma once
// Reads a site folder (header.json, the raw little-endian arrays, tide.csv, forcing.csv,
// crest_culverts.bin and the reference results) into a site network, refusing any folder whose
// sizes, indices, offsets or numbers do not make a sound network.

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fills a default-constructed network from `folder`. On failure `error` names the file and the
// problem and the network is left partly filled (callers discard it). Every array file's size is
// checked against the header before any array is read. The optional files that change the flood
// (nodes_plan.f32, nodes_eta0.f32, nodes_inflow.u32, nodes_xy.f32, crest_culverts.bin) may be
// absent, but one that is present and does not read whole refuses the folder; the sub-pixel
// files and the reference results are only left out.
bool ReadSiteFolder(FQVKSiteNetwork& site, const std::string& folder, std::string& error);

// Reads folder/file as raw 4-byte elements straight into `out`. A non-negative `expectedCount`
// must match the file's size exactly; a negative one accepts any size (trailing bytes that do
// not make a whole element are ignored).
bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<float>& out, std::string& error);
bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<uint32_t>& out, std::string& error);
bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<int32_t>& out, std::string& error);
// The same into the site arrays, whose room is left unset: a read that fails never leaves one
// half read.
bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     TQVKSiteArray<float>& out, std::string& error);
bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     TQVKSiteArray<uint32_t>& out, std::string& error);
// The same for 8-byte elements (two float32).
bool ReadBinaryVec2Array(const std::string& folder, const std::string& file, int64_t expectedCount,
                         std::vector<FQVKVec2f>& out, std::string& error);

// Parses the text of tide.csv into Tide, TideNames, NumTideCols and TideDt.
bool ParseTideTable(std::string_view text, FQVKSiteNetwork& site, std::string& error);
// Parses the text of forcing.csv into Forcing, ForceNames, NumForce, NumForceT and ForceDt.
// A table of fewer than two rows leaves the network's forcing as it was.
bool ParseForcingTable(std::string_view text, FQVKSiteNetwork& site, std::string& error);

// Sorts every link's crest points and builds CrestPrefix, LinkCMin and LinkCSum, one link per
// work item on the task pool. LinkPtr must already be checked against Crest.
void BuildCrestStatistics(FQVKSiteNetwork& site);
// Builds NodeLinkPtr and NodeLinks from LinkA and LinkB (both already checked below NumNodes).
void BuildNodeLinkIndex(FQVKSiteNetwork& site);

// Lowers the lowest `Count` crest points of `Link` to at most `Level` (a culvert under a fill).
struct FQVKCrestCulvert {
  int32_t Link = 0;
  float Level = 0.0f;
  int32_t Count = 0;
};
void ApplyCrestCulverts(FQVKSiteNetwork& site, const std::vector<FQVKCrestCulvert>& culverts);
