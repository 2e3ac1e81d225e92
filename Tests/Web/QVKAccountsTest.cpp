// The service tokens on the scripted transport and in a token file of a test folder: what is
// stored, what is refused, what is shown, where a token may go, the old plain file's migration
// and the texts of the two token tests.

#include "Web/QVKAccounts.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Secrets/QVKSecretService.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Compared without printing: a failing check must not show a token either.
#define EXPECT_TOKEN(actual, expected) EXPECT_TRUE((actual) == (expected)) << "token differs"

// A token file and a saved folder of the test's own, the scripted transport, and the real
// services' addresses.
class Accounts : public ::testing::Test {
protected:
  void SetUp() override {
    // RunTest runs the posted tasks itself, so this thread has to count as the game thread.
    qvk::GameThread::SetCurrentAsGameThread();
    SetServiceBaseOverride("");
    qvk::Paths::SetSavedDir(Folder.Path("Saved"));
    // A file store is named outright, so these tests neither read nor change a keyring on the
    // machine that runs them.
    FQVKAccounts::UseStore(MakeTokenFileStore(TokenFile()));
    FQVKAccounts::UseTransport(Http);
  }
  // The store, the transport and the saved folder are set through static functions and would
  // otherwise stay in force for the next test.
  void TearDown() override {
    FQVKAccounts::UseStore(nullptr);
    FQVKAccounts::UseTransport(nullptr);
    qvk::Paths::SetSavedDir("");
  }

  std::string TokenFile() const { return Folder.Path("Saved/Config/ServiceTokens.json"); }

  struct FResult {
    bool bOk = false;
    std::string Text;
  };
  // Runs a test to its end; `bAtOnce` says whether the callback ran inside the call.
  std::optional<FResult> RunTest(void (*test)(FQVKAccounts::FTestDone), bool* bAtOnce = nullptr) {
    // Empty until the callback runs, which tells a test that never answered from one that answered
    // with a failure. The callback writes here by reference, so it must have run before this
    // function returns.
    std::optional<FResult> result;
    test([&result](bool bOk, const std::string& text) { result = FResult{bOk, text}; });
    if (bAtOnce != nullptr) {
      *bAtOnce = result.has_value();
    }
    // The order matters: delivering the answers can post tasks to the game thread, and RunPending
    // then runs them. `bAtOnce` is taken before either step.
    Http->DeliverAll();
    qvk::GameThread::RunPending();
    return result;
  }

  qvk::test::FTestFolder Folder;
  std::shared_ptr<qvk::FFakeHttpTransport> Http = std::make_shared<qvk::FFakeHttpTransport>();
};

TEST_F(Accounts, TokensAreStoredTrimmedAndRefusedWithControlCharacters) {
  struct FCase {
    const char* Name;
    std::string Text;
    bool bStored;
    std::string Token; // what a get then gives
  };
  // The literal with the delete character is split because d, e and f are hex digits and would be
  // read as part of the escape. The one with a NUL gives its length, 7, since it would otherwise
  // end at the NUL.
  const std::vector<FCase> cases = {
      {"Plain", "eyJ0eXAi.abc-123_XYZ", true, "eyJ0eXAi.abc-123_XYZ"},
      {"SpacesAndLineBreakAround", "  \teyJ0eXAi.abc\r\n", true, "eyJ0eXAi.abc"},
      {"LineBreakInside", "eyJ0eXAi\nInjected: 1", false, "previous-token-1"},
      {"CarriageReturnInside", "eyJ0eXAi\rabc", false, "previous-token-1"},
      {"TabInside", "eyJ0\teXAi", false, "previous-token-1"},
      {"DeleteCharacter",
       std::string("abc\x7f"
                   "def"),
       false, "previous-token-1"},
      {"NulInside", std::string("abc\0def", 7), false, "previous-token-1"},
      {"FarTooLong", std::string(20000, 'a'), false, "previous-token-1"},
      {"EmptyRemoves", "   ", true, ""},
  };
  for (const FCase& c : cases) {
    // Every case starts from a stored token, so a refusal that erased or replaced it would show.
    // Text that is blank after trimming is no refusal: it succeeds and removes the token.
    ASSERT_TRUE(FQVKAccounts::SetEarthdataToken("previous-token-1")) << c.Name;
    std::string reason;
    EXPECT_EQ(FQVKAccounts::SetEarthdataToken(c.Text, &reason), c.bStored) << c.Name;
    if (!c.bStored) {
      EXPECT_THAT(reason, ::testing::AnyOf(HasSubstr("control character"), HasSubstr("longer")))
          << c.Name;
    }
    EXPECT_TOKEN(FQVKAccounts::GetEarthdataToken(), c.Token) << c.Name;
  }
  // The other token is kept beside it.
  ASSERT_TRUE(FQVKAccounts::SetCopernicusToken("cds-token-42"));
  // Stored after the other one on purpose: writing this token must not drop the Copernicus token
  // from the same file.
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken("earth-token-7"));
  EXPECT_TOKEN(FQVKAccounts::GetCopernicusToken(), std::string("cds-token-42"));
}

TEST_F(Accounts, TheTokenFileIsOnlyTheUsersFromItsCreation) {
  // With no mask the mode on disk is exactly what the store asked for; a usual mask could hide a
  // file created with wider rights. The old mask comes back before the first ASSERT, which may
  // leave the function.
  const mode_t oldMask = ::umask(0);
  const bool bStored = FQVKAccounts::SetEarthdataToken("earth-token-7");
  ::umask(oldMask);
  ASSERT_TRUE(bStored);
  struct stat st {};
  ASSERT_EQ(::stat(TokenFile().c_str(), &st), 0);
  // The mask strips the file type bits. 0600 is read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file that others may read, copied in by hand, is made private when it is read.
  ASSERT_TRUE(qvk::WriteTextFile(TokenFile(), R"({"earthdata_token":"earth-token-8"})"));
  ::chmod(TokenFile().c_str(), 0644);
  // The read does two things: it returns the token and narrows the mode from 0644 to 0600, which
  // the next check sees.
  EXPECT_TOKEN(FQVKAccounts::GetEarthdataToken(), std::string("earth-token-8"));
  ASSERT_EQ(::stat(TokenFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Accounts, ABrokenTokenFileHoldsNoTokenAndIsReplacedOnSave) {
  // The bracket is never closed, so the text does not parse at all. A get answers with no token,
  // and the next save writes a whole new file over it.
  ASSERT_TRUE(qvk::WriteTextFile(TokenFile(), "[\"not an object\""));
  EXPECT_TRUE(FQVKAccounts::GetEarthdataToken().empty());
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken("earth-token-9"));
  EXPECT_TOKEN(FQVKAccounts::GetEarthdataToken(), std::string("earth-token-9"));
  std::string reason;
  std::string value;
  ASSERT_TRUE(qvk::WriteTextFile(TokenFile(), "not json"));
  // The store is asked directly because GetEarthdataToken returns only the token, while Read also
  // gives the reason, which must name the file.
  EXPECT_FALSE(MakeTokenFileStore(TokenFile())->Read("earthdata_token", value, &reason));
  EXPECT_THAT(reason, HasSubstr(TokenFile()));
}

TEST_F(Accounts, TheStoreIsTheSecretServiceWhenOneRunsElseThePrivateFile) {
  // Only the kind and the description are asked of the keyring store here; no token is read or
  // written through it.
  EXPECT_EQ(ChooseTokenStore(true, TokenFile())->Kind(), EQVKTokenStoreKind::SecretService);
  EXPECT_EQ(ChooseTokenStore(false, TokenFile())->Kind(), EQVKTokenStoreKind::PrivateFile);
  EXPECT_THAT(ChooseTokenStore(true, TokenFile())->Description(), HasSubstr("keyring"));
  EXPECT_EQ(FQVKAccounts::StoreKind(), EQVKTokenStoreKind::PrivateFile);
  EXPECT_THAT(FQVKAccounts::StoreText(), HasSubstr(TokenFile()));
  EXPECT_THAT(FQVKAccounts::StoreText(), HasSubstr("only your user account can read"));
}

// Without a usable session bus nothing is launched to look for a keyring: the answer is no, at
// once, and the tokens go to the private file.
TEST(SecretService, WithoutASessionBusNoneIsRunning) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, since the changes to the environment below may invalidate the pointer from
  // getenv. After that `saved` is only compared with null.
  const std::string previous = saved != nullptr ? saved : "";
  // The empty entry stands for a variable that is not set at all; the other names a socket that
  // does not exist.
  for (const char* address : {"", "unix:path=/nonexistent/qvk-test-bus"}) {
    if (*address == '\0') {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    EXPECT_FALSE(qvk::SecretService::IsRunning()) << address;
  }
  // Unset and set to nothing are different states, so the choice follows whether there was a
  // variable, not what it held.
  if (saved != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST_F(Accounts, AtMostTheLastSixCharactersAndNeverTheWholeTokenAreShown) {
  struct FCase {
    std::string Token;
    std::string Tail;
  };
  // Twelve characters is the shortest token with a tail: six of twelve, never more than half. With
  // eleven nothing is shown.
  const std::vector<FCase> cases = {
      {"eyJ0eXAiOiJKV1QiLCJvcmlnaW4iOiJFYXJ0aGRhdGEifQ.abc123", "abc123"},
      {"abcdefghijkl", "ghijkl"},
      {"abcdefghijk", ""},
      {"abcdefgh", ""},
      {"ab", ""},
      {"a", ""},
      {"", ""},
  };
  for (const FCase& c : cases) {
    const std::string tail = FQVKAccounts::TokenTail(c.Token);
    EXPECT_EQ(tail, c.Tail) << c.Token.size() << " characters";
    // The maximum with 1 is for the empty token, whose tail of size 0 could not be smaller than 0.
    // Messages give the length only, never the token.
    EXPECT_LT(tail.size(), std::max<size_t>(c.Token.size(), 1)) << c.Token.size() << " characters";
  }
}

TEST(TokenAddresses, ATokenGoesOnlyToItsServiceOverHttpsOrToThisMachine) {
  SetServiceBaseOverride("");
  struct FCase {
    const char* Name;
    EQVKService Service;
    const char* Url;
    bool bMay;
  };
  // Two addresses begin with the right host name but lead elsewhere: in one the host goes on to
  // end in evil.example.com, in the other the part before the @ is only a user name. Comparing the
  // start of the text would let both through.
  const std::vector<FCase> cases = {
      {"EarthdataOverHttps", EQVKService::EarthdataData,
       "https://opendap.earthdata.nasa.gov/collections/x.nc.dds", true},
      {"DownToHttp", EQVKService::EarthdataData, "http://opendap.earthdata.nasa.gov/x", false},
      {"AnotherHost", EQVKService::EarthdataData, "https://evil.example.com/x", false},
      {"HostAsAPrefix", EQVKService::EarthdataData,
       "https://opendap.earthdata.nasa.gov.evil.example.com/x", false},
      {"UserBeforeAnotherHost", EQVKService::EarthdataData,
       "https://opendap.earthdata.nasa.gov@evil.example.com/x", false},
      {"AnotherServicesToken", EQVKService::ClimateDataStore,
       "https://opendap.earthdata.nasa.gov/x", false},
      {"ClimateDataStore", EQVKService::ClimateDataStore,
       "https://cds.climate.copernicus.eu/api/retrieve/v1/jobs?limit=1", true},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(MayCarryToken(c.Service, c.Url), c.bMay) << c.Name;
  }
  // A local server over plain http is this machine; any other plain http server is not.
  SetServiceBaseOverride("http://127.0.0.1:8123");
  EXPECT_TRUE(MayCarryToken(EQVKService::EarthdataData, "http://127.0.0.1:8123/x.dds"));
  // The port counts too: 8124 is another server than the one the override names.
  EXPECT_FALSE(MayCarryToken(EQVKService::EarthdataData, "http://127.0.0.1:8124/x.dds"));
  SetServiceBaseOverride("http://data.example.com");
  // Being the override's own address is not enough. Plain http is accepted for a loopback address
  // only.
  EXPECT_FALSE(MayCarryToken(EQVKService::EarthdataData, "http://data.example.com/x.dds"));
  SetServiceBaseOverride("");
}

TEST_F(Accounts, WithoutATokenTheTestsAnswerAtOnceWithoutARequest) {
  bool bAtOnce = false;
  auto earthdata = RunTest(&FQVKAccounts::TestEarthdata, &bAtOnce);
  ASSERT_TRUE(earthdata.has_value());
  // The answer comes inside the call here, unlike the later cases, where it arrives from a posted
  // task.
  EXPECT_TRUE(bAtOnce);
  EXPECT_FALSE(earthdata->bOk);
  EXPECT_EQ(earthdata->Text, "No token saved yet.");
  auto copernicus = RunTest(&FQVKAccounts::TestCopernicus, &bAtOnce);
  ASSERT_TRUE(copernicus.has_value());
  EXPECT_TRUE(bAtOnce);
  EXPECT_EQ(copernicus->Text, "No Copernicus token saved yet.");
  EXPECT_TRUE(Http->Sent.empty());
}

TEST_F(Accounts, TheTestsSendTheTokenInTheirServicesOwnHeader) {
  // Saved with a space and a line break around it, so the header check below also proves that the
  // trimmed token is what goes out.
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken(" earth-token-7\n"));
  ASSERT_TRUE(FQVKAccounts::SetCopernicusToken("cds-token-42"));
  RunTest(&FQVKAccounts::TestEarthdata);
  RunTest(&FQVKAccounts::TestCopernicus);
  // No answers are scripted, as only the requests matter here. They stand in the order in which
  // the tests were run.
  ASSERT_EQ(Http->Sent.size(), 2u);
  const qvk::FHttpRequest& earthdata = Http->Sent[0];
  EXPECT_EQ(earthdata.Url,
            "https://opendap.earthdata.nasa.gov/collections/C2069246977-GES_DISC/"
            "granules/NLDAS_NOAH0125_H.2.0%3ANLDAS_NOAH0125_H.A20170219.2000.020.nc.dds");
  // An ASSERT, because the next check dereferences the pointer.
  ASSERT_NE(qvk::FindHttpHeader(earthdata.Headers, "Authorization"), nullptr);
  EXPECT_TOKEN(*qvk::FindHttpHeader(earthdata.Headers, "Authorization"),
               std::string("Bearer earth-token-7"));
  EXPECT_EQ(*qvk::FindHttpHeader(earthdata.Headers, "User-Agent"), "Quorvan/1.0 (Unreal Engine)");
  EXPECT_EQ(qvk::FindHttpHeader(earthdata.Headers, "Accept"), nullptr);
  EXPECT_EQ(earthdata.TimeoutSeconds, 60.0f);
  const qvk::FHttpRequest& cds = Http->Sent[1];
  EXPECT_EQ(cds.Url, "https://cds.climate.copernicus.eu/api/retrieve/v1/jobs?limit=1");
  ASSERT_NE(qvk::FindHttpHeader(cds.Headers, "PRIVATE-TOKEN"), nullptr);
  EXPECT_TOKEN(*qvk::FindHttpHeader(cds.Headers, "PRIVATE-TOKEN"), std::string("cds-token-42"));
  // The Copernicus token travels in PRIVATE-TOKEN alone, so no Authorization header may go with
  // it.
  EXPECT_EQ(qvk::FindHttpHeader(cds.Headers, "Authorization"), nullptr);
  // The client drops the header on a redirect to another origin.
  EXPECT_THAT(cds.CredentialHeaders, ::testing::Contains("PRIVATE-TOKEN"));
}

TEST_F(Accounts, AnEarthdataAddressThatIsNotSecureGetsNoToken) {
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken("earth-token-7"));
  SetServiceBaseOverride("http://data.example.com");
  // Starts as true so that the false expected below must have come from RunTest.
  bool bAtOnce = true;
  auto result = RunTest(&FQVKAccounts::TestEarthdata, &bAtOnce);
  // Put back before the first ASSERT, which could otherwise leave the function with the override
  // still in force.
  SetServiceBaseOverride("");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(bAtOnce);
  EXPECT_FALSE(result->bOk);
  EXPECT_THAT(result->Text, HasSubstr("not sent"));
  // The refusal comes before anything is sent, not by leaving the header out of a request.
  EXPECT_TRUE(Http->Sent.empty());
}

TEST_F(Accounts, TheTestsWordTheirOutcomes) {
  ASSERT_TRUE(FQVKAccounts::SetEarthdataToken("earth-token-7"));
  ASSERT_TRUE(FQVKAccounts::SetCopernicusToken("cds-token-42"));
  // A printf pattern: each case fills in its own status, so a sign-in page is worded as "Refused
  // (200)".
  const std::string refused = "Refused (%d). Check the token, and that \"NASA GESDISC DATA "
                              "ARCHIVE\" is approved under Applications in your Earthdata profile.";
  struct FCase {
    const char* Name;
    bool bEarthdata;
    int32_t Status; // 0: no answer
    std::string Body;
    bool bOk;
    std::string Text;
  };
  // Status 200 alone does not mean success for Earthdata. The body must describe the soil-moisture
  // variable; a sign-in page counts as a refusal, whatever the case of its host name, and an empty
  // data set is an unexpected answer.
  const std::vector<FCase> cases = {
      {"EarthdataWorks", true, 200, "Dataset { Float32 SoilM_0_10cm[time = 1]; }", true,
       "Works: NASA Earthdata answered with the NLDAS soil-moisture file description."},
      {"EarthdataUnauthorised", true, 401, "", false, qvk::Printf(refused.c_str(), 401)},
      {"EarthdataForbidden", true, 403, "", false, qvk::Printf(refused.c_str(), 403)},
      {"EarthdataSignInPage", true, 200,
       "<html><form action=\"https://URS.earthdata.nasa.gov/login\"></form></html>", false,
       qvk::Printf(refused.c_str(), 200)},
      {"EarthdataSomethingElse", true, 200, "Dataset { }", false, "Unexpected answer (200)."},
      {"EarthdataServerError", true, 500, "", false, "Unexpected answer (500)."},
      {"EarthdataNoAnswer", true, 0, "", false, "No answer from NASA Earthdata (network?)."},
      {"CopernicusWorks", false, 200, "{\"jobs\":[]}", true,
       "Works: the Climate Data Store accepted the token. (Remember to accept the ERA5-Land "
       "licence on its Download tab.)"},
      {"CopernicusRefused", false, 401, "", false,
       "Refused (401): check the token (your CDS profile page, API Token)."},
      {"CopernicusForbidden", false, 403, "", false,
       "Refused (403): check the token (your CDS profile page, API Token)."},
      {"CopernicusSomethingElse", false, 404, "", false, "Unexpected answer (404)."},
      {"CopernicusNoAnswer", false, 0, "", false,
       "No answer from the Copernicus Climate Data Store (network?)."},
  };
  for (const FCase& c : cases) {
    // A fresh transport for each case, so that no answer scripted for an earlier one is left to
    // match.
    Http = std::make_shared<qvk::FFakeHttpTransport>();
    FQVKAccounts::UseTransport(Http);
    if (c.Status == 0) {
      // The pattern "/" occurs in both services' addresses, so the same script serves either test.
      // A status of 0 becomes a failed request instead of an answer.
      Http->AnswerFailure("/");
    } else {
      Http->AnswerStatus("/", c.Status, c.Body);
    }
    bool bAtOnce = true;
    auto result = RunTest(
        c.bEarthdata ? &FQVKAccounts::TestEarthdata : &FQVKAccounts::TestCopernicus, &bAtOnce);
    ASSERT_TRUE(result.has_value()) << c.Name;
    EXPECT_FALSE(bAtOnce) << c.Name; // from a posted task, after the call
    EXPECT_EQ(result->bOk, c.bOk) << c.Name;
    EXPECT_EQ(result->Text, c.Text) << c.Name;
  }
}

// A store that cannot be written, as a locked keyring.
class FLockedStore : public IQVKTokenStore {
public:
  EQVKTokenStoreKind Kind() const override { return EQVKTokenStoreKind::SecretService; }
  bool Read(std::string_view, std::string& value, std::string*) override {
    // Reading succeeds with an empty value, which means no token stored rather than an error. The
    // locked case below then has to find its token in the old file.
    value.clear();
    return true;
  }
  bool Write(std::string_view, const std::string&, std::string* reason) override {
    if (reason != nullptr) {
      *reason = "The keyring is locked.";
    }
    return false;
  }
  std::string Description() const override { return "locked"; }
};

TEST_F(Accounts, AnOldPlainFileGivesItsTokensToTheStoreOnce) {
  struct FCase {
    const char* Name;
    std::string Old;
    bool bLocked;
    std::string Earthdata, Copernicus; // the tokens read afterwards
    // Compared as JSON where it parses and as plain text where it does not.
    std::optional<std::string> Left;   // what the old file holds then; none: removed
  };
  // A token leaves the old file only after the store has taken it, and the file goes once nothing
  // is left in it. With the locked store the token can still be used but stays where it was. A
  // token with a line break and a file that is no object are neither used nor changed.
  const std::vector<FCase> cases = {
      {"BothTokens", R"({"earthdata_token":" earth-old ","copernicus_token":"cds-old"})", false,
       "earth-old", "cds-old", std::nullopt},
      {"OtherMembersStay", R"({"earthdata_token":"earth-old","user":"ann"})", false, "earth-old",
       "", std::string(R"({"user":"ann"})")},
      {"LockedStoreKeepsTheFile", R"({"earthdata_token":"earth-old"})", true, "earth-old", "",
       std::string(R"({"earthdata_token":"earth-old"})")},
      {"TokenWithALineBreakIsNotUsed", R"({"earthdata_token":"earth\nInjected: 1"})", false, "", "",
       std::string(R"({"earthdata_token":"earth\nInjected: 1"})")},
      {"NotAnObject", R"(["earth-old"])", false, "", "", std::string(R"(["earth-old"])")},
      {"Truncated", R"({"earthdata_token":"ear)", false, "", "",
       std::string(R"({"earthdata_token":"ear)")},
  };
  for (const FCase& c : cases) {
    // A token stored by the case before would be found first and hide what this case's old file
    // gives.
    qvk::DeleteFile(TokenFile());
    FQVKAccounts::UseStore(c.bLocked
                               ? std::shared_ptr<IQVKTokenStore>(std::make_shared<FLockedStore>())
                               : MakeTokenFileStore(TokenFile()));
    const std::string old = FQVKAccounts::OldAccountsPath();
    ASSERT_TRUE(qvk::WriteTextFile(old, c.Old)) << c.Name;
    // No call asks for the move: reading the tokens is what brings it about, so the old file is
    // looked at only after both reads.
    EXPECT_TOKEN(FQVKAccounts::GetEarthdataToken(), c.Earthdata) << c.Name;
    EXPECT_TOKEN(FQVKAccounts::GetCopernicusToken(), c.Copernicus) << c.Name;
    if (!c.Left) {
      EXPECT_FALSE(qvk::PathExists(old)) << c.Name;
    } else {
      std::string left;
      ASSERT_TRUE(qvk::ReadTextFile(old, left)) << c.Name;
      // The last argument turns exceptions off, so the truncated text gives a discarded value
      // instead of ending the test.
      const nlohmann::json want = nlohmann::json::parse(*c.Left, nullptr, false);
      const nlohmann::json got = nlohmann::json::parse(left, nullptr, false);
      if (want.is_discarded()) {
        EXPECT_EQ(left, *c.Left) << c.Name;
      } else {
        // Compared as JSON, so spacing and the order of members may change when the file is
        // rewritten. EXPECT_TRUE keeps the contents out of a failure message.
        EXPECT_TRUE(got == want) << c.Name;
      }
    }
    qvk::DeleteFile(old);
  }
}

TEST_F(Accounts, MovedTokensWorkWithoutTheUserTypingThem) {
  ASSERT_TRUE(
      qvk::WriteTextFile(FQVKAccounts::OldAccountsPath(),
                         R"({"earthdata_token":"earth-old","copernicus_token":"cds-old"})"));
  Http->AnswerStatus("opendap", 200, "Dataset { Float32 SoilM_0_10cm; }");
  Http->AnswerStatus("copernicus", 200, "{}");
  // Nothing has been saved through the setters, so the token sent here can only come from the old
  // file.
  auto earthdata = RunTest(&FQVKAccounts::TestEarthdata);
  auto copernicus = RunTest(&FQVKAccounts::TestCopernicus);
  ASSERT_TRUE(earthdata && copernicus);
  EXPECT_TRUE(earthdata->bOk);
  EXPECT_TRUE(copernicus->bOk);
  // Now in the private file, and a second run reads nothing more from the old one.
  std::string stored;
  ASSERT_TRUE(qvk::ReadTextFile(TokenFile(), stored));
  // Looks in the raw file instead of asking for the token, which would not show where it is kept.
  EXPECT_NE(stored.find("earth-old"), std::string::npos);
  EXPECT_FALSE(qvk::PathExists(FQVKAccounts::OldAccountsPath()));
}

} // namespace
