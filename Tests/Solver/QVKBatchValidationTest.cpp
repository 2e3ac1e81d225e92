// Blocking batch runs and the validation of a site against reference levels from an earlier run.
#include "QVKSolverHarness.h"

#include "Solver/QVKRunBuffersAhead.h"
#include "Solver/QVKValidation.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace qvk::test {
namespace {

// A tidal bay run for two hours, recorded every ten minutes.
std::shared_ptr<FQVKSiteNetwork> BaySite(const FScopedFolder& folder) {
  FBayOptions o;
  o.TidePeriod = 7200.0f;
  o.TideStep = 120.0f;
  o.TideRows = 70;
  auto site = LoadFixture(MakeBay(folder / "site", o));
  if (site) {
    site->TEnd = 7200.0f;
    site->RecordEvery = 600.0f;
    site->DtMax = 10.0f;
  }
  return site;
}

TEST(BatchRun, ASecondRunReproducesTheRecordsExactly) {
  FScopedFolder folder("repeat");
  auto site = BaySite(folder);
  ASSERT_TRUE(site);
  for (const bool bLts : {false, true}) {
    FSolverHarness run(site, nullptr, 16);
    run.Solver.SetSolver(bLts, 3);
    const FQVKBatchResult first = run.Solver.RunBatch(200);
    run.Solver.Reset();
    const FQVKBatchResult second = run.Solver.RunBatch(200);
    EXPECT_TRUE(first.Error.empty()) << first.Error;
    EXPECT_EQ(first.SimTime, 7200.0f);
    EXPECT_EQ(first.RecordBegin, 0);
    EXPECT_GE(first.RecordEnd, 12);
    EXPECT_EQ(first.Record, second.Record) << bLts;
    EXPECT_EQ(first.EtaPeak, second.EtaPeak) << bLts;
    EXPECT_EQ(first.Steps, second.Steps);
  }
}

// A device whose copies never come back: every blocking read must give up and say so.
class FSilentDevice : public FCpuComputeDevice {
public:
  FSilentDevice() : FCpuComputeDevice(1) {}
  bool CopyToReadback(FReadback&, const FComputeBuffer&, uint64_t, uint64_t, uint64_t,
                      std::string*) override {
    return true;
  }
};

TEST(BatchRun, ABlockingReadThatNeverArrivesFailsInsteadOfHanging) {
  auto site = MakeCellsSite(2, 10.0f);
  site->TEnd = 100.0f;
  FSolverHarness run(site, std::make_shared<FSilentDevice>());
  run.State().ReadTimeoutSeconds = 0.05;
  const FQVKBatchResult r = run.Solver.RunBatch(10);
  EXPECT_NE(r.Error.find("did not arrive"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Steps, 10); // the first batch's read failed, so the run stopped there
  EXPECT_EQ(r.RecordEnd, 0);
}

TEST(BatchRun, AnUnreadySolverReportsWhy) {
  auto site = MakeCellsSite(2, 10.0f);
  site->NodeLev.pop_back(); // a stage table one row short
  FQVKGpuSolver solver;
  solver.Init(site, 8);
  const FQVKBatchResult r = solver.RunBatch(10);
  EXPECT_EQ(r.Steps, 0);
  EXPECT_NE(r.Error.find("cannot be simulated"), std::string::npos) << r.Error;
}

// The upload looks through a large network's arrays in blocks side by side; whichever block is
// done first, the reason names the first bad compartment or link, and a fault in a late block
// alone is found too.
TEST(BatchRun, AnUploadRefusesALargeNetworkForItsFirstFault) {
  struct FCase {
    const char* Name;
    std::function<void(FQVKSiteNetwork&)> Break;
    const char* Says;
  };
  const std::vector<FCase> cases = {
      {"levels not finite early and late",
       [](FQVKSiteNetwork& s) {
         s.NodeLev[2 * 12 + 3] = std::numeric_limits<float>::quiet_NaN();
         s.NodeLev[39000 * 12 + 3] = std::numeric_limits<float>::quiet_NaN();
       },
       "the stage table of compartment 2 holds a value that is not a finite number"},
      {"volumes falling late only", [](FQVKSiteNetwork& s) { s.NodeVol[39999 * 12 + 6] = -1.0f; },
       "the stage table of compartment 39999 falls from one row to the next"},
      {"links naming no compartment early and late",
       [](FQVKSiteNetwork& s) {
         s.LinkB[10] = 40000;
         s.LinkB[70000] = 40000;
       },
       "link 10 names a compartment or crest range it lacks"},
      {"levels falling late only", [](FQVKSiteNetwork& s) { s.NodeLev[39999 * 12 + 6] = -50.0f; },
       "the stage table of compartment 39999 falls from one row to the next"},
      {"an area not finite late only",
       [](FQVKSiteNetwork& s) {
         s.NodeArea[38000 * 12 + 2] = std::numeric_limits<float>::infinity();
       },
       "the stage table of compartment 38000 holds a value that is not a finite number"},
      {"a link naming no compartment at its first end late only",
       [](FQVKSiteNetwork& s) { s.LinkA[75000] = 40000; },
       "link 75000 names a compartment or crest range it lacks"},
      {"crest offsets running backwards late only",
       [](FQVKSiteNetwork& s) { s.LinkPtr[72000] = s.LinkPtr[72001] + 1; },
       "link 72000 names a compartment or crest range it lacks"},
      {"link offsets running backwards late only",
       [](FQVKSiteNetwork& s) { s.NodeLinkPtr[39990] = s.NodeLinkPtr[39991] + 1; },
       "the link offsets of compartment 39990 run backwards"},
      // Each list is looked at by itself: a link named twice, side by side or apart in a list out
      // of order, or named where it does not end.
      {"a link named twice at one end late only",
       [](FQVKSiteNetwork& s) {
         const uint32_t first = s.NodeLinkPtr[39990];
         s.NodeLinks[first + 1] = s.NodeLinks[first];
       },
       "the link list of compartment 39990 names a link twice or one that does not end there"},
      {"a list out of order naming a link twice apart, early and late",
       [](FQVKSiteNetwork& s) {
         for (const size_t c : {39001u, 2005u}) {
           const uint32_t first = s.NodeLinkPtr[c];
           ASSERT_EQ(s.NodeLinkPtr[c + 1] - first, 4u);
           s.NodeLinks[first] = s.NodeLinks[first + 3];
         }
       },
       "the link list of compartment 2005 names a link twice or one that does not end there"},
      {"a link named where it does not end late only",
       [](FQVKSiteNetwork& s) { s.NodeLinks[s.NodeLinkPtr[39995]] = s.NodeLinks[s.NodeLinkPtr[10]]; },
       "the link list of compartment 39995 names a link twice or one that does not end there"},
  };
  qvk::test::FFixtureSite valley = qvk::test::BuildRainValley("", 200);
  ASSERT_TRUE(valley.Ok) << valley.Error;
  BuildCrestStatistics(valley.Site);
  BuildNodeLinkIndex(valley.Site);
  ASSERT_EQ(valley.Site.NumNodes, 40000);
  for (const FCase& c : cases) {
    auto site = std::make_shared<FQVKSiteNetwork>(valley.Site);
    c.Break(*site);
    FQVKGpuSolver solver;
    solver.Init(site, 2);
    const FQVKBatchResult r = solver.RunBatch(10);
    EXPECT_EQ(r.Steps, 0) << c.Name;
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << c.Name << ": " << r.Error;
  }
}

// A large job looks at its site's stage tables ahead, beside its run start; the upload takes that
// look's outcome only for the very tables it looked at, and looks at any others itself.
TEST(BatchRun, AnUploadTakesTheStageTablesLookMadeAheadOnlyForThoseTables) {
  struct FCase {
    const char* Name;
    bool bLookedAtBroken; // the look is at a copy whose table of compartment 39999 falls
    bool bSameTables;     // the upload is of the tables looked at, else of another copy
    bool bUploadBroken;   // the tables uploaded are broken so
  };
  const std::vector<FCase> cases = {
      {"a sound site looked at", false, true, false},
      {"a fault the look found", true, true, true},
      {"another site with a fault than the sound one looked at", false, false, true},
      {"another sound site than the one with a fault looked at", true, false, false},
  };
  qvk::test::FFixtureSite valley = qvk::test::BuildRainValley("", 200);
  ASSERT_TRUE(valley.Ok) << valley.Error;
  BuildCrestStatistics(valley.Site);
  BuildNodeLinkIndex(valley.Site);
  const auto breakTable = [](FQVKSiteNetwork& s) { s.NodeVol[39999 * 12 + 6] = -1.0f; };
  for (const FCase& c : cases) {
    auto looked = std::make_shared<FQVKSiteNetwork>(valley.Site);
    if (c.bLookedAtBroken) {
      breakTable(*looked);
    }
    auto ahead = std::make_shared<FQVKRunBuffersAhead>(std::vector<FQVKRunBuffersAhead::FMake>{});
    FQVKGpuSolver::LookAheadAtStageTables(*ahead, looked);
    std::shared_ptr<FQVKSiteNetwork> uploaded = looked;
    if (!c.bSameTables) {
      uploaded = std::make_shared<FQVKSiteNetwork>(valley.Site);
      if (c.bUploadBroken) {
        breakTable(*uploaded);
      }
    }
    FQVKGpuSolver solver;
    solver.UseBuffersAhead(ahead);
    solver.Init(uploaded, 2);
    const FQVKBatchResult r = solver.RunBatch(10);
    if (c.bUploadBroken) {
      EXPECT_EQ(r.Steps, 0) << c.Name;
      EXPECT_NE(r.Error.find("the stage table of compartment 39999 falls from one row to the next"),
                std::string::npos)
          << c.Name << ": " << r.Error;
    } else {
      EXPECT_GT(r.Steps, 0) << c.Name << ": " << r.Error;
    }
  }
}

// Validation against references written by an earlier run of the same site, as given, and
// then altered in ways that must fail or must make the site not comparable.
struct FValidationCase {
  const char* Name;
  std::function<void(FQVKSiteNetwork&)> Alter;
  bool bComparable;
  bool bPassed;
  const char* Says;
};

class Validation : public ::testing::TestWithParam<FValidationCase> {};

TEST_P(Validation, ComparesOnlyWhatFits) {
  const FValidationCase& c = GetParam();
  FScopedFolder folder("validate");
  auto site = BaySite(folder);
  ASSERT_TRUE(site);
  FQVKBatchResult earlier;
  {
    FSolverHarness run(site, nullptr, 16);
    earlier = run.Solver.RunBatch(2000);
  }
  ASSERT_TRUE(earlier.Error.empty());
  const size_t n = static_cast<size_t>(site->NumNodes);
  site->GoldRecords = earlier.RecordEnd;
  site->GoldEta.assign(earlier.Record.begin(),
                       earlier.Record.begin() + static_cast<std::ptrdiff_t>(earlier.RecordEnd * n));
  site->GoldT.clear();
  for (int32_t k = 0; k < earlier.RecordEnd; ++k) {
    site->GoldT.push_back(600.0f * static_cast<float>(k));
  }
  c.Alter(*site);

  FSolverHarness run(site, nullptr, 16);
  const std::string out = folder / "saved";
  const FQVKValidation v = ValidateSite(run.Solver, *site, out);
  EXPECT_EQ(v.bComparable, c.bComparable) << v.Report;
  EXPECT_EQ(v.bPassed, c.bPassed) << v.Report;
  EXPECT_NE(v.Report.find(c.Says), std::string::npos) << v.Report;
  EXPECT_EQ(v.Report.rfind("QVK GPU validation: ", 0), 0u);
  // Both files are written whatever the outcome, and the solver starts over.
  std::string text;
  ASSERT_TRUE(ReadTextFile(out + "/validation.txt", text));
  EXPECT_EQ(text, v.Report);
  EXPECT_EQ(FileSize(out + "/validation_eta.f32"), static_cast<int64_t>(16 * n * sizeof(float)));
  EXPECT_EQ(run.ClockSlot(0), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        FValidationCase{"EarlierRunPasses", [](FQVKSiteNetwork&) {}, true, true, "RESULT pass"},
        FValidationCase{"AlteredLevelsFail",
                        [](FQVKSiteNetwork& s) {
                          for (size_t i = s.GoldEta.size() / 2; i < s.GoldEta.size(); ++i) {
                            s.GoldEta[i] += 0.3f;
                          }
                        },
                        true, false, "RESULT fail: the worst level difference"},
        FValidationCase{"ShiftedTimesAreNotComparable",
                        [](FQVKSiteNetwork& s) {
                          for (float& t : s.GoldT) {
                            t += 300.0f;
                          }
                        },
                        false, false, "RESULT not comparable: reference record 0 is at 300.0 s"},
        FValidationCase{"MissingTimesAreNotComparable",
                        [](FQVKSiteNetwork& s) { s.GoldT.pop_back(); }, false, false,
                        "record times for"},
        FValidationCase{"ShortLevelsAreNotComparable",
                        [](FQVKSiteNetwork& s) { s.GoldEta.resize(s.GoldEta.size() - 1); }, false,
                        false, "RESULT not comparable: the reference holds"},
        FValidationCase{"LongerReferenceIsNamed",
                        [](FQVKSiteNetwork& s) {
                          const size_t n = static_cast<size_t>(s.NumNodes);
                          s.GoldRecords += 3;
                          s.GoldEta.resize(s.GoldEta.size() + 3 * n, 0.0f);
                          s.GoldT.insert(s.GoldT.end(), {1.0e5f, 1.1e5f, 1.2e5f});
                        },
                        true, true, "lie beyond the run's last record and were not compared"},
        FValidationCase{"NoReference",
                        [](FQVKSiteNetwork& s) {
                          s.GoldRecords = 0;
                          s.GoldEta.clear();
                          s.GoldT.clear();
                        },
                        false, false, "No Python results in this site folder to compare with."}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk::test
