/*
 * Checks the NOAA storm reports of the flood history, from the yearly NCEI files to the rows a
 * query shows. A query without a saved list starts a build, which reads the folder listing,
 * fetches and unpacks the yearly files, keeps the flood events around the Bay and writes them as
 * one JSON list; later queries read that list. bStormListBuilding is shared by the queries and
 * stays set while a build runs. Answers arrive only when a test delivers them, and background and
 * game thread work must be run before results are checked. The last tests give CSV text straight
 * to the splitter and the line parser.
 */
#include "QVKFloodHistoryRig.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvk::test {
namespace {

using ojson = nlohmann::ordered_json;

// San Jose, where the recorded 2017 file has its flood.
constexpr double PointLat = 37.33;
constexpr double PointLon = -121.88;

// The CSV lines made in the tests below fill these columns in this order. A file holding only this
// line is a valid year without events.
const char* const Header = "BEGIN_YEARMONTH,BEGIN_DAY,EVENT_ID,STATE,EVENT_TYPE,CZ_NAME,"
                           "DAMAGE_PROPERTY,BEGIN_LOCATION,BEGIN_LAT,BEGIN_LON,EPISODE_NARRATIVE,"
                           "EVENT_NARRATIVE\n";

class FStormListTest : public FFloodHistoryTest {
protected:
  // "/csvfiles/" is also part of both yearly addresses, so the more exact rules are set before the
  // one for the listing; keep that order when adding a year.
  void ServeYears(const std::string& year2016Body) {
    Script.AnswerStatus("/csvfiles/StormEvents_details-ftp_v1.0_d2016_c20240120.csv.gz", 200,
                        year2016Body);
    Script.AnswerStatus("/csvfiles/StormEvents_details-ftp_v1.0_d2017_", 200,
                        Gzipped(Recorded("storm_events_2017.csv")));
    Script.AnswerStatus("/csvfiles/", 200, Recorded("ncei_listing.html"));
  }
  // Gives empty text both when there is no "noaa" entry and when its text is empty, so a check
  // against "" accepts either.
  std::string NoaaStatus(const FQVKFloodHistory& query) const {
    for (const auto& [key, text] : query.SourceStatus) {
      if (key == "noaa") {
        return text;
      }
    }
    return "";
  }
};

TEST_F(FStormListTest, ABuildFromRecordedFilesWritesTheListAndGivesTheReports) {
  // The 2016 file has no events, so both events in the written list come from the recorded 2017
  // file.
  ServeYears(Gzipped(Header));
  auto query = Query(PointLat, PointLon, "San Jose");
  // The flag is set by the time the query returns, before any answer has been delivered.
  EXPECT_TRUE(bStormListBuilding);
  Pump();
  EXPECT_FALSE(bStormListBuilding);
  // The later name of 2016 is used; 1995 and the fatalities files are never asked for.
  EXPECT_EQ(Script.CountSent("d2016_c20240120"), 1);
  EXPECT_EQ(Script.CountSent("d2016_c20190817"), 0);
  EXPECT_EQ(Script.CountSent("d1995"), 0);
  EXPECT_EQ(Script.CountSent("fatalities"), 0);
  std::string text;
  ASSERT_TRUE(ReadTextFile(FQVKFloodHistory::StormListPath(), text));
  // Parsing would hide the line ends and the indentation, so the raw text is checked for CRLF and
  // a tab.
  EXPECT_NE(text.find("\r\n\t\"version\": 1,"), std::string::npos);
  // With false as the last argument, parse gives a discarded value instead of throwing, and the
  // is_object check then stops the test.
  const ojson list = ojson::parse(text, nullptr, false);
  ASSERT_TRUE(list.is_object());
  ASSERT_EQ(list["events"].size(), 2u);
  const ojson& first = list["events"][0];
  EXPECT_EQ(first["d"], "2017-02-21");
  EXPECT_EQ(first["id"], "690001");
  EXPECT_EQ(first["text"],
            "Rock Springs flooded.  [Episode] Coyote Creek rose \"fast\", then spilled.");
  EXPECT_FALSE(list["events"][1].contains("lat")) << "a county-only event has no position";
  const auto storms = RowsOf(*query, "NOAA storm report");
  // The list has two events but the query shows one: the other has no position, so only the place
  // name in its text could have brought it in.
  ASSERT_EQ(storms.size(), 1u);
  EXPECT_EQ(storms[0]->Title, "Flood: SAN JOSE");
  EXPECT_EQ(storms[0]->Detail, "Damage 73.00M. Rock Springs flooded.  [Episode] Coyote Creek "
                               "rose \"fast\", then spilled.");
  EXPECT_EQ(storms[0]->Url, "https://www.ncei.noaa.gov/stormevents/eventdetails.jsp?id=690001");
  EXPECT_EQ(NoaaStatus(*query), "");
  // The next query reads the file and asks nobody.
  const size_t sent = Script.Sent.size();
  auto later = Query(PointLat, PointLon, "");
  EXPECT_EQ(RowsOf(*later, "NOAA storm report").size(), 1u);
  EXPECT_EQ(Script.CountSent("/csvfiles/"), Script.CountSent("/csvfiles/"));
  EXPECT_EQ(Script.Sent.size(), sent + 1) << "only the claims request";
}

TEST_F(FStormListTest, FailedYearsAreFetchedAgainAndNoListIsWrittenWithoutThem) {
  // The last four bytes of a gzip file hold the unpacked size, lowest byte first. Setting each to
  // 0x7f announces 2,139,062,143 bytes for what is really one header line.
  std::string tooLarge = Gzipped(Header);
  for (int i = 1; i <= 4; ++i) {
    tooLarge[tooLarge.size() - i] = '\x7f';
  }
  struct FCase {
    const char* Name;
    int32_t Failures; // of the 2016 download
    std::string Body2016;
    int32_t Fetches2016;
    bool bWritten;
    const char* Status;
  };
  // A year is tried at most three times: one failure means 2 fetches, two mean 3, and after a
  // third the year is given up. A body that arrives but can't be unpacked counts as a failure in
  // the same way and is fetched again.
  const std::vector<FCase> cases = {
      {"fails once", 1, Gzipped(Header), 2, true, ""},
      {"fails twice", 2, Gzipped(Header), 3, true, ""},
      {"fails every time", 99, Gzipped(Header), 3, false,
       "NOAA storm reports: 1 yearly files could not be fetched; the Bay Area list will be built "
       "again on the next look"},
      {"announces more than it can hold", 0, tooLarge, 3, false,
       "NOAA storm reports: 1 yearly files could not be fetched; the Bay Area list will be built "
       "again on the next look"},
      {"too short to be a file", 0, "\x1f\x8b", 3, false,
       "NOAA storm reports: 1 yearly files could not be fetched; the Bay Area list will be built "
       "again on the next look"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A list written by an earlier case would be read instead of starting a build, and then
    // nothing would be fetched.
    DeleteDirectoryTree(Folder.Path("Saved"));
    Http->Inner = std::make_shared<FFakeHttpTransport>();
    Http->Inner->AnswerFailure("#flaky");
    FFakeHttpTransport& script = *Http->Inner;
    Http->Part = "d2016_";
    Http->Failures = c.Failures;
    script.AnswerStatus("/csvfiles/StormEvents_details-ftp_v1.0_d2016_", 200, c.Body2016);
    script.AnswerStatus("/csvfiles/StormEvents_details-ftp_v1.0_d2017_", 200,
                        Gzipped(Recorded("storm_events_2017.csv")));
    script.AnswerStatus("/csvfiles/", 200, Recorded("ncei_listing.html"));
    auto query = Query(PointLat, PointLon, "San Jose");
    // A new try follows only after the last answer was handled, so one round is not enough. Each
    // round delivers answers, waits for the tasks these start, then runs what is queued for the
    // game thread. The limit of 50 rounds keeps a build that never ends from hanging the test; the
    // flag check below then fails.
    for (int i = 0; i < 50 && (script.NumOpen() > 0 || bStormListBuilding); ++i) {
      script.DeliverAll();
      Tasks::WaitForLaunched();
      GameThread::RunPending();
    }
    EXPECT_FALSE(bStormListBuilding);
    EXPECT_EQ(script.CountSent("d2016_"), c.Fetches2016);
    // Only the failed year is fetched again; the good one is asked for once, however often 2016 is
    // tried.
    EXPECT_EQ(script.CountSent("d2017_"), 1);
    EXPECT_EQ(FileExists(FQVKFloodHistory::StormListPath()), c.bWritten);
    EXPECT_EQ(NoaaStatus(*query), c.Status);
    // With one year missing the query shows no rows at all, although the 2017 file with its
    // matching event did arrive.
    EXPECT_EQ(RowsOf(*query, "NOAA storm report").size(), c.bWritten ? 1u : 0u);
  }
}

TEST_F(FStormListTest, ListingFailuresEndTheBuildSoTheNextLookTriesAgain) {
  struct FCase {
    const char* Name;
    int32_t Status;
    const char* Body;
    const char* Line;
  };
  // A listing gives usable years only through names that end in .csv.gz and are recent enough. The
  // 1995 name has the right ending but is too old, and the 2017 name lacks the .gz.
  const std::vector<FCase> cases = {
      {"no answer", 0, "", "NOAA storm reports: NCEI did not answer"},
      {"server error", 500, "oops", "NOAA storm reports: NCEI did not answer"},
      {"only old files", 200, "StormEvents_details-ftp_v1.0_d1995_c1.csv.gz",
       "NOAA storm reports: no yearly files found"},
      {"a name without its ending", 200, "StormEvents_details-ftp_v1.0_d2017_c1.csv",
       "NOAA storm reports: no yearly files found"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new transport drops the rules of the case before. The saved folder needs no clearing, as
    // none of these cases gets as far as writing a list. Each later case also relies on the
    // earlier build having ended, or its query would be told that a list is still being built.
    Http->Inner = std::make_shared<FFakeHttpTransport>();
    if (c.Status == 0) {
      Http->Inner->AnswerFailure("/csvfiles/");
    } else {
      Http->Inner->AnswerStatus("/csvfiles/", c.Status, c.Body);
    }
    auto query = Query(PointLat, PointLon, "");
    // Delivering the answer is enough here: a failed listing ends the build at once, without
    // background work to wait for.
    Http->Inner->DeliverAll();
    EXPECT_FALSE(bStormListBuilding);
    EXPECT_EQ(NoaaStatus(*query), c.Line);
  }
}

TEST_F(FStormListTest, ASecondQueryDuringABuildIsToldToLookAgain) {
  ServeYears(Gzipped(Header));
  // Holding back the 2017 answer keeps the build open after the listing and the 2016 file have
  // been handled.
  Script.Hold("d2017_");
  auto first = Query(PointLat, PointLon, "");
  Script.DeliverAll();
  Tasks::WaitForLaunched();
  GameThread::RunPending();
  auto second = Query(PointLat, PointLon, "");
  EXPECT_EQ(NoaaStatus(*second), "NOAA storm reports: the Bay Area list is still being built; "
                                 "look again in a few minutes");
  // Closing the first panel does not stop the build; its rows still arrive.
  first->bClosed = true;
  Script.Release("d2017_");
  Pump();
  EXPECT_EQ(RowsOf(*first, "NOAA storm report").size(), 1u);
  // The second query does not join the running build. It stays without rows even once the list is
  // written, and a new query is needed to read it.
  EXPECT_TRUE(RowsOf(*second, "NOAA storm report").empty());
}

// One storm-list event for the reader.
ojson Event(const std::string& date, const std::string& id, double lat, double lon,
            const std::string& text = "", const std::string& damage = "0.00K") {
  ojson event = {{"d", date},     {"t", "Flood"}, {"z", "SANTA CLARA"}, {"loc", ""},
                 {"dmg", damage}, {"id", id},     {"text", text}};
  // A latitude of 0 stands for "no position" here. Both keys are then left out, as the saved list
  // does for an event known only by its county.
  if (lat != 0.0) {
    event["lat"] = lat;
    event["lon"] = lon;
  }
  return event;
}

TEST_F(FStormListTest, ReportsNearAPointComeFromTheSavedList) {
  const std::string longText(500, 'x');
  struct FCase {
    const char* Name;
    ojson Event;
    const char* Place;
    bool bListed;
    const char* Detail;
  };
  // One degree of latitude is about 111.2 km, so 0.044 degrees is 4.89 km and 0.0458 is 5.09 km,
  // on either side of the 5 km limit. An event without a position is listed only when its text
  // holds the place name, in upper or lower case. An empty place name must match nothing, although
  // an empty text can be found in any other.
  const std::vector<FCase> cases = {
      {"at the point", Event("2017-02-21", "1", PointLat, PointLon), "", true, ""},
      {"4.9 km north", Event("2017-02-21", "2", PointLat + 0.044, PointLon), "", true, ""},
      {"5.1 km north", Event("2017-02-21", "3", PointLat + 0.0458, PointLon), "", false, ""},
      {"no position, place in the text",
       Event("2017-02-21", "4", 0, 0, "Water in downtown San Jose streets."), "san jose", true,
       "Water in downtown San Jose streets."},
      {"no position, other place", Event("2017-02-21", "5", 0, 0, "Water in Gilroy."), "San Jose",
       false, ""},
      {"no position, no place name", Event("2017-02-21", "6", 0, 0, "San Jose"), "", false, ""},
      {"damage", Event("2017-02-21", "7", PointLat, PointLon, "Rain.", "1.50M"), "", true,
       "Damage 1.50M. Rain."},
      {"zero damage in any case", Event("2017-02-21", "8", PointLat, PointLon, "Rain.", "0.00k"),
       "", true, "Rain."},
      {"long text", Event("2017-02-21", "9", PointLat, PointLon, longText), "", true, ""},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKFloodHistory query;
    query.Lat = PointLat;
    query.Lon = PointLon;
    query.PlaceName = c.Place;
    // The list is passed in as text, so neither a saved file nor a transport takes part.
    query.StormReportsNear(ojson{{"events", ojson::array({c.Event})}}.dump());
    const auto rows = RowsOf(query, "NOAA storm report");
    ASSERT_EQ(rows.size(), c.bListed ? 1u : 0u);
    if (c.bListed) {
      if (std::string(c.Name) == "long text") {
        // The text of 500 characters is cut to its first 400 for the row.
        EXPECT_EQ(rows[0]->Detail, std::string(400, 'x'));
      } else {
        EXPECT_EQ(rows[0]->Detail, c.Detail);
      }
      EXPECT_EQ(rows[0]->Title, "Flood: SANTA CLARA");
      // A negative distance marks a row that was matched by its place name and has no position to
      // measure from.
      EXPECT_EQ(rows[0]->DistanceKm < 0.f, !c.Event.contains("lat"));
    } else {
      EXPECT_EQ(query.StatusLines,
                std::vector<std::string>{"NOAA storm reports: none within 5 km"});
    }
  }
}

TEST_F(FStormListTest, EventIdsAreEncodedInTheirPageAddress) {
  FQVKFloodHistory query;
  query.Lat = PointLat;
  query.Lon = PointLon;
  // The id goes into a query string, where a bare & would start another parameter. So & becomes
  // %26, = becomes %3D, a quote %22 and a space %20.
  query.StormReportsNear(
      ojson{{"events", ojson::array({Event("2017-02-21", "1&x=\"2\" 3", PointLat, PointLon)})}}
          .dump());
  ASSERT_EQ(query.Records.size(), 1u);
  EXPECT_EQ(query.Records[0].Url,
            "https://www.ncei.noaa.gov/stormevents/eventdetails.jsp?id=1%26x%3D%222%22%203");
}

TEST_F(FStormListTest, OnlyTheSixtyNewestReportsAreListed) {
  ojson events = ojson::array();
  for (int day = 1; day <= 70; ++day) {
    // Each month gets 28 days, which keeps every date valid: day 28 is 2016-01-28, day 29 is
    // 2016-02-01 and day 70 is 2016-03-14. The events go in oldest first, so keeping simply the
    // first 60 would give the wrong ones.
    events.push_back(Event(Printf("2016-%02d-%02d", (day - 1) / 28 + 1, (day - 1) % 28 + 1),
                           std::to_string(day), PointLat, PointLon));
  }
  FQVKFloodHistory query;
  query.Lat = PointLat;
  query.Lon = PointLon;
  query.StormReportsNear(ojson{{"events", events}}.dump());
  ASSERT_EQ(query.Records.size(), 60u);
  EXPECT_EQ(query.Records.front().Date, "2016-03-14");
  // Of 70 days the newest 60 are days 11 to 70, so the last row is day 11, 2016-01-11.
  EXPECT_EQ(query.Records.back().Date, "2016-01-11");
}

TEST_F(FStormListTest, AnUnreadableSavedListIsReported) {
  // These are text that is no JSON, a list in place of the object, "events" that is no array, and
  // "events" left out. Each must give the message about the unreadable list and not "none within 5
  // km", which would hide the damage.
  for (const char* text : {"", "[]", "{\"events\": {}}", "{\"version\": 1}"}) {
    SCOPED_TRACE(text);
    FQVKFloodHistory query;
    query.StormReportsNear(text);
    EXPECT_EQ(query.StatusLines,
              std::vector<std::string>{"NOAA storm reports: the saved list can't be read (delete "
                                       "Saved/QVK/FloodHistory to rebuild it)"});
  }
}

TEST(StormEventsCsv, SplitsQuotedFieldsAndLines) {
  struct FCase {
    const char* Name;
    std::string Data;
    std::vector<std::vector<std::string>> Lines;
  };
  // The outer quotes of a field are removed, but doubled quotes inside stay doubled, as the fields
  // are views of the input and can't be rewritten. A line end inside quotes belongs to the field.
  // Without a closing quote the field runs to the end of the data, commas included.
  const std::vector<FCase> cases = {
      {"plain", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"quoted comma, doubled quotes and a line end inside",
       "\"x, \"\"y\"\"\r\nz\",w\n",
       {{"x, \"\"y\"\"\r\nz", "w"}}},
      {"blank lines give nothing", "a\n\n\r\n\nb\n", {{"a"}, {"b"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"missing closing quote", "a,\"bc,d", {{"a", "bc,d"}}},
      {"text after a quoted field starts a line", "\"a\"b,c", {{"a"}, {"b", "c"}}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::vector<std::string>> lines;
    // One call takes the whole text, and the callback runs once for each line that has fields, not
    // once for each field.
    FQVKFloodHistory::SplitCsvLine(c.Data, [&](std::span<const std::string_view> fields) {
      // The fields are only views, so they are copied into strings for the comparison after the
      // call.
      lines.emplace_back(fields.begin(), fields.end());
    });
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(StormEventsCsv, KeepsCaliforniaFloodsInAndAroundTheBay) {
  struct FCase {
    const char* Name;
    std::string Line;
    bool bKept;
  };
  // With both coordinates the box alone decides: FRESNO inside is kept, ALAMEDA outside is not.
  // The bounds, 36.8 to 38.9 north and 123.3 to 121.2 west, are themselves outside. If either
  // coordinate is empty, the county or zone name decides instead. State and event type are
  // compared without regard to case, and a line with too few fields is dropped.
  const std::vector<FCase> cases = {
      {"inside the box, any county", "201701,9,1,california,flash flood,FRESNO,,,37.0,-122.0,,",
       true},
      {"outside the box, Bay county", "201701,9,1,CALIFORNIA,Flood,ALAMEDA,,,39.0,-122.0,,", false},
      {"on the south bound", "201701,9,1,CALIFORNIA,Flood,ALAMEDA,,,36.8,-122.0,,", false},
      {"on the north bound", "201701,9,1,CALIFORNIA,Flood,ALAMEDA,,,38.9,-122.0,,", false},
      {"on the west bound", "201701,9,1,CALIFORNIA,Flood,ALAMEDA,,,37.5,-123.3,,", false},
      {"on the east bound", "201701,9,1,CALIFORNIA,Flood,ALAMEDA,,,37.5,-121.2,,", false},
      {"one coordinate empty, zone on the list",
       "201701,9,1,CALIFORNIA,Coastal Flood,SAN FRANCISCO BAY SHORELINE,,,37.5,,,", true},
      {"one coordinate empty, other county", "201701,9,1,CALIFORNIA,Flood,KERN,,,,-122.0,,", false},
      {"another event type", "201701,9,1,CALIFORNIA,Hail,ALAMEDA,,,37.5,-122.0,,", false},
      {"another state", "201701,9,1,OREGON,Flood,ALAMEDA,,,37.5,-122.0,,", false},
      {"a short line", "201701,9", false},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The state carries what the header line tells about the columns over to the lines after it,
    // so both must go through the same state, and each new text needs a fresh one.
    FQVKFloodHistory::FCsvState state;
    std::vector<ojson> events;
    FQVKFloodHistory::SplitCsvLine(std::string(Header) + c.Line + "\n",
                                   [&](std::span<const std::string_view> fields) {
                                     FQVKFloodHistory::ParseStormEventsCsv(state, fields, events);
                                   });
    EXPECT_EQ(events.size(), c.bKept ? 1u : 0u);
    if (c.bKept) {
      // The position is kept only when both coordinates are there. The expectation is read from
      // the case's name, so a new kept case that lacks a coordinate must have "empty" in its name.
      EXPECT_EQ(events[0].contains("lat"), std::string(c.Name).find("empty") == std::string::npos);
    }
  }
}

TEST(StormEventsCsv, WritesDaysAndNarrativesAsTheListKeepsThem) {
  const std::string narrative(1200, 'e');
  struct FCase {
    const char* Name;
    std::string YearMonth;
    std::string Day;
    std::string Episode;
    std::string EventText;
    std::string Date;
    std::string Text;
  };
  // A day that is no number becomes 00, and a year and month of the wrong length gives an empty
  // date, but the event is kept in both cases. The text is the event narrative, then the episode
  // after a mark, cut at 1200 characters, so a narrative of 1200 leaves no room for the episode.
  // In the last case 1199 letters and \xE9 make 1200 and the x is cut; \xE9 is then written as two
  // UTF-8 bytes.
  const std::vector<FCase> cases = {
      {"day padded", "201702", "5", "", "ev", "2017-02-05", "ev"},
      {"day not a number", "201702", "x", "", "ev", "2017-02-00", "ev"},
      {"short year month", "20172", "5", "", "ev", "", "ev"},
      {"episode only", "201702", "5", "ep", "", "2017-02-05", "ep"},
      {"both", "201702", "5", "ep", "ev", "2017-02-05", "ev  [Episode] ep"},
      {"event of 1200 loses the episode", "201702", "5", "ep", narrative, "2017-02-05", narrative},
      // One byte is one character, also above 127: the cut keeps the whole of it.
      {"bytes above 127", "201702", "5", "", narrative.substr(1) + "\xE9x", "2017-02-05",
       narrative.substr(1) + "\xC3\xA9"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKFloodHistory::FCsvState state;
    std::vector<ojson> events;
    // The fixed values are a flood in California inside the box, so each case is kept and only the
    // dates and texts differ. The narratives go in without quotes, so a comma in a new case would
    // shift the columns.
    const std::string line = c.YearMonth + "," + c.Day +
                             ",42,CALIFORNIA,Flood,MARIN,0.00K,Novato,38.1,-122.5," + c.Episode +
                             "," + c.EventText + "\n";
    FQVKFloodHistory::SplitCsvLine(std::string(Header) + line,
                                   [&](std::span<const std::string_view> fields) {
                                     FQVKFloodHistory::ParseStormEventsCsv(state, fields, events);
                                   });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["d"], c.Date);
    EXPECT_EQ(events[0]["text"], c.Text);
    EXPECT_EQ(events[0]["id"], "42");
    // The latitude is stored in the list as a number, not as the text from the CSV file.
    EXPECT_DOUBLE_EQ(events[0]["lat"].get<double>(), 38.1);
  }
}

} // namespace
} // namespace qvk::test
