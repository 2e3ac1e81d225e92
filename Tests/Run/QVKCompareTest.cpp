// The comparison of a saved run with measurements: the chart entries built from given series,
// the reported floods, and the actor's request and answer through a fake download.

#include "QVKSavedRunTestWorld.h"

#include "Run/QVKCompare.h"
#include "Run/QVKRunState.h"
#include "Site/QVKGauges.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks a saved run's comparison at two levels. The first group hands a job, measurements and a
// tiny map straight to BuildCompareEntries and inspects the chart titles, values and notes. The
// second drives the actor: CompareRun reads the run's folder, sends a request to a fake download,
// and shows the page only when the test invokes the stored callback. Times are ticks counted from
// a run start, while chart hours are relative to that start.
constexpr int64_t Hour = 3600 * qvk::FDateTime::TicksPerSecond;
const int64_t Start = qvk::FDateTime(2025, 1, 10, 8, 0, 0, 0).Ticks;

// Two compartments on a 2 x 1 map of 20 m pixels somewhere in the bay.
FQVKSiteNetwork TwoPixelMap() {
  FQVKSiteNetwork site;
  site.NumNodes = 2;
  site.NumLevels = 2;
  // Each compartment takes NumLevels consecutive entries: 0 to 5 m for the first, 1 to 6 m for the
  // second. The area and volume tables are laid out the same way. An area growing evenly from 0 to
  // 400 m² over 5 m averages 200 m², hence the 1000 m³.
  site.NodeLev = {0.0f, 5.0f, 1.0f, 6.0f};
  site.NodeArea = {0.0f, 400.0f, 0.0f, 400.0f};
  site.NodeVol = {0.0f, 1000.0f, 0.0f, 1000.0f};
  site.PixW = 2;
  site.PixH = 1;
  site.PixelSize = 20.0f;
  site.OriginX = 580000.0;
  site.OriginY = 4150000.0;
  // Pixel 0 belongs to compartment 0 and pixel 1 to compartment 1, so a level read for a
  // compartment applies to exactly one pixel.
  site.PixNode = {0, 1};
  site.PixZ = {0.5f, 1.0f};
  site.PixSpill = {0.5f, 1.0f};
  return site;
}

// Keeps the samples in the order given, without sorting, so callers list them by rising time.
FQVKTimeSeries Series(std::vector<std::pair<int64_t, float>> samples) {
  FQVKTimeSeries s;
  for (const auto& [t, v] : samples) {
    s.Times.push_back(t);
    s.Values.push_back(v);
  }
  return s;
}

// Sets up one job that is valid for every kind of chart: levels, creek flows and rain. Tests then
// change only the part they examine, and those that want rain or floods alone clear the gauge
// names first.
class CompareEntriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Frames at 0, 1 and 2 h with two gauge columns.
    Job.History = std::make_shared<FQVKHistory>();
    ASSERT_TRUE(Job.History->Begin(Temp / "run", {0.0f, 1.0f}, 2));
    // Rows are frames and columns are compartments. The first compartment peaks at 0.8 m at 1 h,
    // the value the flood depths further down are worked out from.
    const float levels[3][2] = {{0.2f, 1.0f}, {0.8f, 1.5f}, {0.4f, 1.2f}};
    for (int f = 0; f < 3; ++f) {
      // The first gauge column rises 1, 2, 3 over the frames while the second stays at 10, so a
      // swapped column would show up in the flows.
      Job.History->AddFrame(3600.0f * static_cast<float>(f), {levels[f][0], levels[f][1]},
                            std::vector<float>{1.0f + static_cast<float>(f), 10.0f});
    }
    // Flushing follows the last frame, before a comparison reads the history.
    Job.History->Flush();
    Job.GaugeNames = {"Coyote Creek", "Guadalupe"};
    Job.RunStartTicks = Start;
    Job.PlannedEndTicks = Start + 3 * Hour;
    Job.NowTicks = Start + 100 * Hour;
    Job.Title = "Storm";
    Job.bSameLand = true;
    // Rain of 3.6 mm/h over the first two hours of the map, from column 0.
    Job.State.NumForce = 1;
    Job.State.NumForceT = 3;
    Job.State.ForceDt = 3600.0f;
    // One value per ForceDt, so these apply at 0, 1 and 2 h. A rate of 1e-6 m/s over 3600 s is 3.6
    // mm.
    Job.State.Forcing = {1e-6f, 1e-6f, 0.0f};
  }

  qvk::test::FScopedFolder Temp{"compare_entries"};
  FQVKSiteNetwork Site = TwoPixelMap();
  FQVKCompareJob Job;
};

TEST_F(CompareEntriesTest, WaterLevelsAtTheStationsFollowTheFrames) {
  // Entries follow the station order Richmond, Alameda, Redwood. Alameda has no compartment, and
  // Redwood has one but gets a single sample below, so each is left out for a different reason.
  Job.StationNodes = {0, -1, 1};
  FQVKCompareMeasurements m;
  // Two samples two hours apart are enough: the value at the 1 h frame is interpolated between 0
  // and 2, giving 1.
  m.TideStations.push_back({"9414863", Series({{Start, 0.0f}, {Start + 2 * Hour, 2.0f}}), {}});
  m.TideStations.push_back({"9414750", Series({{Start, 0.0f}, {Start + 2 * Hour, 2.0f}}), {}});
  m.TideStations.push_back({"9414523", Series({{Start + Hour, 0.5f}}), {}}); // one sample only
  const FQVKCompareResult r = BuildCompareEntries(Job, m, &Site);
  ASSERT_GE(r.Charts.size(), 1u);
  const FQVKCompareSeries& tide = r.Charts[0];
  EXPECT_EQ(tide.Title, "Water level at Richmond (NOAA 9414863)");
  EXPECT_EQ(tide.Unit, "m");
  EXPECT_EQ(tide.Hours, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  // Levels are recorded to the centimetre.
  EXPECT_THAT(tide.Simulated, ::testing::Pointwise(::testing::FloatNear(0.006f),
                                                   std::vector<float>{0.2f, 0.8f, 0.4f}));
  EXPECT_EQ(tide.Measured, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  EXPECT_FALSE(tide.Note.empty());
  for (const FQVKCompareSeries& chart : r.Charts) {
    EXPECT_THAT(chart.Title, ::testing::Not(HasSubstr("Alameda"))) << "no compartment";
    EXPECT_THAT(chart.Title, ::testing::Not(HasSubstr("Redwood"))) << "too few samples";
  }
  // With different land the recorded compartments can't be matched to this map, so the tide chart
  // disappears and the first creek moves to the front.
  Job.bSameLand = false;
  EXPECT_EQ(BuildCompareEntries(Job, m, &Site).Charts[0].Title, "Coyote Creek")
      << "on other land no levels are read";
}

TEST_F(CompareEntriesTest, CreekFlowsComeFromTheirRecordedColumns) {
  FQVKCompareMeasurements m;
  FQVKSiteGauge gauge;
  gauge.Id = "USGS-11172175";
  // The lower-case spelling must still find the recorded column "Coyote Creek", whose own spelling
  // is then used in the title.
  gauge.Name = "coyote creek";
  // Measured from 1.5 h on: the frame at 1 h lies within the hour before the first sample.
  gauge.Measured = Series({{Start + 3 * Hour / 2, 4.0f}, {Start + 2 * Hour, 6.0f}});
  m.SiteGauges.push_back(gauge);
  const FQVKCompareResult r = BuildCompareEntries(Job, m, &Site);
  ASSERT_EQ(r.Charts.size(), 2u);
  EXPECT_EQ(r.Charts[0].Title, "Coyote Creek (USGS 11172175)");
  EXPECT_EQ(r.Charts[0].Unit, "m³/s");
  EXPECT_EQ(r.Charts[0].Simulated, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  // The frame at 1 h is half an hour before the first sample and takes its value, 4. The frame at
  // 0 h is an hour and a half before it, too far, and gets -9999, the mark for no measurement.
  EXPECT_EQ(r.Charts[0].Measured, (std::vector<float>{-9999.0f, 4.0f, 6.0f}));
  EXPECT_EQ(r.Charts[1].Title, "Guadalupe");
  EXPECT_EQ(r.Charts[1].Simulated, (std::vector<float>{10.0f, 10.0f, 10.0f}));
  // A recorded creek without any measurement still gets its chart, with the mark in place of each
  // measured value.
  EXPECT_EQ(r.Charts[1].Measured, (std::vector<float>(3, -9999.0f)));
}

// One station with the modelled rates and hourly sums to weigh against each other. Note is
// compared only as a prefix, so a row may stop before the part it doesn't care about; for a row
// that isn't shown, Title and Note go unused.
struct FRainCase {
  const char* Name;
  std::string Station;
  std::vector<float> Forcing; // m/s at 0, 1 and 2 h
  std::vector<float> Hourly;  // mm, at the end of hours 1, 2 and 3
  bool bShown;
  const char* Title;
  const char* Note;
};

TEST_F(CompareEntriesTest, RainIsAddedUpAndShownWhenEitherSideHadSome) {
  // One millimetre is 0.001 m and an hour 3600 s, so 1 mm/h is 1/3600000 m/s.
  const float mmPerHour = 1.0f / 3600000.0f;
  // In the first row the rate holds at 3.6 mm/h for an hour and then falls to zero over the next.
  // Taken at the end of each 600 s step, that adds 3.6 + 1.5 = 5.1 mm, shown as 5 mm and 70% above
  // the measured 3 mm. The last row adds up to about 0.57 mm the same way, just enough to show a
  // chart although the measured 0.4 mm alone is not.
  const std::vector<FRainCase> cases = {
      {"wet on both sides",
       "San Jose, Ca Us",
       {3.6f * mmPerHour, 3.6f * mmPerHour, 0.0f},
       {2.0f, 1.0f, 0.0f},
       true,
       "Rain at San Jose (NOAA hourly, added up)",
       "Total so far: run 5 mm, measured 3 mm (run +70%).  Heaviest hour: run 3.6 mm, measured "
       "2.0 mm.  (the storm model's low-ground rate; its passing cells are not counted)"},
      {"0.4 mm measured, 0.3 mm modelled",
       "Dry",
       {0.1f * mmPerHour, 0.1f * mmPerHour, 0.0f},
       {0.4f, 0.0f, 0.0f},
       false,
       "",
       ""},
      {"0.4 mm measured, 0.6 mm modelled",
       "Damp",
       {0.4f * mmPerHour, 0.4f * mmPerHour, 0.0f},
       {0.4f, 0.0f, 0.0f},
       true,
       "Rain at Damp (NOAA hourly, added up)",
       "Total so far: run 1 mm, measured 0 mm.  Heaviest hour"},
  };
  for (const FRainCase& c : cases) {
    // Without gauge names there are no creek charts, so a rain chart, if there is one, is the only
    // entry and sits at index 0.
    Job.GaugeNames.clear();
    Job.State.Forcing = c.Forcing;
    FQVKCompareMeasurements m;
    FQVKRainStation station;
    station.Name = c.Station;
    // Hourly sums are stamped at the end of the hour they cover, so the first one belongs to the
    // hour that begins at Start.
    station.Hourly = Series({{Start + Hour, c.Hourly[0]},
                             {Start + 2 * Hour, c.Hourly[1]},
                             {Start + 3 * Hour, c.Hourly[2]}});
    m.RainStations.push_back(station);
    const FQVKCompareResult r = BuildCompareEntries(Job, m, &Site);
    ASSERT_EQ(r.Charts.size(), c.bShown ? 1u : 0u) << c.Name;
    // A hidden row has no chart to look at, and reading index 0 would run past the end of an empty
    // list.
    if (!c.bShown) {
      continue;
    }
    EXPECT_EQ(r.Charts[0].Title, c.Title) << c.Name;
    EXPECT_EQ(r.Charts[0].Unit, "mm") << c.Name;
    EXPECT_THAT(r.Charts[0].Note, StartsWith(c.Note)) << c.Name;
    // Three hours hold 18 steps of 600 s, and the starting point makes 19.
    EXPECT_EQ(r.Charts[0].Hours.size(), 19u) << c.Name << ": every 600 s of the planned 3 h";
  }
}

TEST_F(CompareEntriesTest, RainStopsAtNowWhenTheRunEndsLater) {
  Job.GaugeNames.clear();
  // Now falls an hour into the run, before both the last recorded frame at 2 h and the planned end
  // at 3 h, so it alone sets where the chart stops.
  Job.NowTicks = Start + Hour;
  FQVKCompareMeasurements m;
  FQVKRainStation station;
  station.Name = "Now";
  station.Hourly = Series({{Start + Hour / 2, 2.0f}, {Start + Hour, 1.0f}});
  m.RainStations.push_back(station);
  const FQVKCompareResult r = BuildCompareEntries(Job, m, &Site);
  ASSERT_EQ(r.Charts.size(), 1u);
  EXPECT_EQ(r.Charts[0].Hours.back(), 1.0f) << "the last step at or before now plus a second";
  // Both samples lie at or before now and add up to 2 + 1 = 3 mm.
  EXPECT_EQ(r.Charts[0].Measured.back(), 3.0f);
  EXPECT_THAT(r.Note, StartsWith("2.0 h of the run were recorded; measurements exist up to now, "
                                 "1.0 h into the run. Creek flows"));
}

TEST_F(CompareEntriesTest, ReportedFloodsCoverTheirPixelsAndSayHowDeepTheModelGot) {
  // Enlarged to 5 x 5 pixels, all in compartment 0 with ground at 0.5 m, so that a report in the
  // middle has neighbours on every side.
  FQVKSiteNetwork wide = TwoPixelMap();
  wide.PixW = 5;
  wide.PixH = 5;
  wide.PixNode.assign(25, 0);
  wide.PixZ.assign(25, 0.5f);
  wide.PixSpill.assign(25, 0.5f);
  double lat = 0.0;
  double lon = 0.0;
  const auto at = [&](int32_t column, int32_t row) {
    // Aims at the pixel's centre, hence the added half. Rows count southwards from the origin, so
    // the northing is subtracted. Longitude and latitude come back through the captured variables.
    Utm10ToLatLon(wide.OriginX + (column + 0.5) * 20.0, wide.OriginY - (row + 0.5) * 20.0, lat,
                  lon);
    return qvk::FJson{{"lat", lat}, {"lon", lon}, {"radius_m", 10}};
  };
  qvk::FJson middle = at(2, 2);
  middle["name"] = "Middle";
  middle["what"] = "water in the street";
  qvk::FJson corner = at(0, 0);
  corner["name"] = "Corner";
  // The run's window is 08:00 to 10:00 on 10 January. The first event begins at 09:00 and overlaps
  // it although it ends much later; the second ended days before, so its copy of the middle report
  // must not appear.
  const qvk::FJson reports = {
      {"events",
       {{{"from_utc", "2025-01-10T09:00:00Z"},
         {"to_utc", "2025-01-11T00:00:00Z"},
         {"reports", {middle, corner, {{"lat", 0.0}, {"lon", 0.0}, {"name", "Off the map"}}}}},
        {{"from_utc", "2025-01-01T00:00:00Z"},
         {"to_utc", "2025-01-02T00:00:00Z"},
         {"reports", {middle}}}}}};
  std::vector<FQVKReportedFlood> floods = ReadReportedFloods(reports.dump(), wide, Start, 7200.0f);
  ASSERT_EQ(floods.size(), 2u) << "only the reports on the map of the event in the run's window";
  // Pixels are numbered row by row, so column 2 of row 2 is 2 * 5 + 2 = 12. With a radius of 10 m
  // the four neighbours 20 m away are still included, while the diagonal ones, about 28 m away,
  // are not.
  EXPECT_EQ(floods[0].Pixels, (std::vector<int32_t>{7, 11, 12, 13, 17}));
  EXPECT_EQ(floods[1].Pixels, (std::vector<int32_t>{0, 1, 5})) << "cut at the map's edge";
  EXPECT_EQ(floods[1].What, "");

  Job.Floods = std::move(floods);
  Job.GaugeNames.clear();
  FQVKCompareMeasurements none;
  FQVKCompareResult r = BuildCompareEntries(Job, none, &wide);
  ASSERT_EQ(r.Reports.size(), 2u);
  // The compartment peaks at 0.8 m at the 1 h frame, and 0.8 less the ground at 0.5 gives the 0.30
  // m.
  EXPECT_EQ(
      r.Reports[0],
      "Middle: reported water in the street ().  Model: flooded, up to 0.30 m deep at 1.0 h.");
  // Raising the ground to 0.71 m leaves 0.8 - 0.71 = 0.09 m at the peak, which still counts as
  // dry. The spill height is lowered at the same time so that it doesn't keep the water out and
  // the shallow depth decides. The floods keep their pixels, since only heights changed.
  wide.PixZ.assign(25, 0.71f);
  wide.PixSpill.assign(25, 0.0f);
  r = BuildCompareEntries(Job, none, &wide);
  EXPECT_EQ(r.Reports[1], "Corner: reported  ().  Model: stayed dry (deepest 0.09 m).");
}

// A download that answers only when the test says so.
class FFakeCompareFetches : public IQVKCompareFetchService {
public:
  // Stores the request and its callback without calling it, so a comparison stays pending for as
  // long as a test needs. Both lists grow together: Answers[i] belongs to Requests[i].
  void Start(const FQVKCompareRequest& request,
             std::function<void(FQVKCompareMeasurements)> done) override {
    Requests.push_back(request);
    Answers.push_back(std::move(done));
  }
  std::vector<FQVKCompareRequest> Requests;
  std::vector<std::function<void(FQVKCompareMeasurements)>> Answers;
};

// Records a real run to disk, edits its saved state and opens a viewer whose download is the fake.
// Tests that start a comparison make the viewer first, because the actor that receives the fake is
// set up there.
class CompareRunTest : public FQVKSavedRunTest {
protected:
  // A recorded run made into one of real dates two days ago.
  std::string DatedRun(const std::string& name = "Saved") {
    const std::string folder = RecordWithJob(SiteScenario(name));
    // Moving the start 48 hours back puts the roughly twelve-hour run wholly in the past, so it
    // has a period that could have been measured.
    SetState(folder, [](FQVKRunState& s) {
      s.bRealDates = true;
      s.RunStartTicks = qvk::FDateTime::UtcNow().Ticks - 48 * Hour;
    });
    return folder;
  }
  // Reads state.bin, lets the caller change the decoded state and writes it back through the run's
  // own format, so the file stays readable. A failed ASSERT in here ends only this helper, not the
  // test that called it.
  static void SetState(const std::string& folder, const std::function<void(FQVKRunState&)>& f) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/state.bin", bytes));
    FQVKRunState state;
    ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state));
    f(state);
    ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", WriteRunStateBytes(state)));
  }
  void MakeComparingViewer() {
    MakeViewer();
    // The service is replaced before any comparison starts, so no request from these tests reaches
    // the network.
    Actor->Services.CompareFetches = Fetches;
    Actor->OpenStartPage("", false);
  }
  bool ComparePageShown() const {
    // The page is tested for null first, as the flow may have none after the user has left.
    return Actor->PageFlow.GetPage() && Actor->PageFlow.GetPage()->GetKind() == "ComparePage";
  }

  // Shared with the actor's services, so the stored callbacks outlive the actor and can still be
  // invoked after it is destroyed.
  std::shared_ptr<FFakeCompareFetches> Fetches = std::make_shared<FFakeCompareFetches>();
};

TEST_F(CompareRunTest, AsksForTheRunsWindowAndShowsThePageWhenTheAnswerComes) {
  const std::string folder = DatedRun();
  MakeComparingViewer();
  std::string reason;
  ASSERT_TRUE(Actor->CompareRun(folder, reason)) << reason;
  ASSERT_EQ(Fetches->Requests.size(), 1u);
  const FQVKCompareRequest& request = Fetches->Requests[0];
  EXPECT_EQ(request.TideStationIds, (std::vector<std::string>{"9414863", "9414750", "9414523"}));
  EXPECT_FLOAT_EQ(request.Hours, Fixture.Site.TEnd / 3600.0f);
  EXPECT_TRUE(request.bHasBox);
  EXPECT_TRUE(StartPage()) << "the start page stays until the answer";

  // Clicked again while the first one fetches: refused, the first one goes on.
  EXPECT_FALSE(Actor->CompareRun(folder, reason));
  EXPECT_EQ(reason, "another comparison is still fetching its measurements");
  EXPECT_EQ(Fetches->Requests.size(), 1u);

  FQVKCompareMeasurements measured;
  FQVKRainStation station;
  station.Name = "Airport";
  double lat = 0.0;
  double lon = 0.0;
  // Ten metres in from the map's north-west corner, which puts the station inside the requested
  // box.
  Utm10ToLatLon(Fixture.Site.OriginX + 10.0, Fixture.Site.OriginY - 10.0, lat, lon);
  station.Lat = lat;
  station.Lon = lon;
  station.Hourly =
      Series({{request.Start.Ticks + Hour, 5.0f}, {request.Start.Ticks + 2 * Hour, 1.0f}});
  measured.RainStations.push_back(station);
  // Invoking the callback handles the answer on the spot, so the page can be checked on the next
  // line without ticking the world.
  Fetches->Answers[0](measured);
  ASSERT_TRUE(ComparePageShown());
  const auto* page = dynamic_cast<FQVKHeadlessComparePage*>(Actor->PageFlow.GetPage().get());
  ASSERT_TRUE(page && page->Args.Charts);
  EXPECT_THAT(page->Args.Title, StartsWith("Saved"));
  EXPECT_THAT(page->Args.Note, StartsWith("12.4 h of the run were recorded. Creek flows"));
  // Only rain was supplied, so neither a tide nor a creek chart may appear.
  ASSERT_EQ(page->Args.Charts->size(), 1u);
  EXPECT_EQ(page->Args.Charts->front().Title, "Rain at Airport (NOAA hourly, added up)");
  // The pending fetch has to be cleared once answered; otherwise the next CompareRun would be
  // refused as still fetching.
  EXPECT_FALSE(Actor->CompareFetch);
  EXPECT_TRUE(Actor->CompareRun(folder, reason)) << "a new comparison may start";
}

// One way for the user to move on while a comparison is still fetching. Leave gets the test as
// well as the actor, since starting a scenario needs the fixture to build one.
struct FLeaveCase {
  const char* Name;
  std::function<void(CompareRunTest&, AQVKSiteActor&)> Leave;
};

TEST_F(CompareRunTest, AnAnswerAfterTheUserLeftIsDropped) {
  const std::string folder = DatedRun();
  const std::vector<FLeaveCase> cases = {
      {"started a run",
       [](CompareRunTest& t, AQVKSiteActor& a) { a.StartScenario(t.SiteScenario("Other")); }},
      {"went back to the run", [](CompareRunTest&, AQVKSiteActor& a) { a.CloseScenarioPage(); }},
      {"opened a saved run",
       [folder](CompareRunTest&, AQVKSiteActor& a) {
         std::string reason;
         EXPECT_TRUE(a.ReplaySavedRun(folder, reason)) << reason;
       }},
  };
  MakeComparingViewer();
  for (const FLeaveCase& c : cases) {
    Actor->OpenStartPage("", false);
    std::string reason;
    // From the second row on, this also proves that leaving released the previous fetch, because a
    // pending one would refuse the new comparison.
    ASSERT_TRUE(Actor->CompareRun(folder, reason)) << c.Name << ": " << reason;
    c.Leave(*this, *Actor);
    // The newest callback is the one belonging to this round; the older ones were answered in
    // earlier rounds.
    Fetches->Answers.back()(FQVKCompareMeasurements{});
    EXPECT_FALSE(ComparePageShown()) << c.Name;
    EXPECT_FALSE(Actor->CompareFetch) << c.Name;
  }
  // The actor itself is gone.
  Actor->OpenStartPage("", false);
  std::string reason;
  ASSERT_TRUE(Actor->CompareRun(folder, reason)) << reason;
  // The actor is destroyed, the world ticked and the last pointer dropped before the answer
  // arrives, so the callback must notice that its actor no longer exists. There is nothing left to
  // inspect: getting through the call is the test.
  World.DestroyActor(Actor.get());
  World.Tick(0.1f);
  Actor.reset();
  Fetches->Answers.back()(FQVKCompareMeasurements{});
}

// One way to make a run unfit for comparison, with the exact reason expected. Change gets the
// folder of a private copy and may damage it freely.
struct FCompareRefusal {
  const char* Name;
  std::function<void(const std::string& folder)> Change;
  const char* Reason;
};

TEST_F(CompareRunTest, RunsWithoutMeasurementsToCompareAreRefused) {
  const std::string recorded = DatedRun();
  // The rows follow what a comparison depends on: the run's description, a readable state, real
  // dates, a start in the past and recorded frames. Each change breaks one of these and leaves the
  // rest intact, so the reason can be tied to it.
  const std::vector<FCompareRefusal> cases = {
      {"no run.json", [](const std::string& f) { std::filesystem::remove(f + "/run.json"); },
       "its run.json is missing or unreadable"},
      {"a damaged state",
       [](const std::string& f) { std::filesystem::resize_file(f + "/state.bin", 30); },
       "its state.bin could not be read"},
      {"the site's own tide",
       [](const std::string& f) { SetState(f, [](FQVKRunState& s) { s.bRealDates = false; }); },
       "it ran on the site's own design tide, not on real dates"},
      {"a start in the future",
       [](const std::string& f) {
         SetState(f,
                  [](FQVKRunState& s) { s.RunStartTicks = qvk::FDateTime::UtcNow().Ticks + Hour; });
       },
       "it starts in the future, so nothing has been measured yet"},
      {"no frames", [](const std::string& f) { std::filesystem::remove(f + "/frames.csv"); },
       "it has too little recorded"},
  };
  MakeComparingViewer();
  int32_t n = 0;
  for (const FCompareRefusal& c : cases) {
    // A new numbered folder for each row keeps one row's damage out of the next and leaves the
    // recorded run untouched.
    const std::string folder = Temp / ("refused_" + std::to_string(n++));
    std::filesystem::copy(recorded, folder, std::filesystem::copy_options::recursive);
    c.Change(folder);
    std::string reason;
    EXPECT_FALSE(Actor->CompareRun(folder, reason)) << c.Name;
    EXPECT_EQ(reason, c.Reason) << c.Name;
  }
  // Each refusal has to come before the download is asked for anything.
  EXPECT_TRUE(Fetches->Requests.empty());
  // A folder that doesn't exist is refused like one without run.json. From the start page the
  // reason isn't returned but wrapped in a sentence and shown as the page's message, and the page
  // stays open.
  Actor->CompareFromStartPage(Temp / "no such run");
  ASSERT_TRUE(StartPage());
  EXPECT_EQ(StartPage()->Message,
            "That run can't be compared: its run.json is missing or unreadable.");
}

} // namespace
