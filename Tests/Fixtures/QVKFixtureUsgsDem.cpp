/*
 * Turns fixed-width elevation records into a south-up grid of metres, writes such a grid back as
 * bytes, and builds a fixture site from it. ReadUsgsDem checks the size and loads the bytes.
 * ParseUsgsDem then reads the header, walks the profiles record by record, checks that they share
 * one grid and only then fills the result. UsgsDemBytes produces the same layout, so its output
 * can go back through the parser. BuildDemSite flips the rows to north first, groups pixels into
 * compartments and adds tide, rain and start levels. NaN marks a cell without a height throughout.
 */
#include "QVKFixtureUsgsDem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace qvk::test {
namespace {

constexpr size_t RecordBytes = 1024;
constexpr size_t MaxFileBytes = size_t{64} << 20;
// Bounds the profile count, the cells of one profile and the south to north span, before these are
// narrowed to int32_t or used as sizes.
constexpr int32_t MaxSide = 20000;
// Elevations at or below this value are read as NaN, and NaN is written as exactly this value.
constexpr int32_t VoidValue = -32767;
// Elevations are 6 characters wide: 144 + 146 * 6 = 1020, so the last 4 bytes of the record stay
// unused. A continuation record has no head and holds 170 * 6 = 1020 bytes.
constexpr size_t FirstBlockValues = 146; // after a B record's 144-byte head
constexpr size_t NextBlockValues = 170;

// The result is false in every case, so a caller can report and leave in one return statement or
// at the end of an || chain. A null reason drops the text.
bool Fail(std::string* reason, const std::string& file, const std::string& what) {
  if (reason != nullptr) {
    *reason = "The elevation file " + file + " " + what;
  }
  return false;
}

// NUL bytes count as padding like blanks, but only at the ends; one inside a field stays and makes
// the number parsers reject it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
    s.remove_suffix(1);
  }
  return s;
}

// A fixed-width integer field; false when blank or not a whole number.
bool IntField(std::string_view s, int64_t& value) {
  s = Trimmed(s);
  if (s.empty() || s.size() > 12) {
    return false;
  }
  // The view points into the record and has no terminator, so strtoll would run on into the next
  // field without this copy.
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The parse must use up the whole text, so "12 3" and "1.5" fail instead of giving 12 and 1. The
  // output value is written only on success.
  if (errno != 0 || end != text.c_str() + text.size()) {
    return false;
  }
  value = v;
  return true;
}

// A fixed-width real field in Fortran notation (D or E exponents); false when blank or not a
// finite number.
bool RealField(std::string_view s, double& value) {
  s = Trimmed(s);
  if (s.empty() || s.size() > 30) {
    return false;
  }
  std::string text(s);
  // strtod does not know the Fortran exponent letter: "0.125D+03" would stop at the D, whereas
  // "0.125E+03" gives 125.
  std::replace(text.begin(), text.end(), 'D', 'E');
  std::replace(text.begin(), text.end(), 'd', 'E');
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

// One column of cells running from south to north; X and Y are the position of its first,
// southernmost cell.
struct FProfile {
  double X = 0.0;
  double Y = 0.0;
  std::vector<float> Metres;
};

// Offsets (from 0) and widths of the type A record's fields that a grid needs.
struct FField {
  size_t At;
  size_t Width;
  const char* Name;
};
// UsgsDemBytes writes these same fields at literal offsets, so a change here needs the matching
// change there. For example, it puts four 6-character numbers at 144, which places the reference
// system at 156 and the zone at 162.
constexpr FField RefSystem{156, 6, "planimetric reference system"};
constexpr FField ZoneField{162, 6, "zone"};
constexpr FField PlanUnits{528, 6, "ground units"};
constexpr FField ElevUnits{534, 6, "elevation units"};
constexpr FField Sides{540, 6, "number of sides"};
constexpr FField ResX{816, 12, "x resolution"};
constexpr FField ResY{828, 12, "y resolution"};
constexpr FField ResZ{840, 12, "z resolution"};
constexpr FField ProfileRows{852, 6, "rows of profiles"};
constexpr FField ProfileCols{858, 6, "number of profiles"};

} // namespace

// Rows count from the south, so row0 moves the southern edge north: with South 0 and Spacing 10,
// row0 = 3 gives a cut whose South is 30. The window must lie inside the grid. Heights are
// appended row by row, the order in which the parser stores them.
FUsgsDem FUsgsDem::Cut(int32_t col0, int32_t row0, int32_t cols, int32_t rows) const {
  FUsgsDem cut;
  cut.Title = Title;
  cut.Zone = Zone;
  cut.Cols = cols;
  cut.Rows = rows;
  cut.Spacing = Spacing;
  cut.West = West + Spacing * col0;
  cut.South = South + Spacing * row0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      cut.Metres.push_back(At(col0 + c, row0 + r));
    }
  }
  return cut;
}

bool ParseUsgsDem(std::string_view bytes, const std::string& file, FUsgsDem& dem,
                  std::string* reason) {
  // Reset first and filled only after the last check, so a failed parse leaves a default grid and
  // never a partial one.
  dem = FUsgsDem{};
  if (bytes.size() > MaxFileBytes) {
    return Fail(reason, file, "is larger than 64 MB, too large for a 7.5-minute quadrangle.");
  }
  if (bytes.size() < 2 * RecordBytes || bytes.size() % RecordBytes != 0) {
    return Fail(reason, file,
                "is not a whole number of 1024-byte records with a header and a profile.");
  }
  const std::string_view a = bytes.substr(0, RecordBytes);
  // Fail returns false, so the lambda both reports and fails. In the || chain below, the first
  // unreadable field ends the reading and is the one named in the reason.
  auto intOf = [&](const FField& f, int64_t& v) {
    return IntField(a.substr(f.At, f.Width), v) ||
           Fail(reason, file, std::string("has no readable ") + f.Name + " in its header.");
  };
  auto realOf = [&](const FField& f, double& v) {
    return RealField(a.substr(f.At, f.Width), v) ||
           Fail(reason, file, std::string("has no readable ") + f.Name + " in its header.");
  };
  int64_t ref = 0, zone = 0, planUnits = 0, elevUnits = 0, sides = 0, rows = 0, cols = 0;
  double dx = 0.0, dy = 0.0, dz = 0.0;
  if (!intOf(RefSystem, ref) || !intOf(ZoneField, zone) || !intOf(PlanUnits, planUnits) ||
      !intOf(ElevUnits, elevUnits) || !intOf(Sides, sides) || !realOf(ResX, dx) ||
      !realOf(ResY, dy) || !realOf(ResZ, dz) || !intOf(ProfileRows, rows) ||
      !intOf(ProfileCols, cols)) {
    return false;
  }
  if (ref != 1 || zone < 1 || zone > 60) {
    return Fail(reason, file,
                "is not on a UTM grid (reference system " + std::to_string(ref) + ", zone " +
                    std::to_string(zone) + ").");
  }
  if (planUnits != 2) {
    return Fail(reason, file, "does not give its ground coordinates in metres.");
  }
  if (elevUnits != 1 && elevUnits != 2) {
    return Fail(reason, file, "gives its elevations in neither feet nor metres.");
  }
  if (sides != 4) {
    return Fail(reason, file, "does not cover a four-sided area.");
  }
  // The two resolutions must be exactly equal because the grid keeps a single Spacing for both
  // directions.
  if (!(dx >= 1.0 && dx <= 1000.0) || dx != dy || !(dz > 0.0 && dz <= 1000.0)) {
    return Fail(reason, file, "has a cell size or elevation step this reader cannot use.");
  }
  if (rows != 1 || cols < 1 || cols > MaxSide) {
    return Fail(reason, file, "does not hold one row of between 1 and 20000 profiles.");
  }
  // Elevation unit 1 is feet, 2 is metres. The factor applies to datum and step together, so a
  // stored 100 with step 1 and datum 0 in feet becomes 30.48 m.
  const double toMetres = elevUnits == 1 ? 0.3048 : 1.0;
  std::vector<FProfile> profiles;
  size_t at = RecordBytes;
  for (int64_t c = 0; c < cols; ++c) {
    const std::string name = "profile " + std::to_string(c + 1);
    if (at + RecordBytes > bytes.size()) {
      return Fail(reason, file, "ends before " + name + " of " + std::to_string(cols) + ".");
    }
    const std::string_view head = bytes.substr(at, 144);
    int64_t rowId = 0, colId = 0, m = 0, n = 0;
    double x = 0.0, y = 0.0, datum = 0.0;
    if (!IntField(head.substr(0, 6), rowId) || !IntField(head.substr(6, 6), colId) ||
        !IntField(head.substr(12, 6), m) || !IntField(head.substr(18, 6), n) ||
        !RealField(head.substr(24, 24), x) || !RealField(head.substr(48, 24), y) ||
        !RealField(head.substr(72, 24), datum)) {
      return Fail(reason, file, "has an unreadable head in " + name + ".");
    }
    // Profiles must come in column order, numbered from 1, because the loop index alone decides
    // the column a profile fills.
    if (rowId != 1 || colId != c + 1 || n != 1) {
      return Fail(reason, file, "has " + name + " out of order or not a single column.");
    }
    if (m < 1 || m > MaxSide) {
      return Fail(reason, file, "has " + name + " of " + std::to_string(m) + " cells.");
    }
    FProfile p;
    p.X = x;
    p.Y = y;
    size_t pos = at + 144;
    size_t left = FirstBlockValues;
    for (int64_t k = 0; k < m; ++k) {
      // Moving on before a read, not after one, keeps a profile of exactly 146 cells from claiming
      // a second record. With 317 cells, 146 + 170 = 316 fill two records and the last cell opens
      // a third.
      if (left == 0) {
        at += RecordBytes;
        pos = at;
        left = NextBlockValues;
      }
      if (pos + 6 > bytes.size()) {
        return Fail(reason, file, "ends inside " + name + ".");
      }
      int64_t v = 0;
      if (!IntField(bytes.substr(pos, 6), v)) {
        return Fail(reason, file,
                    "has an unreadable elevation at cell " + std::to_string(k + 1) + " of " + name +
                        ".");
      }
      p.Metres.push_back(
          v <= VoidValue ? std::numeric_limits<float>::quiet_NaN()
                         : static_cast<float>((datum + dz * static_cast<double>(v)) * toMetres));
      pos += 6;
      --left;
    }
    // Skips the rest of the profile's last record, since each profile starts on a new one. The
    // file is a whole number of records and the last one read lay inside it, so at cannot pass the
    // end and the subtraction below cannot wrap.
    at += RecordBytes;
    profiles.push_back(std::move(p));
  }
  // What follows the profiles can only be the one accuracy record.
  if (bytes.size() - at > RecordBytes) {
    return Fail(reason, file, "has more records after its last profile than an accuracy record.");
  }
  // Every profile starts on the first profile's grid.
  double south = profiles[0].Y, north = profiles[0].Y;
  for (size_t c = 0; c < profiles.size(); ++c) {
    const FProfile& p = profiles[c];
    const double col = (p.X - profiles[0].X) / dx;
    const double row = (p.Y - profiles[0].Y) / dy;
    // Columns must follow one another without gaps, while a profile may start any whole number of
    // rows north or south of the first. The tolerance is a thousandth of a cell.
    if (std::fabs(col - static_cast<double>(c)) > 1e-3 || std::fabs(row - std::round(row)) > 1e-3) {
      return Fail(reason, file,
                  "has profile " + std::to_string(c + 1) + " off the grid of the first profile.");
    }
    south = std::min(south, p.Y);
    north = std::max(north, p.Y + dy * static_cast<double>(p.Metres.size() - 1));
  }
  // Counts cells, not intervals. With 10 m cells, one profile of 3 cells from y = 0 and one of 2
  // cells from y = -10 give south -10, north 20 and 4 rows.
  const double span = std::round((north - south) / dy) + 1.0;
  if (span > MaxSide) {
    return Fail(reason, file, "spans more than 20000 cells from south to north.");
  }
  dem.Title = std::string(Trimmed(a.substr(0, 40)));
  dem.Zone = static_cast<int32_t>(zone);
  dem.Cols = static_cast<int32_t>(cols);
  dem.Rows = static_cast<int32_t>(span);
  dem.West = profiles[0].X;
  dem.South = south;
  dem.Spacing = dx;
  // Profiles can differ in start and length, so cells that none of them reaches must already be
  // NaN.
  dem.Metres.assign(static_cast<size_t>(dem.Cols) * static_cast<size_t>(dem.Rows),
                    std::numeric_limits<float>::quiet_NaN());
  for (size_t c = 0; c < profiles.size(); ++c) {
    // The profile's first row above the common southern edge; rounding absorbs the small offset
    // tolerated by the grid check.
    const auto first = static_cast<size_t>(std::lround((profiles[c].Y - south) / dy));
    for (size_t k = 0; k < profiles[c].Metres.size(); ++k) {
      dem.Metres[(first + k) * static_cast<size_t>(dem.Cols) + c] = profiles[c].Metres[k];
    }
  }
  return true;
}

bool ReadUsgsDem(const std::string& path, FUsgsDem& dem, std::string* reason) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    return Fail(reason, path, "cannot be read: " + ec.message() + ".");
  }
  // Checked before the buffer is allocated; the parser repeats the limit for callers that hand it
  // bytes directly.
  if (size > MaxFileBytes) {
    return Fail(reason, path, "is larger than 64 MB, too large for a 7.5-minute quadrangle.");
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return Fail(reason, path, "cannot be read to its end.");
  }
  return ParseUsgsDem(bytes, path, dem, reason);
}

std::string UsgsDemBytes(const FUsgsDem& dem) {
  // Overwrites in place without changing the length, so the record stays 1024 bytes as long as the
  // text fits inside it.
  auto put = [](std::string& out, size_t at, const std::string& text) {
    out.replace(at, text.size(), text);
  };
  auto num = [](const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    std::string s(buffer);
    std::replace(s.begin(), s.end(), 'E', 'D');
    return s;
  };
  auto whole = [](int64_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%6lld", static_cast<long long>(v));
    return std::string(buffer);
  };
  std::string out(RecordBytes, ' ');
  put(out, 0, dem.Title.substr(0, 40));
  put(out, 144, whole(1) + whole(1) + whole(1) + whole(dem.Zone));
  put(out, 528, whole(2) + whole(2) + whole(4));
  put(out, 816, num("%12.5E", dem.Spacing) + num("%12.5E", dem.Spacing) + num("%12.5E", 0.01));
  put(out, 852, whole(1) + whole(dem.Cols));
  for (int32_t c = 0; c < dem.Cols; ++c) {
    // Voids at both ends of a column are left out and the profile's start moves north to match. A
    // column of nothing but voids still keeps its last cell, because the parser refuses a profile
    // of 0 cells.
    int32_t first = 0;
    int32_t last = dem.Rows - 1;
    while (first < last && std::isnan(dem.At(c, first))) {
      ++first;
    }
    while (last > first && std::isnan(dem.At(c, last))) {
      --last;
    }
    std::string record(RecordBytes, ' ');
    put(record, 0, whole(1) + whole(c + 1) + whole(last - first + 1) + whole(1));
    put(record, 24,
        num("%24.15E", dem.West + dem.Spacing * c) +
            num("%24.15E", dem.South + dem.Spacing * first) + num("%24.15E", 0.0));
    size_t pos = 144;
    size_t left = FirstBlockValues;
    for (int32_t r = first; r <= last; ++r) {
      if (left == 0) {
        out += record;
        record.assign(RecordBytes, ' ');
        pos = 0;
        left = NextBlockValues;
      }
      const float z = dem.At(c, r);
      // Heights are stored as whole hundredths of a metre, matching the 0.01 step in the header
      // and the datum of 0: 1.234 m becomes 123 and reads back as 1.23. A value must fit 6
      // characters, so heights must stay below 10000 m.
      put(record, pos, whole(std::isnan(z) ? VoidValue : std::lround(z * 100.0)));
      pos += 6;
      --left;
    }
    out += record;
  }
  return out;
}

// The environment variable's folder is tried first, then one to three levels above the source
// folder. A candidate counts only if it holds the named file, so a variable pointing elsewhere
// falls through to the others. The result is empty when none does.
std::string UsgsDemFolder() {
  std::vector<std::string> candidates;
  if (const char* dir = std::getenv("QVK_USGS_DEM_DIR"); dir != nullptr && *dir != '\0') {
    candidates.emplace_back(dir);
  }
  const std::filesystem::path source = QVK_SOURCE_DIR;
  for (const char* up : {"..", "../..", "../../.."}) {
    candidates.push_back((source / up / "shared/data/usgs-dem").lexically_normal().string());
  }
  for (const std::string& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir + "/san_francisco_north.dem", ec)) {
      return dir;
    }
  }
  return {};
}

std::string UsgsDemCutPath() {
  return std::string(QVK_SOURCE_DIR) + "/Tests/Fixtures/UsgsDem/sf_north_waterfront.dem";
}

FFixtureSite BuildDemSite(const std::string& folder, const FUsgsDem& dem,
                          const FDemSiteOptions& o) {
  const int32_t block = std::max(o.Block, 1);
  // Rounded up, so a remainder forms a narrower last block: 10 columns in blocks of 4 give 3
  // blocks, the last 2 pixels wide.
  const int32_t blocksX = (dem.Cols + block - 1) / block;
  const int32_t blocksY = (dem.Rows + block - 1) / block;
  FRasterSite r;
  r.Name = dem.Title.empty() ? "USGS terrain" : dem.Title;
  r.PixW = dem.Cols;
  r.PixH = dem.Rows;
  r.PixelSize = static_cast<float>(dem.Spacing);
  // DEM positions are cell centres, whereas the site's origin is the outer north-west corner. With
  // South 0, 3 rows and 10 m cells, the centres lie at 0, 10 and 20 and the northern edge at 25.
  r.OriginX = dem.West - 0.5 * dem.Spacing;
  r.OriginY = dem.South + (dem.Rows - 0.5) * dem.Spacing;
  r.NumLevels = o.NumLevels;
  const size_t pixels = static_cast<size_t>(r.PixW) * static_cast<size_t>(r.PixH);
  r.Ground.assign(pixels, 0.0f);
  r.PixNode.assign(pixels, NoNode);
  // Pixel rows run from the north; the DEM's from the south.
  auto ground = [&](int32_t x, int32_t y) { return dem.At(x, dem.Rows - 1 - y); };
  std::vector<int32_t> blockNode(static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY), -1);
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      const float z = ground(x, y);
      if (std::isnan(z)) {
        continue;
      }
      int32_t& node = blockNode[static_cast<size_t>((y / block) * blocksX + x / block)];
      // A compartment gets its number at the block's first pixel with a height, so numbers have no
      // gaps and a block of voids gets none. A block whose first pixel row is void can therefore
      // be numbered after its eastern neighbour.
      if (node < 0) {
        node = r.NumNodes++;
      }
      const size_t p =
          static_cast<size_t>(y) * static_cast<size_t>(r.PixW) + static_cast<size_t>(x);
      r.Ground[p] = z;
      r.PixNode[p] = static_cast<uint32_t>(node);
    }
  }
  const size_t n = static_cast<size_t>(r.NumNodes);
  r.NodeBC.assign(n, 0);
  std::vector<float> floor(n, std::numeric_limits<float>::infinity());
  std::vector<float> top(n, -std::numeric_limits<float>::infinity());
  std::vector<bool> water(n, false);
  for (int32_t y = 0; y < r.PixH; ++y) {
    for (int32_t x = 0; x < r.PixW; ++x) {
      const size_t p =
          static_cast<size_t>(y) * static_cast<size_t>(r.PixW) + static_cast<size_t>(x);
      if (r.PixNode[p] == NoNode) {
        continue;
      }
      const size_t i = r.PixNode[p];
      floor[i] = std::min(floor[i], r.Ground[p]);
      top[i] = std::max(top[i], r.Ground[p]);
      if (r.Ground[p] > 0.0f) {
        continue;
      }
      water[i] = true;
      // Ground at or below 0 m is water. Water on the grid's rim or sharing an edge with a void
      // pixel opens its whole compartment to the tide, even if it is a single pixel; diagonal
      // neighbours do not count.
      bool border = x == 0 || y == 0 || x == r.PixW - 1 || y == r.PixH - 1;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int32_t nx = x + dx, ny = y + dy;
        border = border || (nx >= 0 && ny >= 0 && nx < r.PixW && ny < r.PixH &&
                            r.PixNode[static_cast<size_t>(ny * r.PixW + nx)] == NoNode);
      }
      if (border) {
        r.NodeBC[i] = 1;
      }
    }
  }
  FFixtureSite f = BuildRasterSite(folder, r);
  if (!f.Ok) {
    return f;
  }
  // TideRows must be at least 1, because the start levels below read tide[0].
  std::vector<float> tide;
  for (int32_t row = 0; row < o.TideRows; ++row) {
    const double t = static_cast<double>(row) * o.TideStep;
    tide.push_back(static_cast<float>(
        o.TideMean + o.TideAmplitude * std::sin(2.0 * std::numbers::pi * t / o.TidePeriod)));
  }
  SetTide(f, {"bay_edge"}, o.TideStep, tide);
  f.Site.TEnd = o.TideStep * static_cast<float>(o.TideRows - 1);
  // Two equal rows, at the start and at TEnd, keep the rain constant over the whole run.
  SetForcing(f, {"rain_mm_h"}, f.Site.TEnd, {o.RainMmPerHour, o.RainMmPerHour});
  f.Site.NodeEta0.resize(n);
  int32_t inland = 0;
  for (size_t i = 0; i < n; ++i) {
    // Any compartment with a water pixel starts at the first tide level, or at its floor if that
    // is higher, even when it has no link to the open edge. The others start at their floor, which
    // means dry.
    f.Site.NodeEta0[i] = water[i] ? std::max(floor[i], tide[0]) : floor[i];
    // Picks the compartment with the highest pixel; on a tie the lower number stays.
    if (top[i] > top[static_cast<size_t>(inland)]) {
      inland = static_cast<int32_t>(i);
    }
    // Names the lowest-numbered open compartment. A site without open water has no "edge" entry,
    // so a test must check before using it.
    if (r.NodeBC[i] != 0 && f.Nodes.count("edge") == 0) {
      f.Nodes["edge"] = static_cast<int32_t>(i);
    }
  }
  f.Nodes["inland"] = inland;
  return f;
}

} // namespace qvk::test
