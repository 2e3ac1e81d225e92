// The libcurl client's per-request limits against the local fixture server: a body cap below the
// client's own, and a request abandoned through its cancel flag.

#include "Platform/Http/QVKCurlHttp.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Fixtures/QVKFixtureServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace {

using qvk::FHttpRequest;
using qvk::FHttpResponse;

class CurlLimits : public ::testing::Test {
protected:
  void SetUp() override {
    qvk::GameThread::SetCurrentAsGameThread();
    std::string reason;
    ASSERT_TRUE(Server.Start("", &reason)) << reason;
  }

  // Sends the request, calls `whileOpen` on every tick until it completes (at most 20 s).
  FHttpResponse Get(FHttpRequest request, const std::function<void()>& whileOpen = {}) {
    std::optional<FHttpResponse> answer;
    Client.Send(std::move(request), [&](const FHttpResponse& r) { answer = r; });
    const double until = qvk::PlatformSeconds() + 20.0;
    while (!answer && qvk::PlatformSeconds() < until) {
      Client.Tick(20);
      if (whileOpen) {
        whileOpen();
      }
    }
    EXPECT_TRUE(answer.has_value()) << "no completion";
    return answer.value_or(FHttpResponse());
  }

  qvk::test::FFixtureServer Server;
  qvk::FCurlHttpTransport Client;
};

TEST_F(CurlLimits, AnAnswerLargerThanTheRequestsCapFails) {
  const struct {
    int64_t Cap;
    bool bCut;
  } cases[] = {{10, true}, {30, true}, {31, false}, {0, false}};
  for (const auto& c : cases) {
    FHttpRequest r;
    r.Url = Server.BaseUrl() + "/fault/errorfield"; // a 31-byte body
    r.MaxBodyBytes = c.Cap;
    const FHttpResponse a = Get(r);
    EXPECT_EQ(a.bSucceeded, !c.bCut) << c.Cap;
    EXPECT_EQ(a.bTooLarge, c.bCut) << c.Cap;
    EXPECT_EQ(a.Body.size(), c.bCut ? 0u : 31u) << c.Cap;
  }
}

TEST_F(CurlLimits, ACancelledRequestEndsWithoutAnAnswer) {
  FHttpRequest r;
  r.Url = Server.BaseUrl() + "/fault/stall";
  r.TimeoutSeconds = 0.0f; // only the cancel can end it
  r.Cancel = std::make_shared<std::atomic<bool>>(false);
  int32_t ticks = 0;
  const FHttpResponse a = Get(r, [&] {
    if (++ticks == 3) {
      r.Cancel->store(true);
    }
  });
  EXPECT_FALSE(a.bSucceeded);
  EXPECT_TRUE(a.bCancelled);
  EXPECT_FALSE(a.bTooLarge);
  EXPECT_EQ(a.Error, "The request was cancelled.");

  // Cancelled before it started: it never reaches the server.
  const size_t asked = Server.Requests().size();
  FHttpRequest early;
  early.Url = Server.BaseUrl() + "/fault/empty";
  early.Cancel = std::make_shared<std::atomic<bool>>(true);
  EXPECT_TRUE(Get(early).bCancelled);
  EXPECT_EQ(Server.Requests().size(), asked);
}

// A loop with nothing to do but wait for an answer sleeps in the wait instead of spinning: a
// second of waiting on a stalled server takes a few dozen turns, not hundreds of thousands.
TEST_F(CurlLimits, AStalledRequestIsWaitedOnNotSpunOn) {
  FHttpRequest r;
  r.Url = Server.BaseUrl() + "/fault/stall";
  r.TimeoutSeconds = 0.0f;
  r.Cancel = std::make_shared<std::atomic<bool>>(false);
  int32_t turns = 0;
  const double until = qvk::PlatformSeconds() + 1.0;
  const FHttpResponse a = Get(r, [&] {
    while (qvk::PlatformSeconds() < until) {
      Client.Tick(0);
      Client.WaitForActivity(50);
      ++turns;
    }
    r.Cancel->store(true);
  });
  EXPECT_TRUE(a.bCancelled);
  EXPECT_LT(turns, 200);
}

} // namespace
