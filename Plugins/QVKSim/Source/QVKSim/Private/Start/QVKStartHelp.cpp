/*
 * Holds the fixed texts of the start page's reading pages and flattens headed sections into the
 * lines a text page shows. The library and controls tables are constant arrays handed out as
 * spans, while the credits are built once on first use. The library table feeds both
 * LibraryCredits and the Software section of the credits, so one edit there changes both.
 */
#include "Start/QVKStartHelp.h"

#include "Platform/Core/QVKText.h"

std::vector<FQVKTextPageLine> TextPageLines(std::span<const FQVKHelpSection> sections) {
  std::vector<FQVKTextPageLine> lines;
  for (const FQVKHelpSection& section : sections) {
    // A section without a heading adds only its paragraphs, so its text follows straight on from
    // the section before.
    if (!section.Heading.empty()) {
      lines.push_back({true, section.Heading});
    }
    // The body is cut at newlines and empty pieces are dropped, so a section "Rain" with the body
    // "a\n\nb" gives the heading Rain and the lines a and b. The strings are moved out of the
    // split result; the section itself is const and keeps its text.
    for (std::string& paragraph : qvk::Split(section.Body, '\n', false)) {
      lines.push_back({false, std::move(paragraph)});
    }
  }
  return lines;
}

namespace {

// Row order is the order in which the credits list the libraries. BuildName does not reach the
// page text, since SoftwareCreditBody prints only the name and the licence.
const FQVKLibraryCredit Libraries[] = {
    {"Qt6", "Qt 6 (Widgets and OpenGL Widgets), by The Qt Company and contributors",
     "GNU Lesser General Public License version 3"},
    {"nlohmann_json", "JSON for Modern C++, by Niels Lohmann", "MIT License"},
    {"ZLIB", "zlib, by Jean-loup Gailly and Mark Adler", "zlib License"},
    {"libzstd", "Zstandard, by Meta Platforms", "BSD License"},
    {"OpenSSL", "OpenSSL, by the OpenSSL Project", "Apache License 2.0"},
    {"PNG", "libpng, by the PNG Development Group", "PNG Reference Library License version 2"},
    {"JPEG", "libjpeg-turbo, by the libjpeg-turbo Project and the Independent JPEG Group",
     "IJG License and BSD 3-Clause License"},
    {"TBB", "oneAPI Threading Building Blocks (oneTBB), by Intel and contributors",
     "Apache License 2.0"},
    {"CURL", "libcurl, by Daniel Stenberg and contributors", "curl License"},
    {"libsecret-1", "libsecret, by the GNOME Project",
     "GNU Lesser General Public License version 2.1"},
};

// Writes one sentence per library, each ended by a newline, so TextPageLines later makes each
// library its own paragraph. The newline after the last one leaves an empty piece, which the split
// drops.
std::string SoftwareCreditBody() {
  std::string body;
  for (const FQVKLibraryCredit& library : Libraries) {
    // The first operand has to be a std::string, because two plain char pointers cannot be added.
    body += std::string(library.Name) + " (" + library.Licence + ").\n";
  }
  return body;
}

// Where a row names several keys, the parts of its description follow the same order, divided by
// semicolons: in the "O   K   I   C" row, O goes with place names and C with contours.
// Neighbouring literals are joined without a blank, so a text broken over two source lines must
// carry its own blank at the break.
const FQVKControlsRow Controls[] = {
    {"W A S D", "fly over the map"},
    {"Q / E", "turn around the point in the middle of the screen"},
    {"Mouse wheel", "zoom; with Shift, flying speed"},
    {"[  ]", "slower / faster simulation"},
    {"P   R", "pause; restart the run (press R twice)"},
    {"N", "Create Scenario page"},
    {"X", "turn off (or back on) the readout that appears when the mouse rests on the map: "
          "ground height, water depth and rain there"},
    {"F", "newly flooded: land that flooded during the run, at its highest water (F again to go "
          "back)"},
    {"G", "creek gauges"},
    {"Right-click", "on the map: place your own gauge there (double-click its name to rename), "
                    "or look up its historical flooding"},
    {"M   T", "mini-map (radar rain, flooded land; click it to go there); rain drawn on the "
              "land"},
    {"O   K   I   C", "place names; roads; aerial photo; contours"},
    {"B", "the model's compartments within 3 km of the middle of the screen, with an arrow to "
          "where each drains first (B again to hide)"},
    {"Click graph", "replay any recorded moment (drag to scrub)"},
    {",   .   L", "step back / forward 10 minutes; back to live"},
    {"/", "find a place, gauge or latitude longitude"},
    {"H", "hide the panels"},
    {"Esc", "this menu, with the run paused behind it (Esc again, or Back to the run, carries "
            "on)"},
    {"U", "units: metric or US (feet, cfs, inches, mph)"},
};

} // namespace

// The span takes its length from the array, so a new row needs no count changed. The array lives
// as long as the program, and callers may keep the span.
std::span<const FQVKLibraryCredit> LibraryCredits() {
  return Libraries;
}

std::span<const FQVKControlsRow> ControlsRows() {
  return Controls;
}

// The sections are built at the first call, and later calls return the same vector, so the
// reference stays valid. A newline inside a body starts a new paragraph on the page; the other
// line breaks in the source only join literals.
const std::vector<FQVKHelpSection>& CreditsSections() {
  static const std::vector<FQVKHelpSection> sections = {
      {"Terrain and depths",
       "USGS 3D Elevation Program (3DEP): 1 m bare-earth lidar of the low ground (2018 to 2023 "
       "surveys), used at 2 m, and 1/3 arc-second (about 10 m) terrain for the watershed.\n"
       "USGS 1 m terrain of the South Bay shoreline.\n"
       "NOAA National Centers for Environmental Information (NCEI): San Francisco Bay 1/3 "
       "arc-second coastal digital elevation model, for the bay floor and the ocean."},
      {"Water",
       "NOAA Tides and Currents (CO-OPS): measured water levels and tide predictions at San "
       "Francisco (Golden Gate, station 9414290) and Martinez-Amorco Pier (Carquinez Strait, "
       "station 9415102).\n"
       "USGS Water Data for the Nation: live and archived creek flows at ten stream gauges.\n"
       "USGS Network-Linked Data Index (NLDI) and the National Hydrography Dataset (NHDPlus): "
       "basin outlines and stream lines, used to check and correct the creek catchments.\n"
       "NOAA California-Nevada River Forecast Center: monthly reservoir storage.\n"
       "California Department of Water Resources, California Data Exchange Center (CDEC): daily "
       "net Delta outflow."},
      {"Rain", "NOAA NCEI climate archive: hourly records of the airport weather stations (Local "
               "Climatological Data) and daily records of volunteer and cooperative rain gauges "
               "(GHCN-Daily, including the CoCoRaHS network)."},
      {"Maps and imagery",
       "USGS The National Map: aerial imagery.\n"
       "Place names: \u00a9 OpenStreetMap contributors (Open Database License)."},
      {"Levees",
       "The Alviso shoreline levee follows the South San Francisco Bay Shoreline Project (U.S. "
       "Army Corps of Engineers, Santa Clara Valley Water District and California State Coastal "
       "Conservancy)."},
      // What the program itself is built on, as the build links it.
      {"Software", SoftwareCreditBody()},
  };
  return sections;
}
