/*
 * Checks how addresses are split and judged, and what a request does when no transport is
 * installed. One table runs each address through four functions: whether it is a web address, its
 * host, its origin and its form for logs. The transport test sends a request and then runs the
 * posted work to receive the failure.
 */
#include "Platform/Http/QVKHttp.h"

#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HttpAddresses, SchemesHostsOriginsAndLogForms) {
  struct FCase {
    const char* Url;
    bool bWeb;
    const char* Host;
    const char* Origin;
    const char* ForLog;
  };
  // Scheme and host are lower-cased in an origin, and a missing port becomes 443 for https and 80
  // otherwise, even for ftp. The log form keeps the letter case but drops user name, password,
  // query and fragment. A space or line break stops an address from being a web address, though
  // its host can still be read.
  const std::vector<FCase> cases = {
      {"https://api.weather.gov/points/37.8,-122.4", true, "api.weather.gov",
       "https://api.weather.gov:443", "https://api.weather.gov/points/37.8,-122.4"},
      {"HTTP://Example.COM:8080/a?token=secret#f", true, "example.com", "http://example.com:8080",
       "HTTP://Example.COM:8080/a"},
      {"http://user:pw@host.example/x?k=v", true, "host.example", "http://host.example:80",
       "http://host.example/x"},
      {"http://[::1]:9000/x", true, "[::1]", "http://[::1]:9000", "http://[::1]:9000/x"},
      {"http://127.0.0.1", true, "127.0.0.1", "http://127.0.0.1:80", "http://127.0.0.1"},
      {"ftp://127.0.0.1/x", false, "127.0.0.1", "ftp://127.0.0.1:80", "ftp://127.0.0.1/x"},
      {"file:///etc/hostname", false, "", "file://:80", "file:///etc/hostname"},
      {"http:///nohost", false, "", "http://:80", "http:///nohost"},
      {"http://host.example/a b", false, "host.example", "http://host.example:80",
       "http://host.example/a b"},
      {"http://host.example/\r\nX-Injected: 1", false, "host.example", "http://host.example:80",
       "http://host.example/\r\nX-Injected: 1"},
      {"not an address", false, "", "", "not an address"},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(qvk::IsWebAddress(c.Url), c.bWeb) << c.Url;
    EXPECT_EQ(qvk::HostOfUrl(c.Url), c.Host) << c.Url;
    EXPECT_EQ(qvk::OriginOfUrl(c.Url), c.Origin) << c.Url;
    EXPECT_EQ(qvk::UrlForLog(c.Url), c.ForLog) << c.Url;
  }
}

TEST(HttpTransportSlot, WithoutAnInstalledTransportNothingLeavesTheMachine) {
  qvk::GameThread::SetCurrentAsGameThread();
  qvk::Http::SetTransport(nullptr);
  // The fallback fails every request; its completion is posted to the game thread.
  bool bCalled = false;
  qvk::FHttpResponse got;
  qvk::Http::GetTransport()->Send({.Url = "https://api.weather.gov/"}, [&](const auto& r) {
    bCalled = true;
    got = r;
  });
  // The callback must not run inside Send; it waits for the game thread's queue. It writes to
  // locals by reference, so the queue has to be run before they go out of scope.
  EXPECT_FALSE(bCalled);
  qvk::GameThread::RunPending();
  EXPECT_TRUE(bCalled);
  EXPECT_FALSE(got.bSucceeded);
  EXPECT_EQ(got.Status, 0);
  EXPECT_FALSE(got.Error.empty());
}

} // namespace
