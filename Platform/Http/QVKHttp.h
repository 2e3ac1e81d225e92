#pragma once
// Asynchronous HTTP requests completed on the game thread. Callers build an FHttpRequest, hand it
// to a transport with a completion, and get exactly one FHttpResponse back, on the game thread,
// whatever happens (refused address, no connection, time-out, abort). The program installs the
// libcurl client (QVKCurlHttp.h) as the transport; unit tests install the scripted fake
// (QVKFakeHttp.h). Nothing here logs a header, a body or an address with its query.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvk {

// Header lines in the order given; names compare without regard to case.
using FHttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (any case), or null.
const std::string* FindHttpHeader(const FHttpHeaders& headers, std::string_view name);

// Bytes received so far and the whole answer's size (0 while unknown).
using FHttpProgress = std::function<void(int64_t received, int64_t total)>;

struct FHttpRequest {
  std::string Verb = "GET";
  // Only "http://" and "https://" addresses are sent; any other is refused without a request.
  std::string Url;
  FHttpHeaders Headers;
  // Headers that carry a credential besides "Authorization" and "Cookie" (a service's own token
  // header): like those, they go only to the first address's origin, never across a redirect.
  std::vector<std::string> CredentialHeaders;
  std::string Body;
  // The whole request, connection included, in seconds; 0 or less: no limit.
  float TimeoutSeconds = 30.0f;
  // Aborts when fewer than LowSpeedBytesPerSecond arrive for LowSpeedSeconds in a row; either
  // at 0 turns the check off.
  int64_t LowSpeedBytesPerSecond = 0;
  float LowSpeedSeconds = 0.0f;
  // Called on the game thread while the answer arrives; may be empty.
  FHttpProgress OnProgress;
  // The largest answer body this request keeps; a larger one fails with bTooLarge. 0 or less:
  // the client's own limit.
  int64_t MaxBodyBytes = 0;
  // Set to true (from the game thread) to abandon the request: it then fails without an answer
  // at the client's next tick, and its completion still runs once. May be null.
  std::shared_ptr<std::atomic<bool>> Cancel;
};

struct FHttpResponse {
  // A complete answer arrived (any status); false for a refused address, a failed connection, a
  // time-out, a low-speed abort or a cut connection.
  bool bSucceeded = false;
  int32_t Status = 0; // 0 without an answer
  FHttpHeaders Headers;
  std::string Body;
  // Without an answer: a whole sentence on what went wrong, never with the query or a header.
  std::string Error;
  // The answer was cut off at the request's (or the client's) body limit.
  bool bTooLarge = false;
  // The request was abandoned through its Cancel flag.
  bool bCancelled = false;
};

using FHttpCompletion = std::function<void(const FHttpResponse&)>;

class IHttpTransport {
public:
  virtual ~IHttpTransport() = default;
  // Sends `request`; `completion` runs exactly once, on the game thread, never inside Send
  // itself (so a caller's bookkeeping after Send is done before its completion runs).
  virtual void Send(FHttpRequest request, FHttpCompletion completion) = 0;
  // Blocks for up to `maxWaitMs` until an open request has news, for a loop that has nothing
  // else to do until its answers come; it runs no completion. Transports that are not waited on
  // return at once.
  virtual void WaitForActivity(int maxWaitMs) { (void)maxWaitMs; }
};

// True for addresses that start with "http://" or "https://" (any case) and name a host.
bool IsWebAddress(std::string_view url);
// The lower-case host of a web address without user, port or path; empty when there is none.
std::string HostOfUrl(std::string_view url);
// "scheme://host:port" in lower case with the scheme's default port filled in; empty when the
// address has no scheme. Two addresses with the same origin belong to the same server.
std::string OriginOfUrl(std::string_view url);
// The address without its query, fragment and user information, for log lines (a query may
// carry a key).
std::string UrlForLog(std::string_view url);

namespace Http {
// The transport that web requests use: the one installed last, else a transport that fails every
// request (a program without network, or a test that installed nothing, never leaves the machine).
std::shared_ptr<IHttpTransport> GetTransport();
// Installs a transport; null goes back to the failing one.
void SetTransport(std::shared_ptr<IHttpTransport> transport);
} // namespace Http

} // namespace qvk
