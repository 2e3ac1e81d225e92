/*
 * Checks the conversion between latitude and longitude and UTM zone 10 metres, first against known
 * points and then by converting a grid of points there and back, with a tolerance of one
 * millimetre in both.
 */
#include "Site/QVKProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A rounded length is enough, since it merely turns tiny angle errors into metres.
constexpr double MetresPerDegreeLat = 111000.0;

} // namespace

// Reference coordinates from the exact transverse Mercator projection (Krüger's series to sixth
// order on GRS 80, good to nanometres here); the working-manual series must agree to a millimetre.
TEST(QVKProjection, MatchesReferencePoints) {
  const struct {
    const char* Place;
    double Lat, Lon, Easting, Northing;
  } points[] = {
      {"Golden Gate Bridge", 37.8199, -122.4783, 545915.8162, 4185961.0390},
      {"Alviso", 37.4266, -121.9733, 590840.1279, 4142692.8733},
      {"Carquinez Bridge", 38.0613, -122.2264, 567863.9370, 4212898.8757},
      {"San Jose", 37.3382, -121.8863, 598653.6970, 4132972.6416},
      {"Petaluma", 38.2324, -122.6367, 531795.8968, 4231663.1781},
      {"Livermore", 37.6819, -121.7680, 608633.9983, 4171236.1228},
      {"central meridian", 38.0, -123.0, 500000.0, 4205815.0198},
      {"equator on the central meridian", 0.0, -123.0, 500000.0, 0.0},
  };
  for (const auto& p : points) {
    double easting = 0, northing = 0;
    LatLonToUtm10(p.Lat, p.Lon, easting, northing);
    // On the central meridian the easting is exactly 500000, the UTM false easting, so those rows
    // test the northing by itself.
    EXPECT_NEAR(easting, p.Easting, 0.001) << p.Place;
    EXPECT_NEAR(northing, p.Northing, 0.001) << p.Place;
  }
}

TEST(QVKProjection, RoundTripsAcrossTheMap) {
  double worst = 0.0;
  for (double lat = 36.8; lat <= 38.9; lat += 0.05) {
    for (double lon = -123.2; lon <= -121.2; lon += 0.05) {
      double easting = 0, northing = 0, backLat = 0, backLon = 0;
      LatLonToUtm10(lat, lon, easting, northing);
      Utm10ToLatLon(easting, northing, backLat, backLon);
      const double dNorth = (backLat - lat) * MetresPerDegreeLat;
      // A degree of longitude shrinks with the cosine of the latitude, to about 88.6 km at 37
      // degrees; without the factor eastward errors would be overstated.
      const double dEast =
          (backLon - lon) * MetresPerDegreeLat * std::cos(lat * std::numbers::pi / 180.0);
      // Keeping the largest distance leaves one assertion for well over a thousand points.
      worst = std::max(worst, std::hypot(dNorth, dEast));
    }
  }
  EXPECT_LT(worst, 0.001) << "metres";
}
