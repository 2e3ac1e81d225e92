/*
 * Holds the process-wide choice of transport and the address helpers the transports share.
 * Requests go to the installed transport or, without one, to a fallback that answers each with an
 * error. The helpers work on the text of an address alone, without decoding or looking anything
 * up.
 */
#include "Platform/Http/QVKHttp.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <mutex>

namespace qvk {
namespace {

// Used when no transport was installed: every request fails on the next frame, so nothing can
// reach the network by accident.
class FNoNetworkTransport : public IHttpTransport {
public:
  void Send(FHttpRequest request, FHttpCompletion completion) override {
    (void)request;
    if (!completion) {
      return;
    }
    // Posted rather than called, so the completion does not run inside Send.
    GameThread::Post([completion = std::move(completion)] {
      FHttpResponse response;
      response.Error = "This program has no network connection set up.";
      completion(response);
    });
  }
};

// The mutex guards Installed, which may be swapped while other threads ask for the transport.
struct FTransportSlot {
  std::mutex Mutex;
  std::shared_ptr<IHttpTransport> Installed;
  std::shared_ptr<IHttpTransport> Fallback = std::make_shared<FNoNetworkTransport>();
};

FTransportSlot& Slot() {
  // Built on first use, so it does not depend on the order in which static objects are set up.
  static FTransportSlot slot;
  return slot;
}

std::string_view AfterScheme(std::string_view url) {
  const size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view() : url.substr(colon + 3);
}

} // namespace

// The pointer leads into the list and lasts only as long as the list is unchanged.
const std::string* FindHttpHeader(const FHttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

bool IsWebAddress(std::string_view url) {
  const std::string lower = ToLower(url.substr(0, 8));
  if (!StartsWith(lower, "http://") && !StartsWith(lower, "https://")) {
    return false;
  }
  // Control characters and blanks have no place in an address (a header could be smuggled in).
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and count as
    // control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
      return false;
    }
  }
  return !HostOfUrl(url).empty();
}

std::string HostOfUrl(std::string_view url) {
  std::string_view rest = AfterScheme(url);
  // The path and query are cut first, so an '@' in them is not taken for the end of the user
  // information.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    rest = rest.substr(at + 1);
  }
  // An IPv6 host has colons of its own: "[::1]:8080" gives "[::1]". An unclosed bracket gives no
  // host.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    return close == std::string_view::npos ? std::string() : ToLower(rest.substr(0, close + 1));
  }
  return ToLower(rest.substr(0, rest.find(':')));
}

std::string OriginOfUrl(std::string_view url) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) {
    return {};
  }
  const std::string scheme = ToLower(url.substr(0, colon));
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string port = scheme == "https" ? "443" : "80";
  const size_t portColon = authority.rfind(':');
  const size_t bracket = authority.rfind(']');
  if (portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || bracket < portColon) &&
      portColon + 1 < authority.size()) {
    port = std::string(authority.substr(portColon + 1));
  }
  return scheme + "://" + HostOfUrl(url) + ":" + port;
}

std::string UrlForLog(std::string_view url) {
  std::string shown(url.substr(0, url.find_first_of("?#")));
  // A user name or password before the host stays out of the log too.
  const size_t scheme = shown.find("://");
  if (scheme != std::string::npos) {
    const size_t hostStart = scheme + 3;
    const size_t pathStart = std::min(shown.find('/', hostStart), shown.size());
    const size_t at = shown.rfind('@', pathStart);
    if (at != std::string::npos && at >= hostStart) {
      shown.erase(hostStart, at + 1 - hostStart);
    }
  }
  return shown;
}

namespace Http {

std::shared_ptr<IHttpTransport> GetTransport() {
  FTransportSlot& slot = Slot();
  const std::lock_guard lock(slot.Mutex);
  // The caller gets its own reference, so a transport replaced meanwhile lives until that caller
  // is done.
  return slot.Installed ? slot.Installed : slot.Fallback;
}

void SetTransport(std::shared_ptr<IHttpTransport> transport) {
  FTransportSlot& slot = Slot();
  const std::lock_guard lock(slot.Mutex);
  slot.Installed = std::move(transport);
}

} // namespace Http

} // namespace qvk
