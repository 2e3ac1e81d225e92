// Writes the small cut of the San Francisco North quadrangle that the tests read
// (Tests/Fixtures/UsgsDem, run by hand when the cut changes).

#include "Fixtures/QVKFixtureUsgsDem.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  using namespace qvk::test;
  const std::string folder = argc > 1 ? argv[1] : UsgsDemFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "No folder of the USGS elevation files was found or given.\n");
    return 1;
  }
  FUsgsDem dem;
  std::string reason;
  if (!ReadUsgsDem(folder + "/san_francisco_north.dem", dem, &reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  const std::string bytes =
      UsgsDemBytes(dem.Cut(UsgsCutCol0, UsgsCutRow0, UsgsCutSize, UsgsCutSize));
  std::ofstream out(UsgsDemCutPath(), std::ios::binary);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "Could not write %s.\n", UsgsDemCutPath().c_str());
    return 1;
  }
  std::printf("Wrote %s: %zu bytes.\n", UsgsDemCutPath().c_str(), bytes.size());
  return 0;
}
