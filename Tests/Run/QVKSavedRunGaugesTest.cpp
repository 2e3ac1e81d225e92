// The creek gauges of a saved run found by name among its recorded gauge columns, whatever order
// the site lists them in now.

#include "Run/QVKSavedRunGauges.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every gauge starts with the same leftovers, a peak time of 77 and bFedIn set, so a test can tell
// a field that was written from one that was left alone.
std::vector<FQVKCreekGauge> Gauges(const std::vector<std::string>& names) {
  std::vector<FQVKCreekGauge> gauges;
  for (const std::string& name : names) {
    FQVKCreekGauge g;
    g.Name = name;
    g.PeakTime = 77.0f;
    g.bFedIn = true;
    gauges.push_back(g);
  }
  return gauges;
}

class SavedRunGaugesTest : public ::testing::Test {
protected:
  // A recording of three frames whose gauge columns are "Alpha", "Beta", "Gamma".
  void SetUp() override {
    ASSERT_TRUE(History.Begin(Temp / "run", {0.0f, 0.0f}, 3));
    // Each row is a frame and each column a gauge. Columns differ by a factor of ten and the
    // middle frame is the highest, so a value taken from the wrong column or frame shows in its
    // number.
    const std::vector<std::vector<float>> values = {{1, 10, 100}, {3, 30, 300}, {2, 20, 200}};
    for (size_t f = 0; f < values.size(); ++f) {
      History.AddFrame(600.0f * static_cast<float>(f), {0.5f, 0.5f}, values[f]);
    }
    History.Flush();
    Fields.bHasGauges = true;
    Fields.Gauges = {"Alpha", "Beta", "Gamma"};
    // Two series differ only in case. The gauge "Beta" must get the one spelled exactly like it,
    // although the column lookup ignores case.
    Fields.Observed = {{"beta", {4.0f}}, {"Beta", {5.0f, -1.0f, 7.0f}}};
  }

  qvk::test::FScopedFolder Temp{"saved_run_gauges"};
  FQVKHistory History;
  FQVKRunJsonFields Fields;
};

TEST_F(SavedRunGaugesTest, GaugesFindTheirColumnsByName) {
  std::vector<FQVKCreekGauge> gauges = Gauges({"GAMMA", "Delta", "beta"});
  const std::vector<int32_t> columns = RecordedGaugeColumnsOf(gauges, Fields);
  EXPECT_EQ(columns, (std::vector<int32_t>{2, -1, 1}));
  SetFrameGaugeFlows(gauges, columns, History.GetFrameGauges(1));
  EXPECT_EQ(gauges[0].Flow, 300.0f);
  EXPECT_EQ(gauges[1].Flow, 0.0f) << "a gauge the run did not record shows no flow";
  EXPECT_EQ(gauges[2].Flow, 30.0f);
  // Without a list of gauges a frame's values are taken in list order.
  FQVKRunJsonFields none;
  EXPECT_EQ(RecordedGaugeColumnsOf(gauges, none), (std::vector<int32_t>{-1, -1, -1}));
  // With no columns, gauge i takes value i: "Delta", second in the list, gets the 30 of frame 1.
  SetFrameGaugeFlows(gauges, {}, History.GetFrameGauges(1));
  EXPECT_EQ(gauges[1].Flow, 30.0f);
}

TEST_F(SavedRunGaugesTest, RecentFlowsAndPeaksComeFromTheFrames) {
  struct FCase {
    const char* Name;
    EQVKGaugeRestore Mode;
    float Flow;
    bool bFedIn;
  };
  // Replay leaves the flow of -5 alone and clears bFedIn, while Continue takes the last frame's
  // flow, 20, and ends with bFedIn set.
  const FCase cases[] = {{"replay", EQVKGaugeRestore::Replay, -5.0f, false},
                         {"continue", EQVKGaugeRestore::Continue, 20.0f, true}};
  for (const FCase& c : cases) {
    std::vector<FQVKCreekGauge> gauges = Gauges({"Beta", "Delta"});
    gauges[0].Flow = -5.0f;
    gauges[0].PeakFlow = 1000.0f;
    RestoreCreekGauges(gauges, RecordedGaugeColumnsOf(gauges, Fields), History, Fields, c.Mode);
    EXPECT_EQ(gauges[0].Recent, (std::vector<float>{10.0f, 30.0f, 20.0f})) << c.Name;
    // The highest of 10, 30 and 20 replaces the old peak of 1000, and its time is that of frame 1,
    // 600.
    EXPECT_EQ(gauges[0].PeakFlow, 30.0f) << c.Name;
    EXPECT_EQ(gauges[0].PeakTime, 600.0f) << c.Name;
    EXPECT_EQ(gauges[0].Flow, c.Flow) << c.Name;
    EXPECT_EQ(gauges[0].bFedIn, c.bFedIn) << c.Name;
    EXPECT_EQ(gauges[0].Measured, (std::vector<float>{5.0f, -1.0f, 7.0f})) << c.Name;
    EXPECT_EQ(gauges[0].MeasuredPeak, 7.0f) << c.Name;
    EXPECT_EQ(gauges[1].Recent, (std::vector<float>{0.0f, 0.0f, 0.0f})) << c.Name;
    // "Delta" has no column: Replay keeps its old peak time of 77, Continue sets it to 0.
    EXPECT_EQ(gauges[1].PeakTime, c.Mode == EQVKGaugeRestore::Replay ? 77.0f : 0.0f) << c.Name;
  }
}

} // namespace
