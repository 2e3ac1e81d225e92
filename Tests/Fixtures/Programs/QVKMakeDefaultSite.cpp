// Writes the program's default site, the synthetic demo bay, into a folder (Data/DefaultBay of
// the source tree unless a folder is given).

#include "Fixtures/QVKFixtureSites.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::string(QVK_SOURCE_DIR) + "/Data/DefaultBay";
  const qvk::test::FFixtureSite site = qvk::test::MakeDefaultBay(folder);
  if (!site.Ok) {
    std::fprintf(stderr, "Could not write the default site: %s\n", site.Error.c_str());
    return 1;
  }
  std::printf("Wrote %s: %d compartments, %d links, %d x %d pixels.\n", folder.c_str(),
              site.Site.NumNodes, site.Site.NumLinks, site.Site.PixW, site.Site.PixH);
  return 0;
}
