#pragma once
// UTM zone 10 north on GRS 80, the frame of the site maps, and latitude/longitude in degrees.

void LatLonToUtm10(double lat, double lon, double& outEasting, double& outNorthing);
void Utm10ToLatLon(double easting, double northing, double& outLat, double& outLon);
