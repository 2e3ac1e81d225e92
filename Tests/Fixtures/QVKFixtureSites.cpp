/*
 * Builds small synthetic water-network sites in memory and writes them as folders of headers,
 * binary arrays and CSV tables. Each scenario builder describes a pixel raster, BuildRasterSite
 * turns it into compartments joined by links, and the builder then adds tides, forcing and named
 * nodes or links. The Make functions pass the result through Written, which writes it only if
 * building succeeded. Failure travels in the fixture's Ok and Error. Crest hooks and boundary
 * nodes must be set on the raster before BuildRasterSite, while tide, forcing and start levels are
 * set after it, since it fills in defaults.
 */
#include "QVKFixtureSites.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

#include <unistd.h>

namespace qvk::test {

namespace {

namespace fs = std::filesystem;

// The reader turns mm/h into m/s with this float factor.
constexpr float MmPerHourToMetresPerSecond = 2.7777779e-7f;

// Dumps the elements as raw bytes in the machine's own byte order, with no count or header, so the
// element type must match the suffix of the file name. An empty vector still gives an empty file.
template <class T, class A>
bool WriteArray(const std::string& folder, const char* name, const std::vector<T, A>& values,
                std::string& error) {
  const fs::path path = fs::path(folder) / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (values.size() > 0) {
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(T)));
  }
  // Closing before the check makes a failed flush of the last buffered bytes count as an error
  // too.
  out.close();
  if (!out) {
    error = "Cannot write " + path.string();
    return false;
  }
  return true;
}

bool WriteText(const std::string& folder, const std::string& name, const std::string& text,
               std::string& error) {
  const fs::path path = fs::path(folder) / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    error = "Cannot write " + path.string();
    return false;
  }
  return true;
}

// Nine significant digits are enough for any float to survive the trip through text.
std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

// Values are laid out row by row. Time is not stored but computed from the row number, so with a
// step of 600 the third row starts with 1200. Values left over after the last full row are not
// written.
std::string TableText(const std::vector<std::string>& names, double step,
                      const std::vector<float>& values, size_t columns) {
  std::string text = "time_s";
  for (const std::string& n : names) {
    text += ',';
    text += n;
  }
  text += "\n";
  const size_t rows = columns == 0 ? 0 : values.size() / columns;
  for (size_t r = 0; r < rows; ++r) {
    text += Number(static_cast<double>(r) * step);
    for (size_t c = 0; c < columns; ++c) {
      text += ',';
      text += Number(values[r * columns + c]);
    }
    text += "\n";
  }
  return text;
}

// The shortest decimal that reads back as the same float, so headers say 0.035, not
// 0.03500000014901161.
double ShortFloat(float v) {
  // Six digits are tried first and nine always suffice for a finite float, so the return after the
  // loop is reached only for NaN, which never equals itself.
  for (int digits = 6; digits <= 9; ++digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(v));
    const double parsed = std::strtod(buffer, nullptr);
    if (static_cast<float>(parsed) == v) {
      return parsed;
    }
  }
  return v;
}

// The ordered JSON type keeps the keys in the order they are set here. The optional counts use a
// negative value for "leave the key out", so zero is still written.
nlohmann::ordered_json HeaderJson(const FFixtureSite& fixture) {
  const FQVKSiteNetwork& s = fixture.Site;
  nlohmann::ordered_json h;
  h["name"] = s.Name;
  h["nodes"] = s.NumNodes;
  h["links"] = s.NumLinks;
  h["levels"] = s.NumLevels;
  h["crest_values"] = s.Crest.size();
  h["pixels"] = {s.PixH, s.PixW};
  h["pixel_size_m"] = ShortFloat(s.PixelSize);
  h["strip_width_m"] = ShortFloat(s.StripWidth);
  h["manning_n"] = ShortFloat(s.Manning);
  h["alpha"] = ShortFloat(s.Alpha);
  h["dt_min"] = ShortFloat(s.DtMin);
  h["dt_max"] = ShortFloat(s.DtMax);
  h["t_end_s"] = ShortFloat(s.TEnd);
  h["record_every_s"] = ShortFloat(s.RecordEvery);
  h["origin_upper_left_xy"] = {s.OriginX, s.OriginY};
  if (fixture.GoldRecordsInHeader >= 0) {
    h["gold"] = {{"records", fixture.GoldRecordsInHeader}};
  }
  if (fixture.LowlandNodes >= 0) {
    h["lowland_nodes"] = fixture.LowlandNodes;
  }
  if (fixture.UplandNodes >= 0) {
    h["upland_nodes"] = fixture.UplandNodes;
  }
  // These come last, so a text with the same key as an entry above replaces it; a test can use
  // that to put an unusual value in the header.
  for (const auto& [key, text] : fixture.HeaderTexts) {
    h[key] = text;
  }
  return h;
}

// The angle is worked out in double and only the sine is narrowed to float. Time and period share
// one unit, and a negative time is fine.
float LinearTide(float mean, float amplitude, float period, double t) {
  return mean + amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * t / period));
}

// Stage tables, links, crests and positions of a raster description.
bool BuildNetwork(const FRasterSite& raster, FQVKSiteNetwork& s, std::string& error) {
  // Both rasters must hold exactly one value per pixel. The headroom test is written as a negation
  // so that NaN is refused as well as zero and negative values.
  const size_t pixels = static_cast<size_t>(raster.PixW) * static_cast<size_t>(raster.PixH);
  if (raster.Ground.size() != pixels || raster.PixNode.size() != pixels || raster.NumNodes < 1 ||
      raster.NumLevels < 1 || !(raster.Headroom > 0.0f)) {
    error = "The raster description is incomplete.";
    return false;
  }
  const size_t nodes = static_cast<size_t>(raster.NumNodes);
  const double pixelArea = static_cast<double>(raster.PixelSize) * raster.PixelSize;

  // Pixels of each compartment, by counting sort.
  std::vector<uint32_t> start(nodes + 1, 0);
  // Pixels whose compartment number is not below the node count belong to no compartment; they are
  // left out here and in every later step. Counts go one slot to the right so that the running sum
  // turns them into start offsets. For compartments {1, 0, 1} the offsets become {0, 1, 3} and the
  // pixel order {1, 0, 2}.
  for (const uint32_t n : raster.PixNode) {
    if (n < nodes) {
      ++start[n + 1];
    }
  }
  for (size_t n = 0; n < nodes; ++n) {
    start[n + 1] += start[n];
  }
  std::vector<uint32_t> order(start[nodes]);
  // A second copy of the offsets moves forward as pixels are placed, which leaves the start array
  // intact for the loop over compartments.
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t p = 0; p < pixels; ++p) {
    const uint32_t n = raster.PixNode[p];
    if (n < nodes) {
      order[next[n]++] = static_cast<uint32_t>(p);
    }
  }

  // The three stage tables share one layout: all levels of compartment 0, then all of compartment
  // 1, so entry r of compartment n is at n * levels + r.
  const size_t levels = static_cast<size_t>(raster.NumLevels);
  s.NodeLev.assign(nodes * levels, 0.0f);
  s.NodeVol.assign(nodes * levels, 0.0f);
  s.NodeArea.assign(nodes * levels, 0.0f);
  s.NodeXY.assign(nodes, FQVKVec2f{});
  s.NodePlan.assign(nodes, 0.0f);
  std::vector<double> z;
  for (size_t n = 0; n < nodes; ++n) {
    const size_t count = start[n + 1] - start[n];
    // An empty compartment has no lowest ground and no centre to divide out, so it stops the
    // build.
    if (count == 0) {
      error = "Compartment " + std::to_string(n) + " has no pixel.";
      return false;
    }
    z.clear();
    double cx = 0.0;
    double cy = 0.0;
    for (size_t k = start[n]; k < start[n + 1]; ++k) {
      const uint32_t p = order[k];
      z.push_back(raster.Ground[p]);
      cx += (static_cast<double>(p % static_cast<uint32_t>(raster.PixW)) + 0.5) * raster.PixelSize;
      // Rows run downwards from the upper-left corner, so y is negative. The centre is relative to
      // that corner; the site origin is not added.
      cy -= (static_cast<double>(p / static_cast<uint32_t>(raster.PixW)) + 0.5) * raster.PixelSize;
    }
    std::sort(z.begin(), z.end());
    s.NodeXY[n] = FQVKVec2f{static_cast<float>(cx / static_cast<double>(count)),
                            static_cast<float>(cy / static_cast<double>(count))};
    s.NodePlan[n] = static_cast<float>(pixelArea * static_cast<double>(count));
    const double lowest = z.front();
    // The table reaches above the highest pixel, so its upper end describes a compartment that is
    // wholly under water. Headroom above zero also keeps the levels apart on flat ground.
    const double top = z.back() + raster.Headroom;
    // Levels are evenly spaced from the lowest pixel to the top. With pixels at 1 and 3, a
    // headroom of 1 and four levels, the levels are 1, 2, 3 and 4, the wet pixels 1, 1, 2 and 2,
    // and the volumes 0, 1, 2 and 4 times the pixel area.
    for (size_t r = 0; r < levels; ++r) {
      const float level =
          levels == 1 ? static_cast<float>(lowest)
                      : static_cast<float>(lowest + (top - lowest) * static_cast<double>(r) /
                                                        static_cast<double>(levels - 1));
      double volume = 0.0;
      size_t wet = 0;
      for (const double h : z) {
        // A pixel exactly at the water level counts as wet, so even the first level has some area
        // although its volume is zero.
        if (h <= level) {
          ++wet;
          volume += (level - h);
        }
      }
      s.NodeLev[n * levels + r] = level;
      s.NodeVol[n * levels + r] = r == 0 ? 0.0f : static_cast<float>(volume * pixelArea);
      s.NodeArea[n * levels + r] = static_cast<float>(static_cast<double>(wet) * pixelArea);
    }
  }
  // Called after the stage levels are complete.
  s.RefreshBottoms();

  // One crest strip per pixel edge between two compartments.
  struct FEdge {
    uint32_t A;
    uint32_t B;
    float Crest;
  };
  std::vector<FEdge> edges;
  edges.reserve(pixels / 2);
  const size_t w = static_cast<size_t>(raster.PixW);
  // Adds the edge between two neighbouring pixels unless either lies outside all compartments or
  // both lie in the same one. The crest is the higher of the two grounds, and the optional hook
  // may replace it. The lower compartment number is stored first, so both crossing directions end
  // up in the same link.
  auto addEdge = [&](size_t p, size_t q) {
    const uint32_t a = raster.PixNode[p];
    const uint32_t b = raster.PixNode[q];
    if (a >= nodes || b >= nodes || a == b) {
      return;
    }
    float crest = std::max(raster.Ground[p], raster.Ground[q]);
    if (raster.EdgeCrest) {
      crest = raster.EdgeCrest(p, q, crest);
    }
    edges.push_back(a < b ? FEdge{a, b, crest} : FEdge{b, a, crest});
  };
  for (size_t p = 0; p < pixels; ++p) {
    // Each pixel looks only right and down, so an edge is visited once. The column test keeps the
    // last pixel of a row from pairing with the first of the next.
    if ((p % w) + 1 < w) {
      addEdge(p, p + 1);
    }
    if (p + w < pixels) {
      addEdge(p, p + w);
    }
  }
  // Sorting brings the edges of one compartment pair together. Being stable, it keeps the crests
  // of a link in raster order, so the strips of a vertical border run from the top row down.
  std::stable_sort(edges.begin(), edges.end(), [](const FEdge& x, const FEdge& y) {
    return x.A != y.A ? x.A < y.A : x.B < y.B;
  });
  s.LinkA.clear();
  s.LinkB.clear();
  s.LinkPtr.assign(1, 0);
  s.LinkLen.clear();
  s.Crest.clear();
  s.Crest.reserve(edges.size());
  for (size_t e = 0; e < edges.size(); ++e) {
    // A change of pair opens a new link and closes the one before. Crests of link l then occupy
    // LinkPtr[l] up to, but not including, LinkPtr[l + 1]; links with 3 and 2 strips give {0, 3,
    // 5}.
    if (e == 0 || edges[e].A != edges[e - 1].A || edges[e].B != edges[e - 1].B) {
      if (e > 0) {
        s.LinkPtr.push_back(static_cast<uint32_t>(s.Crest.size()));
      }
      s.LinkA.push_back(edges[e].A);
      s.LinkB.push_back(edges[e].B);
      const FQVKVec2f pa = s.NodeXY[edges[e].A];
      const FQVKVec2f pb = s.NodeXY[edges[e].B];
      const float distance = std::hypot(pa.X - pb.X, pa.Y - pb.Y);
      // The distance between centres can be very small when one compartment surrounds another, so
      // the length is held at one pixel or more.
      s.LinkLen.push_back(std::max(distance, raster.PixelSize));
    }
    s.Crest.push_back(edges[e].Crest);
  }
  s.LinkPtr.push_back(static_cast<uint32_t>(s.Crest.size()));
  // With no edges the line above would leave two zeros, which would read as one empty link; a
  // single zero stands for no links.
  if (edges.empty()) {
    s.LinkPtr.assign(1, 0);
  }
  s.NumLinks = static_cast<int32_t>(s.LinkA.size());
  return true;
}

// Values go row by row, one per column, as TableText expects. With a step of 600, row 1 of the
// second column is evaluated at time 0 and so equals the mean.
std::vector<float> SineTide(float mean, float amplitude, float period, float step, int32_t rows,
                            size_t columns) {
  std::vector<float> values;
  for (int32_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      // A second boundary lags the first by ten minutes.
      values.push_back(LinearTide(mean, amplitude, period,
                                  static_cast<double>(r) * step - 600.0 * static_cast<double>(c)));
    }
  }
  return values;
}

// A fixture that failed to build comes back untouched, so its first error is kept and nothing is
// written.
FFixtureSite Written(FFixtureSite fixture) {
  if (!fixture.Ok) {
    return fixture;
  }
  fixture.Ok = WriteFixtureSite(fixture, fixture.Error);
  return fixture;
}

int32_t BlockIndex(int32_t bx, int32_t by, int32_t blocksX) {
  return by * blocksX + bx;
}

} // namespace

// Gives the crest heights of one link in ascending order with its culverts applied, computed apart
// from the stored site, whose crests stay unsorted and unlowered. An unknown link gives an empty
// list.
std::vector<float> FFixtureSite::LoadedCrests(int32_t link) const {
  if (link < 0 || static_cast<size_t>(link) + 1 >= Site.LinkPtr.size()) {
    return {};
  }
  std::vector<float> heights(Site.Crest.begin() + Site.LinkPtr[static_cast<size_t>(link)],
                             Site.Crest.begin() + Site.LinkPtr[static_cast<size_t>(link) + 1]);
  std::sort(heights.begin(), heights.end());
  // Lowering the lowest points of a sorted profile keeps it sorted.
  for (const FQVKCrestCulvert& c : Culverts) {
    if (c.Link != link || !(c.Count > 0)) {
      continue;
    }
    // A culvert lowers at most Count of the lowest strips, and never raises one. Heights {2, 3, 5}
    // with level 1 and count 2 become {1, 1, 5}. A later culvert on the same link works on the
    // heights already lowered.
    for (size_t k = 0; k < heights.size() && k < static_cast<size_t>(c.Count); ++k) {
      heights[k] = std::min(heights[k], c.Level);
    }
  }
  return heights;
}

// Writes until the first failure and then stops, leaving the files written so far in place. The
// folder is made if needed but not emptied, so files from an earlier write stay unless they are
// overwritten.
bool WriteFixtureSite(const FFixtureSite& fixture, std::string& error) {
  std::error_code ec;
  fs::create_directories(fixture.Folder, ec);
  if (ec) {
    error = "Cannot make " + fixture.Folder + ": " + ec.message();
    return false;
  }
  const FQVKSiteNetwork& s = fixture.Site;
  const std::string& dir = fixture.Folder;
  // These files are written even when their arrays are empty, unlike the optional ones below. The
  // chain stops at the first false, so the error names the file that failed.
  if (!WriteText(dir, "header.json", HeaderJson(fixture).dump(2) + "\n", error) ||
      !WriteArray(dir, "nodes_lev.f32", s.NodeLev, error) ||
      !WriteArray(dir, "nodes_vol.f32", s.NodeVol, error) ||
      !WriteArray(dir, "nodes_area.f32", s.NodeArea, error) ||
      !WriteArray(dir, "nodes_bc.u32", s.NodeBC, error) ||
      !WriteArray(dir, "links_a.u32", s.LinkA, error) ||
      !WriteArray(dir, "links_b.u32", s.LinkB, error) ||
      !WriteArray(dir, "links_ptr.u32", s.LinkPtr, error) ||
      !WriteArray(dir, "links_len.f32", s.LinkLen, error) ||
      !WriteArray(dir, "crest.f32", s.Crest, error) ||
      !WriteArray(dir, "pix_node.u32", s.PixNode, error) ||
      !WriteArray(dir, "pix_z.f32", s.PixZ, error) ||
      !WriteArray(dir, "pix_spill.f32", s.PixSpill, error)) {
    return false;
  }
  // Pairs a presence flag with a deferred write, because the arrays differ in element type and
  // cannot share one plain table of pointers.
  struct FOptional {
    const char* Name;
    bool bPresent;
    std::function<bool()> Write;
  };
  const FOptional optional[] = {
      {"pix_node2.u32", !s.PixNode2.empty(),
       [&] { return WriteArray(dir, "pix_node2.u32", s.PixNode2, error); }},
      {"pix_suba.u32", !s.PixSubA.empty(),
       [&] { return WriteArray(dir, "pix_suba.u32", s.PixSubA, error); }},
      {"pix_subb.u32", !s.PixSubB.empty(),
       [&] { return WriteArray(dir, "pix_subb.u32", s.PixSubB, error); }},
      {"nodes_plan.f32", !s.NodePlan.empty(),
       [&] { return WriteArray(dir, "nodes_plan.f32", s.NodePlan, error); }},
      {"nodes_eta0.f32", !s.NodeEta0.empty(),
       [&] { return WriteArray(dir, "nodes_eta0.f32", s.NodeEta0, error); }},
      {"nodes_inflow.u32", !s.NodeInflow.empty(),
       [&] { return WriteArray(dir, "nodes_inflow.u32", s.NodeInflow, error); }},
      {"nodes_xy.f32", !s.NodeXY.empty(),
       [&] { return WriteArray(dir, "nodes_xy.f32", s.NodeXY, error); }},
      {"gold_eta.f32", !s.GoldEta.empty(),
       [&] { return WriteArray(dir, "gold_eta.f32", s.GoldEta, error); }},
      {"gold_t.f32", !s.GoldT.empty(),
       [&] { return WriteArray(dir, "gold_t.f32", s.GoldT, error); }},
  };
  for (const FOptional& o : optional) {
    if (o.bPresent && !o.Write()) {
      return false;
    }
  }
  // At least one column, so that a site without tide columns still yields a table.
  const size_t tideColumns = static_cast<size_t>(std::max(s.NumTideCols, 1));
  if (!WriteText(dir, "tide.csv", TableText(s.TideNames, s.TideDt, s.Tide, tideColumns), error)) {
    return false;
  }
  // The table takes the values in file units from ForcingFile, not the converted ones in the site.
  // A fixture that never went through SetForcing gets no forcing.csv.
  if (!fixture.ForcingFile.empty() &&
      !WriteText(dir, "forcing.csv",
                 TableText(s.ForceNames, s.ForceDt, fixture.ForcingFile,
                           static_cast<size_t>(std::max(s.NumForce, 1))),
                 error)) {
    return false;
  }
  if (!fixture.Culverts.empty()) {
    // Each record is 12 bytes: link at 0, level at 4 and count at 8, so the second culvert starts
    // at byte 12. Copying field by field keeps the format independent of how the struct is laid
    // out.
    std::vector<uint8_t> raw(fixture.Culverts.size() * 12);
    for (size_t i = 0; i < fixture.Culverts.size(); ++i) {
      std::memcpy(raw.data() + 12 * i, &fixture.Culverts[i].Link, 4);
      std::memcpy(raw.data() + 12 * i + 4, &fixture.Culverts[i].Level, 4);
      std::memcpy(raw.data() + 12 * i + 8, &fixture.Culverts[i].Count, 4);
    }
    if (!WriteArray(dir, "crest_culverts.bin", raw, error)) {
      return false;
    }
  }
  // Written last, so an extra file named like one of the files above replaces it, which lets a
  // test plant special content.
  for (const auto& [name, text] : fixture.ExtraFiles) {
    if (!WriteText(dir, name, text, error)) {
      return false;
    }
  }
  return true;
}

// Keeps two copies of the forcing: the one given, for the CSV file, and one in the site with the
// first column turned from mm/h into m/s. Values are row by row, and an empty name list counts as
// one column.
void SetForcing(FFixtureSite& fixture, const std::vector<std::string>& names, float step,
                const std::vector<float>& fileValues) {
  FQVKSiteNetwork& s = fixture.Site;
  const size_t columns = std::max<size_t>(names.size(), 1);
  s.ForceNames = names;
  s.NumForce = static_cast<int32_t>(columns);
  s.NumForceT = static_cast<int32_t>(fileValues.size() / columns);
  s.ForceDt = step;
  fixture.ForcingFile = fileValues;
  s.Forcing = fileValues;
  // The stride visits only the first column, so rain is converted and inflow columns stay as
  // given. Rain of 3.6 mm/h becomes about 1e-6 m/s.
  for (size_t i = 0; i < s.Forcing.size(); i += columns) {
    s.Forcing[i] = fileValues[i] * MmPerHourToMetresPerSecond;
  }
}

// Replaces the whole tide table. Values are row by row and are kept unconverted, so the file and
// the site hold the same numbers.
void SetTide(FFixtureSite& fixture, const std::vector<std::string>& names, float step,
             const std::vector<float>& values) {
  fixture.Site.TideNames = names;
  fixture.Site.NumTideCols = static_cast<int32_t>(std::max<size_t>(names.size(), 1));
  fixture.Site.TideDt = step;
  fixture.Site.Tide = values;
}

std::vector<uint32_t> BlockNodes(int32_t pixW, int32_t pixH, int32_t block) {
  // Rounded up, so a partial block at the right edge gets its own number. With 5 pixels and blocks
  // of 2 there are 3 block columns, and the pixel at row 3, column 4 falls in block 1 * 3 + 2 = 5.
  // The block size must be above zero.
  const int32_t blocksX = (pixW + block - 1) / block;
  std::vector<uint32_t> nodes(static_cast<size_t>(pixW) * static_cast<size_t>(pixH));
  for (int32_t r = 0; r < pixH; ++r) {
    for (int32_t c = 0; c < pixW; ++c) {
      nodes[static_cast<size_t>(r) * static_cast<size_t>(pixW) + static_cast<size_t>(c)] =
          static_cast<uint32_t>((r / block) * blocksX + c / block);
    }
  }
  return nodes;
}

// Turns a raster description into a complete site with neutral defaults: no boundary unless given,
// no inflow, a tide at zero and no rain. When the network cannot be built it returns early with
// the reason in Error and without setting Ok, so callers that look up links must check Ok first.
FFixtureSite BuildRasterSite(const std::string& folder, const FRasterSite& raster) {
  FFixtureSite fixture;
  fixture.Folder = folder;
  FQVKSiteNetwork& s = fixture.Site;
  s.Name = raster.Name;
  s.NumNodes = raster.NumNodes;
  s.NumLevels = raster.NumLevels;
  s.PixW = raster.PixW;
  s.PixH = raster.PixH;
  s.PixelSize = raster.PixelSize;
  // There is one crest value per pixel edge, so each strip is one pixel wide.
  s.StripWidth = raster.PixelSize;
  s.OriginX = raster.OriginX;
  s.OriginY = raster.OriginY;
  if (!BuildNetwork(raster, s, fixture.Error)) {
    return fixture;
  }
  s.NodeBC = raster.NodeBC.empty() ? std::vector<uint32_t>(static_cast<size_t>(raster.NumNodes), 0)
                                   : raster.NodeBC;
  s.PixNode = raster.PixNode;
  s.PixZ = raster.Ground;
  s.PixSpill = raster.Ground;
  s.NodeInflow.assign(static_cast<size_t>(raster.NumNodes), 0);
  // A stand-by tide for sites without an open edge; builders that need a real one overwrite it
  // with their own SetTide call.
  SetTide(fixture, {"bay"}, 600.0f, {0.0f, 0.0f, 0.0f});
  s.ForceNames = {"rain_mm_h"};
  s.Forcing = {0.0f, 0.0f};
  fixture.Ok = true;
  return fixture;
}

FFixtureSite BuildFlatBasin(const std::string& folder, const FFlatBasinOptions& o) {
  FRasterSite r;
  r.Name = "Flat basin";
  r.PixW = o.BlocksX * o.BlockPixels;
  r.PixH = o.BlocksY * o.BlockPixels;
  r.PixelSize = o.PixelSize;
  r.Ground.assign(static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH), o.Ground);
  r.PixNode = BlockNodes(r.PixW, r.PixH, o.BlockPixels);
  r.NumNodes = o.BlocksX * o.BlocksY;
  r.NumLevels = o.NumLevels;
  r.Headroom = o.Headroom;
  FFixtureSite f = BuildRasterSite(folder, r);
  // NaN means no start level was asked for. The array then stays empty and its file is not
  // written.
  if (!std::isnan(o.StartLevel)) {
    f.Site.NodeEta0.assign(static_cast<size_t>(r.NumNodes), o.StartLevel);
  }
  return f;
}

FFixtureSite MakeFlatBasin(const std::string& folder, const FFlatBasinOptions& o) {
  return Written(BuildFlatBasin(folder, o));
}

FFixtureSite BuildTiltedPlane(const std::string& folder, const FTiltedPlaneOptions& o) {
  FRasterSite r;
  r.Name = "Tilted plane";
  r.PixW = o.BlocksX * o.BlockPixels;
  r.PixH = o.BlocksY * o.BlockPixels;
  r.PixelSize = o.PixelSize;
  r.Ground.resize(static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH));
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      // Ground falls eastwards and is taken at pixel centres. With a high ground of 10, a slope of
      // 0.01 and pixels of 10 m, the first two columns are at 9.95 and 9.85.
      r.Ground[static_cast<size_t>(y * r.PixW + x)] =
          o.HighGround - o.Slope * (static_cast<float>(x) + 0.5f) * o.PixelSize;
    }
  }
  r.PixNode = BlockNodes(r.PixW, r.PixH, o.BlockPixels);
  r.NumNodes = o.BlocksX * o.BlocksY;
  r.NumLevels = o.NumLevels;
  r.NodeBC.assign(static_cast<size_t>(r.NumNodes), 0);
  // Only the last block column is tied to the tide. If the edge stays closed, the tide table set
  // below is still written but no node refers to it.
  if (o.bOpenLowEdge) {
    for (int32_t by = 0; by < o.BlocksY; ++by) {
      r.NodeBC[static_cast<size_t>(BlockIndex(o.BlocksX - 1, by, o.BlocksX))] = 1;
    }
  }
  FFixtureSite f = BuildRasterSite(folder, r);
  SetTide(f, {"east_edge"}, 600.0f, {o.TideLevel, o.TideLevel, o.TideLevel});
  // Both named nodes are in the top row of blocks, at its west and east ends.
  f.Nodes["high"] = 0;
  f.Nodes["low"] = o.BlocksX - 1;
  return f;
}

FFixtureSite MakeTiltedPlane(const std::string& folder, const FTiltedPlaneOptions& o) {
  return Written(BuildTiltedPlane(folder, o));
}

// Two square compartments side by side, joined by one link with a crest strip for each pixel row.
// Since it is the only pair, that link always has index 0.
FFixtureSite BuildTwoBasins(const std::string& folder, const FTwoBasinsOptions& o) {
  FRasterSite r;
  r.Name = "Two basins";
  const int32_t n = o.BasinPixels;
  r.PixW = 2 * n;
  r.PixH = n;
  r.PixelSize = o.PixelSize;
  r.NumNodes = 2;
  r.NumLevels = o.NumLevels;
  r.Headroom = o.Headroom;
  r.Ground.resize(static_cast<size_t>(2 * n * n));
  r.PixNode.resize(r.Ground.size());
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < 2 * n; ++x) {
      const size_t p = static_cast<size_t>(y * 2 * n + x);
      r.PixNode[p] = x < n ? 0u : 1u;
      r.Ground[p] = x < n ? o.FloorA : o.FloorB;
    }
  }
  const std::vector<float> strips = o.CrestStrips;
  const float crest = o.Crest;
  const int32_t width = 2 * n;
  // The hook sees only edges between the basins, since edges inside one are dropped earlier. It
  // ignores the ground and picks the strip by pixel row; rows past the end of the list use the
  // common crest. With 4-pixel basins, pixel 11 is in row 11 / 8 = 1.
  r.EdgeCrest = [strips, crest, width](size_t a, size_t, float) {
    const size_t row = a / static_cast<size_t>(width);
    return row < strips.size() ? strips[row] : crest;
  };
  FFixtureSite f = BuildRasterSite(folder, r);
  f.Nodes["a"] = 0;
  f.Nodes["b"] = 1;
  f.Links["weir"] = 0;
  // Start levels are stored for both basins or for neither. If just one is given, the other basin
  // starts at its floor, which means dry.
  if (!std::isnan(o.StartLevelA) || !std::isnan(o.StartLevelB)) {
    f.Site.NodeEta0 = {std::isnan(o.StartLevelA) ? o.FloorA : o.StartLevelA,
                       std::isnan(o.StartLevelB) ? o.FloorB : o.StartLevelB};
  }
  return f;
}

FFixtureSite MakeTwoBasins(const std::string& folder, const FTwoBasinsOptions& o) {
  return Written(BuildTwoBasins(folder, o));
}

FFixtureSite BuildBay(const std::string& folder, const FBayOptions& o) {
  FRasterSite r;
  r.Name = "Bay with an open edge";
  r.PixW = o.BlocksX * o.BlockPixels;
  r.PixH = o.BlocksY * o.BlockPixels;
  r.PixelSize = o.PixelSize;
  r.NumNodes = o.BlocksX * o.BlocksY;
  r.NumLevels = o.NumLevels;
  r.PixNode = BlockNodes(r.PixW, r.PixH, o.BlockPixels);
  r.Ground.resize(static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH));
  const int32_t shore = o.BayBlocks * o.BlockPixels;
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      float z = o.BayFloor;
      if (x >= shore) {
        // Runs from 0 at the first land column to 1 at the last, so both end heights are reached
        // exactly. With the shore at column 4 of 9, column 8 gives 4 / 4 = 1. A single land column
        // would divide by zero and takes the low height instead.
        const float t = r.PixW - shore > 1
                            ? static_cast<float>(x - shore) / static_cast<float>(r.PixW - shore - 1)
                            : 0.0f;
        z = o.LandLow + (o.LandHigh - o.LandLow) * t;
      }
      r.Ground[static_cast<size_t>(y * r.PixW + x)] = z;
    }
  }
  r.NodeBC.assign(static_cast<size_t>(r.NumNodes), 0);
  for (int32_t by = 0; by < o.BlocksY; ++by) {
    // Boundary numbers count tide columns from one, with zero for no boundary, so 2 selects
    // "north_edge". Rows run southwards, so the upper half is north; with three rows only the
    // first is.
    const bool north = o.bSecondTideColumn && by < o.BlocksY / 2;
    r.NodeBC[static_cast<size_t>(BlockIndex(0, by, o.BlocksX))] = north ? 2u : 1u;
  }
  FFixtureSite f = BuildRasterSite(folder, r);
  const size_t columns = o.bSecondTideColumn ? 2 : 1;
  SetTide(f,
          o.bSecondTideColumn ? std::vector<std::string>{"south_edge", "north_edge"}
                              : std::vector<std::string>{"bay_edge"},
          o.TideStep,
          SineTide(o.TideMean, o.TideAmplitude, o.TidePeriod, o.TideStep, o.TideRows, columns));
  // The run ends at the time of the last tide row: 13 rows of 600 s give 7200 s.
  f.Site.TEnd = o.TideStep * static_cast<float>(o.TideRows - 1);
  // Taken from the bottom row, which uses the first tide column whether or not there is a second.
  f.Nodes["edge"] = BlockIndex(0, o.BlocksY - 1, o.BlocksX);
  f.Nodes["shore"] = BlockIndex(o.BayBlocks, 0, o.BlocksX);
  f.Nodes["inland"] = BlockIndex(o.BlocksX - 1, 0, o.BlocksX);
  return f;
}

FFixtureSite MakeBay(const std::string& folder, const FBayOptions& o) {
  return Written(BuildBay(folder, o));
}

FFixtureSite BuildCreekCulvert(const std::string& folder, const FCreekOptions& o) {
  FRasterSite r;
  r.Name = "Creek with a culvert under a road fill";
  const int32_t b = o.BlockPixels;
  r.PixW = o.BlocksX * b;
  r.PixH = o.BlocksY * b;
  r.PixelSize = o.PixelSize;
  r.NumNodes = o.BlocksX * o.BlocksY;
  r.NumLevels = o.NumLevels;
  r.PixNode = BlockNodes(r.PixW, r.PixH, b);
  const int32_t channelRow = o.BlocksY / 2;
  // Floor height by block column, not by pixel, so each block is flat and the channel descends in
  // steps. A single column gets the western height.
  auto floorAt = [&](float bx) {
    const float t = o.BlocksX > 1 ? bx / static_cast<float>(o.BlocksX - 1) : 0.0f;
    return o.FloorWest + (o.FloorEast - o.FloorWest) * t;
  };
  r.Ground.resize(static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH));
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      const int32_t bx = x / b;
      const int32_t by = y / b;
      r.Ground[static_cast<size_t>(y * r.PixW + x)] =
          floorAt(static_cast<float>(bx)) +
          o.SideRise * static_cast<float>(std::abs(by - channelRow));
    }
  }
  r.NodeBC.assign(static_cast<size_t>(r.NumNodes), 0);
  const int32_t outlet = BlockIndex(0, channelRow, o.BlocksX);
  r.NodeBC[static_cast<size_t>(outlet)] = 1;

  const int32_t pixW = r.PixW;
  const float roadTop = floorAt(static_cast<float>(o.RoadColumn)) + o.RoadAboveFloor;
  const int32_t roadPixel = o.RoadColumn * b; // first pixel column east of the fill
  // Raises the crests along one vertical line of the grid, over the full height of the map. Edges
  // between vertical neighbours have equal columns and never match. Taking the maximum keeps
  // valley sides that are higher than the road.
  r.EdgeCrest = [pixW, roadPixel, roadTop](size_t p, size_t q, float ground) {
    const int32_t xp = static_cast<int32_t>(p % static_cast<size_t>(pixW));
    const int32_t xq = static_cast<int32_t>(q % static_cast<size_t>(pixW));
    const bool crossesFill = std::min(xp, xq) == roadPixel - 1 && std::max(xp, xq) == roadPixel;
    return crossesFill ? std::max(ground, roadTop) : ground;
  };
  FFixtureSite f = BuildRasterSite(folder, r);
  // The link search below needs the finished network, so a failed build goes back now.
  if (!f.Ok) {
    return f;
  }
  const uint32_t west = static_cast<uint32_t>(BlockIndex(o.RoadColumn - 1, channelRow, o.BlocksX));
  const uint32_t east = static_cast<uint32_t>(BlockIndex(o.RoadColumn, channelRow, o.BlocksX));
  std::vector<int32_t> road;
  // Links are found by their compartments, because their index depends on the sorting. A node's
  // block column is its number modulo BlocksX: with 8 columns, node 19 is in column 3.
  for (size_t l = 0; l < f.Site.LinkA.size(); ++l) {
    const int32_t ca = static_cast<int32_t>(f.Site.LinkA[l]) % o.BlocksX;
    const int32_t cb = static_cast<int32_t>(f.Site.LinkB[l]) % o.BlocksX;
    if (std::min(ca, cb) == o.RoadColumn - 1 && std::max(ca, cb) == o.RoadColumn) {
      road.push_back(static_cast<int32_t>(l));
    }
    // Links store the lower node number first, so the pair is put in that order before comparing.
    if (f.Site.LinkA[l] == std::min(west, east) && f.Site.LinkB[l] == std::max(west, east)) {
      f.Links["road_culvert"] = static_cast<int32_t>(l);
    }
  }
  f.LinkSets["road"] = road;
  const float invert = floorAt(static_cast<float>(o.RoadColumn)) + o.CulvertAboveFloor;
  // The culvert stays a separate record, and the link's crests in the site keep the road height.
  // LoadedCrests applies it when asked for the effective profile.
  f.Culverts.push_back(FQVKCrestCulvert{f.Links["road_culvert"], invert, o.CulvertStrips});

  const int32_t upstream = BlockIndex(o.BlocksX - 1, channelRow, o.BlocksX);
  f.Nodes["upstream"] = upstream;
  f.Nodes["outlet"] = outlet;
  f.Nodes["above_road"] = static_cast<int32_t>(east);
  f.Nodes["below_road"] = static_cast<int32_t>(west);
  f.Site.NodeInflow[static_cast<size_t>(upstream)] = 1;
  SetTide(f, {"outlet"}, 600.0f, {o.OutletLevel, o.OutletLevel, o.OutletLevel});
  // Rain for the first three hours, the creek inflow throughout; rows one hour apart.
  std::vector<float> forcing;
  // Thirteen rows cover hours 0 to 12, so the last row falls on the end time set below. Rows 0, 1
  // and 2 carry rain. Each row pushes rain first, the column that SetForcing converts.
  for (int32_t h = 0; h <= 12; ++h) {
    forcing.push_back(h < 3 ? o.RainMmPerHour : 0.0f);
    forcing.push_back(o.InflowM3s);
  }
  SetForcing(f, {"rain_mm_h", "creek_inflow"}, 3600.0f, forcing);
  f.Site.TEnd = 12.0f * 3600.0f;
  return f;
}

FFixtureSite MakeCreekCulvert(const std::string& folder, const FCreekOptions& o) {
  return Written(BuildCreekCulvert(folder, o));
}

FFixtureSite BuildLevee(const std::string& folder, const FLeveeOptions& o) {
  FRasterSite r;
  r.Name = "Levee between a bay and low land";
  const int32_t b = o.BlockPixels;
  r.PixW = o.BlocksX * b;
  r.PixH = o.BlocksY * b;
  r.PixelSize = o.PixelSize;
  r.NumNodes = o.BlocksX * o.BlocksY;
  r.NumLevels = o.NumLevels;
  r.PixNode = BlockNodes(r.PixW, r.PixH, b);
  r.Ground.resize(static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH));
  const int32_t shore = o.BayBlocks * b;
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      r.Ground[static_cast<size_t>(y * r.PixW + x)] = x < shore ? o.BayFloor : o.LandGround;
    }
  }
  r.NodeBC.assign(static_cast<size_t>(r.NumNodes), 0);
  for (int32_t by = 0; by < o.BlocksY; ++by) {
    r.NodeBC[static_cast<size_t>(BlockIndex(0, by, o.BlocksX))] = 1;
  }
  const int32_t pixW = r.PixW;
  const int32_t breachRow = o.BreachRow;
  const float crest = o.LeveeCrest;
  // Raises the border between the last bay column and the first land column, except in the breach
  // row, where the ground itself is the crest. A breach row outside the block rows leaves the
  // levee unbroken.
  r.EdgeCrest = [pixW, shore, b, breachRow, crest](size_t p, size_t q, float ground) {
    const int32_t xp = static_cast<int32_t>(p % static_cast<size_t>(pixW));
    const int32_t xq = static_cast<int32_t>(q % static_cast<size_t>(pixW));
    // The pixel row divided by the block size gives the block row; both pixels of a border edge
    // share it.
    const int32_t row = static_cast<int32_t>(p / static_cast<size_t>(pixW)) / b;
    const bool onLevee = std::min(xp, xq) == shore - 1 && std::max(xp, xq) == shore;
    return onLevee && row != breachRow ? std::max(ground, crest) : ground;
  };
  FFixtureSite f = BuildRasterSite(folder, r);
  if (!f.Ok) {
    return f;
  }
  // Chosen by column alone, so the list includes the link in the breach row although its crest is
  // not raised.
  std::vector<int32_t> levee;
  for (size_t l = 0; l < f.Site.LinkA.size(); ++l) {
    const int32_t ca = static_cast<int32_t>(f.Site.LinkA[l]) % o.BlocksX;
    const int32_t cb = static_cast<int32_t>(f.Site.LinkB[l]) % o.BlocksX;
    if (std::min(ca, cb) == o.BayBlocks - 1 && std::max(ca, cb) == o.BayBlocks) {
      levee.push_back(static_cast<int32_t>(l));
    }
  }
  f.LinkSets["levee"] = levee;
  // Two full periods at 600 s per row, plus the row at time zero. A period of 3600 s gives 12 + 1
  // = 13 rows, while the run ends after one period, so the tide table outlasts it.
  const float rows = 2.0f * o.TidePeriod / 600.0f;
  SetTide(f, {"bay_edge"}, 600.0f,
          SineTide(o.TideMean, o.TideAmplitude, o.TidePeriod, 600.0f,
                   static_cast<int32_t>(rows) + 1, 1));
  f.Site.TEnd = o.TidePeriod;
  f.Nodes["edge"] = 0;
  f.Nodes["behind_levee"] = BlockIndex(o.BayBlocks, 0, o.BlocksX);
  f.Nodes["inland"] = BlockIndex(o.BlocksX - 1, o.BlocksY - 1, o.BlocksX);

  // A companion file with the levee's link numbers, its crest height and its line on the map. The
  // line uses metres from the upper-left corner with y downwards negative, the same frame as the
  // node centres.
  nlohmann::ordered_json set;
  set["links"] = levee;
  const float x = static_cast<float>(shore) * o.PixelSize;
  set["lines"] = {{{x, 0.0f}, {x, -static_cast<float>(r.PixH) * o.PixelSize}}};
  nlohmann::ordered_json file;
  file["height"] = o.LeveeCrest;
  file["sets"] = {set};
  f.ExtraFiles["levee_alviso.json"] = file.dump(2) + "\n";
  return f;
}

FFixtureSite MakeLevee(const std::string& folder, const FLeveeOptions& o) {
  return Written(BuildLevee(folder, o));
}

// Makes every pixel its own compartment, so the network is as fine as the raster and grows with
// the square of the cell count. It only builds; the caller writes the site if files are wanted.
FFixtureSite BuildRainValley(const std::string& folder, int32_t cells) {
  constexpr double Size = 20.0;
  FRasterSite r;
  r.Name = "Rain on a valley";
  r.PixW = std::max(cells, 1);
  r.PixH = r.PixW;
  r.PixelSize = static_cast<float>(Size);
  r.NumNodes = r.PixW * r.PixH;
  r.Ground.resize(static_cast<size_t>(r.NumNodes));
  r.PixNode.resize(r.Ground.size());
  std::vector<float> start(r.Ground.size());
  for (int32_t row = 0; row < r.PixH; ++row) {
    for (int32_t col = 0; col < r.PixW; ++col) {
      const double x = (col + 0.5) * Size;
      const double y = (row + 0.5) * Size;
      // The valley axis is at the centre of column 600, since 600.5 * 20 = 12010. Smaller maps lie
      // on the western slope only.
      const double d = std::fabs(x - 12010.0);
      // The sides rise gently to 4 m at a distance of 2000 m and ten times as steeply beyond; both
      // branches give 4 there, so the ground has no jump. The sine product adds low bumps of up to
      // 0.15 m.
      double z = 10.0 + 0.001 * y + (d < 2000.0 ? 0.002 * d : 4.0 + 0.02 * (d - 2000.0)) +
                 0.15 * std::sin(x / 310.0) * std::sin(y / 430.0);
      // Three columns, 599 to 601, have centres within 30 m of the axis, so a map needs at least
      // 600 cells a side to hold any of the channel.
      const bool bChannel = d <= 30.0;
      if (bChannel) {
        z -= 2.0;
      }
      const size_t c =
          static_cast<size_t>(row) * static_cast<size_t>(r.PixW) + static_cast<size_t>(col);
      r.Ground[c] = static_cast<float>(z);
      r.PixNode[c] = static_cast<uint32_t>(c);
      // Water in the channel starts 1.5 m deep, half a metre below the ground before the cut.
      // Everywhere else the start level equals the ground, which is dry.
      start[c] = static_cast<float>(z) + (bChannel ? 1.5f : 0.0f);
    }
  }
  FFixtureSite f = BuildRasterSite(folder, r);
  if (!f.Ok) {
    return f;
  }
  // Two equal rows one hour apart give steady rain over the whole run.
  SetForcing(f, {"rain_mm_h"}, 3600.0f, {20.0f, 20.0f});
  f.Site.NodeEta0 = std::move(start);
  f.Site.TEnd = 3600.0f;
  return f;
}

// The process number keeps test programs running side by side apart, and the atomic counter does
// so for calls within one program, also from several threads.
std::string NewTestFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  const fs::path path =
      fs::temp_directory_path() / "qvk_tests" /
      (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
  std::error_code ec;
  // Process numbers are reused, so a folder left by an earlier run may bear this name and is
  // cleared first. Errors are ignored and the path is returned even if the folder could not be
  // made.
  fs::remove_all(path, ec);
  fs::create_directories(path, ec);
  return path.string();
}

// Uses the overload that reports through an error code, because an exception leaving a destructor
// would end the program.
FScopedFolder::~FScopedFolder() {
  std::error_code ec;
  fs::remove_all(Path, ec);
}

} // namespace qvk::test
