/*
 * Checks the binary form of a run's state and how it is put back on a site. A state is written to
 * bytes, read into a new state and then applied to a site network, and either of the last two
 * steps can refuse with a reason. Both must leave their target as it was when they refuse. Most
 * tests start from one sample state, and the older and damaged streams are made by cutting or
 * changing its bytes, so the sample's array sizes and the order of its fields matter to them.
 */
#include "Run/QVKRunState.h"
#include "Run/QVKSavedRuns.h"

#include "Platform/Core/QVKFiles.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t Nodes = 4;

// The sizes have to agree or the reader refuses the state: 6 tide values are 2 columns by 3 rows,
// 6 forcing values are 3 columns by 2 rows, the orography is 2 by 1, and the per-compartment
// arrays have 4 entries. Inflow and wind columns must lie below the 3 forcing columns.
FQVKRunState SampleState() {
  FQVKRunState s;
  s.NumTideCols = 2;
  s.Tide = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  s.TideDt = 60.0f;
  s.TEnd = 172800.0f;
  s.NumForce = 3;
  s.NumForceT = 2;
  s.ForceDt = 600.0f;
  s.Forcing = {1e-6f, 2.0f, 0.5f, 2e-6f, 3.0f, -0.5f};
  s.ForceNames = {"rain_mm_h", "Río Coyote", "wind_u"};
  s.WindColU = 2;
  s.WindColV = 0;
  s.RainSweep = 0.3f;
  s.RainCells = 0.7f;
  s.RainHill = 1.4f;
  s.StormVel = {4.0f, -2.0f};
  s.Oro = {{1.0f, 0.9f}, {1.1f, 0.8f}};
  s.OroW = 2;
  s.OroH = 1;
  s.OroCell = 400.0f;
  s.RunStartTicks = 639'061'000'000'000'000;
  s.ScenarioOffset = 21600.0f;
  s.bRealDates = true;
  s.bRightNowInputs = true;
  s.NodeRain = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}, {9, 9, 9, 9}};
  s.NodePlan = {100.0f, 200.0f, 300.0f, 400.0f};
  s.NodeInflow = {0, 1, 0, 1};
  return s;
}

// The plan areas, inflow columns and rain differ from the sample state's, so a test can tell a
// value that was applied from one the site kept.
FQVKSiteNetwork SampleSite() {
  FQVKSiteNetwork site;
  site.NumNodes = Nodes;
  site.NodeBC = {0, 1, 2, 0};
  site.NodePlan = {1.0f, 1.0f, 1.0f, 1.0f};
  site.NodeInflow = {0, 0, 0, 0};
  site.NodeRain = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
  return site;
}

void SetInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  // The copy uses the machine's byte order, which matches the stream on a little-endian machine.
  // The offset need not be aligned, but four bytes must exist there.
  std::memcpy(bytes.data() + at, &value, 4);
}

// The stream of an older version: its later fields cut off and its version number set.
std::vector<uint8_t> OlderStream(int32_t version) {
  std::vector<uint8_t> bytes = WriteRunStateBytes(SampleState());
  // Version 3 added two arrays at the end, each a 4-byte count and 4 bytes per compartment: 2 * (4
  // + 16) = 40 bytes for 4 compartments.
  const size_t v3Fields = 2 * (4 + 4 * Nodes);
  // Version 2 added the rain weights before them, a count and four floats per compartment: 4 + 64
  // = 68 bytes. A version 1 stream is therefore 108 bytes shorter than the current one.
  const size_t v2Fields = 4 + 16 * Nodes;
  bytes.resize(bytes.size() - v3Fields - (version < 2 ? v2Fields : 0));
  SetInt(bytes, 0, version);
  return bytes;
}

// Measures the header by writing it alone, so that the tests can cut or change bytes near its end
// without a fixed offset that a new field would make wrong.
size_t HeaderBytes() {
  FQVKRunStateArchive ar;
  FQVKRunState s = SampleState();
  SerializeRunStateHeader(ar, s);
  return ar.TakeBytes().size();
}

TEST(RunState, ReadsBackWhatItWrote) {
  const std::vector<uint8_t> bytes = WriteRunStateBytes(SampleState());
  FQVKRunState read;
  std::string reason;
  ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", read, &reason)) << reason;
  const FQVKRunState s = SampleState();
  EXPECT_EQ(read.Version, 3);
  EXPECT_EQ(read.Tide, s.Tide);
  EXPECT_EQ(read.NumTideCols, s.NumTideCols);
  EXPECT_EQ(read.Forcing, s.Forcing);
  EXPECT_EQ(read.ForceNames, s.ForceNames); // with a name beyond ASCII, stored as UTF-16
  EXPECT_EQ(read.WindColU, 2);
  EXPECT_EQ(read.StormVel, s.StormVel);
  EXPECT_EQ(read.Oro, s.Oro);
  EXPECT_EQ(read.RunStartTicks, s.RunStartTicks);
  EXPECT_EQ(read.ScenarioOffset, s.ScenarioOffset);
  EXPECT_TRUE(read.bRealDates);
  EXPECT_TRUE(read.bRightNowInputs);
  EXPECT_EQ(read.NodeRain, s.NodeRain);
  EXPECT_EQ(read.NodePlan, s.NodePlan);
  EXPECT_EQ(read.NodeInflow, s.NodeInflow);

  // The site comes with its own rain, plan areas and inflow columns, and the stored ones must
  // replace them.
  FQVKSiteNetwork site = SampleSite();
  ASSERT_TRUE(ApplyRunState(read, site, &reason)) << reason;
  EXPECT_EQ(site.Tide, s.Tide);
  EXPECT_EQ(site.TEnd, s.TEnd);
  EXPECT_EQ(site.NumForce, 3);
  EXPECT_EQ(site.ForceNames, s.ForceNames);
  EXPECT_EQ(site.NodeRain, s.NodeRain);
  EXPECT_EQ(site.NodePlan, s.NodePlan);
  EXPECT_EQ(site.NodeInflow, s.NodeInflow);
  EXPECT_EQ(site.OroW, 2);
}

TEST(RunState, WritesLittleEndianCountsAndTexts) {
  FQVKRunState s;
  s.Tide = {1.0f};
  s.Forcing = {0.0f, 0.0f};
  s.ForceNames = {"ab"};
  const std::vector<uint8_t> bytes = WriteRunStateBytes(s);
  // version 3, then the tide table as a count and its floats.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
  // "ab" is a count of 3 and its characters with a closing zero.
  const std::vector<uint8_t> name{3, 0, 0, 0, 'a', 'b', 0};
  // The name is searched for rather than read at an offset, so this check does not depend on the
  // fields that come before it.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end());
}

// What happens to a field that is not stored differs by field. The site keeps its own plan areas
// and inflow columns under versions 1 and 2, but under version 1 its rain weights are emptied, not
// kept.
TEST(RunState, OlderVersionsKeepWhatTheyDidNotStore) {
  const struct {
    int32_t Version;
    std::vector<FQVKVec4f> NodeRain;
  } cases[] = {
      {2, SampleState().NodeRain},
      {1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    FQVKRunState read;
    std::string reason;
    ASSERT_TRUE(ReadRunStateBytes(OlderStream(c.Version), "state.bin", read, &reason)) << reason;
    EXPECT_EQ(read.Version, c.Version);
    FQVKSiteNetwork site = SampleSite();
    ASSERT_TRUE(ApplyRunState(read, site, &reason)) << reason;
    EXPECT_EQ(site.NodeRain, c.NodeRain);
    EXPECT_EQ(site.NodePlan, SampleSite().NodePlan);
    EXPECT_EQ(site.NodeInflow, SampleSite().NodeInflow);
    EXPECT_EQ(site.Tide, SampleState().Tide);
  }
}

// Damage changes the bytes of a good stream or replaces them, and Words is a part of the reason
// that the reader must give.
struct FBadState {
  const char* Name;
  std::function<void(std::vector<uint8_t>&)> Damage;
  const char* Words;
};

TEST(RunState, RefusesDamagedStreamsWithTheirReason) {
  // Edits the state before it is written, so the counts in the stream are right and the fault can
  // be found only by checking the values. The inner function holds its own copy of the edit,
  // because it runs after this one has returned.
  const auto withState = [](std::function<void(FQVKRunState&)> edit) {
    return [edit](std::vector<uint8_t>& bytes) {
      FQVKRunState s = SampleState();
      edit(s);
      bytes = WriteRunStateBytes(s);
    };
  };
  // The header ends with two 4-byte flags. The real-dates flag starts 8 bytes before the end, and
  // cutting 2 bytes off leaves half of the Right Now flag.
  const size_t header = HeaderBytes();
  // Ten bytes hold the version, the tide count and half of the first float, so the cut falls
  // inside the tide table. A count is also held against the bytes that are left, which is how
  // 0x7FFFFFFF is refused.
  const FBadState cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "ends early (the version"},
      {"cut inside the tide table", [](std::vector<uint8_t>& b) { b.resize(10); },
       "(the tide table"},
      {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, "inflow columns"},
      {"cut before the flags", [=](std::vector<uint8_t>& b) { b.resize(header - 2); },
       "Right Now flag"},
      {"version 0", [](std::vector<uint8_t>& b) { SetInt(b, 0, 0); }, "version 0"},
      {"a newer version", [](std::vector<uint8_t>& b) { SetInt(b, 0, 4); }, "versions 1 to 3"},
      {"a negative count", [](std::vector<uint8_t>& b) { SetInt(b, 4, -1); }, "negative"},
      {"a count larger than the file", [](std::vector<uint8_t>& b) { SetInt(b, 4, 0x7FFFFFFF); },
       "only"},
      {"a flag that is not 0 or 1", [=](std::vector<uint8_t>& b) { SetInt(b, header - 8, 7); },
       "real-dates flag"},
      {"bytes after the last field", [](std::vector<uint8_t>& b) { b.insert(b.end(), 3, 0); },
       "3 bytes follow"},
      {"a text without its closing zero",
       [](std::vector<uint8_t>& b) {
         // The zero is added as a character of its own, since a string made from the literal stops
         // before it. The name has 9 letters, so its closing zero is at offset 9.
         const std::string name = std::string("rain_mm_h") + '\0';
         const auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
         ASSERT_NE(at, b.end());
         *(at + 9) = 'X';
       },
       "closing zero"},
      {"a forcing table of the wrong size", withState([](FQVKRunState& s) { s.NumForceT = 3; }),
       "3 columns x 3 rows"},
      {"tide rows that are not whole", withState([](FQVKRunState& s) { s.Tide.pop_back(); }),
       "whole rows"},
      {"no tide columns", withState([](FQVKRunState& s) { s.NumTideCols = 0; }), "whole rows"},
      {"a tide level that is not a number",
       withState([](FQVKRunState& s) { s.Tide[3] = std::nanf(""); }), "not numbers"},
      {"a zero tide step", withState([](FQVKRunState& s) { s.TideDt = 0.0f; }), "step"},
      {"an inflow column outside the table",
       withState([](FQVKRunState& s) { s.NodeInflow[2] = 3; }), "forcing column 3 of 3"},
      {"plan areas and inflow columns of different lengths",
       withState([](FQVKRunState& s) { s.NodeInflow.pop_back(); }), "4 plan areas but 3"},
      {"a wind column outside the table", withState([](FQVKRunState& s) { s.WindColV = 5; }),
       "wind columns"},
      {"an orography grid of the wrong size", withState([](FQVKRunState& s) { s.OroH = 2; }),
       "orography grid"},
      {"a negative run start", withState([](FQVKRunState& s) { s.RunStartTicks = -1; }),
       "negative"},
  };
  for (const FBadState& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = WriteRunStateBytes(SampleState());
    c.Damage(bytes);
    FQVKRunState read;
    // A value that no stream here holds shows whether the reader wrote to the state before it had
    // accepted the whole stream.
    read.TEnd = -5.0f;
    std::string reason;
    EXPECT_FALSE(ReadRunStateBytes(bytes, "/runs/x/state.bin", read, &reason));
    EXPECT_NE(reason.find("/runs/x/state.bin"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
    EXPECT_EQ(read.TEnd, -5.0f); // untouched
  }
}

// These checks need the site, so reading the same state succeeds. The state has 4 compartments and
// 2 tide columns: a site of 5 compartments or an edge on column 3 does not fit.
TEST(RunState, RefusesAStateThatDoesNotFitTheSite) {
  const struct {
    const char* Name;
    std::function<void(FQVKSiteNetwork&)> Change;
    const char* Words;
  } cases[] = {
      {"more compartments", [](FQVKSiteNetwork& s) { s.NumNodes = 5; }, "for 4 compartments"},
      {"an open edge on a missing tide column", [](FQVKSiteNetwork& s) { s.NodeBC[3] = 3; },
       "tide column 3"},
  };
  FQVKRunState state;
  ASSERT_TRUE(ReadRunStateBytes(WriteRunStateBytes(SampleState()), "state.bin", state));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKSiteNetwork site = SampleSite();
    c.Change(site);
    std::string reason;
    EXPECT_FALSE(ApplyRunState(state, site, &reason));
    EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
    // A refusal comes before the first change, so the site has neither the new tide nor the new
    // plan areas.
    EXPECT_TRUE(site.Tide.empty());
    EXPECT_EQ(site.NodePlan, SampleSite().NodePlan);
  }
}

TEST(RunState, HeaderOfAFolderNeedsAReadableStateFile) {
  const std::string folder = qvk::test::NewTestFolder("run_state_header");
  // 77 is not in the sample state, so it shows whether a failed read touched the results.
  int64_t ticks = 77;
  float seconds = 77.0f;
  bool bReal = false;
  std::string reason;
  EXPECT_FALSE(ReadRunStateHeader(folder, ticks, seconds, bReal, &reason));
  EXPECT_NE(reason.find("missing"), std::string::npos) << reason;

  std::vector<uint8_t> bytes = WriteRunStateBytes(SampleState());
  bytes.resize(HeaderBytes() - 1);
  ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", bytes));
  EXPECT_FALSE(ReadRunStateHeader(folder, ticks, seconds, bReal, &reason));
  EXPECT_NE(reason.find("ends early"), std::string::npos) << reason;
  // The cut takes one byte off the last flag, well after the start ticks, and they are still not
  // handed out: the results are set once the whole header has been read.
  EXPECT_EQ(ticks, 77);

  // The header alone is enough; the per-compartment arrays are not needed for it.
  ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", OlderStream(1)));
  ASSERT_TRUE(ReadRunStateHeader(folder, ticks, seconds, bReal, &reason)) << reason;
  EXPECT_EQ(ticks, SampleState().RunStartTicks);
  // The seconds are the state's end time, TEnd.
  EXPECT_EQ(seconds, 172800.0f);
  EXPECT_TRUE(bReal);
  qvk::DeleteDirectoryTree(folder);
}

} // namespace
