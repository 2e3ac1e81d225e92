// The page's web requests over the web layer, on a scripted transport: answers reach the page
// and a cancelled request's answer never does.

#include "Scenario/QVKScenarioWebAdapter.h"

#include "Site/QVKTempProject.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* TwoPredictions =
    R"({"predictions":[{"t":"2025-01-10 10:00","v":"1.100"},{"t":"2025-01-10 10:06","v":"1.130"}]})";

TEST(QVKScenarioWebAdapter, AnswersReachThePageUnlessCancelled) {
  struct FCase {
    const char* Name;
    bool bCancel;
    int ExpectedCalls;
    size_t ExpectedSamples;
  };
  const std::vector<FCase> cases = {{"Answered", false, 1, 2}, {"Cancelled", true, 0, 0}};
  // The test thread takes the part of the game thread, so the callbacks run here inside RunPending
  // and have changed the counters before they are compared.
  qvk::GameThread::SetCurrentAsGameThread();
  for (const FCase& c : cases) {
    auto http = std::make_shared<qvk::FFakeHttpTransport>();
    http->AnswerStatus("product=predictions", 200, TwoPredictions);
    FQVKScenarioWebAdapter web(http);
    int calls = 0;
    size_t samples = 0;
    const std::shared_ptr<IQVKWebRequest> request = web.RequestNoaaPredictions(
        "9414290", qvk::FDateTime(2025, 1, 10, 9, 0, 0), 3, 6, [&](const FQVKTimeSeries& s) {
          ++calls;
          samples = s.Times.size();
        });
    ASSERT_NE(request, nullptr) << c.Name;
    if (c.bCancel) {
      // Cancelling comes before DeliverAll, while the scripted reply is still to be delivered, so
      // the zero count shows a callback held back and not a reply that never came.
      request->Cancel();
    }
    http->DeliverAll();
    qvk::GameThread::RunPending();
    EXPECT_EQ(calls, c.ExpectedCalls) << c.Name;
    EXPECT_EQ(samples, c.ExpectedSamples) << c.Name;
  }
}

TEST(QVKScenarioWebAdapter, ARecordsFetchAnswersOnceUnlessCancelled) {
  struct FCase {
    const char* Name;
    bool bCancel;
    int ExpectedCalls;
  };
  const std::vector<FCase> cases = {{"Answered", false, 1}, {"Cancelled", true, 0}};
  FQVKTempProject project;
  qvk::GameThread::SetCurrentAsGameThread();
  for (const FCase& c : cases) {
    auto http = std::make_shared<qvk::FFakeHttpTransport>();
    // The adapter gets its job from this factory. The clock is fixed at 12 January, so the window
    // of six hours from 10 January lies in the past on whatever day the test runs, and the cache
    // stays in the temporary project.
    FQVKScenarioWebAdapter web(http, [&] {
      auto job = MakeSharedRightNowFetch();
      job->Clock = [] { return qvk::FDateTime(2025, 1, 12); };
      job->CacheFolder = project.Path("Saved/QVK");
      return job;
    });
    FQVKRecordsRequest records;
    // Nothing here creates this folder, and no reply is scripted either. The page must still get
    // its one answer, whose content is not looked at.
    records.SiteFolder = project.Path("NoSuchSite");
    records.WindowStartUtc = qvk::FDateTime(2025, 1, 10);
    records.Hours = 6.f;
    int calls = 0;
    const std::shared_ptr<IQVKWebRequest> request =
        web.StartRecordsFetch(records, [&](const FQVKRecordsAnswer&) { ++calls; });
    ASSERT_NE(request, nullptr) << c.Name;
    if (c.bCancel) {
      request->Cancel();
    }
    // Each round delivers what is queued and then runs the callbacks, so requests started by one
    // round's callbacks are served in the next. Counting after four rounds would also catch a
    // second answer.
    for (int i = 0; i < 4; ++i) {
      http->DeliverAll();
      qvk::GameThread::RunPending();
    }
    EXPECT_EQ(calls, c.ExpectedCalls) << c.Name;
  }
}

} // namespace
