#pragma once
// The real HTTP client: libcurl's multi interface, ticked once a frame by the frame loop (it adds
// itself to the frame tickers), so transfers, progress and completions all run on the game
// thread and never block it. Send may be called from any thread; the request starts at the next
// tick.
//
// Rules every request keeps: only http and https, on the first address and on every redirect;
// redirects (at most 10) are followed here, hop by hop, and a hop to another origin (scheme,
// host or port) drops the Authorization and Cookie headers and the request's CredentialHeaders; at
// most MaxBodyBytes of answer are kept, a larger one fails. Nothing is logged.

#include "Platform/Http/QVKHttp.h"

#include <memory>

namespace qvk {

class FCurlHttpTransport : public IHttpTransport {
public:
  FCurlHttpTransport();
  // Open requests are dropped without their completions.
  ~FCurlHttpTransport() override;
  FCurlHttpTransport(const FCurlHttpTransport&) = delete;
  FCurlHttpTransport& operator=(const FCurlHttpTransport&) = delete;

  void Send(FHttpRequest request, FHttpCompletion completion) override;

  // One pass over the transfers; completions run inside it. The frame tickers call it with 0.
  // With maxWaitMs > 0 it first waits up to that long for network activity (tests and batch
  // loops that would otherwise spin).
  void Tick(int maxWaitMs = 0);
  void WaitForActivity(int maxWaitMs) override;
  // Requests sent and not yet completed.
  int32_t NumOpen() const;

  // The largest answer body kept.
  static constexpr int64_t MaxBodyBytes = int64_t{512} << 20;

private:
  struct FImpl;
  std::shared_ptr<FImpl> Impl;
  uint64_t TickerHandle = 0;
};

} // namespace qvk
