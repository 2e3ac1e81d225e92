// The job's cached GET on the scripted transport: which answers are kept, which copies stand in
// for a failed request, replay from saved copies, and how the files are written.

#include "QVKWebTestRig.h"

#include "Web/QVKAnswerCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using qvk::FHttpResponse;

// Both texts are valid JSON and differ in time and value, so comparing the handed text with them
// shows whether it came from the service or from the disk.
const char* const Good = R"({"data":[{"t":"2025-01-09 12:00","v":"1.234"}]})";
const char* const Older = R"({"data":[{"t":"2025-01-08 12:00","v":"0.5"}]})";

// bSucceeded is set whatever the status, because it says that an answer arrived. Answer(503,
// "busy") is therefore a completed request with a bad status, which is a different case from
// NoAnswer.
FHttpResponse Answer(int32_t status, std::string body, std::string type = "application/json") {
  FHttpResponse r;
  r.bSucceeded = true;
  r.Status = status;
  r.Body = std::move(body);
  r.Headers = {{"Content-Type", std::move(type)}};
  return r;
}

// Fills only Error and leaves bSucceeded and Status at their defaults, which models a request that
// brought no answer at all.
FHttpResponse NoAnswer() {
  FHttpResponse r;
  r.Error = "The request timed out.";
  return r;
}

// The rows in CacheCases fill these fields by position, so a field added or moved here must be
// added or moved in each row. The two flags at the end are both bool, and swapping them would
// still compile.
struct FCacheCase {
  const char* Name;
  std::optional<std::string> Copy; // the copy on disk before the request
  FHttpResponse Live;
  EQVKAnswerFormat Format;
  std::optional<std::string> Handed; // what the handler gets (none: not called)
  std::string FileAfter;             // the copy on disk afterwards ("" none or empty)
  // In the table this and bUsedCache are never both true. A key is missing when neither the
  // service nor the disk gave a usable text, and both flags are false when the live answer was
  // good.
  bool bMissing;
  bool bUsedCache;
};

// Status 200 alone does not make an answer good: a blank body, an error object, a web page and
// plain text where JSON was asked for are all turned down. WebPageForTextIsNotKept is labelled
// text/plain, so there it is the body that gives the page away. In TruncatedCopyCountsAsNone the
// copy breaks off inside a string and is no JSON; nothing is handed on and the key is missing, yet
// the file stays as it was.
std::vector<FCacheCase> CacheCases() {
  const auto J = EQVKAnswerFormat::Json;
  const auto T = EQVKAnswerFormat::Text;
  return {
      {"GoodAnswerIsKeptAndHandedOn", std::nullopt, Answer(200, Good), J, Good, Good, false, false},
      {"GoodAnswerReplacesAnOlderCopy", Older, Answer(200, Good), J, Good, Good, false, false},
      {"FailedRequestTakesTheCopy", Older, NoAnswer(), J, Older, Older, false, true},
      {"ErrorStatusTakesTheCopy", Older, Answer(503, "busy"), J, Older, Older, false, true},
      {"FailedRequestWithoutCopyIsMissing", std::nullopt, NoAnswer(), J, std::nullopt, "", true,
       false},
      {"EmptyAnswerKeepsTheGoodCopy", Older, Answer(200, ""), J, Older, Older, false, true},
      {"BlankAnswerKeepsTheGoodCopy", Older, Answer(200, " \r\n"), J, Older, Older, false, true},
      {"EmptyAnswerWithoutCopyIsMissing", std::nullopt, Answer(200, ""), J, std::nullopt, "", true,
       false},
      {"EmptyCopyCountsAsNone", "", NoAnswer(), J, std::nullopt, "", true, false},
      {"TruncatedCopyCountsAsNone", R"({"data":[{"t":"2025-01-09 12:00","v)", NoAnswer(), J,
       std::nullopt, R"({"data":[{"t":"2025-01-09 12:00","v)", true, false},
      {"QuotedErrorInAnyCaseTakesTheCopy", Older, Answer(200, R"({"ERROR": "bad station"})"), J,
       Older, Older, false, true},
      {"SignInPageIsNotKept", Older,
       Answer(200, "<!DOCTYPE html><html><form>Sign in</form></html>", "text/html"), J, Older,
       Older, false, true},
      {"ServerErrorTextIsNotKept", std::nullopt, Answer(200, "Internal Server Error", "text/plain"),
       J, std::nullopt, "", true, false},
      {"TextAnswerIsKept", std::nullopt, Answer(200, "date,value\n2025-01-09,1\n", "text/csv"), T,
       "date,value\n2025-01-09,1\n", "date,value\n2025-01-09,1\n", false, false},
      {"WebPageForTextIsNotKept", std::nullopt, Answer(200, "<html>moved</html>", "text/plain"), T,
       std::nullopt, "", true, false},
  };
}

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const FCacheCase& c, std::ostream* os) {
  *os << c.Name;
}

class AnswerCache : public ::testing::TestWithParam<FCacheCase> {};

// Each row goes through the same steps: put the old copy on disk, script the answer, fetch,
// deliver, then compare the handler's text, the file, the job's flags and the last log line.
TEST_P(AnswerCache, KeepsOnlyGoodAnswersAndFallsBackOnlyToUsableCopies) {
  const FCacheCase& c = GetParam();
  qvk::test::FWebRig rig;
  const std::string key = "obs_9414290_202501091200_48h";
  // An absent Copy and an empty one differ here: the first writes no file, while "" writes an
  // empty one, as EmptyCopyCountsAsNone needs.
  if (c.Copy) {
    rig.SaveCopy(key, *c.Copy, FDateTime(2025, 1, 10));
  }
  rig.Http->Answer("/tides", c.Live);
  const auto job = rig.MakeJob();
  std::vector<std::string> handed;
  job->Fetch(
      "http://127.0.0.1:9/tides", key, [&](const std::string& t) { handed.push_back(t); }, nullptr,
      30.0f, "", c.Format);
  // Fetch must only queue the request. Even a row that ends with the saved copy has to wait for
  // the failure first, so before DeliverAll nothing is handed on and one request is pending.
  EXPECT_TRUE(handed.empty()) << "handed on before the answer arrived";
  EXPECT_EQ(job->Pending, 1);
  rig.Http->DeliverAll();
  EXPECT_EQ(job->Pending, 0);
  if (c.Handed) {
    // ASSERT leaves the test when the count is wrong, so handed[0] is not read from an empty list.
    // It also catches a handler that is called twice.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], *c.Handed);
  } else {
    EXPECT_TRUE(handed.empty());
  }
  EXPECT_EQ(rig.ReadCopy(key), c.FileAfter);
  EXPECT_EQ(job->IsMissing(key), c.bMissing);
  EXPECT_EQ(job->MissingKeys.size(), c.bMissing ? 1u : 0u);
  EXPECT_EQ(job->bUsedCache, c.bUsedCache);
  ASSERT_FALSE(job->Log.empty());
  const std::string& line = job->Log.back();
  // The wording tells the three outcomes apart. The date expected for a fallback is the one given
  // to SaveCopy above, so it is the copy's age that is logged and not the time of the request.
  if (c.bUsedCache) {
    EXPECT_NE(line.find("using cache from 2025-01-10 00:00 UTC"), std::string::npos) << line;
  } else if (c.bMissing) {
    EXPECT_NE(line.find("no cache"), std::string::npos) << line;
  } else {
    EXPECT_EQ(line, key + ": live");
  }
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerCache, ::testing::ValuesIn(CacheCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Copies are written to a temporary name and renamed: a reader holding the old file (here a
// second link to it) never sees a half-written one, and nothing is left beside the copy.
TEST(AnswerCacheFiles, AGoodAnswerReplacesTheCopyByRenaming) {
  qvk::test::FWebRig rig;
  const std::string key = "deltaq_202501091200_48h";
  rig.SaveCopy(key, Older, FDateTime(2025, 1, 10));
  const std::string other = rig.Folder.Path("held_by_a_reader.json");
  // Both names now lead to the same data. Writing into the existing file would change what the
  // second name shows to Good, while a rename gives only the copy's own name to the new file and
  // leaves Older behind the link. The link must lie outside CacheFolder, whose listing is compared
  // with a single name below.
  std::filesystem::create_hard_link(rig.PathOf(key), other);
  rig.Http->AnswerStatus("/cdec", 200, Good);
  const auto job = rig.MakeJob();
  // Neither a handler nor a transform is given; the answer must still be written to disk.
  job->Fetch("http://127.0.0.1:9/cdec", key, nullptr, nullptr, 30.0f, "");
  rig.Http->DeliverAll();
  EXPECT_EQ(rig.ReadCopy(key), Good);
  std::string held;
  ASSERT_TRUE(qvk::ReadTextFile(other, held));
  EXPECT_EQ(held, Older);
  EXPECT_EQ(qvk::ListFiles(rig.CacheFolder()),
            std::vector<std::string>{"rightnow_" + key + ".json"});
  // The copy's time is the job's clock, so replay rules can trust it.
  const std::optional<FQVKCachedCopy> copy =
      ReadCachedCopy(rig.PathOf(key), EQVKAnswerFormat::Json);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->Saved, rig.Now);
}

TEST(AnswerCacheFiles, NonAsciiAnswersAreWrittenAsUtf16AndReadBack) {
  qvk::test::FWebRig rig;
  const std::string key = "gauges_1234abcd";
  // The í is the only character outside ASCII, and it is what calls for UTF-16 in the file.
  const std::string body = R"({"name":"Río Coyote"})";
  rig.Http->AnswerStatus("/usgs", 200, body);
  const auto job = rig.MakeJob();
  job->Fetch("http://127.0.0.1:9/usgs", key, nullptr, nullptr, 30.0f, "");
  rig.Http->DeliverAll();
  std::vector<uint8_t> bytes;
  // Reads the raw bytes, because a text reader would decode the file and hide the byte order mark
  // checked below.
  ASSERT_TRUE(qvk::ReadBinaryFile(rig.PathOf(key), bytes));
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(rig.ReadCopy(key), body);
}

// Keys carry ids read from files; one that could leave the folder or is not a plain name is
// asked live and never read from or written to disk.
TEST(AnswerCacheFiles, KeysThatAreNoPlainNamesNeverBecomePaths) {
  // Each key breaks the rule in its own way: climbing with "..", a slash, a backslash, no text, a
  // space, a colon, a control character, and 151 plain letters that are refused for their length
  // alone.
  const std::vector<std::string> bad = {"hist_../../x_202501091200_48h",
                                        "a/b",
                                        "a\\b",
                                        "",
                                        "sp ace",
                                        "colon:x",
                                        "nul\x01",
                                        std::string(151, 'k')};
  for (const std::string& key : bad) {
    qvk::test::FWebRig rig;
    rig.Http->AnswerStatus("/x", 200, Good);
    const auto job = rig.MakeJob();
    // Replay is on and the tag occurs in the first key, so that key would qualify for a lookup on
    // disk if its form did not rule it out.
    job->bReplay = true;
    job->Tag = "202501091200_48h";
    std::vector<std::string> handed;
    job->Fetch(
        "http://127.0.0.1:9/x", key, [&](const std::string& t) { handed.push_back(t); }, nullptr,
        30.0f, "");
    rig.Http->DeliverAll();
    EXPECT_EQ(handed, std::vector<std::string>{Good}) << key;
    EXPECT_TRUE(job->CachePath(key).empty()) << key;
    EXPECT_TRUE(qvk::ListFiles(rig.CacheFolder()).empty()) << key;
    // This is the last path part of the first key with the extension added. It is looked for in
    // the rig's own folder, since the listing above covers only CacheFolder.
    EXPECT_FALSE(std::filesystem::exists(rig.Folder.Path("x_202501091200_48h.json"))) << key;
  }
  // The counterpart to the list: capitals, hyphens, underscores and a single dot, as in 48.25h,
  // are allowed, so the check must not refuse dots as such.
  EXPECT_TRUE(IsCacheableKey("hist_USGS-11169025_202501091200_48.25h"));
}

// Handed is Older where the copy answers and Good where the service is asked, so the text itself
// shows the source.
struct FReplayCase {
  const char* Name;
  const char* Key;
  std::optional<FDateTime> CopySaved; // none: no copy
  bool bAsksTheService;
  const char* Handed;
  int32_t SavedCopiesUsed;
};

// The window 9 January 2025 12:00 for 48 hours ends on the 11th at 12:00; the requests of the
// window reach an hour past it.
TEST(AnswerCacheReplay, AnswersFromACopyOnlyWhenItWasSavedAfterTheWindowClosed) {
  // The copy of 13:00 on the 11th, exactly one hour past the end, is already accepted. The one of
  // 18:00 on the 10th predates the end and is passed over, though the file is usable. A key must
  // also carry the job's tag: 202501081200 is another window and gauges_1234abcd names none, while
  // a difference in case does not matter.
  const std::vector<FReplayCase> cases = {
      {"CompleteCopy", "pred_9414290_202501091200_48h", FDateTime(2025, 1, 12), false, Older, 1},
      {"CopySavedAnHourAfterTheEnd", "pred_9414290_202501091200_48h", FDateTime(2025, 1, 11, 13, 0),
       false, Older, 1},
      {"CopySavedWhileTheWindowWasOpen", "pred_9414290_202501091200_48h",
       FDateTime(2025, 1, 10, 18, 0), true, Good, 0},
      {"NoCopy", "pred_9414290_202501091200_48h", std::nullopt, true, Good, 0},
      {"KeyOfAnotherWindow", "pred_9414290_202501081200_48h", FDateTime(2025, 1, 12), true, Good,
       0},
      {"UntaggedKey", "gauges_1234abcd", FDateTime(2025, 1, 12), true, Good, 0},
      {"TagInAnotherCase", "PRED_9414290_202501091200_48H", FDateTime(2025, 1, 12), false, Older,
       1},
  };
  for (const FReplayCase& c : cases) {
    qvk::test::FWebRig rig;
    if (c.CopySaved) {
      rig.SaveCopy(c.Key, Older, *c.CopySaved);
    }
    rig.Http->AnswerStatus("/tides", 200, Good);
    const auto job = rig.MakeJob();
    job->bReplay = true;
    // Tag, StartTime and EndTime describe the same window, 9 January 12:00 plus 48 hours, and have
    // to be set before Fetch, which decides on the spot whether a copy will do.
    job->Tag = "202501091200_48h";
    job->StartTime = FDateTime(2025, 1, 9, 12, 0);
    job->EndTime = FDateTime(2025, 1, 11, 12, 0);
    std::vector<std::string> handed;
    job->Fetch(
        "http://127.0.0.1:9/tides", c.Key, [&](const std::string& t) { handed.push_back(t); },
        nullptr, 30.0f, "");
    // Has to be checked before DeliverAll, because afterwards a text handed on at once and one
    // handed on late look the same.
    if (!c.bAsksTheService) {
      // Answered inside Fetch.
      EXPECT_EQ(handed.size(), 1u) << c.Name;
      EXPECT_EQ(job->Pending, 0) << c.Name;
    }
    rig.Http->DeliverAll();
    EXPECT_EQ(rig.Http->Sent.size(), c.bAsksTheService ? 1u : 0u) << c.Name;
    EXPECT_EQ(handed, std::vector<std::string>{c.Handed}) << c.Name;
    EXPECT_EQ(job->SavedCopiesUsed, c.SavedCopiesUsed) << c.Name;
    EXPECT_TRUE(job->MissingKeys.empty()) << c.Name;
    if (c.SavedCopiesUsed > 0) {
      EXPECT_EQ(job->Log.back(), std::string(c.Key) + ": saved copy") << c.Name;
    }
  }
}

TEST(AnswerCacheRequests, SendTheProgramsHeadersAndATokenOnlyWhenGiven) {
  qvk::test::FWebRig rig;
  rig.Http->AnswerStatus("/", 200, Good);
  const auto job = rig.MakeJob();
  job->Fetch("http://127.0.0.1:9/a", "k1", nullptr, nullptr, 30.0f, "");
  job->Fetch("http://127.0.0.1:9/b", "k2", nullptr, nullptr, 60.0f, "secret");
  rig.Http->DeliverAll();
  // Guards the two references below. Sent holds the requests in the order of the Fetch calls, so
  // the one without a token comes first.
  ASSERT_EQ(rig.Http->Sent.size(), 2u);
  const qvk::FHttpRequest& plain = rig.Http->Sent[0];
  const qvk::FHttpRequest& token = rig.Http->Sent[1];
  EXPECT_EQ(plain.Verb, "GET");
  EXPECT_EQ(*qvk::FindHttpHeader(plain.Headers, "Accept"), "application/json");
  EXPECT_EQ(qvk::FindHttpHeader(plain.Headers, "Authorization"), nullptr);
  EXPECT_EQ(*qvk::FindHttpHeader(plain.Headers, "User-Agent"), "Quorvan/1.0 (Unreal Engine)");
  EXPECT_FLOAT_EQ(plain.TimeoutSeconds, 30.0f);
  EXPECT_EQ(*qvk::FindHttpHeader(token.Headers, "Authorization"), "Bearer secret");
  // Accept goes with the request that has no token; the one with a token carries Authorization and
  // no Accept.
  EXPECT_EQ(qvk::FindHttpHeader(token.Headers, "Accept"), nullptr);
  EXPECT_FLOAT_EQ(token.TimeoutSeconds, 60.0f);
  // The token is nowhere in what the job keeps.
  for (const std::string& line : job->Log) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST(AnswerCacheRequests, TheTransformShapesWhatIsKeptAndHandedOnButNotACopy) {
  qvk::test::FWebRig rig;
  // For "a,1\nb,2\n" find gives 3, so four characters are kept, "a,1\n". Without a line break npos
  // + 1 wraps round to 0 and the result is empty.
  const auto keepFirstLine = [](const std::string& body) {
    return body.substr(0, body.find('\n') + 1);
  };
  rig.Http->AnswerStatus("/live", 200, "a,1\nb,2\n");
  rig.Http->AnswerFailure("/down");
  const auto job = rig.MakeJob();
  std::vector<std::string> handed;
  const auto keep = [&](const std::string& t) { handed.push_back(t); };
  job->Fetch("http://127.0.0.1:9/live", "rain_x", keep, keepFirstLine, 120.0f, "",
             EQVKAnswerFormat::Text);
  rig.Http->DeliverAll();
  // Uses the same key as the first request, whose answer must already have been delivered and
  // saved, or there would be no copy to fall back on.
  job->Fetch("http://127.0.0.1:9/down", "rain_x", keep, keepFirstLine, 120.0f, "",
             EQVKAnswerFormat::Text);
  rig.Http->DeliverAll();
  EXPECT_EQ(handed, (std::vector<std::string>{"a,1\n", "a,1\n"}));
  EXPECT_EQ(rig.ReadCopy("rain_x"), "a,1\n");
}

// A caller gets exactly one call per request and cannot tell a 404 from a timeout, since both
// arrive as an empty text.
TEST(HttpGetText, HandsTheBodyOfA200AndOtherwiseAnEmptyText) {
  qvk::test::FWebRig rig;
  rig.Http->AnswerStatus("/ok", 200, "tide");
  rig.Http->AnswerStatus("/missing", 404, "not here");
  rig.Http->AnswerFailure("/timeout", "The request timed out.");
  std::vector<std::string> got;
  for (const char* path : {"/ok", "/missing", "/timeout"}) {
    HttpGetText(
        std::string("http://127.0.0.1:9") + path, [&](const std::string& t) { got.push_back(t); },
        rig.Http);
  }
  rig.Http->DeliverAll();
  EXPECT_EQ(got, (std::vector<std::string>{"tide", "", ""}));
  ASSERT_EQ(rig.Http->Sent.size(), 3u);
  EXPECT_EQ(*qvk::FindHttpHeader(rig.Http->Sent[0].Headers, "User-Agent"),
            "Quorvan/1.0 (Unreal Engine)");
  EXPECT_EQ(qvk::FindHttpHeader(rig.Http->Sent[0].Headers, "Accept"), nullptr);
  // The calls above pass no timeout, so the 60 seconds come from HttpGetText itself.
  EXPECT_FLOAT_EQ(rig.Http->Sent[0].TimeoutSeconds, 60.0f);
}

} // namespace
