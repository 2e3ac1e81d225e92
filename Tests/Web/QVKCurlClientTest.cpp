// The libcurl client against the local fixture server: recorded answers, every fault mode, the
// redirect and protocol rules, time-outs and the low-speed abort.

#include "Platform/Http/QVKCurlHttp.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Game/QVKGame.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Fixtures/QVKFixtureServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using qvk::FHttpRequest;
using qvk::FHttpResponse;

// Builds a server and a client afresh for each test, so request logs start empty and no connection
// carries over. Tests describe a request with At, run it to its end with Get, then compare the
// response with what the server logged.
class CurlClient : public ::testing::Test {
protected:
  void SetUp() override {
    // Get checks that completions run on the game thread, so the thread running the test has to be
    // registered as that thread first.
    qvk::GameThread::SetCurrentAsGameThread();
    std::string reason;
    ASSERT_TRUE(Server.Start("", &reason)) << reason;
  }

  // Sends one request and ticks the client until it completes (at most 20 s, so a broken
  // time-out fails the test instead of hanging it).
  FHttpResponse Get(FHttpRequest request) {
    // The completion fills these locals by reference while Tick runs, so an engaged optional is
    // the signal that ends the loop below.
    std::optional<FHttpResponse> answer;
    bool bOnGameThread = false;
    Client.Send(std::move(request), [&](const FHttpResponse& r) {
      answer = r;
      bOnGameThread = qvk::GameThread::IsGameThread();
    });
    const double until = qvk::PlatformSeconds() + 20.0;
    while (!answer && qvk::PlatformSeconds() < until) {
      Client.Tick(20);
    }
    EXPECT_TRUE(answer.has_value()) << "no completion";
    EXPECT_TRUE(bOnGameThread);
    // The missing completion is already recorded as a failure above; the default response lets the
    // caller carry on without reading an empty optional.
    return answer.value_or(FHttpResponse());
  }

  // The 10 s time-out is half of Get's limit, so a hanging request should end through its own
  // time-out before Get gives up on it.
  FHttpRequest At(const std::string& path) const {
    FHttpRequest r;
    r.Url = Server.BaseUrl() + path;
    r.TimeoutSeconds = 10.0f;
    return r;
  }

  // Members are destroyed in reverse order, so the client goes first and the server is still there
  // while it shuts down.
  qvk::test::FFixtureServer Server;
  qvk::FCurlHttpTransport Client;
};

TEST_F(CurlClient, ServesARecordedAnswerWithTheRequestHeaders) {
  FHttpRequest r = At("/api/prod/datagetter?station=9414290&product=predictions&format=json");
  r.Headers = {{"User-Agent", "Quorvan/1.0 (Unreal Engine)"}, {"Accept", "application/json"}};
  const FHttpResponse a = Get(r);
  EXPECT_TRUE(a.bSucceeded) << a.Error;
  EXPECT_EQ(a.Status, 200);
  EXPECT_NE(a.Body.find("\"predictions\""), std::string::npos);
  // The two spellings of the name show that the lookup ignores case. The pointer is asserted
  // before the next line dereferences it.
  ASSERT_NE(qvk::FindHttpHeader(a.Headers, "content-type"), nullptr);
  EXPECT_EQ(*qvk::FindHttpHeader(a.Headers, "Content-Type"), "application/json");

  const std::vector<qvk::test::FLoggedRequest> log = Server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Path, "/api/prod/datagetter");
  EXPECT_EQ(log[0].Headers.at("user-agent"), "Quorvan/1.0 (Unreal Engine)");
  EXPECT_EQ(log[0].Headers.at("accept"), "application/json");
}

// One row of the fault table. bSucceeded is about the transfer and not the status: a 503 or 404
// with a complete body counts as succeeded, while a failed transfer has status 0.
struct FFaultCase {
  const char* Name;
  const char* Path;
  float TimeoutSeconds;
  int64_t LowSpeedBytes;
  bool bSucceeded; // a complete answer arrived
  int32_t Status;
  const char* BodyPart; // expected in the body; "" for an empty body
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// FFaultCase.
void PrintTo(const FFaultCase& c, std::ostream* os) {
  *os << c.Name;
}

class CurlFaults : public CurlClient, public ::testing::WithParamInterface<FFaultCase> {};

TEST_P(CurlFaults, EndsInOneCompletionThatSaysWhatHappened) {
  const FFaultCase& c = GetParam();
  FHttpRequest r = At(c.Path);
  r.TimeoutSeconds = c.TimeoutSeconds;
  r.LowSpeedBytesPerSecond = c.LowSpeedBytes;
  // The one-second low-speed window is set only together with a byte floor; with a floor of 0 both
  // values are 0 and the time-out alone limits the request.
  r.LowSpeedSeconds = c.LowSpeedBytes > 0 ? 1.0f : 0.0f;
  const FHttpResponse a = Get(r);
  EXPECT_EQ(a.bSucceeded, c.bSucceeded) << a.Error;
  EXPECT_EQ(a.Status, c.Status);
  if (c.bSucceeded) {
    EXPECT_TRUE(a.Error.empty());
    // An empty BodyPart needs its own check, because find("") matches at position 0 of any body
    // and would prove nothing.
    if (*c.BodyPart == '\0') {
      EXPECT_TRUE(a.Body.empty());
    } else {
      EXPECT_NE(a.Body.find(c.BodyPart), std::string::npos) << a.Body;
    }
  } else {
    EXPECT_FALSE(a.Error.empty());
    EXPECT_TRUE(a.Body.empty());
  }
}

// The trickle row allows 30 s, longer than the 20 s Get waits, so it passes only if the low-speed
// abort ends the request. The stall row is the reverse: no speed floor, and a 1 s time-out that
// has to fire.
INSTANTIATE_TEST_SUITE_P(
    FixtureServer, CurlFaults,
    ::testing::Values(FFaultCase{"ErrorStatus", "/fault/status/503", 10, 0, true, 503, "try again"},
                      FFaultCase{"NotFound", "/no/such/answer", 10, 0, true, 404, "Not found"},
                      FFaultCase{"EmptyBody", "/fault/empty", 10, 0, true, 200, ""},
                      FFaultCase{"ErrorField", "/fault/errorfield", 10, 0, true, 200, "\"Error\""},
                      FFaultCase{"HtmlPage", "/fault/html", 10, 0, true, 200, "Sign in"},
                      FFaultCase{"StallTimesOut", "/fault/stall", 1, 0, false, 0, ""},
                      FFaultCase{"DroppedConnection", "/fault/drop", 10, 0, false, 0, ""},
                      FFaultCase{"TrickleAbortsOnLowSpeed", "/fault/trickle", 30, 50, false, 0,
                                 ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CurlClient, RedirectToAnotherOriginDropsTheAuthorization) {
  // A second server on the same machine differs from the first in its port, which is enough to
  // make it another origin.
  qvk::test::FFixtureServer other;
  std::string reason;
  ASSERT_TRUE(other.Start("", &reason)) << reason;
  struct FCase {
    const char* Name;
    std::string Target;
    qvk::test::FFixtureServer* Lands;
    bool bKeepsAuthorization;
  };
  const std::vector<FCase> cases = {
      {"SameOrigin", Server.BaseUrl() + "/api/prod/datagetter?product=water_level", &Server, true},
      {"OtherPort", other.BaseUrl() + "/api/prod/datagetter?product=water_level", &other, false},
  };
  for (const FCase& c : cases) {
    FHttpRequest r = At("/redirect?to=" + c.Target);
    r.Headers = {{"Authorization", "Bearer secret-token"}, {"User-Agent", "Quorvan/1.0"}};
    const FHttpResponse a = Get(r);
    EXPECT_TRUE(a.bSucceeded) << c.Name << ": " << a.Error;
    EXPECT_EQ(a.Status, 200) << c.Name;
    EXPECT_NE(a.Body.find("\"data\""), std::string::npos) << c.Name;
    const std::vector<qvk::test::FLoggedRequest> log = c.Lands->Requests();
    ASSERT_FALSE(log.empty()) << c.Name;
    // For SameOrigin the same server logs the redirect request first and the landing second, so
    // the last entry is the one to inspect.
    const qvk::test::FLoggedRequest& landed = log.back();
    EXPECT_EQ(landed.Path, "/api/prod/datagetter") << c.Name;
    EXPECT_EQ(landed.HasHeader("authorization"), c.bKeepsAuthorization) << c.Name;
    EXPECT_EQ(landed.Headers.at("user-agent"), "Quorvan/1.0") << c.Name;
  }
}

TEST_F(CurlClient, RefusesEveryOtherProtocolFirstAndOnRedirect) {
  // The ftp address uses the fixture server's own port, so an ftp attempt would meet a listening
  // socket and not just a refused connection.
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/x";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"File", "file:///etc/hostname"},
      {"Ftp", ftp},
      {"Gopher", "gopher://127.0.0.1/"},
      {"RedirectToFile", Server.BaseUrl() + "/redirect?to=file:///etc/hostname"},
      {"RedirectToFtp", Server.BaseUrl() + "/redirect?to=" + ftp},
  };
  for (const auto& [name, url] : cases) {
    FHttpRequest r;
    r.Url = url;
    r.TimeoutSeconds = 5.0f;
    const FHttpResponse a = Get(r);
    EXPECT_FALSE(a.bSucceeded) << name;
    // Status stays 0 in the redirect cases too, although the server did answer the first hop: that
    // answer is not passed off as the result.
    EXPECT_EQ(a.Status, 0) << name;
    EXPECT_TRUE(a.Body.empty()) << name;
    EXPECT_NE(a.Error.find("http and https"), std::string::npos) << name << ": " << a.Error;
  }
  // Only the two redirects reached the server; nothing spoke ftp to it.
  EXPECT_EQ(Server.Requests().size(), 2u);
}

TEST_F(CurlClient, ProgressArrivesOnTheGameThread) {
  FHttpRequest r = At("/api/prod/datagetter?product=water_level");
  // No body has size -1, so the final comparison also fails if progress is never reported.
  int64_t lastReceived = -1;
  bool bAllOnGameThread = true;
  r.OnProgress = [&](int64_t received, int64_t) {
    lastReceived = received;
    // The flag is accumulated, so a single call on another thread fails the test even if later
    // calls are on the right one.
    bAllOnGameThread = bAllOnGameThread && qvk::GameThread::IsGameThread();
  };
  const FHttpResponse a = Get(r);
  ASSERT_TRUE(a.bSucceeded) << a.Error;
  EXPECT_TRUE(bAllOnGameThread);
  EXPECT_EQ(lastReceived, static_cast<int64_t>(a.Body.size()));
}

// The world's frame ticks the client, so a batch job's frame loop completes requests by itself.
TEST_F(CurlClient, TheFrameLoopTicksTheClient) {
  // Nothing here calls Client.Tick. The completion asks the world to quit, which ends
  // RunFrameLoop; the frame cap ends it if no completion comes, and the assertion afterwards then
  // reports the missing answer.
  qvk::UWorld world;
  std::optional<FHttpResponse> answer;
  Client.Send(At("/dynamicapp/req/JSONDataServlet?Stations=COY&SensorNums=20"),
              [&](const FHttpResponse& a) {
                answer = a;
                world.RequestQuit(0);
              });
  qvk::FFrameLoopOptions options;
  options.FixedFrameSeconds = 0.01f;
  options.MaxFrames = 200000;
  qvk::RunFrameLoop(world, options);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Status, 200);
  EXPECT_NE(answer->Body.find("\"stationId\""), std::string::npos);
}

} // namespace
