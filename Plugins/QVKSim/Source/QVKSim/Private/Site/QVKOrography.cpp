/*
 * Reduces the ground raster to cells of about 400 m and derives two rain factors per cell for one
 * inflow direction. Block means are smoothed first, then turned into slopes along the wind, and
 * both factors come from walking upwind over those two fields. The order matters: slopes and ridge
 * heights must both come from the smoothed grid. Row 0 is the northern edge, so rows grow
 * southward throughout.
 */
#include "Site/QVKOrography.h"

#include "Site/QVKScenario.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

int64_t RoundToInt(double x) {
  return static_cast<int64_t>(std::floor(x + 0.5));
}

// Running mean along rows (horizontal) or columns, each window cut to the grid.
void SmoothPass(std::vector<double>& h, int64_t w, int64_t hgt, int64_t e, bool alongRows) {
  std::vector<double> out(h.size());
  const int64_t outer = alongRows ? hgt : w;
  const int64_t inner = alongRows ? w : hgt;
  // One entry longer than the line, so a window sum is one subtraction and the cost does not grow
  // with e.
  std::vector<double> prefix(static_cast<size_t>(inner) + 1);
  for (int64_t o = 0; o < outer; ++o) {
    auto at = [&](int64_t i) -> size_t {
      return static_cast<size_t>(alongRows ? o * w + i : i * w + o);
    };
    prefix[0] = 0.0;
    for (int64_t i = 0; i < inner; ++i) {
      prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + h[at(i)];
    }
    for (int64_t i = 0; i < inner; ++i) {
      // The divisor is the number of cells really covered: with e = 4, cell 0 averages the five
      // cells 0 to 4.
      const int64_t lo = std::max<int64_t>(0, i - e);
      const int64_t hi = std::min<int64_t>(inner - 1, i + e);
      out[at(i)] = (prefix[static_cast<size_t>(hi) + 1] - prefix[static_cast<size_t>(lo)]) /
                   static_cast<double>(hi - lo + 1);
    }
  }
  h.swap(out);
}

} // namespace

void BuildOrographyGrid(FQVKSiteNetwork& site, float inflowFromDeg, float rainShadow) {
  // Cleared before the checks, so an early return leaves an empty grid, not the previous one.
  site.Oro.clear();
  site.OroW = 0;
  site.OroH = 0;
  const int64_t pixW = site.PixW;
  const int64_t pixH = site.PixH;
  // Written as a negated comparison so that a NaN pixel size is rejected too.
  if (pixW < 1 || pixH < 1 || static_cast<size_t>(pixW * pixH) != site.PixZ.size() ||
      !(site.PixelSize > 0.0f) || !std::isfinite(site.PixelSize)) {
    return;
  }
  const double pixelSize = site.PixelSize;
  // With 30 m pixels, 400 / 30 rounds to 13, giving cells of 390 m.
  const int64_t block = std::max<int64_t>(1, RoundToInt(400.0 / pixelSize));
  const double cell = static_cast<double>(block) * pixelSize;
  // Rounds up, so leftover pixels get a cell of their own: 100 pixels in blocks of 13 make 8
  // cells, the last averaging 9 pixels.
  const int64_t w = (pixW + block - 1) / block;
  const int64_t h = (pixH + block - 1) / block;

  // Block means of the ground, clamped to 0..5000 m.
  std::vector<double> height(static_cast<size_t>(w * h), 0.0);
  std::vector<int64_t> count(height.size(), 0);
  for (int64_t r = 0; r < pixH; ++r) {
    for (int64_t c = 0; c < pixW; ++c) {
      const size_t cellIndex = static_cast<size_t>((r / block) * w + c / block);
      const float z = site.PixZ[static_cast<size_t>(r * pixW + c)];
      // A NaN pixel adds zero height but is still counted, so missing ground acts as sea level.
      height[cellIndex] += std::isnan(z) ? 0.0 : std::clamp(static_cast<double>(z), 0.0, 5000.0);
      ++count[cellIndex];
    }
  }
  for (size_t i = 0; i < height.size(); ++i) {
    height[i] /= static_cast<double>(std::max<int64_t>(count[i], 1));
  }

  // Half-width in cells: 390 m cells give 4, a window of 9 cells.
  const int64_t e = std::max<int64_t>(1, RoundToInt(1750.0 / cell));
  for (int pass = 0; pass < 2; ++pass) {
    SmoothPass(height, w, h, e, true);
    SmoothPass(height, w, h, e, false);
  }

  const double theta = static_cast<double>(inflowFromDeg) * std::numbers::pi / 180.0;
  const double sinT = std::sin(theta);
  const double cosT = std::cos(theta);
  // Unit vector (east, north) of where the air goes: inflow from 225 degrees gives about (0.71,
  // 0.71), towards the north-east.
  const double dx = -sinT;
  const double dy = -cosT;
  auto hAt = [&](int64_t r, int64_t c) {
    r = std::clamp<int64_t>(r, 0, h - 1);
    c = std::clamp<int64_t>(c, 0, w - 1);
    return height[static_cast<size_t>(r * w + c)];
  };
  std::vector<double> upslope(height.size(), 0.0);
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t c = 0; c < w; ++c) {
      // Rise of the ground per metre along the wind; the row difference is north minus south.
      // Falling ground is cut to zero below.
      const double u = (hAt(r, c + 1) - hAt(r, c - 1)) * dx / (2.0 * cell) +
                       (hAt(r - 1, c) - hAt(r + 1, c)) * dy / (2.0 * cell);
      upslope[static_cast<size_t>(r * w + c)] = std::max(0.0, u);
    }
  }

  const double shadowStrength = std::clamp(static_cast<double>(rainShadow), 0.0, 0.8);
  site.Oro.resize(height.size());
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t c = 0; c < w; ++c) {
      // Samples going upwind from the cell.
      auto sample = [&](double d, int64_t& sr, int64_t& sc) {
        // From 225 degrees, 1000 m with 400 m cells moves two columns west and two rows south.
        sc = RoundToInt(static_cast<double>(c) + d * sinT / cell);
        sr = RoundToInt(static_cast<double>(r) - d * cosT / cell);
        return sr >= 0 && sr < h && sc >= 0 && sc < w;
      };
      double sum = 0.0;
      for (int k = 0; k <= 12; ++k) {
        int64_t sr = 0;
        int64_t sc = 0;
        if (sample(1000.0 * k, sr, sc)) {
          sum += upslope[static_cast<size_t>(sr * w + sc)];
        }
      }
      // Thirteen samples averaging a 3.5 % climb sum to 0.455, which gives a lift of 1.0.
      const double lift = std::clamp(sum * 2.1978023, 0.0, 1.5);
      double ridge = 0.0;
      for (int k = 12; k <= 40; ++k) {
        int64_t sr = 0;
        int64_t sc = 0;
        // A straight ray that has left the grid cannot come back, so the search ends here.
        if (!sample(1000.0 * k, sr, sc)) {
          break;
        }
        ridge = std::max(ridge, height[static_cast<size_t>(sr * w + sc)]);
      }
      // Shadow starts once the ridge is 100 m above the cell and is full at 500 m. A ridge 300 m
      // higher gives s = 0.5, and a strength of 0.4 then leaves a factor of 0.8.
      const double s =
          std::clamp((ridge - height[static_cast<size_t>(r * w + c)] - 100.0) * 0.0025, 0.0, 1.0);
      const double shadow = 1.0 - s * shadowStrength;
      site.Oro[static_cast<size_t>(r * w + c)] =
          FQVKVec2f{static_cast<float>(lift), static_cast<float>(shadow)};
    }
  }
  site.OroCell = static_cast<float>(cell);
  site.OroW = static_cast<int32_t>(w);
  site.OroH = static_cast<int32_t>(h);
}

void BuildOrographyGrid(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario) {
  BuildOrographyGrid(site, scenario.InflowFromDeg, scenario.RainShadow);
}
