/*
 * Fills the optional data of a site from JSON, CSV and binary files, and derives pixel classes,
 * land cover per compartment and gauge sections from the network's rasters. LoadSiteExtras runs
 * the steps in an order that matters: land cover weighs pixels by the classes built just before
 * it, and flood flows are written into gauges that must already exist. The steps share the extras
 * and the network, whose pixel classes and gauge arrays are written here too. Loaders that own a
 * list empty it before reading, so an early return leaves an empty piece rather than that of the
 * last site. Notes on unusable files collect in one problem list.
 */
#include "Site/QVKSiteExtras.h"

#include "Site/QVKGaugePlacement.h"
#include "Site/QVKProjection.h"
#include "Site/QVKSiteGauges.h"
#include "Site/QVKUserGauges.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKJsonFields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace {

using qvk::FJson;

// LoadFloodFlows multiplies by this, so a listed flow of 1000 cfs is stored as about 28.3 m^3/s.
constexpr double CubicMetresPerSecondPerCfs = 0.0283168;

// The silent counterpart of ReadOptionalJson: a missing file, broken JSON and a top level that is
// no object all give false, and the caller cannot tell them apart.
bool ReadJsonObject(const std::string& path, FJson& out) {
  std::string text;
  if (!qvk::ReadTextFile(path, text)) {
    return false;
  }
  return qvk::ParseJson(text, out) && out.is_object();
}

// An optional JSON file: false without a note when it is missing, false with a note when it is
// there but cannot be used.
bool ReadOptionalJson(const std::string& path, FJson& out, std::vector<std::string>* problems) {
  // Existence is tested before reading so that a missing optional file stays silent while an
  // unreadable one gets a note.
  if (!qvk::FileExists(path)) {
    return false;
  }
  std::string text;
  std::string reason;
  if (!qvk::ReadTextFile(path, text, &reason)) {
    if (problems) {
      problems->push_back(path + " could not be read: " + reason);
    }
    return false;
  }
  // A top level that is an array can parse without error and is still refused, because the loaders
  // look up fields by name. The note then ends in a full stop if there is no parse reason to
  // quote.
  if (!qvk::ParseJson(text, out, &reason) || !out.is_object()) {
    if (problems) {
      problems->push_back(path + " is not a JSON object" + (reason.empty() ? "." : ": " + reason));
    }
    return false;
  }
  return true;
}

// Whole numbers of the array that are ids below `count`; everything else is dropped.
std::vector<int32_t> ValidIds(const FJson* array, int32_t count) {
  std::vector<int32_t> ids;
  // A missing field arrives as null and gives an empty list, so callers can pass the lookup result
  // straight in.
  if (!array) {
    return ids;
  }
  for (const FJson& v : *array) {
    double d = 0.0;
    // The range is tested on the double before the cast, so the conversion cannot overflow. With a
    // count of 10, the values 3 and 9.0 are kept while -1, 2.5 and 10 are dropped. Order and
    // duplicates stay as in the file.
    if (qvk::JsonFiniteNumber(v, d) && d >= 0.0 && d < count && d == std::floor(d)) {
      ids.push_back(static_cast<int32_t>(d));
    }
  }
  return ids;
}

// All elements as finite numbers, or false.
bool FloatArray(const FJson* array, std::vector<float>& out) {
  // On failure the output may hold the elements read so far, so a caller must not use it after a
  // false result.
  out.clear();
  if (!array) {
    return false;
  }
  for (const FJson& v : *array) {
    double d = 0.0;
    // One bad element rejects the whole array instead of being dropped: reservoir levels and
    // volumes are paired by index, and a gap would shift later pairs. A number such as 1e300 is a
    // finite double but too large for a float, so it is refused before the cast.
    if (!qvk::JsonFiniteNumber(v, d) || std::fabs(d) > std::numeric_limits<float>::max()) {
      return false;
    }
    out.push_back(static_cast<float>(d));
  }
  return true;
}

// Elements after the first two are ignored, so a point with a height is accepted too. The output
// is written only when both coordinates are numbers.
bool ReadPoint(const FJson& value, FQVKVec2f& out) {
  if (!value.is_array() || value.size() < 2) {
    return false;
  }
  double x = 0.0;
  double y = 0.0;
  if (!qvk::JsonFiniteNumber(value[0], x) || !qvk::JsonFiniteNumber(value[1], y)) {
    return false;
  }
  out = FQVKVec2f{static_cast<float>(x), static_cast<float>(y)};
  return true;
}

// The 64-bit parameter takes signed ids and raster values alike without wrapping, so -1 as well as
// a value past the last compartment fails the test.
bool IsNode(const FQVKSiteNetwork& site, int64_t n) {
  return n >= 0 && n < site.NumNodes;
}

// ----- text numbers of map_places.csv: the leading number of a field, 0 when there is none.

std::string_view LeadingNumberText(std::string_view s, bool bFraction) {
  // The result is a view into the caller's text, and empty when no digit is found. " 12.5 km"
  // gives "12.5" with a fraction allowed and "12" without; "-x" gives nothing.
  size_t i = 0;
  // The cast to unsigned char is needed because the character tests are undefined for negative
  // values, which bytes of non-ASCII text can be.
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
    ++i;
  }
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  const size_t digitsStart = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    ++i;
  }
  size_t digits = i - digitsStart;
  if (bFraction && i < s.size() && s[i] == '.') {
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while a
    // lone "." is not.
    const size_t afterPoint = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++i;
    }
    digits += i - afterPoint;
  }
  if (digits == 0) {
    return {};
  }
  if (bFraction && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent is scanned with a separate index and taken over only if it has a digit. "3e+"
    // therefore yields "3", not text that ends in a dangling exponent.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      ++j;
    }
    const size_t expStart = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      ++j;
    }
    if (j > expStart) {
      i = j;
    }
  }
  return s.substr(start, i - start);
}

// The leading whole number, held within the 32-bit range.
int32_t LeadingInt(std::string_view s) {
  std::string_view text = LeadingNumberText(s, false);
  if (text.empty()) {
    return 0;
  }
  const bool bNegative = text[0] == '-';
  // std::from_chars does not accept a leading plus, so the sign is removed here and applied again
  // after the conversion.
  if (text[0] == '+' || text[0] == '-') {
    text.remove_prefix(1);
  }
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  (void)ptr;
  // Out of range, from_chars leaves the value at 0, which would turn a huge number into nothing.
  // Setting the largest 64-bit value lets the clamp below end at the 32-bit limit:
  // "99999999999999999999" becomes 2147483647. Negating that value cannot overflow either.
  if (ec == std::errc::result_out_of_range) {
    v = std::numeric_limits<int64_t>::max();
  }
  v = bNegative ? -v : v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The leading decimal number; false when it is too large to be a finite number.
bool LeadingDouble(std::string_view s, double& out) {
  std::string text(LeadingNumberText(s, true));
  // A field without a number counts as 0 and as success, so false is left for numbers that cannot
  // be used.
  if (text.empty()) {
    out = 0.0;
    return true;
  }
  if (text[0] == '+') {
    text.erase(0, 1);
  }
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  (void)ptr;
  // The same error code stands for too small and too large, so the sign after the "e" decides:
  // "1e-400" gives 0 and true, "1e400" gives false.
  if (ec == std::errc::result_out_of_range) {
    // Underflow (a negative exponent) reads as 0; overflow is no usable coordinate.
    const size_t e = text.find_first_of("eE");
    out = 0.0;
    return e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
  }
  if (ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  out = v;
  return true;
}

// ----- map_roads.bin

class FByteReader {
public:
  // The reader keeps a reference, not a copy, so the byte vector must outlive it and must not
  // change size meanwhile.
  explicit FByteReader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
  uint64_t Remaining() const { return Bytes.size() - Offset; }
  bool Skip(uint64_t n) {
    // Comparing with the bytes left, rather than adding to the offset first, keeps a huge length
    // from wrapping round. A refused skip leaves the position where it was.
    if (n > Remaining()) {
      return false;
    }
    Offset += n;
    return true;
  }
  // No bounds check is made here: the caller must first make sure that enough bytes remain. The
  // copy through memcpy is needed because values in the file need not be aligned for their type.
  // Bytes are taken in the machine's own order.
  template <class T> T Read() {
    T v{};
    std::memcpy(&v, Bytes.data() + Offset, sizeof(T));
    Offset += sizeof(T);
    return v;
  }

private:
  const std::vector<uint8_t>& Bytes;
  uint64_t Offset = 0;
};

// ----- pixel classes

bool ReadHeaderCounts(const std::string& siteFolder, int64_t& lowland, int64_t& upland) {
  FJson header;
  if (!ReadJsonObject(qvk::JoinPath(siteFolder, "header.json"), header)) {
    return false;
  }
  const auto lo = header.find("lowland_nodes");
  const auto up = header.find("upland_nodes");
  double l = 0.0;
  double u = 0.0;
  if (lo == header.end() || up == header.end() || !qvk::JsonFiniteNumber(*lo, l) ||
      !qvk::JsonFiniteNumber(*up, u)) {
    return false;
  }
  // Counts of compartments: whole, not negative and no larger than a 32-bit id can number.
  constexpr double Largest = 4294967296.0;
  // The limit also keeps the sum of the two counts, which BuildPixelClasses forms, far inside 64
  // bits. The outputs are written only after this test has passed.
  if (l < 0.0 || u < 0.0 || l > Largest || u > Largest) {
    return false;
  }
  lowland = static_cast<int64_t>(std::floor(l));
  upland = static_cast<int64_t>(std::floor(u));
  return true;
}

// Class 3 is lowland and class 2 upland, as BuildPixelClasses assigns them. The pair is tested
// both ways round because either block may be the one on the left or on top.
bool IsDetailLimit(uint8_t a, uint8_t b) {
  return (a == 3 && b == 2) || (a == 2 && b == 3);
}

// Class 0 is a marked pixel that open water does not reach. Its border with upland or lowland
// gives a line; borders with class 1 or 4 give none.
bool IsWatershed(uint8_t a, uint8_t b) {
  return (a == 0 && (b == 2 || b == 3)) || (b == 0 && (a == 2 || a == 3));
}

// ----- land cover

// A class key: its leading decimal number (0 when it has none); -1 outside 0..255.
int32_t ClassKey(const std::string& key) {
  const int32_t v = LeadingInt(key);
  return v >= 0 && v <= 255 ? v : -1;
}

void ReadClassTable(const FJson& root, const char* key, std::array<float, 256>& table) {
  // The fill with -1 means that the file gives no value for a class. LoadLandCover takes roughness
  // above 0 and runoff shares from 0 up, so unlisted classes drop out of the averages instead of
  // counting as zero.
  table.fill(-1.0f);
  const auto it = root.find(key);
  if (it == root.end() || !it->is_object()) {
    return;
  }
  for (const auto& [name, value] : it->items()) {
    const int32_t c = ClassKey(name);
    double v = 0.0;
    if (c >= 0 && qvk::JsonFiniteNumber(value, v)) {
      table[static_cast<size_t>(c)] = static_cast<float>(v);
    }
  }
}

// A plain file name inside the data folder, never a path that leads out of it.
bool IsPlainFileName(const std::string& name) {
  // The two dot names need their own test, as they hold no separator and still name folders. The
  // colon is refused because on Windows it can introduce a drive.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// A half width that is not finite becomes 300 m before clamping, since std::clamp would hand a NaN
// straight through. Finite values are only limited: 50 becomes 100 and 5000 becomes 3000.
double HalfWidthOf(float gaugeHalfWidth) {
  const float hw = std::isfinite(gaugeHalfWidth) ? gaugeHalfWidth : 300.0f;
  return std::clamp(hw, 100.0f, 3000.0f);
}

} // namespace

void LoadLevees(const FQVKSiteNetwork& site, const std::string& siteFolder,
                FQVKSiteExtras& extras) {
  extras.LeveeSets.clear();
  extras.LeveeCrest = 0.0f;
  FJson root;
  const std::string path = qvk::JoinPath(siteFolder, "levee_alviso.json");
  if (!ReadOptionalJson(path, root, &extras.Problems)) {
    return;
  }
  extras.LeveeCrest = static_cast<float>(qvk::JsonNumberOr(root, "height", 0.0));
  const FJson* sets = qvk::JsonArrayField(root, "sets");
  if (!sets) {
    extras.Problems.push_back(path + " has no \"sets\" array, so the site has no levee sets.");
    return;
  }
  // Without a crest the sets would raise nothing, and a levee scenario would run as surveyed.
  if (!qvk::JsonHasNumber(root, "height")) {
    extras.Problems.push_back(path + " has no crest \"height\" in metres, so its levee sets "
                                     "raise no crest.");
  }
  for (const FJson& entry : *sets) {
    if (!entry.is_object()) {
      continue;
    }
    FQVKLeveeSet set;
    // Link ids outside this network are dropped at loading, so a file made for a larger network
    // cannot bring in indices past the last link.
    set.Links = ValidIds(qvk::JsonArrayField(entry, "links"), site.NumLinks);
    if (const FJson* lines = qvk::JsonArrayField(entry, "lines")) {
      for (const FJson& line : *lines) {
        if (!line.is_array()) {
          continue;
        }
        FQVKPolyline polyline;
        for (const FJson& point : line) {
          FQVKVec2f p;
          // An unreadable point is left out and its neighbours become adjacent, so a polyline can
          // end up with one point or none.
          if (ReadPoint(point, p)) {
            polyline.push_back(p);
          }
        }
        set.Lines.push_back(std::move(polyline));
      }
    }
    // An object entry gives a set even without usable links or lines; entries that are not objects
    // are skipped and take no place in the list.
    extras.LeveeSets.push_back(std::move(set));
  }
}

void LoadReservoirs(const FQVKSiteNetwork& site, const std::string& siteFolder,
                    FQVKSiteExtras& extras) {
  extras.Reservoirs.clear();
  extras.ReservoirsAsOf.clear();
  FJson root;
  const std::string path = qvk::JoinPath(siteFolder, "reservoirs.json");
  if (!ReadOptionalJson(path, root, &extras.Problems)) {
    return;
  }
  extras.ReservoirsAsOf = qvk::JsonText(root, "as_of");
  const FJson* reservoirs = qvk::JsonArrayField(root, "reservoirs");
  if (!reservoirs) {
    extras.Problems.push_back(path +
                              " has no \"reservoirs\" array, so the site has no reservoirs.");
    return;
  }
  for (const FJson& entry : *reservoirs) {
    if (!entry.is_object()) {
      continue;
    }
    FQVKReservoir r;
    r.Name = qvk::JsonText(entry, "name");
    r.Cnrfc = qvk::JsonText(entry, "cnrfc");
    r.CapacityKaf = static_cast<float>(qvk::JsonNumberOr(entry, "capacity_kaf", 0.0));
    // The fallback is -1 rather than 0, because an unknown storage must differ from an empty
    // reservoir. ApplyReservoirBulletin may replace it later.
    r.StorageKaf = static_cast<float>(qvk::JsonNumberOr(entry, "storage_kaf", -1.0));
    r.Nodes = ValidIds(qvk::JsonArrayField(entry, "nodes"), site.NumNodes);
    // The table is interpolated by level; a table that does not ascend cannot be read.
    if (!FloatArray(qvk::JsonArrayField(entry, "levels"), r.Levels) ||
        !FloatArray(qvk::JsonArrayField(entry, "volumes"), r.Volumes) || r.Levels.size() < 2 ||
        r.Volumes.size() != r.Levels.size() || !std::is_sorted(r.Levels.begin(), r.Levels.end())) {
      extras.Problems.push_back(qvk::Printf(
          "The reservoir \"%s\" in %s was left out: its table needs at least two ascending "
          "levels, each with a volume.",
          r.Name.c_str(), path.c_str()));
      continue;
    }
    extras.Reservoirs.push_back(std::move(r));
  }
}

// Classes come from the compartment ids first, then a flood fill separates open water from other
// marked pixels, and last the borders are traced on a coarser grid. An early return leaves
// PixClass empty, which LoadLandCover recognises by its size.
void BuildPixelClasses(FQVKSiteNetwork& site, const std::string& siteFolder,
                       FQVKSiteExtras& extras) {
  extras.DetailLimitLines.clear();
  extras.WatershedLines.clear();
  site.PixClass.clear();
  int64_t lowland = 0;
  int64_t upland = 0;
  if (!ReadHeaderCounts(siteFolder, lowland, upland) || site.PixW <= 0 || site.PixH <= 0) {
    return;
  }
  const int64_t w = site.PixW;
  const int64_t h = site.PixH;
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // Both rasters must cover the full grid, since the code below indexes them by pixel without
  // further checks.
  if (site.PixNode.size() != pixels || site.PixZ.size() != pixels) {
    return;
  }
  // A temporary value outside the final classes 0 to 4, for pixels whose compartment has NodeBC 1.
  // The fill and the clean-up after it replace every one.
  constexpr uint8_t Marked = 255;
  std::vector<uint8_t> classes(pixels, 4);
  for (uint64_t i = 0; i < pixels; ++i) {
    const int64_t n = site.PixNode[i];
    // Compartments are numbered with the lowland first and the upland next. With 100 lowland and
    // 50 upland ones, id 99 gets class 3, id 149 class 2, and from id 150 on a pixel is marked or
    // keeps class 4.
    if (n < lowland) {
      classes[i] = 3;
    } else if (n < lowland + upland) {
      classes[i] = 2;
    } else if (IsNode(site, n) && static_cast<size_t>(n) < site.NodeBC.size() &&
               site.NodeBC[static_cast<size_t>(n)] == 1) {
      classes[i] = Marked;
    }
  }
  // Open water: marked pixels at or below 0 m reachable from the western edge or the western
  // third of the northern or southern edge.
  std::deque<uint64_t> open;
  // Serves both the starting pixels and the spreading. The class changes as the pixel enters the
  // queue, so no pixel is queued twice and the fill must end. Row and column have to be inside the
  // raster, which the callers ensure.
  auto seed = [&](int64_t row, int64_t col) {
    const uint64_t i = static_cast<uint64_t>(row * w + col);
    if (classes[i] == Marked && site.PixZ[i] <= 0.0f) {
      classes[i] = 1;
      open.push_back(i);
    }
  };
  for (int64_t row = 0; row < h; ++row) {
    seed(row, 0);
  }
  // The division is whole, so a raster 100 pixels wide starts from columns 0 to 32.
  for (int64_t col = 0; col < w / 3; ++col) {
    seed(0, col);
    seed(h - 1, col);
  }
  while (!open.empty()) {
    const uint64_t i = open.front();
    open.pop_front();
    const int64_t row = static_cast<int64_t>(i) / w;
    const int64_t col = static_cast<int64_t>(i) % w;
    // The fill spreads over the four side neighbours only; water that touches just at a corner is
    // not connected.
    const int64_t next[4][2] = {{row - 1, col}, {row + 1, col}, {row, col - 1}, {row, col + 1}};
    for (const auto& [r, c] : next) {
      if (r >= 0 && r < h && c >= 0 && c < w) {
        seed(r, c);
      }
    }
  }
  // What is still marked lies above 0 m or is cut off from the open water, and becomes class 0.
  for (uint8_t& c : classes) {
    if (c == Marked) {
      c = 0;
    }
  }
  // The site must hold the classes before the borders are traced, because blockClass reads them
  // from there and the local vector is empty after the move.
  site.PixClass = std::move(classes);

  // Borders between 5 x 5 blocks, each block taking the class of its centre pixel.
  const int64_t bw = w / 5;
  const int64_t bh = h / 5;
  const float p = site.PixelSize;
  auto blockClass = [&](int64_t i, int64_t j) {
    // The offset of 2 is the middle of five pixels. In a raster 100 wide, block row 1 and column 2
    // read pixel row 7 and column 12, index 712.
    return site.PixClass[static_cast<size_t>((5 * i + 2) * w + 5 * j + 2)];
  };
  auto add = [&](uint8_t a, uint8_t b, FQVKMapSegment segment) {
    if (IsDetailLimit(a, b)) {
      extras.DetailLimitLines.push_back(segment);
    } else if (IsWatershed(a, b)) {
      extras.WatershedLines.push_back(segment);
    }
  };
  for (int64_t i = 0; i < bh; ++i) {
    for (int64_t j = 0; j < bw; ++j) {
      const uint8_t c = blockClass(i, j);
      const float x0 = static_cast<float>(5 * j) * p;
      const float x1 = static_cast<float>(5 * (j + 1)) * p;
      // Rows count downwards while map y points north, so y is negative below the upper edge. With
      // 10 m pixels, the block in row 0 and column 1 spans x from 50 to 100 and y from 0 to -50.
      const float y0 = -static_cast<float>(5 * i) * p;
      const float y1 = -static_cast<float>(5 * (i + 1)) * p;
      // Each block looks only to its right and below, so a border shared by two blocks is added
      // once.
      if (j + 1 < bw) {
        add(c, blockClass(i, j + 1), FQVKMapSegment{{x1, y0}, {x1, y1}});
      }
      if (i + 1 < bh) {
        add(c, blockClass(i + 1, j), FQVKMapSegment{{x0, y1}, {x1, y1}});
      }
    }
  }
}

// Averages the raster's class values over the pixels of each compartment. The three result vectors
// are either all empty or all hold one value per compartment, as they are sized only once the
// raster has proved usable.
void LoadLandCover(const FQVKSiteNetwork& site, FQVKSiteExtras& extras) {
  extras.LandManningN.clear();
  extras.LandRunoffFactor.clear();
  extras.LandBuiltShare.clear();
  if (site.NumNodes <= 0 || site.PixW <= 0 || site.PixH <= 0) {
    return;
  }
  FJson root;
  if (!ReadOptionalJson(qvk::JoinPath(qvk::Paths::DataDir(), "landcover_worldcover_2021.json"),
                        root, &extras.Problems)) {
    return;
  }
  const auto origin = root.find("origin_upper_left_xy");
  double ox = 0.0;
  double oy = 0.0;
  // The raster is matched to pixels by index alone, so its grid has to be the site's: same rows
  // and columns, origin within 1 m and pixel size within 0.01 m. Any mismatch ends the step
  // without a note. The fallback -1 cannot equal a raster size, so a missing count fails as well.
  if (qvk::JsonNumberOr(root, "rows", -1.0) != site.PixH ||
      qvk::JsonNumberOr(root, "cols", -1.0) != site.PixW || origin == root.end() ||
      !origin->is_array() || origin->size() != 2 || !qvk::JsonFiniteNumber((*origin)[0], ox) ||
      !qvk::JsonFiniteNumber((*origin)[1], oy) || std::fabs(ox - site.OriginX) > 1.0 ||
      std::fabs(oy - site.OriginY) > 1.0 || !qvk::JsonHasNumber(root, "pixel_size_m") ||
      std::fabs(qvk::JsonNumberOr(root, "pixel_size_m", 0.0) - site.PixelSize) > 0.01) {
    return;
  }
  std::array<float, 256> manning{};
  std::array<float, 256> runoff{};
  ReadClassTable(root, "manning", manning);
  ReadClassTable(root, "runoff_share", runoff);
  const std::string file = qvk::JsonText(root, "file");
  if (!IsPlainFileName(file)) {
    extras.Problems.push_back("The land-cover raster \"" + file +
                              "\" is not a file name in the data folder, so no land cover is "
                              "applied.");
    return;
  }
  const std::string rasterPath = qvk::JoinPath(qvk::Paths::DataDir(), file);
  std::vector<uint8_t> packed;
  std::string reason;
  if (!qvk::ReadBinaryFile(rasterPath, packed, &reason)) {
    extras.Problems.push_back(rasterPath +
                              " could not be read, so no land cover is applied: " + reason);
    return;
  }
  // The unpacked size must be exactly one byte per pixel; with any other size the classes could
  // not be matched to their pixels.
  const uint64_t expected = static_cast<uint64_t>(site.PixW) * static_cast<uint64_t>(site.PixH);
  std::vector<uint8_t> classes;
  if (!qvk::ZlibDecompress(packed, classes, expected, nullptr, expected) ||
      classes.size() != expected) {
    extras.Problems.push_back(
        qvk::Printf("%s does not unpack to the map's %llu pixels, so no land cover is applied.",
                    rasterPath.c_str(), static_cast<unsigned long long>(expected)));
    return;
  }
  const size_t nodes = static_cast<size_t>(site.NumNodes);
  std::vector<double> manningSum(nodes, 0.0);
  std::vector<int64_t> manningCount(nodes, 0);
  std::vector<int64_t> classified(nodes, 0);
  std::vector<int64_t> built(nodes, 0);
  std::vector<double> runoffSum(nodes, 0.0);
  std::vector<double> weightSum(nodes, 0.0);
  // PixClass is empty when BuildPixelClasses gave up; every pixel then takes the weight 0.6 below.
  const bool bPixClass = site.PixClass.size() == classes.size();
  const size_t count = std::min(site.PixNode.size(), classes.size());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t n = site.PixNode[i];
    // Pixels that belong to no compartment of the network are skipped, which also guards the
    // indexing of the sums.
    if (n >= nodes) {
      continue;
    }
    const uint8_t c = classes[i];
    if (manning[c] > 0.0f) {
      manningSum[n] += manning[c];
      ++manningCount[n];
    }
    // Class 0 counts as unclassified and stays out of the divisor, so the built share refers to
    // classified pixels: 3 pixels of class 50 among 4 classified ones give 0.75.
    if (c != 0) {
      ++classified[n];
      if (c == 50) {
        ++built[n];
      }
    }
    if (runoff[c] >= 0.0f) {
      runoffSum[n] += runoff[c];
      // The runoff factor is the sum of shares over the sum of reference shares, 0.4 for upland
      // and 0.6 elsewhere. Two lowland pixels with shares 0.9 and 0.6 give 1.5 / 1.2 = 1.25; one
      // upland pixel with 0.2 gives 0.5.
      weightSum[n] += bPixClass && site.PixClass[i] == 2 ? 0.4 : 0.6;
    }
  }
  extras.LandManningN.resize(nodes);
  extras.LandRunoffFactor.resize(nodes);
  extras.LandBuiltShare.resize(nodes);
  for (size_t n = 0; n < nodes; ++n) {
    // Compartments without usable pixels get fallbacks instead of a division by zero: factor 1,
    // built share 0, and -1 for a roughness that is not known.
    extras.LandRunoffFactor[n] =
        weightSum[n] > 0.0 ? static_cast<float>(runoffSum[n] / weightSum[n]) : 1.0f;
    extras.LandBuiltShare[n] =
        classified[n] > 0 ? static_cast<float>(static_cast<double>(built[n]) / classified[n])
                          : 0.0f;
    extras.LandManningN[n] =
        manningCount[n] > 0 ? static_cast<float>(manningSum[n] / manningCount[n]) : -1.0f;
  }
}

void LoadCreekGauges(FQVKSiteNetwork& site, const std::string& siteFolder, float gaugeHalfWidth,
                     const FQVKMapPointToWorld& mapPointToWorld, FQVKSiteExtras& extras) {
  extras.CreekGauges.clear();
  site.GaugeNodes.clear();
  site.GaugeLinks.clear();
  site.GaugeSigns.clear();
  // The offsets need their leading 0 even without gauges, so that each early return below leaves a
  // valid empty table.
  site.GaugeLinkPtr = {0};
  FQVKSiteGaugeList list;
  std::string error;
  if (!HasPixelRaster(site)) {
    return;
  }
  if (!ReadSiteGauges(siteFolder, list, error)) {
    // The list also fails to load when the file is absent, which is no problem for an optional
    // piece, so the error is reported only if the file exists.
    if (qvk::FileExists(qvk::JoinPath(siteFolder, "gauges.json"))) {
      extras.Problems.push_back(error + ", so the site has no creek gauges.");
    }
    return;
  }
  extras.Problems.insert(extras.Problems.end(), list.Log.begin(), list.Log.end());
  // Sorting comes before the gauges are built, so gauge list and section arrays share one order.
  // Names that differ only in case keep the order of the list.
  std::stable_sort(list.SiteGauges.begin(), list.SiteGauges.end(),
                   [](const FQVKSiteGauge& a, const FQVKSiteGauge& b) {
                     return qvk::ToLower(a.Name) < qvk::ToLower(b.Name);
                   });
  const double p = site.PixelSize;
  const int64_t w = site.PixW;
  const bool bSecond = site.PixNode2.size() == site.PixNode.size();
  for (const FQVKSiteGauge& sg : list.SiteGauges) {
    // An inflow gauge brings its compartment with it; for the others it is looked up from the
    // position. A gauge without a valid compartment is skipped before anything is stored, which
    // keeps gauges and sections aligned.
    const int32_t node = sg.bInflow ? sg.Node : FindLowestCompartment(&site, sg.X, sg.Y, 120.0);
    if (!IsNode(site, node)) {
      continue;
    }
    FQVKCreekGauge g;
    g.Name = sg.Name;
    g.Id = sg.Id;
    g.Node = node;
    g.bSiteGauge = sg.bInflow;
    Utm10ToLatLon(sg.X, sg.Y, g.Lat, g.Lon);
    g.MapX = sg.X - site.OriginX;
    g.MapY = sg.Y - site.OriginY;
    g.Location = MapToWorldOrPlain(mapPointToWorld, g.MapX, g.MapY, 0.0f);
    // The gauge's own position stands as the marker when the search below finds no pixel of the
    // compartment.
    g.MarkerLocation = g.Location;

    // The marker goes on the lowest ground of the gauge's compartment near it, preferring the
    // nearer of two pixels within a centimetre of each other.
    int64_t col0 = 0;
    int64_t row0 = 0;
    if (PixelOfUtm(site, sg.X, sg.Y, col0, row0)) {
      // The search window is a square reaching 1500 m each way, 150 pixels at 10 m, and is cut off
      // at the raster's edges.
      const int64_t r = CeilToInt(1500.0 / p);
      int64_t bestCol = -1;
      int64_t bestRow = -1;
      float bestZ = 0.0f;
      int64_t bestDist = 0;
      for (int64_t row = std::max<int64_t>(0, row0 - r);
           row <= std::min<int64_t>(row0 + r, site.PixH - 1); ++row) {
        for (int64_t col = std::max<int64_t>(0, col0 - r);
             col <= std::min<int64_t>(col0 + r, site.PixW - 1); ++col) {
          const size_t i = static_cast<size_t>(row * w + col);
          const uint32_t n = static_cast<uint32_t>(node);
          // A pixel belongs to the compartment if either raster names it; the second one is
          // consulted only when it has the same size as the first.
          if (site.PixNode[i] != n && !(bSecond && site.PixNode2[i] == n)) {
            continue;
          }
          const float z = site.PixZ[i];
          const int64_t dist = (row - row0) * (row - row0) + (col - col0) * (col - col0);
          // The first match is taken as it is. Against a best height of 2.00 m, a pixel at 1.98 m
          // wins at any distance, while one at 1.995 m counts as equal and wins only if it is
          // nearer.
          const bool bBetter = bestCol < 0 || z < bestZ - 0.01f ||
                               (std::fabs(z - bestZ) <= 0.01f && dist < bestDist);
          if (bBetter) {
            bestCol = col;
            bestRow = row;
            bestZ = z;
            bestDist = dist;
          }
        }
      }
      if (bestCol >= 0) {
        // Adding 0.5 gives the pixel's centre, and the minus sign turns the row into a northward
        // y: column 3 and row 4 at 10 m lie at (35, -45).
        g.MarkerLocation =
            MapToWorldOrPlain(mapPointToWorld, (bestCol + 0.5) * p, -(bestRow + 0.5) * p, 0.0f);
        // The shift is measured between pixels, not from the exact gauge position. At 10 m pixels,
        // three pixels make 30 m and do not count as moved.
        g.bMarkerMoved = std::sqrt(static_cast<double>(bestDist)) * p > 30.0;
      }
    }
    extras.CreekGauges.push_back(std::move(g));
  }
  BuildCreekGaugeSections(site, extras.CreekGauges, gaugeHalfWidth);
}

// Section k covers the links from GaugeLinkPtr[k] up to, but not including, GaugeLinkPtr[k + 1],
// with the signs at the same indices. Gauges that cut 4, 0 and 3 links give the offsets 0, 4, 4,
// 7.
void BuildCreekGaugeSections(FQVKSiteNetwork& site, const std::vector<FQVKCreekGauge>& gauges,
                             float gaugeHalfWidth) {
  const double halfWidth = HalfWidthOf(gaugeHalfWidth);
  site.GaugeNodes.clear();
  site.GaugeLinks.clear();
  site.GaugeSigns.clear();
  site.GaugeLinkPtr = {0};
  std::vector<int32_t> links;
  std::vector<float> signs;
  for (const FQVKCreekGauge& g : gauges) {
    site.GaugeNodes.push_back(g.Node);
    if (CutGaugeChannel(&site, g.MapX, g.MapY, halfWidth, links, signs)) {
      site.GaugeLinks.insert(site.GaugeLinks.end(), links.begin(), links.end());
      site.GaugeSigns.insert(site.GaugeSigns.end(), signs.begin(), signs.end());
    }
    // The offset is added even when the cut fails, so that gauge has an empty section and the
    // later ones keep their index.
    site.GaugeLinkPtr.push_back(static_cast<int32_t>(site.GaugeLinks.size()));
  }
}

// Entries are matched to gauges by id, ignoring case, and an entry sets every gauge with its id.
// If an id is listed twice the later entry wins; gauges not listed keep the flow they had.
void LoadFloodFlows(std::vector<FQVKCreekGauge>& gauges, std::vector<std::string>* problems) {
  FJson root;
  if (!ReadOptionalJson(qvk::JoinPath(qvk::Paths::DataDir(), "flood_stages.json"), root,
                        problems)) {
    return;
  }
  const FJson* entries = qvk::JsonArrayField(root, "gauges");
  if (!entries) {
    return;
  }
  for (const FJson& entry : *entries) {
    if (!entry.is_object()) {
      continue;
    }
    const double cfs = qvk::JsonNumberOr(entry, "flood_flow_cfs", 0.0);
    // Written as a negation so that a NaN would be skipped too, along with missing, zero and
    // negative flows.
    if (!(cfs > 0.0)) {
      continue;
    }
    const std::string id = qvk::JsonText(entry, "id");
    for (FQVKCreekGauge& g : gauges) {
      if (qvk::EqualsIgnoreCase(g.Id, id)) {
        g.FloodFlow = static_cast<float>(cfs * CubicMetresPerSecondPerCfs);
      }
    }
  }
}

void LoadPlaces(const std::string& siteFolder, const FQVKMapPointToWorld& mapPointToWorld,
                FQVKSiteExtras& extras) {
  extras.Places.clear();
  std::string text;
  const std::string path = qvk::JoinPath(siteFolder, "map_places.csv");
  if (!qvk::FileExists(path)) {
    return;
  }
  std::string reason;
  if (!qvk::ReadTextFile(path, text, &reason)) {
    extras.Problems.push_back(path +
                              " could not be read, so the site has no place names: " + reason);
    return;
  }
  const std::vector<std::string> lines = qvk::Split(text, '\n', true);
  size_t unusable = 0;
  // Starts at 1 because the first line holds the column heads. The columns used are class, x, y,
  // weight and name.
  for (size_t k = 1; k < lines.size(); ++k) {
    std::string line = lines[k];
    // Splitting at the line feed leaves the carriage return of Windows line ends, which would
    // otherwise stick to the last field.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::vector<std::string> fields = qvk::Split(line, ',', true);
    // Blank and short lines are passed over without a note; only coordinates too large to use are
    // counted for one.
    if (fields.size() < 5) {
      continue;
    }
    double x = 0.0;
    double y = 0.0;
    if (!LeadingDouble(fields[1], x) || !LeadingDouble(fields[2], y)) {
      ++unusable;
      continue;
    }
    FQVKPlace place;
    // The map view knows five display classes; any other number is held to the nearest.
    place.Class = std::clamp(LeadingInt(fields[0]), 0, 4);
    place.Weight = LeadingInt(fields[3]);
    // The fields are split at every comma, so a name in the file carries a semicolon in place of
    // one: "Park; North" becomes "Park, North".
    place.Name = qvk::ReplaceAll(fields[4], ";", ",");
    place.Location = MapToWorldOrPlain(mapPointToWorld, x, y, 0.0f);
    extras.Places.push_back(std::move(place));
  }
  if (unusable == 1) {
    extras.Problems.push_back("A place of " + path +
                              " was left out: its x or y is too large to be a map position.");
  } else if (unusable > 1) {
    extras.Problems.push_back(qvk::Printf("%zu places of %s were left out: their x or y is too "
                                          "large to be a map position.",
                                          unusable, path.c_str()));
  }
}

// Kinds 0, 1, 4 and 5 map to class 0 and kind 2 to class 1; everything else, unknown kinds
// included, falls to class 2. The result is therefore a valid index into the three road layers for
// any byte.
int32_t RoadClassOfKind(uint8_t kind) {
  switch (kind) {
  case 0:
  case 1:
  case 4:
  case 5:
    return 0;
  case 2:
    return 1;
  default:
    return 2;
  }
}

// The file holds the tag, 4 skipped bytes, the road count and the name count, then the names with
// a 16-bit length before each, then the roads. A road has a kind byte, 8 skipped bytes, a 32-bit
// point count and two floats per point.
void LoadRoads(const std::string& siteFolder, FQVKSiteExtras& extras) {
  for (auto& lines : extras.RoadClassLines) {
    lines.clear();
  }
  extras.bHasRoads = false;
  std::vector<uint8_t> bytes;
  const std::string path = qvk::JoinPath(siteFolder, "map_roads.bin");
  if (!qvk::ReadBinaryFile(path, bytes)) {
    return;
  }
  // The 16 bytes cover the tag, the skipped field and both counts, so the reads of the counts
  // below need no check of their own.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "QVKR", 4) != 0) {
    extras.Problems.push_back(path + " is not a road file (too short, or it does not start with "
                                     "QVKR), so the site has no roads.");
    return;
  }
  FByteReader reader(bytes);
  reader.Skip(8);
  const uint32_t roadCount = reader.Read<uint32_t>();
  const uint32_t nameCount = reader.Read<uint32_t>();
  for (uint32_t k = 0; k < nameCount; ++k) {
    // The test for 2 bytes must come first, because Read does not check. The names are not used,
    // but they have to be stepped over to reach the roads.
    if (reader.Remaining() < 2 || !reader.Skip(reader.Read<uint16_t>())) {
      extras.Problems.push_back(path + " ends inside its road names, so the site has no roads.");
      return;
    }
  }
  // Set only after the names have been passed; from here on a file that breaks off, or lists no
  // roads, still counts as opened.
  extras.bHasRoads = true;
  for (uint32_t k = 0; k < roadCount; ++k) {
    // A road's fixed part is 13 bytes: 1 for the kind, 8 skipped and 4 for the point count.
    bool bFits = reader.Remaining() >= 13;
    uint8_t kind = 0;
    uint64_t n = 0;
    if (bFits) {
      kind = reader.Read<uint8_t>();
      reader.Skip(8);
      // A point takes 8 bytes. A count of 536870912 would need 4294967296 of them, which is 0 in
      // 32-bit arithmetic and would pass the test.
      n = reader.Read<uint32_t>();
      // Sizes in 64 bits: a count near 2^32 must not wrap the fit test.
      bFits = n * 8u <= reader.Remaining();
    }
    if (!bFits) {
      extras.Problems.push_back(qvk::Printf("%s ends inside road %u of %u; the roads before it "
                                            "are kept.",
                                            path.c_str(), k + 1, roadCount));
      break;
    }
    std::vector<FQVKMapSegment>& lines = extras.RoadClassLines[RoadClassOfKind(kind)];
    FQVKVec2f previous;
    bool bHasPrevious = false;
    for (uint64_t i = 0; i < n; ++i) {
      // Braces guarantee that x is read before y; as arguments in parentheses the two reads could
      // run in either order.
      FQVKVec2f point{reader.Read<float>(), reader.Read<float>()};
      // An unusable point breaks the line instead of being bridged: A, B, a NaN point, C, D give
      // the segments AB and CD, but not BC.
      if (!std::isfinite(point.X) || !std::isfinite(point.Y)) {
        bHasPrevious = false;
        continue;
      }
      if (bHasPrevious) {
        lines.push_back(FQVKMapSegment{previous, point});
      }
      previous = point;
      bHasPrevious = true;
    }
  }
}

void ApplyReservoirBulletin(std::vector<FQVKReservoir>& reservoirs, std::string& asOf, bool bAny,
                            const TQVKTextMap<float>& storage, const std::string& bulletinAsOf) {
  if (!bAny) {
    return;
  }
  for (FQVKReservoir& r : reservoirs) {
    // A reservoir without a bulletin name is passed over so that it cannot match an empty key.
    // Those the bulletin does not list keep the storage they had.
    if (r.Cnrfc.empty()) {
      continue;
    }
    if (const float* kaf = storage.Find(r.Cnrfc)) {
      r.StorageKaf = *kaf;
    }
  }
  if (!bulletinAsOf.empty()) {
    asOf = bulletinAsOf;
  }
}

void LoadSiteExtras(const FQVKSiteExtrasContext& context) {
  // The context is const, but its site and extras are references, so the steps write straight into
  // the caller's objects.
  FQVKSiteNetwork& site = context.Site;
  FQVKSiteExtras& extras = context.Extras;
  const std::string& folder = context.SiteFolder;
  extras.Problems.clear();
  LoadLevees(site, folder, extras);
  LoadReservoirs(site, folder, extras);
  // Asked only now because LoadReservoirs empties the list; an answer that arrived earlier would
  // be lost.
  if (context.RequestReservoirBulletin) {
    context.RequestReservoirBulletin();
  }
  if (context.ApplySpillways) {
    context.ApplySpillways(site, extras.Reservoirs, folder);
  }
  // Has to run before the land cover, which reads PixClass for its reference shares.
  BuildPixelClasses(site, folder, extras);
  LoadLandCover(site, extras);
  LoadCreekGauges(site, folder, context.GaugeHalfWidth, context.MapPointToWorld, extras);
  // Has to follow the creek gauges, since it fills in flows on the list that LoadCreekGauges has
  // just rebuilt.
  LoadFloodFlows(extras.CreekGauges, &extras.Problems);
  if (context.UserGauges) {
    LoadUserGauges(*context.UserGauges, &site, context.MapPointToWorld);
  }
  LoadPlaces(folder, context.MapPointToWorld, extras);
  LoadRoads(folder, extras);
}
