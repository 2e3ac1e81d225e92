// Fuzz target of the site-folder reader: one file of a small sound site (a flat basin with
// forcing, culverts, start levels, sub-pixel files and reference results) is replaced by the
// input, and the folder must then load into a sound network or be refused with a reason.

#include "QVKFuzzFolder.h"

#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// In the order the input's first byte picks them.
const std::vector<std::string> FileNames = {
    "header.json",   "tide.csv",       "forcing.csv",    "crest_culverts.bin", "nodes_lev.f32",
    "nodes_vol.f32", "nodes_area.f32", "nodes_bc.u32",   "links_a.u32",        "links_b.u32",
    "links_ptr.u32", "links_len.f32",  "crest.f32",      "pix_node.u32",       "pix_z.f32",
    "pix_spill.f32", "nodes_plan.f32", "nodes_eta0.f32", "nodes_inflow.u32",   "nodes_xy.f32",
    "pix_node2.u32", "pix_suba.u32",   "pix_subb.u32",   "gold_eta.f32",       "gold_t.f32",
};

// Owns the folder the site is written to, so it has to outlive every input; empty until
// LLVMFuzzerInitialize runs.
std::unique_ptr<qvk::test::FScopedFolder> Root;
qvk::fuzz::FFuzzFolder Folder;

// Ends the process, which is how libFuzzer learns that an input broke a rule.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// What the solver relies on in a network that loaded.
void CheckLoaded(const FQVKSiteNetwork& s) {
  const size_t nodes = static_cast<size_t>(s.NumNodes);
  // A negative link count turns into a huge size here, which no array's size matches, so the check
  // below catches it without a test of its own.
  const size_t links = static_cast<size_t>(s.NumLinks);
  // The order matters: LinkPtr's size is tested before back() is called on it, and NumTideCols
  // before it divides. With 2 links, LinkPtr needs 3 entries and NodeLinks 4, one for each end of
  // each link. The time steps are tested as !(x > 0) so that NaN fails too.
  if (s.NumNodes < 1 || s.NodeLev.size() != nodes * static_cast<size_t>(s.NumLevels) ||
      s.NodeBC.size() != nodes || s.NodePlan.size() != nodes || s.NodeInflow.size() != nodes ||
      s.LinkA.size() != links || s.LinkB.size() != links || s.LinkPtr.size() != links + 1 ||
      s.LinkPtr.back() != s.Crest.size() || s.CrestPrefix.size() != s.Crest.size() ||
      s.NodeLinkPtr.size() != nodes + 1 || s.NodeLinks.size() != 2 * links ||
      s.Forcing.size() != static_cast<size_t>(s.NumForce) * static_cast<size_t>(s.NumForceT) ||
      s.NumTideCols < 1 || s.Tide.size() % static_cast<size_t>(s.NumTideCols) != 0 ||
      !(s.TideDt > 0.0f) || !(s.ForceDt > 0.0f)) {
    Fail("A site folder loaded into a network whose arrays do not fit their counts.");
  }
  // Stops at 64 nodes to keep one input quick.
  for (int32_t n = 0; n < s.NumNodes && n < 64; ++n) {
    // Levels are stored node by node, so a node's first level is at n * NumLevels: with 4 levels,
    // node 2 begins at index 8.
    const float bottom = s.NodeLev[static_cast<size_t>(n) * static_cast<size_t>(s.NumLevels)];
    // Runs both lookups, level to volume and back, one unit above the first level. The result is
    // not compared; the point is that they run on whatever tables were loaded.
    static_cast<void>(s.LevelAtVolume(n, s.VolumeAtLevel(n, bottom + 1.0f)));
  }
}

} // namespace

// Builds a small site that also fills the optional parts, so that replacing one of their files
// reaches the code that reads them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Root = std::make_unique<qvk::test::FScopedFolder>("fuzz_site_folder");
  qvk::test::FFlatBasinOptions o;
  o.BlocksX = 3;
  o.BlocksY = 2;
  o.NumLevels = 4;
  o.StartLevel = 1.25f;
  qvk::test::FFixtureSite f = qvk::test::BuildFlatBasin(*Root / "site", o);
  // Two columns at a step of 600 seconds; the six values make three times for each column.
  qvk::test::SetForcing(f, {"rain_mm_h", "creek"}, 600.0f, {1, 0, 2, 1, 3, 2});
  f.Site.NodeInflow.assign(static_cast<size_t>(f.Site.NumNodes), 0u);
  f.Site.NodeInflow[0] = 1;
  f.Culverts = {{0, 0.5f, 1}};
  const size_t pixels = f.Site.PixNode.size();
  // The second node array copies the first, and the two arrays after it take the same pixel count,
  // so all of them fit the grid.
  f.Site.PixNode2 = f.Site.PixNode;
  f.Site.PixSubA.assign(pixels, 3u);
  f.Site.PixSubB.assign(pixels, 5u);
  f.GoldRecordsInHeader = 1;
  f.Site.GoldEta.assign(static_cast<size_t>(f.Site.NumNodes), 1.5f);
  f.Site.GoldT = {0.0f};
  std::string error;
  FQVKSiteNetwork check;
  // The site is read back before any fuzzing. Were it refused as written, nearly every input would
  // end in the same refusal and test little.
  if (!f.Ok || !qvk::test::WriteFixtureSite(f, error) || !ReadSiteFolder(check, f.Folder, error)) {
    std::fprintf(stderr, "The sound fuzz site cannot be made: %s\n", error.c_str());
    std::abort();
  }
  // Follows the write, so the remembered contents are the ones just proven to load. A listed name
  // with no file is remembered as absent.
  Folder.Remember(f.Folder, FileNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Folder.Replace(data, size)) {
    return 0;
  }
  // A new network for each input, so no array from an earlier load can satisfy the checks.
  FQVKSiteNetwork site;
  std::string error;
  if (ReadSiteFolder(site, Folder.GetFolder(), error)) {
    CheckLoaded(site);
  } else if (error.empty()) {
    Fail("A site folder was refused without a reason.");
  }
  // Reached after a load and after a refusal alike, so one input's file never stays for the next.
  Folder.Restore();
  return 0;
}
