/*
 * Checks what the data accounts part of the start page tells the user about two saved tokens, and
 * what it stores. Each test sets up the fake token store, opens a page, and drives its save, test
 * and remove methods as the buttons would. The fake holds the callbacks of running tests, so a
 * test decides when an answer arrives, even after the page has gone. The status line is compared
 * word for word, so a change of wording must be made here too.
 */
#include "QVKStartPageFixture.h"

namespace {

class QVKDataAccounts : public QVKStartPageTestBase {};

// The end of a token appears from 12 characters on, and then only six of them, so at most half of
// a token is ever shown: 11 characters show nothing, 12 show "ghijkl".
TEST_F(QVKDataAccounts, ASavedTokenShowsAtMostItsLastCharacters) {
  struct FCase {
    const char* Name;
    std::string Token;
    const char* Line;
  };
  const std::vector<FCase> cases = {
      {"none", "", "No token saved."},
      {"short", "abc", "A token is saved."},
      {"just too short", "abcdefghijk", "A token is saved."},
      {"long enough", "abcdefghijkl", "A token is saved (ends ...ghijkl)."},
      {"a real one", std::string(800, 'x') + "Zy09-_", "A token is saved (ends ...Zy09-_)."},
  };
  for (const FCase& c : cases) {
    Tokens->Earthdata = c.Token;
    Tokens->Copernicus = c.Token;
    const auto page = Open();
    EXPECT_EQ(page->GetEarthdataStatus().ToString(), c.Line) << c.Name;
    EXPECT_EQ(page->GetCdsStatus().ToString(), c.Line) << c.Name;
  }
}

TEST_F(QVKDataAccounts, SaveAndTestStoresEmptiesTheBoxAndShowsTheAnswer) {
  auto page = Open();
  page->EarthdataBoxText = "  eyJ0eXAiOiJKV1QiLCJvcmlnaW4iOiJFYXJ0aGRhdGEifQ.sig-123456 \n";
  page->SaveAndTestEarthdata();
  EXPECT_EQ(Tokens->Earthdata, "eyJ0eXAiOiJKV1QiLCJvcmlnaW4iOiJFYXJ0aGRhdGEifQ.sig-123456");
  EXPECT_EQ(page->EarthdataBoxText, "");
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "Token saved (ends ...123456). Testing...");
  ASSERT_EQ(Tokens->PendingEarthdata.size(), 1u);
  // The test plays the service here: the message given to the callback replaces the "Testing..."
  // line unchanged.
  Tokens->PendingEarthdata[0](false, "Refused (401). Check the token.");
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "Refused (401). Check the token.");

  // Four characters are too few to show an end, so the status goes straight to "Testing...".
  page->CdsBoxText = "1234";
  page->SaveAndTestCds();
  EXPECT_EQ(Tokens->Copernicus, "1234");
  EXPECT_EQ(page->CdsBoxText, "");
  EXPECT_EQ(page->GetCdsStatus().ToString(), "Testing...");

  // An answer after the page is gone is dropped.
  page.reset();
  // The callback outlives the page and must not touch it; at(0) also fails the test if no check
  // was started.
  Tokens->PendingCopernicus.at(0)(true, "Works.");
}

TEST_F(QVKDataAccounts, BlanksNeverEraseASavedToken) {
  Tokens->Earthdata = "saved-token-0123456789";
  const auto page = Open();
  page->EarthdataBoxText = " \t ";
  page->SaveAndTestEarthdata();
  EXPECT_EQ(Tokens->Earthdata, "saved-token-0123456789");
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "Testing the saved token...");

  page->RemoveEarthdataToken();
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "Token removed.");
  // With the box and the store both empty, the store answers within the call, so the status is
  // final at once.
  page->SaveAndTestEarthdata();
  EXPECT_EQ(page->GetEarthdataStatus().ToString(), "No token saved yet.");
  page->SaveAndTestCds();
  EXPECT_EQ(page->GetCdsStatus().ToString(), "No Copernicus token saved yet.");
}

TEST_F(QVKDataAccounts, AStoreThatCannotBeWrittenSaysSoAndKeepsNoCopy) {
  Tokens->StoreRefusal = "The token store accounts.json could not be written: disk full.";
  const auto page = Open();
  page->EarthdataBoxText = "new-token-abcdefgh";
  page->SaveAndTestEarthdata();
  EXPECT_EQ(page->GetEarthdataStatus().ToString(),
            "The token was not saved: The token store accounts.json could not be written: disk "
            "full.");
  EXPECT_EQ(page->EarthdataBoxText, "");
  // A token that could not be stored must not be tested either, yet the box is emptied so that no
  // copy stays on the page.
  EXPECT_TRUE(Tokens->PendingEarthdata.empty());
  // Removing a token also writes to the store, so it meets the same refusal.
  page->RemoveCdsToken();
  EXPECT_EQ(page->GetCdsStatus().ToString(),
            "The token was not saved: The token store accounts.json could not be written: disk "
            "full.");
}

} // namespace
