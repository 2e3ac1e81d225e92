/*
 * Checks what leaves the program for the browser or the network: which addresses are passed to the
 * link opener, how text is escaped for a URL, and what a plain GET sends and reports. The opener
 * and the HTTP transport are set globally, so the tests install a recording or scripted one first
 * and take it out at the end.
 */
#include "Web/QVKBrowserLinks.h"
#include "Web/QVKHttpRequest.h"

#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Notes each address instead of opening it and reports success, so a false from OpenBrowserLink
// comes from its own check.
class FRecordingOpener : public IQVKLinkOpener {
public:
  std::vector<std::string> Opened;
  bool Open(const std::string& url, std::string*) override {
    Opened.push_back(url);
    return true;
  }
};

TEST(BrowserLinks, OnlyHttpAndHttpsAddressesReachTheOpener) {
  const auto opener = std::make_shared<FRecordingOpener>();
  SetQVKLinkOpener(opener);
  struct FCase {
    const char* Url;
    bool bOpened;
  };
  const std::vector<FCase> cases = {
      {"https://www.ncei.noaa.gov/stormevents/eventdetails.jsp?id=690001", true},
      {"HTTP://news.google.com/search?q=%22Alviso%22%20flood", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.test", false},
      {"ftp://ftp.example.test/x", false},
      {"--help https://example.test", false},
      {"https://", false},
      {"https://example.test/a b", false},
      {"https://example.test/\n; rm -rf ~", false},
      {"", false},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Url);
    opener->Opened.clear();
    std::string reason;
    EXPECT_EQ(OpenBrowserLink(c.Url, &reason), c.bOpened) << reason;
    EXPECT_EQ(opener->Opened.size(), c.bOpened ? 1u : 0u);
    if (!c.bOpened) {
      // The reason must name the accepted form.
      EXPECT_NE(reason.find("http://"), std::string::npos);
    }
  }
  SetQVKLinkOpener(nullptr);
}

TEST(UrlEncode, KeepsUnreservedCharactersAndEscapesEveryOtherByte) {
  struct FCase {
    const char* Text;
    const char* Encoded;
  };
  // Escaping works on bytes, not characters: é is C3 A9 in UTF-8 and becomes %C3%A9.
  const std::vector<FCase> cases = {
      {"Az09-_.~", "Az09-_.~"},
      {"\"Alviso\" flood", "%22Alviso%22%20flood"},
      {"a&b=c?d#e/f+g%", "a%26b%3Dc%3Fd%23e%2Ff%2Bg%25"},
      {"San Jos\xC3\xA9", "San%20Jos%C3%A9"},
      {"", ""},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(QVKUrlEncode(c.Text), c.Encoded) << c.Text;
  }
}

TEST(MakeQVKHttpRequest, SendsTheProgramsAgentAndReportsOnlyA200AsGood) {
  qvk::GameThread::SetCurrentAsGameThread();
  const auto http = std::make_shared<qvk::FFakeHttpTransport>();
  qvk::Http::SetTransport(http);
  http->AnswerStatus("/ok", 200, "body");
  http->AnswerStatus("/missing", 404, "not here");
  http->AnswerFailure("/refused");
  struct FCase {
    const char* Path;
    bool bOk;
  };
  for (const FCase c : {FCase{"/ok", true}, FCase{"/missing", false}, FCase{"/refused", false}}) {
    SCOPED_TRACE(c.Path);
    int32_t calls = 0;
    // Starts as the opposite of the expected result, so a callback that does not run cannot pass.
    bool ok = !c.bOk;
    MakeQVKHttpRequest(
        std::string("http://127.0.0.1:9") + c.Path,
        [&](bool bOk, const qvk::FHttpResponse&) {
          ++calls;
          ok = bOk;
        },
        60.f);
    http->DeliverAll();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ok, c.bOk);
    const qvk::FHttpRequest& sent = http->Sent.back();
    EXPECT_EQ(sent.Verb, "GET");
    EXPECT_FLOAT_EQ(sent.TimeoutSeconds, 60.f);
    // The lower-case name relies on the lookup ignoring case.
    ASSERT_NE(qvk::FindHttpHeader(sent.Headers, "user-agent"), nullptr);
    EXPECT_EQ(*qvk::FindHttpHeader(sent.Headers, "user-agent"), "Quorvan/1.0 (Unreal Engine)");
  }
  qvk::Http::SetTransport(nullptr);
}

} // namespace
