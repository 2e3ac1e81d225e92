// The program's default site and the large benchmark site: synthetic terrain, not a survey of
// any real place.

#include "QVKFixtureSites.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <numbers>
#include <set>

namespace qvk::test {

namespace {

// ----- smooth value noise -----

double Hash(int64_t x, int64_t y, uint32_t seed) {
  // Works from the cell and seed alone, with no generator state, so the terrain is the same in
  // each run and in whatever order points are asked for. Negative cells wrap in the unsigned cast,
  // which is well defined.
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ (uint64_t{seed} << 32);
  // The shifts bring high bits down to the low ones, which a multiplication cannot do, so
  // neighbouring cells get unrelated values.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  // Keeps the top 53 bits, as many as a double holds exactly, so the result lies in 0..1 and never
  // reaches 1.
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

double ValueNoise(double x, double y, uint32_t seed) {
  // Floor, not a plain cast: a cast would round -0.5 towards zero and put it in cell 0 instead of
  // -1.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int64_t ix = static_cast<int64_t>(fx);
  const int64_t iy = static_cast<int64_t>(fy);
  auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = Hash(ix, iy, seed);
  const double b = Hash(ix + 1, iy, seed);
  const double c = Hash(ix, iy + 1, seed);
  const double d = Hash(ix + 1, iy + 1, seed);
  // Blends along x on the two rows of the cell, then between the rows along y. The smoothed
  // weights have zero slope at the cell borders, so no creases show there.
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal noise in 0..1 over distances of `scale` metres.
double Fbm(double x, double y, double scale, int octaves, uint32_t seed) {
  double sum = 0.0;
  double weight = 0.5;
  double total = 0.0;
  double f = 1.0 / scale;
  for (int o = 0; o < octaves; ++o) {
    // Each octave doubles the frequency at half the weight, and its own seed keeps the layers from
    // repeating one pattern.
    sum += weight * ValueNoise(x * f, y * f, seed + static_cast<uint32_t>(o));
    total += weight;
    weight *= 0.5;
    f *= 2.0;
  }
  // Dividing by the weights used keeps the range at 0..1 for whatever octave count: three octaves
  // weigh 0.5 + 0.25 + 0.125 = 0.875.
  return sum / total;
}

double SmoothStep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// ----- the default bay -----
// Map metres: X east of the upper-left corner, Y south of it (Y = -y).

constexpr int32_t BayPixW = 480;
constexpr int32_t BayPixH = 360;
constexpr float BayPixel = 10.0f;
constexpr int32_t BayBlock = 3;
// The pixel counts must be multiples of the block size, or pixels at the edge would fall outside
// the block grid. Here 480 x 360 pixels give 160 x 120 blocks of 30 m.
constexpr int32_t BayBlocksX = BayPixW / BayBlock;
constexpr int32_t BayBlocksY = BayPixH / BayBlock;
// Above every tide of this site: TideAt cannot exceed 0.9 + 0.95 + 0.37 + 0.23 = 2.45 m.
constexpr float LeveeCrest = 3.8f;
constexpr double DamX = 3900.0; // on a block boundary: 390 pixels, 130 blocks

// The shore as an x for each y, with water to the west. The two waves and the noise, at most 70 m
// either way, keep it within 800..1400 m.
double Shoreline(double y) {
  return 1100.0 + 150.0 * std::sin(y / 600.0) + 80.0 * std::sin(y / 230.0 + 1.0) +
         140.0 * (Fbm(0.0, y, 350.0, 3, 41) - 0.5);
}

// Share of hill in the ground: 0 in the west, 1 in the east, with a ramp of 1300 m between. The
// ramp starts at x = 2500, shifted by up to 300 m with y.
double HillMask(double x, double y) {
  return SmoothStep((x - 2500.0 - 300.0 * std::sin(y / 700.0)) / 1300.0);
}

// Sharp-crested ridges and the gullies between them, in 0..1.
double Ridged(double x, double y, double scale, int octaves, uint32_t seed) {
  double sum = 0.0;
  double weight = 0.5;
  double total = 0.0;
  double f = 1.0 / scale;
  for (int o = 0; o < octaves; ++o) {
    // Folding the noise at its middle makes the crest: 0.5 gives 1, while 0 and 1 give 0. Squaring
    // then lowers the flanks, so 0.25 gives 0.5 and counts as 0.25.
    const double n =
        1.0 - std::fabs(2.0 * ValueNoise(x * f, y * f, seed + static_cast<uint32_t>(o)) - 1.0);
    sum += weight * n * n;
    total += weight;
    weight *= 0.5;
    f *= 2.0;
  }
  return sum / total;
}

double HillHeight(double x, double y) {
  const double mask = HillMask(x, y);
  // The mask scales the base height too, so hills fade out without a step; at full mask they stand
  // 40 to 400 m high.
  return mask *
         (40.0 + 360.0 * (0.4 * Fbm(x, y, 1600.0, 4, 11) + 0.6 * Ridged(x, y, 900.0, 5, 29)));
}

double Lowland(double x, double y) {
  // Starts 0.6 m high at the shore and climbs 2.5 m per kilometre. The noise takes off at most
  // 0.55 m, so the land starts above zero.
  return 0.6 + 0.0025 * std::max(0.0, x - Shoreline(y)) + 0.8 * (Fbm(x, y, 500.0, 3, 5) - 0.5) +
         0.3 * (Fbm(x, y, 60.0, 2, 7) - 0.5);
}

// A creek as a line across the map: the straight run from Y0 to Y1 plus a sine of amplitude
// Meander, all in map metres. The ground, the levee gates, the dam and the inflow points all
// derive from it, so they move together when a creek is changed.
struct FCreek {
  double Y0; // centre line at the shore
  double Y1; // centre line at the eastern edge
  double Meander;
  double CentreY(double x) const {
    const double t = std::clamp(x / (BayPixW * BayPixel), 0.0, 1.0);
    return Y0 + (Y1 - Y0) * t + Meander * std::sin(x / 260.0);
  }
  double Bed(double x) const {
    // The shore is taken where the creek runs, so the bed is -1.2 m at its mouth and climbs from
    // there by 3.5 m per kilometre, and by up to 50 m more with the hills.
    const double shore = Shoreline(CentreY(x));
    // A smooth bed: the valley floor must not inherit the hills' roughness.
    return -1.2 + 0.0035 * std::max(0.0, x - shore) + 50.0 * HillMask(x, CentreY(x));
  }
};

const FCreek Creeks[2] = {{1000.0, 700.0, 90.0}, {2600.0, 2950.0, 70.0}};

double BayGround(double x, double y) {
  const double shore = Shoreline(y);
  if (x < shore) {
    const double depth = std::min(1.0, (shore - x) / 900.0);
    // The bay floor falls from -0.3 m at the shore to -4.8 m at 900 m out and stays level beyond,
    // give or take 0.15 m of noise.
    return -0.3 - 4.5 * depth + 0.3 * (Fbm(x, y, 300.0, 2, 3) - 0.5);
  }
  double z = Lowland(x, y) + HillHeight(x, y);
  for (const FCreek& creek : Creeks) {
    const double distance = std::fabs(y - creek.CentreY(x));
    // Valley floors widen in the hills.
    const double floorHalfWidth = 6.0 + 30.0 * HillMask(x, y);
    // Taking the minimum means a creek can only cut into the land, never raise it. Beyond the flat
    // floor the sides climb 0.4 m per metre: 26 m from the centre line in the lowland, with a half
    // width of 6 m, is 8 m above the bed.
    z = std::min(z, creek.Bed(x) + std::max(0.0, distance - floorHalfWidth) * 0.4);
  }
  return z;
}

// Distance is measured along y, not square to the creek, just as in BayGround.
bool NearCreek(double x, double y, double within) {
  for (const FCreek& creek : Creeks) {
    if (std::fabs(y - creek.CentreY(x)) < within) {
      return true;
    }
  }
  return false;
}

// Block column of the levee in a block row: the first column whose centre lies 60 m inland.
int32_t LeveeColumn(int32_t by) {
  const double y = (by + 0.5) * BayBlock * BayPixel;
  const double x = Shoreline(y) + 60.0;
  // A block centre lies at (column + 0.5) * 30 m, solved here for the column. With the shore at
  // 1100 m, x is 1160 and the result 39, whose centre is at 1185; that of column 38, at 1155,
  // falls short.
  return static_cast<int32_t>(std::ceil(x / (BayBlock * BayPixel) - 0.5));
}

bool LeveeRow(int32_t by) {
  // Judged at the centre of the row, which gives rows 13 to 109; the levee has no ends that turn
  // inland.
  const double y = (by + 0.5) * BayBlock * BayPixel;
  return y > 400.0 && y < 3300.0;
}

// True when the edge between pixels p and q crosses the levee.
bool CrossesLevee(size_t p, size_t q) {
  // Pixels are reduced to their blocks first, so the answer depends on the two blocks alone. Two
  // pixels of one block never cross, and one pixel may stand for its whole block.
  const int32_t xp = static_cast<int32_t>(p % BayPixW) / BayBlock;
  const int32_t yp = static_cast<int32_t>(p / BayPixW) / BayBlock;
  const int32_t xq = static_cast<int32_t>(q % BayPixW) / BayBlock;
  const int32_t yq = static_cast<int32_t>(q / BayPixW) / BayBlock;
  if (!LeveeRow(yp) || !LeveeRow(yq)) {
    return false;
  }
  // The levee column itself counts as land, so the levee runs along its western border, and along
  // block borders in y where the column shifts between rows.
  const bool landP = xp >= LeveeColumn(yp);
  const bool landQ = xq >= LeveeColumn(yq);
  if (landP == landQ) {
    return false;
  }
  // The higher block index times the block size is the border the two blocks share.
  const double x = (std::max(xp, xq) * BayBlock) * BayPixel;
  const double y = (std::max(yp, yq) * BayBlock) * BayPixel;
  return !NearCreek(x, y, 45.0); // the creeks pass the levee through open gates
}

// Bed, Crest and Spill are heights in metres; CentreY is a position, the creek's centre line at
// DamX.
struct FDam {
  double Bed = 0.0;
  double Crest = 0.0;
  double Spill = 0.0;
  double CentreY = 0.0;
};

FDam MakeDam() {
  FDam d;
  d.CentreY = Creeks[0].CentreY(DamX);
  d.Bed = Creeks[0].Bed(DamX);
  // The spillway is 5 m lower than the rest of the dam, so a full reservoir overflows there first.
  d.Spill = d.Bed + 20.0;
  d.Crest = d.Bed + 25.0;
  return d;
}

std::string Fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

double TideAt(double t) {
  const double hour = t / 3600.0;
  const double tau = 2.0 * std::numbers::pi;
  // One half-daily and two roughly daily waves, in metres around 0.9, make successive high waters
  // unequal. The value stays within -0.65..2.45.
  return 0.9 + 0.95 * std::cos(tau * hour / 12.4206) + 0.37 * std::cos(tau * hour / 23.9345 + 0.8) +
         0.23 * std::cos(tau * hour / 25.8193 + 2.1);
}

} // namespace

// Builds the site without calling WriteFixtureSite. The order matters: the ground decides the
// kinds of block, the kinds decide the numbering, and the reservoir, start levels and levee links
// need the finished network.
FFixtureSite BuildDefaultBay(const std::string& folder) {
  const size_t pixels = static_cast<size_t>(BayPixW) * BayPixH;
  std::vector<float> ground(pixels);
  for (int32_t r = 0; r < BayPixH; ++r) {
    for (int32_t c = 0; c < BayPixW; ++c) {
      // Ground is sampled at pixel centres, hence the half pixel.
      ground[static_cast<size_t>(r) * BayPixW + static_cast<size_t>(c)] =
          static_cast<float>(BayGround((c + 0.5) * BayPixel, (r + 0.5) * BayPixel));
    }
  }

  // Blocks: bay water, upland and lowland; numbered lowland first, then upland, then water.
  const size_t blocks = static_cast<size_t>(BayBlocksX) * BayBlocksY;
  std::vector<int> kind(blocks, 0); // 0 lowland, 1 upland, 2 water
  for (int32_t by = 0; by < BayBlocksY; ++by) {
    for (int32_t bx = 0; bx < BayBlocksX; ++bx) {
      int water = 0;
      double sum = 0.0;
      for (int32_t r = by * BayBlock; r < (by + 1) * BayBlock; ++r) {
        for (int32_t c = bx * BayBlock; c < (bx + 1) * BayBlock; ++c) {
          const double x = (c + 0.5) * BayPixel;
          const double y = (r + 0.5) * BayPixel;
          water += x < Shoreline(y) ? 1 : 0;
          sum += ground[static_cast<size_t>(r) * BayPixW + static_cast<size_t>(c)];
        }
      }
      const double mean = sum / (BayBlock * BayBlock);
      // Water needs a majority of the nine pixels: five give 10 > 9, four give 8 and leave the
      // block to its mean height, which is upland above 20 m.
      kind[static_cast<size_t>(by) * BayBlocksX + static_cast<size_t>(bx)] =
          2 * water > BayBlock * BayBlock ? 2 : (mean > 20.0 ? 1 : 0);
    }
  }
  std::vector<uint32_t> id(blocks);
  uint32_t counts[3] = {0, 0, 0};
  for (size_t b = 0; b < blocks; ++b) {
    ++counts[kind[b]];
  }
  // Each kind starts where the one before ends: counts of 5, 3 and 2 give first ids 0, 5 and 8.
  // Together the ids cover all blocks without gaps.
  uint32_t nextId[3] = {0, counts[0], counts[0] + counts[1]};
  for (size_t b = 0; b < blocks; ++b) {
    id[b] = nextId[kind[b]]++;
  }

  FRasterSite raster;
  raster.Name = "Synthetic demo bay";
  raster.PixW = BayPixW;
  raster.PixH = BayPixH;
  raster.PixelSize = BayPixel;
  raster.OriginX = 586000.0;
  raster.OriginY = 4146000.0;
  raster.Ground = ground;
  raster.NumNodes = static_cast<int32_t>(blocks);
  raster.NumLevels = 24;
  raster.Headroom = 5.0f;
  raster.PixNode.resize(pixels);
  for (int32_t r = 0; r < BayPixH; ++r) {
    for (int32_t c = 0; c < BayPixW; ++c) {
      raster.PixNode[static_cast<size_t>(r) * BayPixW + static_cast<size_t>(c)] =
          id[static_cast<size_t>(r / BayBlock) * BayBlocksX + static_cast<size_t>(c / BayBlock)];
    }
  }
  // The deeper water is the open edge held at the tide; the mudflats flood and drain.
  raster.NodeBC.assign(blocks, 0);
  for (size_t b = 0; b < blocks; ++b) {
    if (kind[b] != 2) {
      continue;
    }
    const int32_t bx = static_cast<int32_t>(b % BayBlocksX);
    const int32_t by = static_cast<int32_t>(b / BayBlocksX);
    const double x = (bx + 0.5) * BayBlock * BayPixel;
    const double y = (by + 0.5) * BayBlock * BayPixel;
    // Half way down the 900 m slope, where the bay floor lies at about -2.55 m.
    if (Shoreline(y) - x > 450.0) {
      raster.NodeBC[id[b]] = 1;
    }
  }
  const FDam dam = MakeDam();
  const int32_t damPixel = static_cast<int32_t>(DamX / BayPixel);
  // Structures only ever raise an edge above the crest passed in. The levee is tested first, and
  // the dam applies to edges it leaves alone.
  raster.EdgeCrest = [dam](size_t p, size_t q, float crest) {
    if (CrossesLevee(p, q)) {
      return std::max(crest, LeveeCrest);
    }
    const int32_t xp = static_cast<int32_t>(p % BayPixW);
    const int32_t xq = static_cast<int32_t>(q % BayPixW);
    // Matches the edges between pixel columns 389 and 390, the line x = 3900 m. Both pixels lie in
    // one row, so the row of p gives y for the pair.
    if (std::min(xp, xq) == damPixel - 1 && std::max(xp, xq) == damPixel) {
      const double y = (static_cast<double>(p / BayPixW) + 0.5) * BayPixel;
      const double off = std::fabs(y - dam.CentreY);
      // A spillway 40 m wide in the creek, with the higher dam on to 450 m on either side of the
      // centre line.
      if (off < 20.0) {
        return std::max(crest, static_cast<float>(dam.Spill));
      }
      if (off < 450.0) {
        return std::max(crest, static_cast<float>(dam.Crest));
      }
    }
    return crest;
  };

  FFixtureSite f = BuildRasterSite(folder, raster);
  // The code below indexes the links and levels of the network, so a failed build has to leave
  // here.
  if (!f.Ok) {
    return f;
  }
  FQVKSiteNetwork& s = f.Site;
  s.NodeBC = raster.NodeBC;
  s.Manning = 0.035f;
  // As lowland is numbered first and upland next, these counts also mark id ranges: ids below
  // LowlandNodes are lowland.
  f.LowlandNodes = static_cast<int32_t>(counts[0]);
  f.UplandNodes = static_cast<int32_t>(counts[1]);

  // Tide: three days of a mixed semidiurnal tide, ten-minute rows.
  std::vector<float> tide;
  // Both ends are included: 433 rows of 600 s span 72 hours.
  for (int32_t row = 0; row <= 432; ++row) {
    tide.push_back(static_cast<float>(TideAt(row * 600.0)));
  }
  SetTide(f, {"south_bay"}, 600.0f, tide);

  // Rain of a six-hour storm and the base flows of both creeks where they enter the map.
  const uint32_t creekHead[2] = {
      raster.PixNode[static_cast<size_t>(Creeks[0].CentreY(BayPixW * BayPixel - 5.0) / BayPixel) *
                         BayPixW +
                     BayPixW - 1],
      raster.PixNode[static_cast<size_t>(Creeks[1].CentreY(BayPixW * BayPixel - 5.0) / BayPixel) *
                         BayPixW +
                     BayPixW - 1]};
  s.NodeInflow[creekHead[0]] = 1;
  s.NodeInflow[creekHead[1]] = 2;
  std::vector<float> forcing;
  // 289 rows of ten minutes span 48 hours, a day less than the tide. Dividing by 6.0 keeps the
  // fractions of an hour.
  for (int32_t row = 0; row <= 288; ++row) {
    const double hour = row / 6.0;
    // Half a sine wave from hour 2 to hour 8. At its peak, hour 5, rain is 8 mm/h and the creeks
    // carry 6.4 and 4.25; outside it only the base flows 0.4 and 0.25 remain.
    const double storm =
        hour >= 2.0 && hour <= 8.0 ? std::sin((hour - 2.0) / 6.0 * std::numbers::pi) : 0.0;
    // Three values per row, in the order of the names given to SetForcing.
    forcing.push_back(static_cast<float>(8.0 * storm));
    forcing.push_back(static_cast<float>(0.4 + 6.0 * storm));
    forcing.push_back(static_cast<float>(0.25 + 4.0 * storm));
  }
  SetForcing(f, {"rain_mm_h", "creek_a_inflow", "creek_b_inflow"}, 600.0f, forcing);

  // The reservoir: the compartments east of the dam that its spill level floods, found through
  // links whose lowest crest lies below that level.
  const uint32_t damNode = raster.PixNode[static_cast<size_t>(dam.CentreY / BayPixel) * BayPixW +
                                          static_cast<size_t>(damPixel)];
  std::vector<std::vector<std::pair<uint32_t, float>>> neighbours(blocks);
  for (size_t l = 0; l < s.LinkA.size(); ++l) {
    // A link owns the crests from LinkPtr[l] up to LinkPtr[l + 1]; the lowest is where water first
    // passes. Reading the first one needs a link to have at least one crest.
    float lowest = s.Crest[s.LinkPtr[l]];
    for (uint32_t k = s.LinkPtr[l]; k < s.LinkPtr[l + 1]; ++k) {
      lowest = std::min(lowest, s.Crest[k]);
    }
    neighbours[s.LinkA[l]].emplace_back(s.LinkB[l], lowest);
    neighbours[s.LinkB[l]].emplace_back(s.LinkA[l], lowest);
  }
  const size_t levels = static_cast<size_t>(s.NumLevels);
  // Flood fill from the compartment just east of the dam. The set holds the result and also marks
  // what was visited.
  std::set<uint32_t> pool{damNode};
  std::deque<uint32_t> open{damNode};
  while (!open.empty()) {
    const uint32_t n = open.front();
    open.pop_front();
    for (const auto& [m, crest] : neighbours[n]) {
      // The insert comes last, so only a compartment that passes the other tests is marked, and it
      // is queued once. The test on X keeps the fill from spreading down the valley west of the
      // dam.
      if (crest < dam.Spill && s.NodeLev[m * levels] < dam.Spill && s.NodeXY[m].X > DamX &&
          pool.insert(m).second) {
        open.push_back(m);
      }
    }
  }
  // The first of a compartment's levels is its bottom; the lowest bottom in the pool is where its
  // storage begins.
  float poolBottom = s.NodeLev[damNode * levels];
  for (const uint32_t n : pool) {
    poolBottom = std::min(poolBottom, s.NodeLev[n * levels]);
  }
  auto poolVolume = [&](float level) {
    double v = 0.0;
    for (const uint32_t n : pool) {
      v += s.VolumeAtLevel(static_cast<int32_t>(n), level);
    }
    return v;
  };
  constexpr double CubicMetresPerKaf = 1233481.84;
  const double capacity = poolVolume(static_cast<float>(dam.Spill));
  // Start the pool at 60 % of its capacity.
  float low = poolBottom;
  float high = static_cast<float>(dam.Spill);
  // Bisection: volume at low stays under 60 % of capacity, volume at high reaches it, so high is
  // the one to use. Sixty halvings go beyond what a float can resolve.
  for (int i = 0; i < 60; ++i) {
    const float mid = 0.5f * (low + high);
    (poolVolume(mid) < 0.6 * capacity ? low : high) = mid;
  }
  const float startLevel = high;
  s.NodeEta0.resize(blocks);
  // Everything starts dry, with the water level at the bottom; the two loops after this one then
  // raise the bay and the pool.
  for (size_t n = 0; n < blocks; ++n) {
    const float bottom = s.NodeLev[n * levels];
    s.NodeEta0[n] = bottom;
  }
  for (size_t b = 0; b < blocks; ++b) {
    if (kind[b] == 2) {
      // Water starts at the tide's first value, about 1.99 m, so the open edge and the mudflats
      // begin level with each other. The maximum keeps a level from lying below its bottom.
      s.NodeEta0[id[b]] = std::max(s.NodeLev[id[b] * levels], tide[0]);
    }
  }
  for (const uint32_t n : pool) {
    s.NodeEta0[n] = std::max(s.NodeLev[n * levels], startLevel);
  }

  nlohmann::ordered_json reservoir;
  reservoir["name"] = "Synthetic Reservoir";
  reservoir["capacity_kaf"] = std::round(capacity / CubicMetresPerKaf * 1000.0) / 1000.0;
  reservoir["storage_kaf"] = std::round(0.6 * capacity / CubicMetresPerKaf * 1000.0) / 1000.0;
  // The set is ordered, so the ids are written in ascending order.
  reservoir["nodes"] = std::vector<uint32_t>(pool.begin(), pool.end());
  nlohmann::ordered_json levelsJson = nlohmann::ordered_json::array();
  nlohmann::ordered_json volumesJson = nlohmann::ordered_json::array();
  // Thirteen points from the pool's bottom to the dam's crest, so the table goes on 5 m above the
  // spill level that defines capacity.
  for (int i = 0; i <= 12; ++i) {
    const float level = poolBottom + (static_cast<float>(dam.Crest) - poolBottom) * i / 12.0f;
    levelsJson.push_back(std::round(level * 100.0) / 100.0);
    volumesJson.push_back(std::round(poolVolume(level)));
  }
  reservoir["levels"] = levelsJson;
  reservoir["volumes"] = volumesJson;
  nlohmann::ordered_json reservoirs;
  reservoirs["as_of"] = "synthetic";
  reservoirs["reservoirs"] = {reservoir};
  f.ExtraFiles["reservoirs.json"] = reservoirs.dump(2) + "\n";

  // The levee: its links as one set, and its line along the block borders it follows.
  std::vector<int32_t> leveeLinks;
  std::vector<uint32_t> blockOf(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    // Turns the numbering round, from compartment id back to block, since the position of a
    // compartment can be read only from its block index.
    blockOf[id[b]] = static_cast<uint32_t>(b);
  }
  for (size_t l = 0; l < s.LinkA.size(); ++l) {
    const uint32_t ba = blockOf[s.LinkA[l]];
    const uint32_t bb = blockOf[s.LinkB[l]];
    // The upper-left pixel of each block stands for it. The two need not be neighbours, because
    // CrossesLevee compares blocks.
    const size_t pa =
        static_cast<size_t>(ba / BayBlocksX * BayBlock) * BayPixW + ba % BayBlocksX * BayBlock;
    const size_t pb =
        static_cast<size_t>(bb / BayBlocksX * BayBlock) * BayPixW + bb % BayBlocksX * BayBlock;
    if (CrossesLevee(pa, pb)) {
      leveeLinks.push_back(static_cast<int32_t>(l));
    }
  }
  nlohmann::ordered_json line = nlohmann::ordered_json::array();
  for (int32_t by = 0; by < BayBlocksY; ++by) {
    if (!LeveeRow(by)) {
      continue;
    }
    // Two points per row follow the western border of the levee column, north to south, so a shift
    // between rows joins up by itself. The line runs on across the creek gates, whose links are
    // not in the set.
    const float x = static_cast<float>(LeveeColumn(by) * BayBlock) * BayPixel;
    line.push_back({x, -static_cast<float>(by * BayBlock) * BayPixel});
    line.push_back({x, -static_cast<float>((by + 1) * BayBlock) * BayPixel});
  }
  nlohmann::ordered_json set;
  set["links"] = leveeLinks;
  set["lines"] = {line};
  nlohmann::ordered_json levee;
  levee["height"] = LeveeCrest;
  levee["sets"] = {set};
  f.ExtraFiles["levee_alviso.json"] = levee.dump(1) + "\n";
  f.LinkSets["levee"] = leveeLinks;

  // Places: class, x, y, weight, name.
  std::string places = "class,x,y,weight,name\n";
  // Takes y as metres south, like the terrain functions, and writes it negated. Names go in
  // unquoted, so they must not hold a comma.
  auto place = [&](int cls, double x, double y, int weight, const char* name) {
    places += std::to_string(cls) + "," + Fixed(x, 1) + "," + Fixed(-y, 1) + "," +
              std::to_string(weight) + "," + name + "\n";
  };
  place(0, 600.0, 1800.0, 10, "Synthetic Bay");
  place(1, Shoreline(1000.0) + 300.0, 1150.0, 5, "Creekside");
  place(1, Shoreline(2600.0) + 500.0, 2450.0, 5, "Marsh Landing");
  place(2, DamX + 300.0, dam.CentreY - 250.0, 3, "Synthetic Reservoir");
  place(3, 4300.0, 1900.0, 1, "Ridge Top");
  f.ExtraFiles["map_places.csv"] = places;
  f.HeaderTexts["description"] =
      "Synthetic demo bay: made-up terrain for trying the simulator, not a survey of any place.";
  f.ExtraFiles["README.txt"] =
      "Synthetic demo bay: a made-up site for trying the simulator on a fresh machine.\n"
      "Its terrain, creeks, levee, reservoir and tide are generated by qvk_make_default_site\n"
      "and do not survey any real place.\n";

  // The gauges of date and Right Now runs: a stream gauge where each creek enters the map and the
  // tide station of the open bay. The ids are those of real gauges, so that such runs have data
  // to fetch; the site itself stays made up.
  nlohmann::ordered_json gauges;
  // Ids and names follow the order of creekHead: creek A, then creek B.
  const char* gaugeIds[2] = {"USGS-11169025", "USGS-11172175"};
  const char* gaugeNames[2] = {"Creek A at the map edge", "Creek B at the map edge"};
  for (int k = 0; k < 2; ++k) {
    const FQVKVec2f at = s.NodeXY[creekHead[k]];
    gauges["gauges"].push_back({{"id", gaugeIds[k]},
                                {"name", gaugeNames[k]},
                                {"node", creekHead[k]},
                                {"x", std::round(s.OriginX + at.X)},
                                {"y", std::round(s.OriginY + at.Y)},
                                {"recession_days", 7}});
  }
  // The boundary must be the name given to SetTide above.
  gauges["tide_stations"] = {{{"boundary", "south_bay"}, {"station", "9414290"}}};
  f.ExtraFiles["gauges.json"] = gauges.dump(1) + "\n";

  f.Nodes["dam"] = static_cast<int32_t>(damNode);
  f.Nodes["creek_a_head"] = static_cast<int32_t>(creekHead[0]);
  f.Nodes["creek_b_head"] = static_cast<int32_t>(creekHead[1]);
  return f;
}

FFixtureSite MakeDefaultBay(const std::string& folder) {
  FFixtureSite f = BuildDefaultBay(folder);
  if (f.Ok) {
    f.Ok = WriteFixtureSite(f, f.Error);
  }
  return f;
}

FFixtureSite MakeLargeSite(const std::string& folder, int64_t targetNodes, int32_t numLevels) {
  // Rounds up, so the site has at least the number of compartments asked for: 1000 gives a side of
  // 32 and 1024 compartments on 64 x 64 pixels.
  const int32_t side = std::max<int32_t>(
      2, static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(targetNodes)))));
  FRasterSite raster;
  raster.Name = "Synthetic large site";
  raster.PixW = 2 * side;
  raster.PixH = 2 * side;
  raster.PixelSize = 2.0f;
  raster.NumNodes = side * side;
  raster.NumLevels = numLevels;
  raster.PixNode = BlockNodes(raster.PixW, raster.PixH, 2);
  raster.Ground.resize(static_cast<size_t>(raster.PixW) * static_cast<size_t>(raster.PixH));
  for (int32_t r = 0; r < raster.PixH; ++r) {
    for (int32_t c = 0; c < raster.PixW; ++c) {
      const double x = c * 2.0;
      const double y = r * 2.0;
      // A plain that climbs 4 m per kilometre eastwards from -2 m, with broad waves of up to 1.5 m
      // and ripples of 0.2 m.
      raster.Ground[static_cast<size_t>(r) * static_cast<size_t>(raster.PixW) +
                    static_cast<size_t>(c)] =
          static_cast<float>(-2.0 + 0.004 * x + 1.5 * std::sin(x / 97.0) * std::cos(y / 131.0) +
                             0.2 * std::sin(x / 7.0 + y / 11.0));
    }
  }
  raster.NodeBC.assign(static_cast<size_t>(raster.NumNodes), 0);
  // The western column is the open edge. Its ids are the multiples of the side, which relies on
  // blocks being numbered row by row.
  for (int32_t by = 0; by < side; ++by) {
    raster.NodeBC[static_cast<size_t>(by) * static_cast<size_t>(side)] = 1;
  }
  FFixtureSite f = BuildRasterSite(folder, raster);
  if (!f.Ok) {
    return f;
  }
  std::vector<float> tide;
  // 145 rows of ten minutes span one day.
  for (int32_t row = 0; row <= 144; ++row) {
    tide.push_back(static_cast<float>(TideAt(row * 600.0)));
  }
  SetTide(f, {"bay"}, 600.0f, tide);
  f.Ok = WriteFixtureSite(f, f.Error);
  return f;
}

} // namespace qvk::test
