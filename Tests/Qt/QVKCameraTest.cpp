#include "Platform/Qt/QVKCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 24-bit depth buffer tells two depths apart when they are at least one step apart.
constexpr double DepthSteps = 16777215.0;

TEST(CameraTest, NearPlaneFollowsHeightSoTheGroundNeverFightsForDepth) {
  const struct {
    const char* Name;
    double HeightCm;
    double DistanceCm;   // to the ground looked at
    double SeparationCm; // of two surfaces that must stay apart (a levee line on its crest)
  } cases[] = {
      {"30 m up, looking at ground 100 m away", 3000.0, 10000.0, 20.0},
      {"30 m up, looking at ground 5 km away", 3000.0, 500000.0, 2000.0},
      {"100 km up, looking at the map below", 1.0e7, 1.2e7, 20000.0},
  };
  const double bayExtentCm = 1.2e7; // about 120 km of map diagonal
  for (const auto& c : cases) {
    const qvk::FCameraPlanes planes = qvk::PlanesForHeight(c.HeightCm, bayExtentCm);
    EXPECT_LT(planes.Near, c.HeightCm) << c.Name;
    EXPECT_GT(planes.Far, c.DistanceCm) << c.Name;
    const double a = qvk::WindowDepth(planes, c.DistanceCm);
    const double b = qvk::WindowDepth(planes, c.DistanceCm + c.SeparationCm);
    EXPECT_GT((b - a) * DepthSteps, 1.0) << c.Name;
  }
}

TEST(CameraTest, ViewsLookWhereTheyPoint) {
  // x east, y south, z up: north is -y.
  const struct {
    const char* Name;
    float Pitch;
    float Yaw;
    std::array<double, 3> Point; // relative to the camera
    double ExpectX;              // sign of the point's screen x, and of its screen y
    double ExpectY;
  } cases[] = {
      {"straight down, east is to the right", -90.0f, 0.0f, {100.0, 0.0, -1000.0}, 1.0, 0.0},
      {"straight down, north is up", -90.0f, 0.0f, {0.0, -100.0, -1000.0}, 0.0, 1.0},
      {"level and facing east, south is to the right", 0.0f, 90.0f, {1000.0, 100.0, 0.0}, 1.0, 0.0},
      {"level and facing north, up is up", 0.0f, 0.0f, {0.0, -1000.0, 100.0}, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    qvk::FCameraView view;
    view.PitchDeg = c.Pitch;
    view.YawDeg = c.Yaw;
    const qvk::FCameraMatrices m =
        qvk::MakeCameraMatrices(view, 1.5f, qvk::PlanesForHeight(1000.0, 1e5));
    const auto& v = m.ViewProjection;
    const auto row = [&](int r) {
      return v[static_cast<size_t>(r)] * c.Point[0] + v[static_cast<size_t>(4 + r)] * c.Point[1] +
             v[static_cast<size_t>(8 + r)] * c.Point[2] + v[static_cast<size_t>(12 + r)];
    };
    const double w = row(3);
    ASSERT_GT(w, 0.0) << c.Name << ": the point is behind the camera";
    const double x = row(0) / w;
    const double y = row(1) / w;
    EXPECT_EQ(x > 0.01 ? 1.0 : (x < -0.01 ? -1.0 : 0.0), c.ExpectX) << c.Name << " x " << x;
    EXPECT_EQ(y > 0.01 ? 1.0 : (y < -0.01 ? -1.0 : 0.0), c.ExpectY) << c.Name << " y " << y;
    const double z = row(2) / w;
    EXPECT_GT(z, -1.0) << c.Name;
    EXPECT_LT(z, 1.0) << c.Name;
  }
}

} // namespace
