#pragma once
// Small synthetic site folders written in the exact site format, for the tests of the reader,
// the solver and run control. Every maker returns what it wrote, so a test can compare what it
// reads back, and has a Build variant that only describes the site, so a test can change it
// before writing it.

#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteReader.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace qvk::test {

inline constexpr uint32_t NoNode = 0xFFFFFFFFu;
inline constexpr float NoLevel = std::numeric_limits<float>::quiet_NaN();

// A site folder as written.
struct FFixtureSite {
  bool Ok = false;
  std::string Error;
  std::string Folder;
  // Header fields and arrays exactly as written (Crest holds absolute heights, link after link,
  // in file order), the tide table as written, and the forcing table as it reads back (column 0
  // in m/s). The fields the reader derives (CrestPrefix, LinkCMin, LinkCSum, NodeLinkPtr,
  // NodeLinks) stay empty. Empty optional arrays are not written.
  FQVKSiteNetwork Site;
  // forcing.csv as written (column 0 in mm/h); empty: no forcing.csv.
  std::vector<float> ForcingFile;
  std::vector<FQVKCrestCulvert> Culverts; // crest_culverts.bin; empty: no file
  int32_t LowlandNodes = -1;              // header keys, written when not negative
  int32_t UplandNodes = -1;
  int32_t GoldRecordsInHeader = -1; // "gold": {"records": n}, written when not negative
  std::map<std::string, std::string> HeaderTexts; // further text keys of header.json
  std::map<std::string, std::string> ExtraFiles;  // written verbatim into the folder
  // Compartments and links a test needs by name ("upstream", "road_culvert", ...).
  std::map<std::string, int32_t> Nodes;
  std::map<std::string, int32_t> Links;
  std::map<std::string, std::vector<int32_t>> LinkSets;

  // A link's crest heights as a loaded network gives them back: sorted, culverts applied.
  std::vector<float> LoadedCrests(int32_t link) const;
};

// Writes the whole folder (created when missing). False with a reason when a file cannot be
// written.
bool WriteFixtureSite(const FFixtureSite& site, std::string& error);

// Sets a forcing table from rows in the file's units (column 0 in mm/h), `columns` values a row.
void SetForcing(FFixtureSite& site, const std::vector<std::string>& names, float step,
                const std::vector<float>& fileValues);
// Sets a tide table of `names.size()` columns (at least one), rows `step` seconds apart.
void SetTide(FFixtureSite& site, const std::vector<std::string>& names, float step,
             const std::vector<float>& values);

// A site described pixel by pixel: every pixel's ground and compartment. Stage tables are made
// from the pixels' heights, one link joins every two compartments that share pixel edges, with
// one crest strip per shared edge (strip width = pixel size).
struct FRasterSite {
  std::string Name = "Fixture site";
  int32_t PixW = 0;
  int32_t PixH = 0;
  float PixelSize = 2.0f;
  double OriginX = 590000.0;
  double OriginY = 4145000.0;
  std::vector<float> Ground;     // per pixel
  std::vector<uint32_t> PixNode; // per pixel; NoNode for none
  int32_t NumNodes = 0;
  std::vector<uint32_t> NodeBC; // per compartment; empty: all 0
  int32_t NumLevels = 12;
  float Headroom = 4.0f; // top stage row above the compartment's highest pixel
  // Crest of the edge between two pixels of different compartments; the default is the higher
  // ground of the two. Used for walls thinner than a pixel: weirs, levees, road fills, dams.
  std::function<float(size_t pixA, size_t pixB, float groundCrest)> EdgeCrest;
};
// Describes the site (nothing is written); a default tide of one column at 0 m.
FFixtureSite BuildRasterSite(const std::string& folder, const FRasterSite& raster);

// Compartments of square blocks of `block` pixels, numbered row by row.
std::vector<uint32_t> BlockNodes(int32_t pixW, int32_t pixH, int32_t block);

// ----- the standard fixtures -----

// A closed flat basin of BlocksX x BlocksY compartments, all links open at the floor.
struct FFlatBasinOptions {
  int32_t BlocksX = 3;
  int32_t BlocksY = 3;
  int32_t BlockPixels = 2;
  float PixelSize = 2.0f;
  float Ground = 1.0f;
  int32_t NumLevels = 8;
  float Headroom = 4.0f;
  float StartLevel = NoLevel; // nodes_eta0.f32 for every compartment when a number
};
FFixtureSite BuildFlatBasin(const std::string& folder, const FFlatBasinOptions& options = {});
FFixtureSite MakeFlatBasin(const std::string& folder, const FFlatBasinOptions& options = {});

// A plane falling eastward; the eastern column of compartments can be an open edge held at
// TideLevel.
struct FTiltedPlaneOptions {
  int32_t BlocksX = 8;
  int32_t BlocksY = 2;
  int32_t BlockPixels = 2;
  float PixelSize = 2.0f;
  float HighGround = 2.0f; // ground at the western edge
  float Slope = 0.05f;     // metres of fall per metre eastward
  bool bOpenLowEdge = true;
  float TideLevel = -2.0f;
  int32_t NumLevels = 12;
};
FFixtureSite BuildTiltedPlane(const std::string& folder, const FTiltedPlaneOptions& options = {});
FFixtureSite MakeTiltedPlane(const std::string& folder, const FTiltedPlaneOptions& options = {});

// Two flat square basins (compartments 0 "a" west and 1 "b" east) joined by link 0 "weir", a
// crest of BasinPixels strips at Crest (or CrestStrips, in file order, when given).
struct FTwoBasinsOptions {
  int32_t BasinPixels = 4;
  float PixelSize = 2.0f;
  float FloorA = 0.0f;
  float FloorB = 0.0f;
  float Crest = 1.0f;
  std::vector<float> CrestStrips;
  float StartLevelA = NoLevel;
  float StartLevelB = NoLevel;
  int32_t NumLevels = 8;
  float Headroom = 4.0f;
};
FFixtureSite BuildTwoBasins(const std::string& folder, const FTwoBasinsOptions& options = {});
FFixtureSite MakeTwoBasins(const std::string& folder, const FTwoBasinsOptions& options = {});

// A bay to the west whose westernmost compartments are the open edge (boundary code 1 and, with
// bSecondTideColumn, code 2 on the northern half), and land rising to the east. The tide is a
// sine of TidePeriod around TideMean.
struct FBayOptions {
  int32_t BlocksX = 10;
  int32_t BlocksY = 4;
  int32_t BlockPixels = 2;
  float PixelSize = 10.0f;
  int32_t BayBlocks = 3;
  float BayFloor = -3.0f;
  float LandLow = 0.5f;
  float LandHigh = 4.0f;
  float TideMean = 0.5f;
  float TideAmplitude = 1.0f;
  float TidePeriod = 44712.0f;
  float TideStep = 600.0f;
  int32_t TideRows = 76;
  bool bSecondTideColumn = false;
  int32_t NumLevels = 12;
};
FFixtureSite BuildBay(const std::string& folder, const FBayOptions& options = {});
FFixtureSite MakeBay(const std::string& folder, const FBayOptions& options = {});

// A creek valley falling westward to an open outlet, crossed by a road fill whose channel link
// ("road_culvert") has a culvert (crest_culverts.bin); rain and a creek inflow into "upstream"
// come from forcing.csv. Links["road"] lists every link of the fill.
struct FCreekOptions {
  int32_t BlocksX = 12;
  int32_t BlocksY = 5;
  int32_t BlockPixels = 2;
  float PixelSize = 5.0f;
  float FloorEast = 10.0f;
  float FloorWest = 1.0f;
  float SideRise = 3.0f;  // ground rise per block away from the channel row
  int32_t RoadColumn = 6; // the fill lies between block columns RoadColumn - 1 and RoadColumn
  float RoadAboveFloor = 4.0f;
  float CulvertAboveFloor = 0.1f;
  int32_t CulvertStrips = 1;
  float OutletLevel = 0.0f;
  float RainMmPerHour = 10.0f;
  float InflowM3s = 2.0f;
  int32_t NumLevels = 12;
};
FFixtureSite BuildCreekCulvert(const std::string& folder, const FCreekOptions& options = {});
FFixtureSite MakeCreekCulvert(const std::string& folder, const FCreekOptions& options = {});

// A bay (open edge in its western column) and low land behind a levee between block columns
// BayBlocks - 1 and BayBlocks; BreachRow (when not negative) leaves a gap at land height in that
// block row. LinkSets["levee"] lists the levee's links; levee_alviso.json holds them as one set.
struct FLeveeOptions {
  int32_t BlocksX = 10;
  int32_t BlocksY = 4;
  int32_t BlockPixels = 2;
  float PixelSize = 5.0f;
  int32_t BayBlocks = 3;
  float BayFloor = -2.0f;
  float LandGround = 0.5f;
  float LeveeCrest = 3.0f;
  int32_t BreachRow = -1;
  float TideMean = 1.0f;
  float TideAmplitude = 1.5f;
  float TidePeriod = 44712.0f;
  int32_t NumLevels = 12;
};
FFixtureSite BuildLevee(const std::string& folder, const FLeveeOptions& options = {});
FFixtureSite MakeLevee(const std::string& folder, const FLeveeOptions& options = {});

// A valley of `cells` x `cells` compartments of 20 m, one a pixel, with one crest strip an edge:
// ground 10 + 0.001 y + (0.002 d for d < 2000 m, else 4 + 0.02 (d - 2000)) + 0.15 sin(x / 310)
// sin(y / 430), d the distance from the valley's axis at x = 12010 m; a channel 2 m deeper
// within 30 m of the axis, holding 1.5 m of water at the start; 20 mm/h of rain on every cell
// for the hour the run lasts. 1200 cells a side (1.44 million compartments) is the speed
// benchmarks' valley.
FFixtureSite BuildRainValley(const std::string& folder, int32_t cells = 1200);

// The program's default site: a synthetic bay with hills, two creeks, a levee and a reservoir.
FFixtureSite BuildDefaultBay(const std::string& folder);
FFixtureSite MakeDefaultBay(const std::string& folder);

// A large synthetic site of about `targetNodes` compartments (2 x 2 pixel blocks), for load
// benchmarks.
FFixtureSite MakeLargeSite(const std::string& folder, int64_t targetNodes, int32_t numLevels = 24);

// A new empty folder under the system's temporary folder, unique to this process.
std::string NewTestFolder(const std::string& name);

// A new empty folder that is removed with everything in it when this goes out of scope.
class FScopedFolder {
public:
  explicit FScopedFolder(const std::string& name) : Path(NewTestFolder(name)) {}
  ~FScopedFolder();
  FScopedFolder(const FScopedFolder&) = delete;
  FScopedFolder& operator=(const FScopedFolder&) = delete;
  // A path inside the folder.
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
  const std::string Path;
};

} // namespace qvk::test
