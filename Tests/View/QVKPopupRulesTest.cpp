// The rules behind the popups: what a find text resolves to, which gauge a rename renames, what
// the flood history panel lists, and where a compare chart's parts go.

#include "View/QVKCompareChartGeometry.h"
#include "View/QVKFindText.h"
#include "View/QVKFloodHistoryRows.h"
#include "View/QVKGaugeRename.h"

#include "Web/QVKFloodHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the popups' rules as plain functions on small hand-made lists, with no window or HUD.
// Find texts are resolved against places, creek gauges, user gauges and a fake map projection;
// rename targets are captured from one gauge list and resolved against a later one. Flood records
// become panel rows, and compare series become chart positions, labels and runs of points. The
// helpers fill in the fields these rules need and leave the others at their defaults.
FQVKPlace Place(const char* name, int32_t placeClass, int32_t weight, double x) {
  FQVKPlace place;
  place.Name = name;
  place.Class = placeClass;
  place.Weight = weight;
  place.Location = {x, 0.0, 0.0};
  return place;
}

FQVKCreekGauge Creek(const char* name, const char* id, double x) {
  FQVKCreekGauge gauge;
  gauge.Name = name;
  gauge.Id = id;
  gauge.Location = {x, 0.0, 0.0};
  return gauge;
}

// Number tells gauges apart when names are equal, which the rename tests rely on.
FQVKUserGauge User(const char* name, int32_t number, double x = 0.0) {
  FQVKUserGauge gauge;
  gauge.Name = name;
  gauge.Number = number;
  gauge.Location = {x, 0.0, 0.0};
  return gauge;
}

// The map holds 37..38 N, 121..123 W; world x and y are the degrees times 1000.
bool FakeLatLonToWorld(double lat, double lon, FQVKVector& out) {
  // The edges belong to the map. Outside it, out is left untouched and the false result is what
  // leads to the "is off the map" message.
  if (lat < 37.0 || lat > 38.0 || lon < -123.0 || lon > -121.0) {
    return false;
  }
  // World x comes from the latitude alone, so comparing x is enough to show that a swapped pair
  // was put right: 37.3230 N gives 37323.
  out = {lat * 1000.0, lon * 1000.0, 0.0};
  return true;
}

TEST(FindText, ResolvesCoordinatesAndNames) {
  const std::vector<FQVKPlace> places = {
      Place("Sunnyvale", 1, 5, 2.0), Place("San Jose", 0, 9, 1.0),
      Place("49 Mile Drive", 4, 0, 3.0), Place("101 Interchange", 3, 0, 4.0)};
  const std::vector<FQVKCreekGauge> creeks = {Creek("Coyote Creek", "USGS-11172175", 10.0),
                                              Creek("Alameda Creek", "CDEC-ARN", 11.0),
                                              Creek("Ross Creek", "5082", 12.0)};
  const std::vector<FQVKUserGauge> users = {User("Sandbag 1", 1, 20.0)};
  const FQVKFindSources sources{places, creeks, users, FakeLatLonToWorld};
  struct FCase {
    const char* Name;
    const char* Text;
    bool bOk;
    const char* Message;
    const char* Found; // the name, or "" for none
    double X;          // world x of the point when ok
  };
  // 19/60 + 22.8/3600 = 0.323, so this is the same latitude as the decimal cases. The longitude
  // 122 1 55.9 comes to 122.03219, one unit in the last place off their 122.03220.
  const double dmsLat = 37.0 + 19.0 / 60.0 + 22.8 / 3600.0;
  // A text that reads as a full coordinate pair is taken as one, and its Found name stays empty.
  // With one hemisphere missing or the letters in front it is looked up as a name instead. Names
  // match at the start of a word, so "jose" finds San Jose but "bag" doesn't find Sandbag 1. "san"
  // fits both San Jose and the user gauge, and the city wins. A gauge's kind follows its Id: a
  // USGS- or CDEC- prefix, or Valley Water for the plain number.
  const FCase cases[] = {
      {"DegreesMinutesSeconds", "37 19 22.8 N 122 1 55.9 W", true,
       "37.32300\u00B0 N, 122.03219\u00B0 W", "", dmsLat * 1000.0},
      {"LowerCaseHemispheres", "37 19 22.8 n 122 1 55.9 w", true,
       "37.32300\u00B0 N, 122.03219\u00B0 W", "", dmsLat * 1000.0},
      {"DecimalHemispheres", "37.3230N 122.0322W", true, "37.32300\u00B0 N, 122.03220\u00B0 W", "",
       37323.0},
      {"OneHemisphereMissing", "37.3230N 122.0322", false, "No place or gauge by that name", "",
       0.0},
      {"LettersFirst", "N37.3230 W122.0322", false, "No place or gauge by that name", "", 0.0},
      {"TwoNumbers", "37.3230 -122.0322", true, "37.32300\u00B0 N, 122.03220\u00B0 W", "", 37323.0},
      {"TwoNumbersWithComma", "37.3230, -122.0322", true, "37.32300\u00B0 N, 122.03220\u00B0 W", "",
       37323.0},
      {"SwappedNumbers", "-122.0322 37.3230", true, "37.32300\u00B0 N, 122.03220\u00B0 W", "",
       37323.0},
      {"UnsignedWesternLongitude", "37.3230 122.0322", true, "37.32300\u00B0 N, 122.03220\u00B0 W",
       "", 37323.0},
      {"OffTheMap", "36.5 -122.0", false, "36.50000\u00B0 N, 122.00000\u00B0 W  is off the map", "",
       0.0},
      {"SingleNumberWithoutAPlace", "12", false,
       "Type latitude and longitude, e.g. 37.3230 -122.0322", "", 0.0},
      {"CityBeforeUserGauge", "san", true, "San Jose  (city)", "San Jose", 1.0},
      {"InsideAWordFindsNothing", "bag", false, "No place or gauge by that name", "", 0.0},
      {"LaterWordStart", "jose", true, "San Jose  (city)", "San Jose", 1.0},
      {"UserGauge", "sandb", true, "Sandbag 1  (your gauge)", "Sandbag 1", 20.0},
      {"NameStartingWithANumber", "49 mile", true, "49 Mile Drive  (neighbourhood)",
       "49 Mile Drive", 3.0},
      {"NameThatIsANumberAndAWord", "101 inter", true, "101 Interchange  (village)",
       "101 Interchange", 4.0},
      {"UsgsGaugeKind", "coyote", true, "Coyote Creek  (USGS gauge)", "Coyote Creek", 10.0},
      {"StateGaugeKind", "alameda", true, "Alameda Creek  (CDEC gauge)", "Alameda Creek", 11.0},
      {"DistrictGaugeKind", "ross", true, "Ross Creek  (Valley Water gauge)", "Ross Creek", 12.0},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKVector point;
    std::string message;
    std::string name;
    EXPECT_EQ(ResolveFindText(sources, c.Text, point, message, name), c.bOk);
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(name, c.Found);
    // The point is compared only on success, since X in the failing rows is just a filler.
    if (c.bOk) {
      EXPECT_NEAR(point.X, c.X, 1e-6);
    }
  }
}

// A blank text counts as empty. The call returns false without writing the message or the point,
// so the values set here beforehand must survive; a text that was looked up and not found writes a
// message instead.
TEST(FindText, EmptyTextOrNoSourcesLeaveTheOutputs) {
  const FQVKFindSources sources{{}, {}, {}, FakeLatLonToWorld};
  for (const char* text : {"", "   "}) {
    FQVKVector point{1.0, 2.0, 3.0};
    std::string message = "before";
    std::string name = "before";
    EXPECT_FALSE(ResolveFindText(sources, text, point, message, name));
    EXPECT_EQ(message, "before");
    EXPECT_EQ(point.X, 1.0);
  }
}

// A suggestion is kept only if it begins with the typed text, ignoring case. "jose" does find San
// Jose, but completing it would have to change what was typed, so nothing is kept. The tail is
// what follows the typed length: "San Jose" after 3 characters leaves " Jose".
TEST(FindText, CompletionKeepsOnlyAPrefix) {
  struct FCase {
    const char* Typed;
    const char* Suggestion;
    const char* Kept;
    const char* Tail;
  };
  const FCase cases[] = {{"san", "San Jose", "San Jose", " Jose"},
                         {"jose", "San Jose", "", ""},
                         {"San Jose", "San Jose", "San Jose", ""}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    const std::string kept = KeptSuggestion(c.Typed, c.Suggestion);
    EXPECT_EQ(kept, c.Kept);
    EXPECT_EQ(SuggestionTail(c.Typed, kept), c.Tail);
  }
}

TEST(GaugeRename, RenamesOnlyTheGaugeItWasOpenedOn) {
  const std::vector<FQVKUserGauge> before = {User("Gauge 1", 1), User("Front door", 2),
                                             User("Gauge 3", 3)};
  FQVKRenameTarget target;
  // The target is made from row 1, "Front door" with number 2. Every list below is resolved
  // against this one target.
  ASSERT_TRUE(MakeRenameTarget(before, 1, target));
  struct FCase {
    const char* Name;
    std::vector<FQVKUserGauge> Now;
    bool bOk;
  };
  // Row, number and name must all still agree. When the gauge before it is removed, "Front door"
  // number 2 still exists but has moved to row 0, and the rename is refused rather than following
  // it. A gauge with the same name and number 7 is a different gauge.
  const FCase cases[] = {
      {"Unchanged", before, true},
      {"OneBeforeItRemoved", {User("Front door", 2), User("Gauge 3", 3)}, false},
      {"ItRemoved", {User("Gauge 1", 1), User("Gauge 3", 3)}, false},
      {"SameNameAnotherGauge", {User("Gauge 1", 1), User("Front door", 7)}, false},
      {"RenamedMeanwhile", {User("Gauge 1", 1), User("Back door", 2)}, false},
      {"ListEmptied", {}, false},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t row = -1;
    std::string reason;
    EXPECT_EQ(ResolveRenameTarget(c.Now, target, row, &reason), c.bOk);
    // A refusal leaves the row at -1 and gives a reason; a success gives no reason.
    EXPECT_EQ(row, c.bOk ? 1 : -1);
    EXPECT_EQ(reason.empty(), c.bOk);
  }
  // Rows run from 0 to 2 here, so 3 is the first one past the end.
  EXPECT_FALSE(MakeRenameTarget(before, 3, target));
  EXPECT_FALSE(MakeRenameTarget(before, -1, target));
}

TEST(GaugeRename, OnlyTheFirstEnterCommitRenames) {
  struct FCase {
    const char* Name;
    std::vector<EQVKCommit> Commits;
    std::vector<bool> Renames;
  };
  // The first commit closes the box, whatever its kind, and later ones do nothing. Closing after
  // Enter can bring a focus loss with it, which must not rename a second time. Escape and a click
  // elsewhere close without renaming.
  const FCase cases[] = {
      {"EnterThenFocusLost", {EQVKCommit::Enter, EQVKCommit::FocusLost}, {true, false}},
      {"Escape", {EQVKCommit::Escape, EQVKCommit::Enter}, {false, false}},
      {"ClickElsewhere", {EQVKCommit::FocusLost}, {false}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKRenameCommits commits;
    for (size_t i = 0; i < c.Commits.size(); ++i) {
      EXPECT_EQ(commits.Commit(c.Commits[i]), c.Renames[i]);
    }
    EXPECT_TRUE(commits.IsClosed());
  }
}

// A negative distance means it isn't known, and the date line then leaves it out.
FQVKFloodRecord Record(const char* source, const char* date, float km, const char* url = "") {
  FQVKFloodRecord record;
  record.Source = source;
  record.Date = date;
  record.DistanceKm = km;
  record.Title = std::string("t ") + source;
  record.Url = url;
  return record;
}

TEST(FloodHistoryRows, PlaceAndDateLines) {
  FQVKFloodHistory query;
  query.Lat = 37.5;
  query.Lon = -122.25;
  EXPECT_EQ(FloodPlaceLine(&query), "37.50000, -122.25000");
  query.PlaceName = "Alviso";
  EXPECT_EQ(FloodPlaceLine(&query), "Alviso  \u00B7  37.50000, -122.25000");
  EXPECT_EQ(FloodPlaceLine(nullptr), "");
  struct FCase {
    const char* Date;
    float Km;
    const char* Line;
  };
  // Date and distance are each optional, and the middle dot appears only between two parts that
  // are both there. A distance of 0 is a real value and still prints; only a negative one is
  // dropped.
  const FCase cases[] = {{"", 0.84f, "0.8 km away"},
                         {"2017-02-21", 0.84f, "2017-02-21  \u00B7  0.8 km away"},
                         {"2017-02-21", -1.0f, "2017-02-21"},
                         {"", -1.0f, ""},
                         {"", 0.0f, "0.0 km away"}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(FloodDateLine(c.Date, c.Km), c.Line);
  }
}

std::vector<EQVKFloodRowKind> Kinds(const std::vector<FQVKFloodRow>& rows) {
  std::vector<EQVKFloodRowKind> kinds;
  for (const FQVKFloodRow& row : rows) {
    kinds.push_back(row.Kind);
  }
  return kinds;
}

TEST(FloodHistoryRows, HeadingsStatusAndNone) {
  using K = EQVKFloodRowKind;
  struct FCase {
    const char* Name;
    std::vector<std::string> Status;
    std::vector<FQVKFloodRecord> Records;
    std::vector<K> Kinds;
  };
  // A heading is added when a record's source differs from the one before it, ignoring case.
  // Records aren't regrouped, so News, FEMA, News gives three headings. An empty source on the
  // first record doesn't count as a change, so that record stands without a heading.
  const FCase cases[] = {
      {"NothingYet", {}, {}, {K::None}},
      {"StatusFirst",
       {"Asking NOAA..."},
       {Record("News", "", -1)},
       {K::Status, K::Heading, K::Record}},
      {"CaseOnlyDifferenceSharesAHeading",
       {},
       {Record("News", "", -1), Record("NEWS", "", -1)},
       {K::Heading, K::Record, K::Record}},
      {"SourceStartingAgain",
       {},
       {Record("News", "", -1), Record("FEMA", "", -1), Record("News", "", -1)},
       {K::Heading, K::Record, K::Heading, K::Record, K::Heading, K::Record}},
      {"EmptyFirstSourceHasNoHeading", {}, {Record("", "", -1)}, {K::Record}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKFloodHistory query;
    query.StatusLines = c.Status;
    query.Records = c.Records;
    EXPECT_EQ(Kinds(BuildFloodRows(&query)), c.Kinds);
  }
  // No query at all gives no rows, unlike an empty query, which gives the single None row.
  EXPECT_TRUE(BuildFloodRows(nullptr).empty());
}

TEST(FloodHistoryRows, OnlyWebAddressesBecomeLinks) {
  struct FCase {
    const char* Url;
    bool bLink;
  };
  // The address must begin with http or https, and a space anywhere rules it out. A refused
  // address doesn't drop the record: its row stays with an empty Url and so has no link.
  const FCase cases[] = {{"https://www.ncdc.noaa.gov/stormevents/eventdetails.jsp?id=1", true},
                         {"http://news.example.org/a", true},
                         {"", false},
                         {"file:///etc/passwd", false},
                         {"javascript:alert(1)", false},
                         {"https://example.org/a b", false},
                         {"https://example.org/$(reboot)\n", false},
                         {"xdg-open", false}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Url);
    FQVKFloodHistory query;
    query.Records = {Record("News", "", -1, c.Url)};
    const std::vector<FQVKFloodRow> rows = BuildFloodRows(&query);
    // Row 0 is the "News" heading, so the record with the address is row 1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Url.empty(), !c.bLink);
  }
}

// An empty measured list stands for a series with nothing to compare against.
FQVKCompareSeries Series(const char* unit, std::vector<float> hours, std::vector<float> sim,
                         std::vector<float> measured = {}) {
  FQVKCompareSeries s;
  s.Unit = unit;
  s.Hours = std::move(hours);
  s.Simulated = std::move(sim);
  s.Measured = std::move(measured);
  return s;
}

TEST(CompareChart, ValueRangeAndGridLabels) {
  struct FCase {
    const char* Name;
    FQVKCompareSeries Entry;
    float Lo;
    float Hi;
    const char* FirstLabel;
    const char* LastLabel;
  };
  // The span is padded by 6 percent, at both ends for levels in metres but only at the top for
  // other units, which start at 0. Levels from 1.2 to 2.2 become 1.14 to 2.26, while rain of 10 to
  // 20 mm becomes 0 to 21.2. A flow of zero throughout gets a span of 1, so the chart still has a
  // height. Labels turn to whole numbers once the range reaches 5. The value 50 has no hour of its
  // own but still stretches the range to 53.
  const FCase cases[] = {
      {"FlowZeroEverywhere", Series("m³/s", {0, 1, 2}, {0, 0, 0}), 0.0f, 1.06f, "0.00 m³/s",
       "1.06 m³/s"},
      {"LevelPadsBothEnds", Series("m", {0, 1}, {1.2f, 2.2f}), 1.14f, 2.26f, "1.14 m", "2.26 m"},
      {"UpperCaseMetresAreALevel", Series("M", {0, 1}, {1.2f, 2.2f}), 1.14f, 2.26f, "1.14 M",
       "2.26 M"},
      {"RainIncludesZero", Series("mm", {0, 1}, {10, 20}), 0.0f, 21.2f, "0 mm", "21 mm"},
      {"RangeOfFiveUsesWholeNumbers", Series("mm", {0, 1}, {0, 5.0f / 1.06f}), 0.0f, 5.0f, "0 mm",
       "5 mm"},
      {"SimLongerThanHoursCountsForTheRange", Series("mm", {0, 1}, {1, 2, 50}), 0.0f, 53.0f, "0 mm",
       "53 mm"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FQVKChartGeometry g = ComputeCompareChart(&c.Entry, 880, 150);
    ASSERT_TRUE(g.bPlot);
    EXPECT_NEAR(g.Lo, c.Lo, 1e-4);
    EXPECT_NEAR(g.Hi, c.Hi, 1e-4);
    ASSERT_EQ(g.Grid.size(), 5u);
    EXPECT_EQ(g.Grid.front().Label, c.FirstLabel);
    EXPECT_EQ(g.Grid.back().Label, c.LastLabel);
    // The lowest value sits at the bottom of the plot, the highest at its top.
    EXPECT_NEAR(g.Grid.front().Pos, g.Top + g.Height, 1e-3);
    EXPECT_NEAR(g.Grid.back().Pos, g.Top, 1e-3);
  }
}

TEST(CompareChart, HourTicks) {
  struct FCase {
    const char* Name;
    std::vector<float> Hours;
    std::vector<std::string> Labels;
  };
  // Ticks fall on multiples of the step, not on steps from the first hour: a series starting at
  // 2.5 h gets its first tick at 6 h. The step is 6 h for a span of 48 h and 12 h for one of 61 h,
  // which keeps the labels few.
  const FCase cases[] = {
      {"TwoDays", {0, 48}, {"0 h", "6 h", "12 h", "18 h", "24 h", "30 h", "36 h", "42 h", "48 h"}},
      {"PastSixtyHours", {0, 61}, {"0 h", "12 h", "24 h", "36 h", "48 h", "60 h"}},
      {"StartingBetweenTicks", {2.5f, 30}, {"6 h", "12 h", "18 h", "24 h", "30 h"}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FQVKCompareSeries entry = Series("m", c.Hours, {1, 2});
    const FQVKChartGeometry g = ComputeCompareChart(&entry, 880, 150);
    std::vector<std::string> labels;
    for (const FQVKChartLine& tick : g.Ticks) {
      labels.push_back(tick.Label);
    }
    EXPECT_EQ(labels, c.Labels);
  }
  const FQVKCompareSeries entry = Series("m", {0, 48}, {1, 2});
  const FQVKChartGeometry g = ComputeCompareChart(&entry, 880, 150);
  // The plot begins 64 px from the left and is 74 px narrower than the chart, so with 880 px the
  // last tick lands at 870 and 10 px stay free on the right.
  EXPECT_NEAR(g.Ticks.front().Pos, 64.0f, 1e-3);
  EXPECT_NEAR(g.Ticks.back().Pos, 64.0f + (880 - 74), 1e-3);
}

TEST(CompareChart, SeriesRuns) {
  // The marker for a missing value in a series.
  const float m = -9999.0f;
  struct FCase {
    const char* Name;
    FQVKCompareSeries Entry;
    bool bPlot;
    std::vector<size_t> SimRuns;      // points per run
    std::vector<size_t> MeasuredRuns; // points per run
  };
  // A plot needs at least two hours and one value that isn't missing. Missing values split a
  // series into runs, and a run of one point is dropped because it makes no line: 1, m, 2, 3
  // leaves one run of 2. Measured values with every second one missing therefore leave no run at
  // all. Two equal hours have a span of 0 and must still plot. Simulated values past the last hour
  // have no position and are left out of the runs.
  const FCase cases[] = {
      {"OneHourOnlyBackground", Series("m", {0}, {1}), false, {}, {}},
      {"NoValueOnlyBackground", Series("m", {0, 1}, {m, m}, {m, m}), false, {}, {}},
      {"EqualHoursStillPlot", Series("m", {3, 3}, {1, 2}), true, {2}, {}},
      {"GapSplitsARun", Series("m", {0, 1, 2, 3, 4}, {1, 2, m, 3, 4}), true, {2, 2}, {}},
      {"LonePointDrawsNothing", Series("m", {0, 1, 2, 3}, {1, m, 2, 3}), true, {2}, {}},
      {"EverySecondMeasuredMissing",
       Series("m", {0, 1, 2, 3}, {1, 2, 3, 4}, {1, m, 2, m}),
       true,
       {4},
       {}},
      {"SimBeyondHoursIgnored", Series("m", {0, 1}, {1, 2, 3, 4}), true, {2}, {}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FQVKChartGeometry g = ComputeCompareChart(&c.Entry, 880, 150);
    EXPECT_EQ(g.bPlot, c.bPlot);
    // Run lengths are enough to show where a series was split and which points were dropped.
    std::vector<size_t> sim;
    for (const auto& run : g.SimRuns) {
      sim.push_back(run.size());
    }
    std::vector<size_t> measured;
    for (const auto& run : g.MeasuredRuns) {
      measured.push_back(run.size());
    }
    EXPECT_EQ(sim, c.SimRuns);
    EXPECT_EQ(measured, c.MeasuredRuns);
  }
  EXPECT_FALSE(ComputeCompareChart(nullptr, 880, 150).bPlot);
}

} // namespace
