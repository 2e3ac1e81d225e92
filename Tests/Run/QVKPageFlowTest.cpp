// The page flow: a shown page has its own wrapper and closing forgets both; where the scenario
// page's cancel leads.

#include "Run/QVKPageFlow.h"

#include <gtest/gtest.h>

namespace {

class FTestPage : public IQVKPage {
public:
  std::string_view GetKind() const override { return "TestPage"; }
};

TEST(PageFlow, AShownPageSitsInItsOwnWrapperUntilClosed) {
  FQVKPageFlow flow;
  EXPECT_FALSE(flow.IsOpen());
  const auto page = std::make_shared<FTestPage>();
  const std::shared_ptr<FQVKPageHostWidget> host = flow.Show(page);
  ASSERT_TRUE(host);
  EXPECT_TRUE(flow.IsOpen());
  EXPECT_EQ(flow.GetPage(), page);
  // The wrapper refers to its page weakly, so lock() gives the page only while something else,
  // here the local pointer, keeps it alive.
  EXPECT_EQ(host->Content.lock(), page);
  flow.Close();
  EXPECT_FALSE(flow.IsOpen());
  // The test still holds both objects, so a null host shows that the flow let go of it, not that
  // it was destroyed.
  EXPECT_EQ(flow.GetHost(), nullptr);
}

struct FCancelCase {
  const char* Name;
  bool bFromStart;
  bool bRunGoing;
  bool bBackToRun;
};

// Both conditions are needed: a run must be going and the scenario page must not have come from
// the start page.
TEST(PageFlow, CancelGoesBackToARunUnderWayUnlessOpenedFromTheStartPage) {
  const FCancelCase cases[] = {
      {"RunGoingFromTheRun", false, true, true},
      {"RunGoingFromTheStartPage", true, true, false},
      {"NoRunFromTheRun", false, false, false},
      {"NoRunFromTheStartPage", true, false, false},
  };
  for (const FCancelCase& c : cases) {
    FQVKPageFlow flow;
    flow.SetScenarioFromStart(c.bFromStart);
    EXPECT_EQ(flow.CancelReturnsToRun(c.bRunGoing), c.bBackToRun) << c.Name;
  }
}

} // namespace
