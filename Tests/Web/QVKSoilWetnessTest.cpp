// Soil wetness on the scripted transport: the granule search of the start hour, the link it
// names, the two OPeNDAP requests with the token, and the grid read from the ASCII answer.

#include "QVKWebTestRig.h"

#include "Web/QVKServiceAddresses.h"
#include "Web/QVKSoilWetness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::HasSubstr;

// The text is distinctive, so finding it in a log line can only mean that the token was logged.
const char* const Token = "test-earthdata-token-7f3a";
// The %3A is an encoded colon and has to come through unchanged: the expected requests are this
// text with only an ending added.
const char* const Granule =
    "https://opendap.earthdata.nasa.gov/collections/C2069246977-GES_DISC/granules/"
    "NLDAS_NOAH0125_H.2.0%3ANLDAS_NOAH0125_H.A20170219.1400.020.nc";

// Clears the process-wide override first, as it would replace the NASA addresses the tests expect.
// The start time of 14:37 lies inside its hour, so the search has to widen it to 14:00:00 through
// 14:59:59.
std::shared_ptr<FQVKRightNowFetch> SoilJob(qvk::test::FWebRig& rig) {
  SetServiceBaseOverride("");
  auto job = rig.MakeJob();
  job->StartTime = FDateTime(2017, 2, 19, 14, 37);
  return job;
}

// An empty token ends the work before the search, although the search itself carries no token; the
// note tells the user why there is no soil data.
TEST(SoilWetness, WithoutATokenNothingIsAsked) {
  qvk::test::FWebRig rig;
  auto job = SoilJob(rig);
  RequestSoilGranules(*job, "");
  EXPECT_TRUE(rig.Http->Sent.empty());
  EXPECT_EQ(job->SoilNote, "soil wetness: no Earthdata token (Data accounts on the start page)");
}

TEST(SoilWetness, TheStartHoursGranuleLeadsToTheTwoDataRequests) {
  struct FCase {
    const char* Name;
    std::string Link; // as it stands in the search answer
  };
  // JSON allows a slash to be written as "\/", so both forms name the same address and must lead
  // to the same requests.
  std::string escaped = Granule;
  escaped = qvk::ReplaceAll(escaped, "/", "\\/");
  const std::vector<FCase> cases = {{"Plain", Granule}, {"EscapedSlashes", escaped}};
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = SoilJob(rig);
    // The first link is on another NASA host and the wanted one comes second, so taking the first
    // link of the entry would fail the test.
    rig.Http->AnswerStatus(
        "/search/granules.json", 200,
        R"({"feed":{"entry":[{"links":[{"href":"https://data.gesdisc.earthdata.nasa.gov/x.nc"},{"href":")" +
            c.Link + R"("}]}]}})");
    RequestSoilGranules(*job, Token);
    // Handling the search answer sends the two data requests, which makes three in all: the
    // search, the .dds and the .ascii.
    rig.Http->DeliverAll();
    ASSERT_EQ(rig.Http->Sent.size(), 3u) << c.Name;
    const qvk::FHttpRequest& search = rig.Http->Sent[0];
    EXPECT_THAT(search.Url, HasSubstr("https://cmr.earthdata.nasa.gov/search/granules.json?"
                                      "short_name=NLDAS_NOAH0125_H&version=2.0"
                                      "&temporal=2017-02-19T14:00:00Z,2017-02-19T14:59:59Z"))
        << c.Name;
    EXPECT_EQ(qvk::FindHttpHeader(search.Headers, "Authorization"), nullptr) << c.Name;
    const qvk::FHttpRequest& dds = rig.Http->Sent[1];
    const qvk::FHttpRequest& soil = rig.Http->Sent[2];
    EXPECT_EQ(dds.Url, std::string(Granule) + ".dds") << c.Name;
    // %5B and %5D are encoded square brackets. Index ranges include both ends, so 94:109 gives 16
    // rows and 14:31 gives 18 columns, the sizes checked below.
    EXPECT_EQ(soil.Url, std::string(Granule) + ".ascii?SoilM_0_10cm%5B0:0%5D%5B94:109%5D%5B14:31%5D"
                                               ",SoilM_10_40cm%5B0:0%5D%5B94:109%5D%5B14:31%5D")
        << c.Name;
    for (const qvk::FHttpRequest* r : {&dds, &soil}) {
      const std::string* auth = qvk::FindHttpHeader(r->Headers, "Authorization");
      ASSERT_NE(auth, nullptr) << c.Name;
      // EXPECT_EQ would print both strings when they differ, and the token with them.
      EXPECT_TRUE(*auth == std::string("Bearer ") + Token) << c.Name; // never printed
      EXPECT_EQ(r->TimeoutSeconds, 60.0f) << c.Name;
    }
    EXPECT_EQ(job->SoilRows, 16) << c.Name;
    EXPECT_EQ(job->SoilCols, 18) << c.Name;
    // The NLDAS grid has steps of 0.125 degrees from 25.0625 north and 124.9375 west. Row 94 is
    // 25.0625 + 94 * 0.125 = 36.8125, and column 14 is -124.9375 + 14 * 0.125 = -123.1875.
    EXPECT_DOUBLE_EQ(job->SoilOriginLat, 36.8125) << c.Name;
    EXPECT_DOUBLE_EQ(job->SoilOriginLon, -123.1875) << c.Name;
    // Both keys name the start hour; the token stands in no log line.
    EXPECT_THAT(job->Log, ::testing::Contains("nldas_cmr_2017021914: live")) << c.Name;
    EXPECT_THAT(job->Log, ::testing::Contains(HasSubstr("nldas_soil_2017021914"))) << c.Name;
    for (const std::string& line : job->Log) {
      EXPECT_EQ(line.find(Token), std::string::npos);
    }
  }
}

// A link counts only with https and exactly the expected host. In each case here the search
// succeeds but has no such link, so the search stays the only request and the grid size is never
// set.
TEST(SoilWetness, TheTokenGoesToNoOtherAddress) {
  struct FCase {
    const char* Name;
    const char* Answer;
    const char* Note;
  };
  const std::vector<FCase> cases = {
      {"NoLink", R"({"feed":{"entry":[]}})",
       "soil wetness: NLDAS file for the start hour not found"},
      {"AnotherHostOnly", R"({"href":"https://evil.example.com/collections/x.nc"})",
       "soil wetness: NLDAS file for the start hour not found"},
      {"PlainHttpOnly", R"({"href":"http://opendap.earthdata.nasa.gov/collections/x.nc"})",
       "soil wetness: NLDAS file for the start hour not found"},
      {"HostAsAPrefix",
       R"({"href":"https://opendap.earthdata.nasa.gov.evil.example.com/collections/x.nc"})",
       "soil wetness: NLDAS file for the start hour not found"},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = SoilJob(rig);
    rig.Http->AnswerStatus("/search/granules.json", 200, c.Answer);
    RequestSoilGranules(*job, Token);
    rig.Http->DeliverAll();
    EXPECT_EQ(rig.Http->Sent.size(), 1u) << c.Name;
    EXPECT_EQ(job->SoilNote, c.Note) << c.Name;
    EXPECT_EQ(job->SoilRows, 0) << c.Name;
  }
}

// One layer line of the ASCII answer at a latitude, with its values.
std::string Layer(const char* layer, const char* lat, const std::string& values) {
  // Gives a line such as
  // "SoilM_0_10cm.SoilM_0_10cm[SoilM_0_10cm.time=1.4875e6][SoilM_0_10cm.lat=36.8125], 20, 21". The
  // latitude in the brackets places the row, and the order of the values gives the column.
  return std::string(layer) + "." + layer + "[" + layer + ".time=1.4875e6][" + layer +
         ".lat=" + lat + "], " + values + "\n";
}

std::string Values(int count, const char* value) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? ", " : "") + std::string(value);
  }
  return text;
}

TEST(SoilWetness, TheGridAddsTheTwoLayersOfLandCells) {
  qvk::test::FWebRig rig;
  auto job = SoilJob(rig);
  // The parser is called directly, so the test fills in the grid size and origin that the request
  // step sets in a full run.
  job->SoilRows = 16;
  job->SoilCols = 18;
  job->SoilOriginLat = 36.8125;
  // A row is (latitude - 36.8125) / 0.125, so 38.6875 is row 15, the last one, and 38.8125 would
  // be row 16 and is dropped. The latitude 1e999 is too large for a double, and the last line has
  // none, so neither gives a row. The upper-case layer name must still be matched.
  const std::string answer =
      "Dataset: NLDAS_NOAH0125_H.A20170219.1400.020.nc\n\n" +
      Layer("SoilM_0_10cm", "36.8125", "20, 21, 9.999e20, 22" + std::string(", 5") + ", -1") +
      Layer("SoilM_10_40cm", "36.8125", "60, 61, 62, 9.999e20, -1000, 70") +
      Layer("SoilM_0_10cm", "38.6875", Values(20, "10")) +
      Layer("SOILM_10_40CM", "38.6875", Values(20, "30")) +
      Layer("SoilM_0_10cm", "38.8125", Values(18, "1")) +
      Layer("SoilM_10_40cm", "38.8125", Values(18, "1")) +
      Layer("SoilM_0_10cm", "1e999", Values(18, "1")) +
      "SoilM_0_10cm.SoilM_0_10cm[no latitude], 1, 2\n";
  ParseNldasAscii(*job, answer);
  ASSERT_EQ(job->SoilGrid.size(), 288u);
  // The grid is stored row by row from the origin latitude northward, 16 * 18 = 288 cells.
  const auto cell = [&](int row, int col) { return job->SoilGrid[col + row * 18]; };
  // The layers are added cell by cell: 20 + 60 = 80 here and 21 + 61 = 82 in the next cell.
  EXPECT_FLOAT_EQ(cell(0, 0), 80.0f);
  EXPECT_FLOAT_EQ(cell(0, 1), 82.0f);
  EXPECT_FLOAT_EQ(cell(0, 2), -1.0f); // only one layer has a value
  EXPECT_FLOAT_EQ(cell(0, 3), -1.0f);
  EXPECT_FLOAT_EQ(cell(0, 4), -1.0f);   // -1000 is no value
  EXPECT_FLOAT_EQ(cell(0, 5), -1.0f);   // -1 in one layer
  EXPECT_FLOAT_EQ(cell(15, 17), 40.0f); // the first 18 of 20 values
  // No line named row 1, so its cells keep the -1 that marks a missing value.
  EXPECT_FLOAT_EQ(cell(1, 0), -1.0f);
  // Only cells with a value in both layers count: 2 in row 0 and 18 in row 15.
  EXPECT_EQ(job->SoilNote, "soil wetness: NASA NLDAS-2 Noah, 20 land cells");
}

TEST(SoilWetness, AnAnswerWithoutValuesLeavesNoGrid) {
  qvk::test::FWebRig rig;
  auto job = SoilJob(rig);
  job->SoilRows = 16;
  job->SoilCols = 18;
  job->SoilOriginLat = 36.8125;
  // A leftover grid from before must not survive an answer without values. The latitude 37.0625 is
  // row 2 and inside the grid, so it is the fill value 9.999e20 alone that leaves nothing.
  job->SoilGrid = {1.0f};
  ParseNldasAscii(*job, Layer("SoilM_0_10cm", "37.0625", Values(18, "9.999e20")) +
                            Layer("SoilM_10_40cm", "37.0625", Values(18, "9.999e20")));
  EXPECT_TRUE(job->SoilGrid.empty());
  EXPECT_EQ(job->SoilNote, "soil wetness: NLDAS answer had no values");
}

} // namespace
