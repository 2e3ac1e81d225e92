// The cursor probe: a point makes it valid and keeps the last answer, a cleared probe keeps its
// values but is not valid, and its point as a share of the map.

#include "Run/QVKProbe.h"

#include <gtest/gtest.h>

namespace {

// Validity and the answer are separate states: SetPoint and Clear switch the first, SetAnswer sets
// the second. Clearing therefore leaves bAnswered set, and a later point shows the old answer over
// its new ground until another arrives.
TEST(Probe, APointMakesItValidAndAnAnswerFillsTheReadout) {
  FQVKProbe probe;
  EXPECT_FALSE(probe.IsValid());
  EXPECT_FALSE(probe.GetReadout().bAnswered);
  probe.SetPoint(15.0f, -25.0f, 1.5f);
  EXPECT_TRUE(probe.IsValid());
  EXPECT_FALSE(probe.GetReadout().bAnswered) << "no answer yet";
  probe.SetAnswer({.Depth = 0.3f, .FloodedShare = 0.75f, .Level = 1.8f, .RainMmPerHour = 12.0f});
  const FQVKProbeInfo& readout = probe.GetReadout();
  EXPECT_EQ(probe.GetMapX(), 15.0f);
  EXPECT_EQ(probe.GetMapY(), -25.0f);
  EXPECT_EQ(readout.Ground, 1.5f);
  EXPECT_EQ(readout.Depth, 0.3f);
  EXPECT_EQ(readout.FloodedShare, 0.75f);
  EXPECT_EQ(readout.Level, 1.8f);
  EXPECT_EQ(readout.RainMmPerHour, 12.0f);
  EXPECT_TRUE(readout.bAnswered);

  probe.Clear();
  EXPECT_FALSE(probe.IsValid());
  EXPECT_EQ(probe.GetReadout().Depth, 0.3f) << "the last values stay";
  probe.SetPoint(16.0f, -26.0f, 1.25f);
  EXPECT_TRUE(probe.GetReadout().bAnswered) << "the answer stays until the next one";
  EXPECT_EQ(probe.GetReadout().Ground, 1.25f);
}

struct FFractionCase {
  const char* Name;
  bool bPoint;
  float X;
  float Y;
  double Width;
  double Height;
  bool bOnMap;
  double U;
  double V;
};

// U is X / Width and V is -Y / Height, so 3 m north of a 30 m map gives V = -0.1. A point outside
// still gets its shares, with false returned; the edge value 1.0 counts as on the map.
TEST(Probe, ItsPointAsAShareOfTheMap) {
  const FFractionCase cases[] = {
      {"Middle", true, 20.0f, -15.0f, 40.0, 30.0, true, 0.5, 0.5},
      {"Corner", true, 40.0f, -30.0f, 40.0, 30.0, true, 1.0, 1.0},
      {"EastOfTheMap", true, 60.0f, -15.0f, 40.0, 30.0, false, 1.5, 0.5},
      {"NorthOfTheMap", true, 20.0f, 3.0f, 40.0, 30.0, false, 0.5, -0.1},
      {"NoPoint", false, 20.0f, -15.0f, 40.0, 30.0, false, -7.0, -7.0},
      {"MapOfNoWidth", true, 20.0f, -15.0f, 0.0, 30.0, false, -7.0, -7.0},
      {"MapOfNoHeight", true, 20.0f, -15.0f, 40.0, -1.0, false, -7.0, -7.0},
  };
  for (const FFractionCase& c : cases) {
    FQVKProbe probe;
    probe.SetPoint(c.X, c.Y, 0.0f);
    // Setting the point before clearing it leaves coordinates behind, so the case shows that
    // validity decides, not the stored values.
    if (!c.bPoint) {
      probe.Clear();
    }
    // -7 is no result of the other cases, so finding it again proves that the outputs were left
    // untouched when there is no point or the map has no size.
    double u = -7.0;
    double v = -7.0;
    EXPECT_EQ(probe.MapFraction(c.Width, c.Height, u, v), c.bOnMap) << c.Name;
    EXPECT_NEAR(u, c.U, 1e-6) << c.Name;
    EXPECT_NEAR(v, c.V, 1e-6) << c.Name;
  }
}

} // namespace
