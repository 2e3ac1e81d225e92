#pragma once
// Small sites for the extras and gauge tests: raster sites as a loaded network (written with the
// fixture maker and read back), the UTM point of a map pixel, and a fake run recording.

#include "Fixtures/QVKFixtureSites.h"

#include "Site/QVKProjection.h"
#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteReader.h"
#include "Site/QVKUserGauges.h"

#include "Platform/Core/QVKFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvk::test {

// Writes a described site (with extra files) and reads it back as the program would.
inline FQVKSiteNetwork WriteAndRead(FFixtureSite fixture,
                                    const std::map<std::string, std::string>& extraFiles = {}) {
  for (const auto& [name, text] : extraFiles) {
    fixture.ExtraFiles[name] = text;
  }
  FQVKSiteNetwork site;
  std::string error;
  EXPECT_TRUE(fixture.Ok) << fixture.Error;
  EXPECT_TRUE(WriteFixtureSite(fixture, error)) << error;
  EXPECT_TRUE(ReadSiteFolder(site, fixture.Folder, error)) << error;
  return site;
}

// A flat site of w x h pixels in square compartments of `block` pixels, every compartment usable,
// ground `ground`.
inline FRasterSite FlatRaster(int32_t w, int32_t h, int32_t block, float pixelSize,
                              float ground = 1.0f) {
  FRasterSite r;
  r.PixW = w;
  r.PixH = h;
  r.PixelSize = pixelSize;
  r.Ground.assign(static_cast<size_t>(w) * static_cast<size_t>(h), ground);
  r.PixNode = BlockNodes(w, h, block);
  r.NumNodes = ((w + block - 1) / block) * ((h + block - 1) / block);
  r.NumLevels = 4;
  return r;
}

// Latitude and longitude of a point in map metres (x east, y north of the upper-left corner).
inline void MapPointToLatLon(const FQVKSiteNetwork& site, double x, double y, double& lat,
                             double& lon) {
  Utm10ToLatLon(site.OriginX + x, site.OriginY + y, lat, lon);
}

// Latitude and longitude of a pixel's centre.
inline void PixelToLatLon(const FQVKSiteNetwork& site, int32_t column, int32_t row, double& lat,
                          double& lon) {
  MapPointToLatLon(site, (column + 0.5) * site.PixelSize, -(row + 0.5) * site.PixelSize, lat, lon);
}

// A recording held in memory: one level set per frame.
class FFakeRecording : public IQVKRecordedLevels {
public:
  std::vector<float> Times;
  std::vector<std::vector<float>> Levels;
  std::vector<bool> Unreadable;

  int32_t NumFrames() const override { return static_cast<int32_t>(Times.size()); }
  float GetFrameTime(int32_t frame) const override { return Times[static_cast<size_t>(frame)]; }
  bool ReadFrame(int32_t frame, std::vector<float>& levels) const override {
    const size_t f = static_cast<size_t>(frame);
    if (f < Unreadable.size() && Unreadable[f]) {
      return false;
    }
    levels = Levels[f];
    return true;
  }
};

} // namespace qvk::test
