/*
 * Converts between degrees and zone 10 metres with closed series, so neither direction iterates.
 * Both work from the offset to the central meridian: the forward series adds powers of it to the
 * meridian arc, and the inverse first finds the latitude whose arc matches the northing, then
 * corrects for the offset. Neither function checks its input range. The two share the constants
 * below, and the arc coefficients in each have the ellipsoid and scale factor built in, so
 * changing a constant alone would break their agreement.
 */
#include "Site/QVKProjection.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double SemiMajor = 6378137.0;
constexpr double E2 = 0.006694380022900787;      // first eccentricity squared (GRS 80)
constexpr double EPrime2 = 0.006739496775478957; // second eccentricity squared
constexpr double K0 = 0.9996;
constexpr double FalseEasting = 500000.0;
constexpr double CentralMeridianDeg = -123.0;
constexpr double DegToRad = std::numbers::pi / 180.0;

} // namespace

// The transverse Mercator series of the USGS working manual; within a few degrees of the central
// meridian they agree with the exact projection to well under a millimetre.
void LatLonToUtm10(double lat, double lon, double& outEasting, double& outNorthing) {
  const double phi = lat * DegToRad;
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double tanPhi = std::tan(phi);
  const double n = SemiMajor / std::sqrt(1.0 - E2 * sinPhi * sinPhi);
  const double t = tanPhi * tanPhi;
  const double c = EPrime2 * cosPhi * cosPhi;
  // Longitude offset in radians, shrunk by the cosine of latitude. At 37.5 N, 122 W it is about
  // 0.01385, which puts the easting near 588.4 km.
  const double a = (lon - CentralMeridianDeg) * DegToRad * cosPhi;
  // Meridional arc, coefficients already multiplied by the scale factor.
  const double m = 6364902.166250085 * phi - 16032.09300840853 * std::sin(2.0 * phi) +
                   16.825468012862355 * std::sin(4.0 * phi) -
                   0.02179204622605998 * std::sin(6.0 * phi);
  const double a2 = a * a;
  const double a3 = a2 * a;
  const double a4 = a2 * a2;
  const double a5 = a4 * a;
  const double a6 = a4 * a2;
  // Odd powers of a, so points west of the meridian fall below 500000; the northing uses even
  // powers and is the same on both sides.
  outEasting = K0 * n *
                   (a + (1.0 - t + c) * a3 / 6.0 +
                    (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * EPrime2) * a5 / 120.0) +
               FalseEasting;
  outNorthing = m + K0 * n * tanPhi *
                        (a2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * a4 / 24.0 +
                         (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * EPrime2) * a6 / 720.0);
}

void Utm10ToLatLon(double easting, double northing, double& outLat, double& outLon) {
  // The factor is the reciprocal of the leading arc coefficient above, turning the northing into
  // an angle.
  const double mu = northing * 1.5711160578437533e-7;
  // Latitude on the central meridian with this northing; the terms below are all evaluated there.
  const double phi1 =
      mu + 0.0025188265967581876 * std::sin(2.0 * mu) + 3.700949071964013e-6 * std::sin(4.0 * mu) +
      7.447813877211133e-9 * std::sin(6.0 * mu) + 1.7035993573185923e-11 * std::sin(8.0 * mu);
  const double sinPhi1 = std::sin(phi1);
  const double cosPhi1 = std::cos(phi1);
  const double tanPhi1 = std::tan(phi1);
  const double w = 1.0 - E2 * sinPhi1 * sinPhi1;
  const double n1 = SemiMajor / std::sqrt(w);
  // Radius of curvature along the meridian, while n1 is the one across it.
  const double r1 = SemiMajor * (1.0 - E2) / (w * std::sqrt(w));
  const double t1 = tanPhi1 * tanPhi1;
  const double c1 = EPrime2 * cosPhi1 * cosPhi1;
  const double d = (easting - FalseEasting) / (n1 * K0);
  const double d2 = d * d;
  const double d3 = d2 * d;
  const double d4 = d2 * d2;
  const double d5 = d4 * d;
  const double d6 = d4 * d2;
  const double phi =
      phi1 -
      (n1 * tanPhi1 / r1) *
          (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - 9.0 * EPrime2) * d4 / 24.0 +
           (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - 252.0 * EPrime2 - 3.0 * c1 * c1) * d6 /
               720.0);
  // Dividing by the cosine undoes the shrinking of the offset, so the result is undefined at the
  // poles.
  const double lambda =
      (d - (1.0 + 2.0 * t1 + c1) * d3 / 6.0 +
       (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + 8.0 * EPrime2 + 24.0 * t1 * t1) * d5 / 120.0) /
      cosPhi1;
  outLat = phi / DegToRad;
  outLon = CentralMeridianDeg + lambda / DegToRad;
}
