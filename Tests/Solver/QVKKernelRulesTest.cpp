// The rules the kernels share with the host: stage tables, the forcing table and the constants
// the provenance record reads from the shipped sources.
#include "Solver/QVKSolverKernels.h"

#include "Site/QVKVersionInfo.h"

#include "Platform/Core/QVKFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Three compartments: a bowl, a table with two rows of equal volume, and a flat one-row cell.
FQVKSiteNetwork StageSite() {
  FQVKSiteNetwork s;
  s.NumNodes = 3;
  s.NumLevels = 4;
  s.NodeLev = {-2.0f, -0.5f, 1.25f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f, 5.0f, 5.0f, 5.0f, 5.0f};
  s.NodeVol = {0.0f, 130.0f, 2600.5f, 9000.0f, 0.0f, 40.0f, 40.0f, 90.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  s.NodeArea = {10.0f, 400.0f, 2300.0f, 4100.0f, 80.0f, 80.0f,
                80.0f, 120.0f, 0.0f,    0.0f,    0.0f,  0.0f};
  return s;
}

TEST(StageTables, KernelsAndSiteAgreeToTheBitAtEveryLevel) {
  const FQVKSiteNetwork s = StageSite();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-3.0f, 9.0f);
  std::uniform_real_distribution<float> volume(-10.0f, 20000.0f);
  for (int32_t node = 0; node < s.NumNodes; ++node) {
    for (int i = 0; i < 20000; ++i) {
      const float x = level(random);
      ASSERT_EQ(KernelVolumeAtLevel(s, node, x), s.VolumeAtLevel(node, x)) << node << " " << x;
      const float v = volume(random);
      ASSERT_EQ(KernelLevelAtVolume(s, node, v), s.LevelAtVolume(node, v)) << node << " " << v;
    }
    for (int r = 0; r < s.NumLevels; ++r) {
      const float x = s.NodeLev[static_cast<size_t>(node * s.NumLevels + r)];
      EXPECT_EQ(KernelVolumeAtLevel(s, node, x), s.VolumeAtLevel(node, x));
      const float v = s.NodeVol[static_cast<size_t>(node * s.NumLevels + r)];
      EXPECT_EQ(KernelLevelAtVolume(s, node, v), s.LevelAtVolume(node, v));
    }
  }
}

// The flood step keeps a copy of each compartment's current row; wherever the volume wanders,
// through rows, above the table and back, the level is the site's to the bit.
TEST(StageTables, TheKeptRowGivesTheSameLevelAsTheTable) {
  const FQVKSiteNetwork s = StageSite();
  std::vector<qvk::kernel::float4> rows;
  std::mt19937 random(3);
  std::normal_distribution<float> step(0.0f, 300.0f);
  for (int32_t node = 0; node < s.NumNodes; ++node) {
    float v = 50.0f;
    for (int i = 0; i < 20000; ++i) {
      v = std::fabs(v + step(random));
      if (i % 997 == 0) {
        v = 0.0f;
      }
      ASSERT_EQ(KernelLevelAtVolumeCached(s, node, v, rows), s.LevelAtVolume(node, v))
          << node << " " << v;
    }
  }
}

TEST(StageTables, ALevelComesBackFromItsVolume) {
  const FQVKSiteNetwork s = StageSite();
  for (int32_t node = 0; node < 2; ++node) {
    for (float x = s.NodeLev[static_cast<size_t>(node * 4)]; x < 12.0f; x += 0.01f) {
      const float back = KernelLevelAtVolume(s, node, KernelVolumeAtLevel(s, node, x));
      // Between two rows of equal volume every level holds the same water: the upper row.s.
      if (node == 1 && x > 1.0f && x < 2.0f) {
        EXPECT_EQ(back, 2.0f);
        continue;
      }
      EXPECT_NEAR(back, x, 4e-6f * std::max(1.0f, std::fabs(x))) << node << " " << x;
    }
  }
}

TEST(StageTables, EdgesOfTheTable) {
  const FQVKSiteNetwork s = StageSite();
  struct FCase {
    const char* Name;
    int32_t Node;
    float Level;
    float Volume;
  };
  const FCase cases[] = {
      {"AtTheFirstLevelNoWater", 0, -2.0f, 0.0f},
      {"BelowTheTable", 0, -7.0f, 0.0f},
      {"AtTheLastLevel", 0, 3.0f, 9000.0f},
      {"AboveTheTableByTheTopArea", 0, 4.0f, 13100.0f},
      {"BetweenRowsOfEqualVolume", 1, 1.5f, 40.0f},
      {"OutsideTheSite", 7, 1.0f, 0.0f},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(KernelVolumeAtLevel(s, c.Node, c.Level), c.Volume) << c.Name;
  }
  EXPECT_EQ(KernelLevelAtVolume(s, 0, -1.0f), -2.0f);
  EXPECT_EQ(KernelLevelAtVolume(s, 2, 50.0f), 5.0f); // no area at the top: cannot rise
}

TEST(ForcingTable, ReadsLinearlyHoldsItsEndsAndIgnoresWhatItLacks) {
  // Two columns, three rows 600 s apart.
  const std::vector<float> f = {1.0f, 10.0f, 3.0f, 20.0f, 2.0f, 40.0f};
  struct FCase {
    const char* Name;
    int32_t Column;
    float Time;
    int32_t Rows;
    float Expected;
  };
  const FCase cases[] = {
      {"AtARow", 0, 600.0f, 3, 3.0f},
      {"BetweenRows", 1, 900.0f, 3, 30.0f},
      {"BeforeTimeZeroReadsTheFirstRow", 0, -500.0f, 3, 1.0f},
      {"AfterTheLastRowHoldsIt", 1, 1.0e6f, 3, 40.0f},
      {"ColumnOutsideTheTable", 2, 300.0f, 3, 0.0f},
      {"NegativeColumn", -1, 300.0f, 3, 0.0f},
      {"SingleRowGivesNothing", 0, 0.0f, 1, 0.0f},
      {"TableShorterThanItsRows", 0, 0.0f, 4, 0.0f},
  };
  for (const FCase& c : cases) {
    EXPECT_FLOAT_EQ(ForcingAt(f, 2, c.Rows, 600.0f, c.Column, c.Time), c.Expected) << c.Name;
  }
}

TEST(KernelSources, CarryTheConstantsTheProgramWasBuiltWith) {
  const std::string dir = std::string(QVK_SOURCE_DIR) + "/Plugins/QVKSim/Shaders/Private/";
  std::string main;
  std::string lts;
  ASSERT_TRUE(qvk::ReadTextFile(dir + "QVKSim.usf", main));
  ASSERT_TRUE(qvk::ReadTextFile(dir + "QVKSimLTS.usf", lts));
  const FQVKKernelConstants c = CompiledKernelConstants();
  EXPECT_EQ(ReadShaderDefine(main, "SOIL_QUICK", -1.0f), c.SoilQuick);
  EXPECT_EQ(ReadShaderDefine(main, "SOIL_SLOW", -1.0f), c.SoilSlow);
  EXPECT_EQ(ReadShaderDefine(main, "SOIL_HOURS", -1.0f), c.SoilHours);
  EXPECT_EQ(ReadShaderDefine(lts, "LTS_MARGIN", -1.0f), c.LtsMargin);
  EXPECT_EQ(ReadShaderDefine(lts, "LTS_TIDAL_Z", -9999.0f), c.LtsTidalZ);
}

} // namespace
