// The fetch job on the scripted transport: its plan of requests, the single completion, the keys
// listed as missing, replay from saved copies, Finish's tide anomalies and the lookups.

#include "QVKWebTestRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The start, 9 January 2025 12:00, and the length of 48 hours as they appear at the end of the
// plan's keys.
const char* const Tag = "202501091200_48h";
// Valid JSON with no rows in it. It counts as an answer, so a key that gets it is not missing.
const char* const Good = R"({"data":[]})";

FQVKSiteGauge Gauge(const char* id, const char* name) {
  FQVKSiteGauge g;
  g.Id = id;
  g.Name = name;
  return g;
}

// A site with one gauge of each kind, two tide stations, three level gauges and two reservoirs.
void FillSite(FQVKRightNowFetch& job) {
  job.SiteGauges = {Gauge("USGS-11169025", "Coyote Creek"), Gauge("CDEC-COY", "Coyote Madrone")};
  // This station is also in TideStations, yet the plan may ask for it only once.
  job.TideStationOfBoundary.Set("GoldenGate", "9414290");
  job.TideStations = {"9414290", "9415102"};
  // The prefix chooses the service: NOAA- leads to a noaamllw key, CDEC- to a cdech key, and a
  // bare number to a scvwd key.
  job.LevelGaugeIds = {"NOAA-9414750", "CDEC-ALV", "5011"};
  job.ReservoirIds = {"AND", "CYC"};
}

// Every handler notes what it was called for, so the order of the answers shows.
void RecordHandlers(FQVKRightNowFetch& job, std::vector<std::string>& calls) {
  const auto note = [&calls](const char* row) {
    // The handlers keep a reference to the vector, so it has to outlive the last answer delivered
    // to the job. The row name is a pointer to a literal and can be copied freely.
    return [&calls, row](FQVKRightNowFetch&, const std::string&, const FQVKPlanAnswer& of) {
      // An entry reads row:Id:Station, and a part that a row does not have stays empty, as in
      // "obs::9414290".
      calls.push_back(std::string(row) + ":" + of.Id + ":" + of.Station);
    };
  };
  FQVKFetchHandlers& h = job.Handlers;
  h.LatestFlows = note("latest");
  h.MeasuredFlows = note("hist");
  h.CdecFlows = note("cdecq");
  h.ReservoirDaily = note("resD");
  h.ReservoirMonthly = note("resM");
  h.CdecStage = note("cdech");
  h.NoaaMllw = note("mllw");
  h.DistrictSensor = note("scvwd");
  h.DeltaOutflow = note("deltaq");
  h.ObservedTide = note("obs");
  h.PredictedTide = note("pred");
}

// The keys of the site's plan for the 48-hour window of 9 January 2025, in the order of the plan.
std::vector<std::string> PlanKeys(const FQVKRightNowFetch& job, bool bLatestFlows) {
  const std::string t = Tag;
  // The reservoir list enters the key as a hash of its ids in lower case, joined by a comma, so
  // AND and CYC become "and,cyc".
  const std::string reservoirs = ShortKeyHash("and,cyc");
  std::vector<std::string> keys;
  if (bLatestFlows) {
    // The job must have its gauges before this call, since the key depends on them. It stands
    // first because the plan asks for the latest flows first.
    keys.push_back(job.LatestFlowsKey());
  }
  // CDEC and NOAA ids lose their prefix in the keys, while the USGS id keeps it. Each tide station
  // adds an observed and a predicted key, side by side.
  const std::vector<std::string> rest = {"hist_USGS-11169025_" + t,
                                         "cdecq_COY_" + t,
                                         "resD_" + reservoirs + "_" + t,
                                         "resM_" + reservoirs + "_" + t,
                                         "noaamllw_9414750_" + t,
                                         "cdech_ALV_" + t,
                                         "scvwd_5011_" + t,
                                         "deltaq_" + t,
                                         "obs_9414290_" + t,
                                         "pred_9414290_" + t,
                                         "obs_9415102_" + t,
                                         "pred_9415102_" + t};
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// One run of the full site: the clock, what the services and the saved copies hold, and the state
// expected after the last answer.
struct FJobCase {
  const char* Name;
  FDateTime Now;
  // Adds one row to the plan: 13 keys with it and 12 without.
  bool bLatestFlows;
  // Scripts the services and leaves copies, before Start.
  std::function<void(qvk::test::FWebRig&, const std::vector<std::string>& keys)> Arrange;
  std::vector<std::string> MissingPrefixes; // the missing keys, by their first letters, in order
  // Tells whether a copy stood in for a request that failed. Copies that made a request
  // unnecessary are counted in SavedCopiesUsed instead, so a full replay has false here and 12
  // there.
  bool bUsedCache;
  int32_t SavedCopiesUsed;
  int32_t Requests;
  // True only where no request is sent, because scripted answers wait for DeliverAll.
  bool bCompletesInsideStart;
};

// The window runs from 9 January 12:00 for 48 hours and so closes on 11 January at 12:00.
const FDateTime WindowOpen(2025, 1, 10, 12, 0); // Now inside the window
const FDateTime LongAfter(2025, 2, 1, 0, 0);    // the window is a replay
// Twelve hours after the close, so the copy can hold the whole window. The copy of 10 January
// 18:00 below was saved 18 hours before the close and cannot.
const FDateTime SavedClosed(2025, 1, 12, 0, 0); // a copy saved after the window closed
const FDateTime SavedWhileOpen(2025, 1, 10, 18, 0);

void AnswerEverything(qvk::test::FWebRig& rig) {
  // The district sensor answers in comma-separated text, so it gets a script of its own ahead of
  // the general one, which would hand it JSON.
  rig.Http->AnswerStatus("/scvwd/", 200, "date,value\n2025-01-09 04:00,1.5\n");
  rig.Http->AnswerStatus("http", 200, Good);
}

void CopyEvery(qvk::test::FWebRig& rig, const std::vector<std::string>& keys, FDateTime saved) {
  for (const std::string& key : keys) {
    // A copy has to be in the format of its service. A header line alone is enough for the
    // district sensor's copy to count.
    rig.SaveCopy(key, qvk::StartsWith(key, "scvwd_") ? "date,value\n" : Good, saved);
  }
}

std::vector<FJobCase> JobCases() {
  return {
      {"AllAnswer",
       WindowOpen,
       true,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>&) { AnswerEverything(rig); },
       {},
       false,
       0,
       13,
       false},
      {"StateServiceDownSomeCopiesStandIn",
       WindowOpen,
       true,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>& keys) {
         // This takes down the cdecq, resD, resM, cdech and deltaq rows. Three of them get a copy
         // below, which leaves resM and cdech missing.
         rig.Http->AnswerFailure("/dynamicapp/");
         AnswerEverything(rig);
         for (const std::string& key : keys) {
           if (qvk::StartsWith(key, "cdecq_") || qvk::StartsWith(key, "resD_") ||
               qvk::StartsWith(key, "deltaq_")) {
             // Saved while the window was still open, which is good enough to stand in for a
             // failed request.
             rig.SaveCopy(key, Good, FDateTime(2025, 1, 10, 6, 0));
           }
         }
       },
       {"resM_", "cdech_"},
       true,
       0,
       13,
       false},
      {"AllFail",
       WindowOpen,
       true,
       [](qvk::test::FWebRig&, const std::vector<std::string>&) {},
       {"gauges_", "hist_", "cdecq_", "resD_", "resM_", "noaamllw_", "cdech_", "scvwd_", "deltaq_",
        "obs_9414290", "pred_9414290", "obs_9415102", "pred_9415102"},
       false,
       0,
       13,
       false},
      {"ReplayWithCompleteCopies",
       LongAfter,
       false,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>& keys) {
         // With each copy saved after the close there is nothing to ask, so all 12 rows are
         // answered inside Start.
         CopyEvery(rig, keys, SavedClosed);
       },
       {},
       false,
       12,
       0,
       true},
      {"ReplayWithCopiesSavedWhileTheWindowWasOpen",
       LongAfter,
       false,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>& keys) {
         // These copies may lack the window's last hours, so a replay asks for all 12 again and,
         // as the services answer, uses none of them.
         CopyEvery(rig, keys, SavedWhileOpen);
         AnswerEverything(rig);
       },
       {},
       false,
       0,
       12,
       false},
      {"ReplayOfIncompleteCopiesWithTheServicesDown",
       LongAfter,
       false,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>& keys) {
         // The same kind of copies as in the case before, but now every request fails, so they
         // stand in after all, except for the two spoiled below.
         CopyEvery(rig, keys, SavedWhileOpen);
         // One copy was cut short, one is empty: neither counts.
         rig.SaveCopy("obs_9415102_" + std::string(Tag), R"({"data":[{"t":)", SavedWhileOpen);
         // Both saves reuse keys that CopyEvery has just written, so they must come after it.
         rig.SaveCopy("deltaq_" + std::string(Tag), "", SavedWhileOpen);
       },
       {"deltaq_", "obs_9415102"},
       true,
       0,
       12,
       false},
      {"ReplayWithSomeCompleteCopies",
       LongAfter,
       false,
       [](qvk::test::FWebRig& rig, const std::vector<std::string>& keys) {
         CopyEvery(rig, keys, SavedClosed);
         // Sets one key back to a copy from the open window, after CopyEvery: 11 copies are used,
         // one request goes out, and the job can no longer complete inside Start.
         rig.SaveCopy("pred_9414290_" + std::string(Tag), Good, SavedWhileOpen);
         AnswerEverything(rig);
       },
       {},
       false,
       11,
       1,
       false},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FJobCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FJobCase& c, std::ostream* os) {
  *os << c.Name;
}

class FetchJob : public ::testing::TestWithParam<FJobCase> {};

// Runs a case in two steps: Start answers what the copies can and sends the rest, then DeliverAll
// ends the open requests. Counting the completions after both steps shows when the single one
// came.
TEST_P(FetchJob, CompletesOnceAndListsExactlyTheKeysWithoutData) {
  const FJobCase& c = GetParam();
  qvk::test::FWebRig rig;
  rig.Now = c.Now;
  auto job = rig.MakeJob();
  FillSite(*job);
  std::vector<std::string> calls;
  RecordHandlers(*job, calls);
  job->Tag = Tag; // for the keys of the arrangement; Start sets the same
  // Computed after FillSite, as the latest-flows key is made from the job's gauges.
  const std::vector<std::string> keys = PlanKeys(*job, c.bLatestFlows);
  c.Arrange(rig, keys);

  int32_t completions = 0;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, c.bLatestFlows, true, [&] { ++completions; }, true);
  EXPECT_EQ(job->Tag, Tag);
  EXPECT_EQ(completions, c.bCompletesInsideStart ? 1 : 0);
  rig.Http->DeliverAll();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(job->Pending, 0);
  EXPECT_EQ(rig.Http->Sent.size(), static_cast<size_t>(c.Requests));
  // Replay follows from the clock alone: it is also true in the cases whose copies are of no use.
  EXPECT_EQ(job->bReplay, c.Now == LongAfter);

  // Exactly the keys without data, in the order their requests ended.
  ASSERT_EQ(job->MissingKeys.size(), c.MissingPrefixes.size());
  // The size check above ends the test on a mismatch, so MissingKeys[i] stays in range here.
  for (size_t i = 0; i < c.MissingPrefixes.size(); ++i) {
    EXPECT_TRUE(qvk::StartsWith(job->MissingKeys[i], c.MissingPrefixes[i]))
        << job->MissingKeys[i] << " is not " << c.MissingPrefixes[i];
  }
  EXPECT_EQ(job->bUsedCache, c.bUsedCache);
  EXPECT_EQ(job->SavedCopiesUsed, c.SavedCopiesUsed);
  // Every key that is not missing reached its handler once.
  EXPECT_EQ(calls.size(), keys.size() - c.MissingPrefixes.size());
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, FetchJob, ::testing::ValuesIn(JobCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FetchJobPlan, ReplayAnswersEveryRowInsideStartInThePlansOrder) {
  qvk::test::FWebRig rig;
  rig.Now = LongAfter;
  auto job = rig.MakeJob();
  FillSite(*job);
  std::vector<std::string> calls;
  RecordHandlers(*job, calls);
  job->Tag = Tag;
  // Every key needs a complete copy here; a single one without it would send a request, and its
  // entry would come after Start returned.
  CopyEvery(rig, PlanKeys(*job, false), SavedClosed);
  bool bDone = false;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true,
      [&] {
        // Goes into the same list as the handlers' entries, so its place shows that the completion
        // runs after the last handler.
        calls.push_back("done");
        bDone = true;
      },
      true);
  EXPECT_TRUE(bDone);
  EXPECT_THAT(calls, ElementsAreArray({"hist:USGS-11169025:", "cdecq:CDEC-COY:COY", "resD::",
                                       "resM::", "mllw:NOAA-9414750:9414750", "cdech:CDEC-ALV:ALV",
                                       "scvwd:5011:", "deltaq::", "obs::9414290", "pred::9414290",
                                       "obs::9415102", "pred::9415102", "done"}));
}

// One window and site, with the requests they should lead to. Requests counts them all, while
// Asked and NotAsked look only for parts of their addresses.
struct FPlanCase {
  const char* Name;
  FDateTime Start;
  float Hours;
  std::function<void(FQVKRightNowFetch&)> Fill;
  std::vector<std::string> Asked;    // parts of addresses that must be asked
  std::vector<std::string> NotAsked; // parts that must not be
  int32_t Requests;
  const char* TagEnd;
};

// The begin date is an hour before the start, and the range is the length rounded up plus three
// hours: 48.25 becomes 49, which gives range=52 and a tag ending in _49h. A length that is not a
// number counts as 0, hence range=3 and _0h. A single tide station makes three requests: observed,
// predicted and the Delta outflow.
TEST(FetchJobPlan, AsksWhatTheWindowAllows) {
  // The windows are placed against this moment. One that opens three hours later has nothing
  // measured yet, so of the 12 rows the two observed tides, the hist, cdecq and cdech rows and the
  // noaamllw row fall away, and 6 remain.
  const FDateTime now(2025, 1, 10, 12, 0);
  const std::vector<FPlanCase> cases = {
      {"NothingToAskTwoDaysAhead",
       FDateTime(2025, 1, 12, 12, 0),
       24.0f,
       [](FQVKRightNowFetch&) {},
       {},
       {},
       0,
       "_24h"},
      {"ThreeHoursAhead",
       FDateTime(2025, 1, 10, 15, 0),
       24.0f,
       FillSite,
       {"product=predictions", "Stations=DTO", "sid=5011&bydate=back&days=2"},
       {"/continuous/", "SensorNums=20", "SensorNums=1&", "datum=MLLW", "product=water_level"},
       6,
       "_24h"},
      {"QuarterHoursRoundUp",
       FDateTime(2025, 1, 9, 12, 0),
       48.25f,
       [](FQVKRightNowFetch& j) { j.TideStations = {"9414290"}; },
       {"station=9414290&product=predictions&interval=6&begin_date=20250109%2011:00&range=52"},
       {},
       3,
       "_49h"},
      {"StationAskedOnceInAnyCase",
       FDateTime(2025, 1, 9, 12, 0),
       48.0f,
       [](FQVKRightNowFetch& j) {
         // Three spellings name one station. The one from the boundary map is used in the address,
         // and the two from the list below add no requests.
         j.TideStationOfBoundary.Set("Bay", "TEST1");
         j.TideStations = {"test1", "Test1"};
       },
       {"station=TEST1&product=water_level"},
       {"station=test1", "station=Test1"},
       3,
       "_48h"},
      {"WindowThatIsNoNumber",
       FDateTime(2025, 1, 9, 12, 0),
       std::numeric_limits<float>::quiet_NaN(),
       [](FQVKRightNowFetch& j) { j.TideStations = {"9414290"}; },
       {"&range=3"},
       {},
       3,
       "_0h"},
  };
  for (const FPlanCase& c : cases) {
    qvk::test::FWebRig rig;
    rig.Now = now;
    auto job = rig.MakeJob();
    c.Fill(*job);
    int32_t completions = 0;
    job->Start(
        c.Start, c.Hours, false, true, [&] { ++completions; }, true);
    // With no request to wait for, the job must complete inside Start, or its caller would wait
    // for ever.
    EXPECT_EQ(completions, c.Requests == 0 ? 1 : 0) << c.Name;
    EXPECT_EQ(rig.Http->Sent.size(), static_cast<size_t>(c.Requests)) << c.Name;
    for (const std::string& part : c.Asked) {
      EXPECT_GE(rig.Http->CountSent(part), 1) << c.Name << ": " << part;
    }
    for (const std::string& part : c.NotAsked) {
      EXPECT_EQ(rig.Http->CountSent(part), 0) << c.Name << ": " << part;
    }
    EXPECT_TRUE(qvk::EndsWith(job->Tag, c.TagEnd)) << c.Name << ": " << job->Tag;
    rig.Http->DeliverAll();
    // Also checked for the case that completed inside Start: delivering afterwards must not
    // complete it again.
    EXPECT_EQ(completions, 1) << c.Name;
  }
}

// Two sites, or two areas, never share an answer: the key names the gauge or reservoir list.
TEST(FetchJobPlan, KeysOfListsTellSitesApart) {
  struct FCase {
    const char* Name;
    std::function<void(FQVKRightNowFetch&, bool bSecondSite)> Fill;
    const char* Prefix;
  };
  const std::vector<FCase> cases = {
      {"LatestFlows",
       [](FQVKRightNowFetch& j, bool b) {
         j.SiteGauges = {Gauge(b ? "USGS-11172175" : "USGS-11169025", "creek")};
       },
       "gauges_"},
      {"Reservoirs",
       [](FQVKRightNowFetch& j, bool b) {
         j.ReservoirIds = b ? std::vector<std::string>{"LEX"} : std::vector<std::string>{"AND"};
       },
       "resD_"},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    rig.Now = WindowOpen;
    std::string firstKey;
    // Both rounds use the same rig, and so the same saved copies, but each has its own job. The
    // first round leaves a copy behind, and the second has only copies to fall back on.
    for (const bool bSecond : {false, true}) {
      if (bSecond) {
        rig.Http = std::make_shared<qvk::FFakeHttpTransport>(); // the services are down now
      } else {
        rig.Http->AnswerStatus("http", 200, Good);
      }
      auto job = rig.MakeJob();
      c.Fill(*job, bSecond);
      // The completion may be null; this test reads the outcome from the job.
      job->Start(FDateTime(2025, 1, 9, 12, 0), 48.0f, true, false, nullptr, false);
      rig.Http->DeliverAll();
      // The key is taken from the job's log, whose lines begin with it, so the test does not have
      // to rebuild the hash.
      const auto key = std::find_if(job->Log.begin(), job->Log.end(), [&](const std::string& l) {
        return qvk::StartsWith(l, c.Prefix);
      });
      ASSERT_NE(key, job->Log.end()) << c.Name;
      // The key ends at the first colon; neither the prefix nor the tag contains one.
      const std::string k = key->substr(0, key->find(':'));
      if (!bSecond) {
        firstKey = k;
        EXPECT_FALSE(job->IsMissing(k)) << c.Name;
      } else {
        // With equal keys the second job would take the first site's copy as its own data.
        EXPECT_NE(k, firstKey) << c.Name;
        // The first site's copy does not stand in for the second site's answer.
        EXPECT_TRUE(job->IsMissing(k)) << c.Name;
      }
    }
  }
}

TEST(FetchJobLifetime, AJobWhoseOwnerLetGoStillCompletesOnce) {
  qvk::test::FWebRig rig;
  rig.Now = WindowOpen;
  rig.Http->AnswerStatus("http", 200, Good);
  int32_t completions = 0;
  std::weak_ptr<FQVKRightNowFetch> weak;
  {
    auto job = rig.MakeJob();
    job->TideStations = {"9414290"};
    // A weak pointer lets the test watch the job's life without prolonging it.
    weak = job;
    job->Start(
        FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true, [&] { ++completions; }, false);
    // A second Start neither asks again nor completes twice.
    job->Start(
        FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true, [&] { ++completions; }, false);
    // Three requests for one station, observed, predicted and the Delta outflow, and not six after
    // the second Start.
    EXPECT_EQ(rig.Http->Sent.size(), 3u);
  }
  EXPECT_FALSE(weak.expired()); // its open requests hold it
  rig.Http->DeliverAll();
  EXPECT_EQ(completions, 1);
  // Nothing may hold the job after its last answer; a handler or completion that kept a shared
  // pointer to it would show up here.
  EXPECT_TRUE(weak.expired());
}

// Answers that arrive one by one: the completion waits for the last.
TEST(FetchJobLifetime, TheCompletionWaitsForTheLastOpenRequest) {
  qvk::test::FWebRig rig;
  rig.Now = WindowOpen;
  rig.Http->AnswerStatus("http", 200, Good);
  // Holds back one of the three answers, so DeliverAll can end only the other two.
  rig.Http->Hold("product=predictions");
  auto job = rig.MakeJob();
  job->TideStations = {"9414290"};
  int32_t completions = 0;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true, [&] { ++completions; }, false);
  rig.Http->DeliverAll();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(job->Pending, 1);
  rig.Http->Release("product=predictions");
  rig.Http->DeliverAll();
  EXPECT_EQ(completions, 1);
  // The completion is dropped once it has run, so it cannot run again, and what it captured is
  // released.
  EXPECT_EQ(job->OnComplete, nullptr);
}

// Times and Values are parallel lists: the sample at one index is made of both, so they must grow
// together.
FQVKTimeSeries Series(std::vector<std::pair<FDateTime, float>> samples) {
  FQVKTimeSeries s;
  for (const auto& [t, v] : samples) {
    s.Times.push_back(t.Ticks);
    s.Values.push_back(v);
  }
  return s;
}

// The anomaly is observed minus predicted over the latest readings. The share at Carquinez comes
// from the Delta outflow if there is one, and otherwise from how far its anomaly exceeds the other
// station's.
TEST(FetchJobFinish, DerivesTideAnomaliesAndTheCarquinezShare) {
  struct FCase {
    const char* Name;
    bool bDeltaOutflow;
    float OtherOffset; // observed minus predicted at the other station
    float CarquinezShare;
  };
  // Carquinez is always 0.3 m above its prediction at the end. Without outflow data, 0.3 - 0.1
  // gives 0.20, and 0.3 - 0.5 would give -0.2, which is held at 0.
  const std::vector<FCase> cases = {
      {"FromTheDeltaOutflow", true, 0.10f, CarquinezRiverShare(20000.0f)},
      {"FromAnotherStation", false, 0.10f, 0.20f},
      {"NeverBelowZero", false, 0.50f, 0.0f},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    rig.Now = WindowOpen;
    rig.Http->AnswerStatus("http", 200, Good);
    auto job = rig.MakeJob();
    job->TideStations = {"9414290", "9415102"};
    const FDateTime t0(2025, 1, 10, 10, 0);
    // Turns hours after 10:00 into times; h(2) is 12:00, which is also the rig's Now.
    const auto h = [t0](double hours) {
      return t0 + static_cast<int64_t>(hours * 3600.0 * FDateTime::TicksPerSecond);
    };
    // Predicted: 1 m flat. Observed: off by 0.3 m until the last hour, then by `offset` at
    // Carquinez (0.3) and the other station.
    job->Handlers.PredictedTide = [&](FQVKRightNowFetch& j, const std::string&,
                                      const FQVKPlanAnswer& of) {
      // There are samples only at the two ends, so the prediction at an observed time has to be
      // interpolated. Find is used without a check: Start must have made an entry for each station
      // before its answers arrive.
      j.Series.Find(of.Station)->Predicted = Series({{h(0), 1.0f}, {h(3), 1.0f}});
    };
    job->Handlers.ObservedTide = [&](FQVKRightNowFetch& j, const std::string&,
                                     const FQVKPlanAnswer& of) {
      const float last = of.Station == "9415102" ? 0.3f : c.OtherOffset;
      // The first two samples are 0.9 m above the prediction and more than an hour older than the
      // last one. If they counted, Carquinez would average (0.9 + 0.9 + 3 * 0.3) / 5 = 0.54 m and
      // not 0.3 m.
      j.Series.Find(of.Station)->Measured = Series({{h(0), 1.9f},
                                                    {h(0.9), 1.9f},
                                                    {h(1), 1.0f + last},
                                                    {h(1.5), 1.0f + last},
                                                    {h(2), 1.0f + last}});
    };
    job->Handlers.DeltaOutflow = [&](FQVKRightNowFetch& j, const std::string&,
                                     const FQVKPlanAnswer&) {
      // The other cases leave the series empty, which sends the share down its second path.
      if (c.bDeltaOutflow) {
        j.DeltaOutflow = Series({{h(0), 20000.0f}});
      }
    };
    job->Start(FDateTime(2025, 1, 9, 12, 0), 48.0f, false, true, nullptr, false);
    rig.Http->DeliverAll();
    const FQVKStationSeries* carquinez = job->Series.Find("9415102");
    const FQVKStationSeries* other = job->Series.Find("9414290");
    ASSERT_NE(carquinez, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NEAR(carquinez->Anomaly, 0.3f, 1e-5f) << c.Name;
    EXPECT_NEAR(other->Anomaly, c.OtherOffset, 1e-5f) << c.Name;
    EXPECT_NEAR(carquinez->RiverShare, c.CarquinezShare, 1e-5f) << c.Name;
    // The rivers' share is worked out for Carquinez alone, so the other station stays at zero
    // whatever its anomaly.
    EXPECT_FLOAT_EQ(other->RiverShare, 0.0f) << c.Name;
    EXPECT_THAT(job->Log, ::testing::Contains(HasSubstr(
                              "station 9415102: 5 observed, 2 predicted, anomaly +0.30 m")))
        << c.Name;
    EXPECT_THAT(job->Log, ::testing::Contains(HasSubstr("Carquinez: the rivers' share"))) << c.Name;
    EXPECT_TRUE(job->HasTideData());
  }
}

TEST(FetchJobFinish, LogsTheLatestFlowOfEveryGauge) {
  qvk::test::FWebRig rig;
  // The window opens two days after this, too far ahead for the rows tied to it, but the latest
  // flows are still asked because they do not depend on the window.
  rig.Now = FDateTime(2025, 1, 20);
  auto job = rig.MakeJob();
  job->SiteGauges = {Gauge("USGS-11169025", "Coyote Creek"), Gauge("CDEC-COY", "Coyote Madrone")};
  job->Handlers.LatestFlows = [](FQVKRightNowFetch& j, const std::string&, const FQVKPlanAnswer&) {
    FQVKSiteGauge* g = j.FindGauge("usgs-11169025");
    // A failed ASSERT_NE returns from this lambda only, which must return void for the macro to
    // compile. The test itself goes on to the log checks.
    ASSERT_NE(g, nullptr);
    g->LatestFlow = 12.5f;
    g->LatestTime = FDateTime(2025, 1, 20, 9, 45);
  };
  rig.Http->AnswerStatus("http", 200, Good);
  job->Start(FDateTime(2025, 1, 22), 24.0f, true, false, nullptr, false);
  rig.Http->DeliverAll();
  EXPECT_THAT(job->Log, ::testing::Contains("USGS-11169025 Coyote Creek: 12.50 m³/s at 09:45 UTC"));
  // A gauge that no handler filled still gets its line, so an absent reading shows in the log.
  EXPECT_THAT(job->Log, ::testing::Contains("CDEC-COY Coyote Madrone: no current reading"));
  EXPECT_EQ(job->FindGauge("CDEC-NONE"), nullptr);
  // No tide station was set, so even a completed job has no tide data.
  EXPECT_FALSE(job->HasTideData());
}

// Outflow below zero, or one that is not a number, gives the share for zero, -0.011. At the high
// end the share is not capped: from 340000 to 440000 it still rises, by 0.073.
TEST(CarquinezRiverShare, FollowsTheTableAndItsLineBeyond) {
  const std::vector<std::pair<float, float>> cases = {
      {-5000.0f, -0.011f},
      {0.0f, -0.011f},
      {7700.0f, 0.002f},
      {20000.0f, 0.0159f},
      {340000.0f, 0.257f},
      {440000.0f, 0.330f},
      {std::numeric_limits<float>::quiet_NaN(), -0.011f}};
  for (const auto& [outflow, share] : cases) {
    // The tolerance is half a unit in the third decimal, the precision to which most of the
    // expected shares are written.
    EXPECT_NEAR(CarquinezRiverShare(outflow), share, 5e-4f) << outflow;
  }
}

} // namespace
