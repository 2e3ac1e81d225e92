/*
 * Runs flood-history queries for a point on a scripted HTTP transport and checks the rows, status
 * lines and addresses that come out. Where answers matter they are scripted first; Query then
 * sends its requests at once, and the answers reach it when DeliverAll runs, so checks made before
 * that call see the waiting state. Rows from the different sources share one Records list, which
 * RowsOf reads by source. The amounts and row-order tests need no transport and feed a query
 * object directly.
 */
#include "QVKFloodHistoryRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvk::test {
namespace {

// Alviso, at the south end of the Bay.
constexpr double PointLat = 37.4264;
constexpr double PointLon = -121.9745;

// When the write fails, ASSERT_TRUE leaves this helper, not the calling test, which is marked
// failed but runs on. Call it before Query, so that the file is there when the spots are looked
// up.
void WriteSpots(const std::string& text) {
  ASSERT_TRUE(WriteTextFile(FQVKFloodHistory::HotspotsPath(), text));
}

TEST_F(FFloodHistoryTest, KnownSpotsListTheCoveringSpotsAndTheNearestSearchText) {
  // 0.001 degree of latitude is 111 m.
  WriteSpots(R"json({"spots": [
    {"name": "Far spot", "lat": 37.5, "lon": -121.9745, "search": "far away"},
    {"name": "Edge spot", "lat": 37.4314, "lon": -121.9745, "radius_m": 600,
     "search": "edge text"},
    {"name": "Alviso marina", "lat": 37.4284, "lon": -121.9745, "search": "Alviso flooding",
     "notes": "Low levee.",
     "links": [{"date": "2017-02-21", "title": "Marina under water", "url": "https://a.test/1",
                "source": "Paper"},
               {"date": "2019-02-14", "title": "Bad link", "url": "javascript:alert(1)"}]},
    {"name": "No search", "lat": 37.4264, "lon": -121.9745},
    "not a spot"
  ]})json");
  // Far spot is 0.0736 degree away, about 8.2 km, and is left out. Edge spot is 555 m away, just
  // inside its radius of 600 m, and the marina 222 m. No search lies on the point itself but has
  // no search text, so the text comes from the marina, the nearest spot that has one.
  auto query = Query(PointLat, PointLon, "");
  EXPECT_EQ(query->SearchText, "Alviso flooding");
  const auto spots = RowsOf(*query, "Known flood spot");
  // Three covering spots and the marina's two links make five; the bare string in the list is
  // passed over without spoiling the rest.
  ASSERT_EQ(spots.size(), 5u);
  // Dated rows first, newest first; then the spots' own rows in file order.
  EXPECT_EQ(spots[0]->Title, "Bad link");
  EXPECT_EQ(spots[0]->Url, "") << "a link that is no web address is dropped";
  EXPECT_EQ(spots[1]->Title, "Marina under water");
  EXPECT_EQ(spots[1]->Url, "https://a.test/1");
  EXPECT_EQ(spots[1]->Detail, "Paper");
  EXPECT_EQ(spots[2]->Title, "Edge spot");
  EXPECT_EQ(spots[3]->Title, "Alviso marina");
  EXPECT_NEAR(spots[3]->DistanceKm, 0.2226, 0.001);
  EXPECT_EQ(spots[4]->Title, "No search");
  const auto search = RowsOf(*query, "Search");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0]->Title, "Search the news for Alviso flooding");
  EXPECT_EQ(search[0]->Url, "https://news.google.com/search?q=Alviso%20flooding");
  EXPECT_EQ(query->Records.back().Source, "Search");
}

TEST_F(FFloodHistoryTest, PlaceNamesAreEncodedInEveryAddress) {
  auto query = Query(PointLat, PointLon, "Alviso & \"Drawbridge\"?");
  // The name goes out as a quoted phrase followed by the word flood: the outer %22 pair is added,
  // the inner pair belongs to the name. A bare & would end the parameter.
  const std::string quoted = "%22Alviso%20%26%20%22Drawbridge%22%3F%22%20flood";
  const auto search = RowsOf(*query, "Search");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0]->Url, "https://news.google.com/search?q=" + quoted);
  ASSERT_EQ(Script.CountSent("/api/v2/doc/doc?query=" + quoted + "%20sourcecountry%3AUS&mode="), 1);
  // Claims are asked for at one decimal: 37.4264 becomes 37.4 and -121.9745 becomes -122.0, with
  // its zero kept.
  ASSERT_EQ(Script.CountSent("/api/open/v2/FimaNfipClaims?$top=10000&$filter=latitude%20eq%2037.4"
                             "%20and%20longitude%20eq%20-122.0"),
            1);
}

TEST_F(FFloodHistoryTest, WithoutANameOrSearchTextThereIsNoNewsAtAll) {
  auto query = Query(PointLat, PointLon, "");
  EXPECT_TRUE(query->SearchText.empty());
  EXPECT_TRUE(RowsOf(*query, "Search").empty());
  EXPECT_EQ(Script.CountSent("/api/v2/doc/"), 0);
  for (const auto& [key, text] : query->SourceStatus) {
    EXPECT_NE(key, "gdelt");
  }
}

TEST_F(FFloodHistoryTest, RecordedNewsBecomeRowsWithOnlyWebLinks) {
  Script.AnswerStatus("/api/v2/doc/", 200, Recorded("gdelt_articles.json"));
  auto query = Query(PointLat, PointLon, "Alviso");
  // Has to be checked before DeliverAll, while the request is still open.
  EXPECT_EQ(query->StatusLines.front(), "Recent news (GDELT)...");
  Script.DeliverAll();
  const auto news = RowsOf(*query, "News");
  ASSERT_EQ(news.size(), 3u);
  EXPECT_EQ(news[0]->Date, "2025-01-14");
  EXPECT_EQ(news[0]->Title, "Creek overflows near Alviso");
  EXPECT_EQ(news[0]->Detail, "example-news.test");
  EXPECT_EQ(news[0]->Url, "https://example-news.test/2025/01/creek-overflows");
  EXPECT_EQ(news[1]->Title, "A link that must not open");
  EXPECT_EQ(news[1]->Url, "");
  EXPECT_EQ(news[2]->Date, "");
  for (const auto& [key, text] : query->SourceStatus) {
    EXPECT_NE(key, "gdelt");
  }
}

TEST_F(FFloodHistoryTest, FailingOrEmptyAnswersGiveClearStatusLines) {
  struct FCase {
    const char* Name;
    const char* Service; // part of the address
    const char* Key;
    int32_t Status; // 0: no connection
    const char* Body;
    const char* Line;
  };
  // An empty object is a valid news answer without articles, but the claims answer must hold an
  // array under FimaNfipClaims; without one, or with an object in its place, it reads as no
  // answer. With 503 the body is valid JSON, yet the status decides.
  const std::vector<FCase> cases = {
      {"news refused", "/api/v2/doc/", "gdelt", 0, "", "Recent news (GDELT): no answer"},
      {"news 503", "/api/v2/doc/", "gdelt", 503, "{}", "Recent news (GDELT): no answer"},
      {"news not JSON", "/api/v2/doc/", "gdelt", 200, "<html>busy</html>",
       "Recent news (GDELT): no answer"},
      {"news none", "/api/v2/doc/", "gdelt", 200, "{}",
       "Recent news (GDELT): nothing in the last three months"},
      {"claims refused", "/FimaNfipClaims", "fema", 0, "",
       "FEMA flood insurance claims: no answer"},
      {"claims without the array", "/FimaNfipClaims", "fema", 200, "{\"metadata\":{}}",
       "FEMA flood insurance claims: no answer"},
      {"claims array of the wrong kind", "/FimaNfipClaims", "fema", 200, "{\"FimaNfipClaims\":{}}",
       "FEMA flood insurance claims: no answer"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh transport for each case keeps answers scripted for an earlier one from matching.
    // Http->Inner owns it, so the reference stays valid until the next case replaces it.
    FFakeHttpTransport& script = *(Http->Inner = std::make_shared<FFakeHttpTransport>());
    if (c.Status == 0) {
      script.AnswerFailure(c.Service);
    } else {
      script.AnswerStatus(c.Service, c.Status, c.Body);
    }
    script.Hold("/csvfiles/");
    auto query = Query(PointLat, PointLon, "Alviso");
    script.DeliverAll();
    std::string line;
    for (const auto& [key, text] : query->SourceStatus) {
      if (key == c.Key) {
        line = text;
      }
    }
    EXPECT_EQ(line, c.Line);
    // The flag lives outside the query and the storm list requests were held back, so it is
    // cleared by hand before the next case.
    bStormListBuilding = false;
  }
}

TEST_F(FFloodHistoryTest, RecordedClaimsAreGatheredByDay) {
  Script.AnswerStatus("/FimaNfipClaims", 200, Recorded("fema_claims.json"));
  auto query = Query(37.33, -121.88, "");
  Script.DeliverAll();
  const auto claims = RowsOf(*query, "FEMA flood insurance");
  // Two days with several claims, then the summary. Its 8 claims are 2 and 3 on the listed days, 1
  // on the single-claim day and 2 more that just the total shows.
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0]->Date, "2019-02-14");
  EXPECT_EQ(claims[0]->Title, "2 claims, $1k paid");
  EXPECT_EQ(claims[0]->Detail, "ZIP ");
  EXPECT_EQ(claims[1]->Date, "2017-02-21");
  EXPECT_EQ(claims[1]->Title, "3 claims, $1.0M paid");
  EXPECT_EQ(claims[1]->Detail, "ZIP 95002, 95112");
  EXPECT_EQ(claims[2]->Date, "");
  EXPECT_EQ(claims[2]->Title, "8 claims in all around 37.3, -121.9");
  EXPECT_EQ(claims[2]->Detail, "FEMA rounds claim locations to 0.1 degree, so these cover "
                               "roughly 10 km around the point; 1 days with a single claim not "
                               "listed.");
  EXPECT_EQ(claims[2]->Url, "https://www.fema.gov/openfema-data-page/fima-nfip-redacted-claims-v2");
}

TEST_F(FFloodHistoryTest, AmountsTakeThePlainThousandsOrMillionsForm) {
  struct FCase {
    double Amount;
    const char* Title;
  };
  // The form is picked before rounding: 999999 is below a million, so it takes the thousands form,
  // and 999.999 then rounds to $1000k.
  for (const FCase c :
       {FCase{999, "2 claims, $999 paid"}, FCase{1000, "2 claims, $1k paid"},
        FCase{999999, "2 claims, $1000k paid"}, FCase{1000000, "2 claims, $1.0M paid"}}) {
    auto query = std::make_shared<FQVKFloodHistory>();
    FHttpResponse response;
    response.bSucceeded = true;
    response.Status = 200;
    // A day with a single claim is not listed, so a second claim on the same day is needed; it
    // names no amount and adds nothing to the sum.
    response.Body = Printf(R"({"FimaNfipClaims": [
        {"dateOfLoss": "2017-02-21", "amountPaidOnBuildingClaim": %.0f},
        {"dateOfLoss": "2017-02-21"}]})",
                           c.Amount);
    query->OnFemaClaims(true, response, 37.3, -121.9);
    ASSERT_GE(query->Records.size(), 1u);
    EXPECT_EQ(query->Records[0].Title, c.Title);
  }
}

TEST_F(FFloodHistoryTest, AClosedQueryIgnoresLateAnswers) {
  Script.AnswerStatus("/api/v2/doc/", 200, Recorded("gdelt_articles.json"));
  Script.AnswerStatus("/FimaNfipClaims", 200, Recorded("fema_claims.json"));
  // This pattern matches the addresses of both news and claims, so both answers are still out when
  // the query is closed.
  Script.Hold("/api/");
  Script.Hold("/csvfiles/");
  auto query = Query(PointLat, PointLon, "Alviso");
  const size_t rows = query->Records.size();
  const std::vector<std::string> lines = query->StatusLines;
  query->bClosed = true;
  // Read after closing, so that a change in the count can come just from the late answers.
  const int32_t changes = Changes;
  Script.Release("/api/");
  Script.DeliverAll();
  EXPECT_EQ(query->Records.size(), rows);
  EXPECT_EQ(query->StatusLines, lines);
  EXPECT_EQ(Changes, changes);
}

TEST_F(FFloodHistoryTest, RowsKeepTheirGroupOrderAndArrivalWithinEqualDates) {
  FQVKFloodHistory query;
  // The groups run from spots through storm reports, claims and news to the search, whatever the
  // order of arrival. Within the claims the dated row precedes the undated summary. Sources are
  // compared without regard to case, so n1 and n2 share a group.
  query.AddRecords({{"", "Search", "s", "", "", -1.f},
                    {"2020-01-01", "News", "n1", "", "", -1.f},
                    {"2020-01-01", "news", "n2", "", "", -1.f},
                    {"", "FEMA flood insurance", "summary", "", "", -1.f},
                    {"2021-05-05", "FEMA flood insurance", "day", "", "", -1.f},
                    {"2019-01-01", "NOAA storm report", "storm", "", "", 1.f},
                    {"", "Known flood spot", "spot", "", "", 0.f}});
  std::vector<std::string> titles;
  for (const FQVKFloodRecord& row : query.Records) {
    titles.push_back(row.Title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"spot", "storm", "day", "summary", "n1", "n2", "s"}));
}

} // namespace
} // namespace qvk::test
