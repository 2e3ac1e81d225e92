/*
 * Runs each request as a chain of libcurl transfers, one per redirect hop, on a single multi
 * handle. Sending only puts the request on a locked queue; a tick takes that queue, starts the
 * hops, lets libcurl move data and sorts ended transfers into redirects to follow and finished
 * requests. Finished requests gather in a list whose completions run at the end of the tick, once
 * libcurl's work is over. Only the queue has a lock, so ticking and waiting belong to one thread.
 */
#include "Platform/Http/QVKCurlHttp.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Game/QVKFrameTickers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qvk {
namespace {

constexpr int MaxRedirects = 10;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Seconds to whole milliseconds for libcurl; 0 (no limit) for anything not a positive finite
// number, and at most a day.
long ToMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) {
    return 0;
  }
  // Rounding up keeps a tiny remainder from becoming 0, which libcurl reads as no limit: 0.0004 s
  // gives 1 ms. The cap of a day gives 86400000, which still fits a 32-bit long.
  return static_cast<long>(std::ceil(std::min(seconds, 86400.0) * 1000.0));
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct FCurlHttpTransport::FImpl {
  // One request from Send to its completion, across its redirect hops.
  struct FTransfer {
    FHttpRequest Request;
    FHttpCompletion Completion;
    // Origin of the address as first sent; FollowRedirect compares every later hop with it, not
    // with the hop before.
    std::string FirstOrigin;
    double Deadline = 0.0; // curl's clock is per hop, so the whole request keeps its own
    int Hops = 0;
    // This handle and the header list belong to the current hop only; Release frees both before
    // the next hop makes its own.
    CURL* Easy = nullptr;
    curl_slist* HeaderList = nullptr;
    FHttpResponse Response;
    // Set by OnBody, so that OnDone can tell this abort from other write errors.
    bool bTooLarge = false;
  };

  CURLM* Multi = nullptr;
  std::mutex QueueMutex;
  std::vector<std::unique_ptr<FTransfer>> Queued; // sent, not yet started (any thread)
  // Keyed by easy handle, because that is what libcurl's completion messages carry.
  std::map<CURL*, std::unique_ptr<FTransfer>> Running;
  std::vector<std::unique_ptr<FTransfer>> Finished; // completed without a transfer
  bool bTicking = false;

  FImpl() {
    InitCurlOnce();
    Multi = curl_multi_init();
  }
  ~FImpl() {
    // Easy handles have to leave the multi handle before it is cleaned up.
    for (auto& [easy, transfer] : Running) {
      Release(*transfer);
    }
    if (Multi != nullptr) {
      curl_multi_cleanup(Multi);
    }
  }

  // Frees what one hop holds. The header list goes after the easy handle that refers to it, and
  // nulling both pointers makes a second call do nothing.
  void Release(FTransfer& t) {
    if (t.Easy != nullptr) {
      curl_multi_remove_handle(Multi, t.Easy);
      curl_easy_cleanup(t.Easy);
      t.Easy = nullptr;
    }
    if (t.HeaderList != nullptr) {
      curl_slist_free_all(t.HeaderList);
      t.HeaderList = nullptr;
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    FTransfer& t = *static_cast<FTransfer*>(user);
    const size_t bytes = size * count;
    // A positive limit on the request replaces the client's. A body of exactly the limit is kept;
    // one byte more aborts.
    const int64_t limit = t.Request.MaxBodyBytes > 0 ? t.Request.MaxBodyBytes : MaxBodyBytes;
    if (static_cast<int64_t>(t.Response.Body.size() + bytes) > limit) {
      t.bTooLarge = true;
      return 0; // aborts the transfer
    }
    t.Response.Body.append(data, bytes);
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    FTransfer& t = *static_cast<FTransfer*>(user);
    const size_t bytes = size * count;
    const std::string line = Trim(std::string_view(data, bytes));
    if (StartsWith(line, "HTTP/")) {
      t.Response.Headers.clear(); // a new answer (after a 100 Continue)
    } else if (const size_t colon = line.find(':'); colon != std::string::npos && colon > 0) {
      t.Response.Headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    // Any other count would make libcurl abort the transfer.
    return bytes;
  }

  static bool IsCancelled(const FTransfer& t) {
    return t.Request.Cancel && t.Request.Cancel->load();
  }

  // The byte counts are those of the current hop, so they start again after a redirect.
  static int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    FTransfer& t = *static_cast<FTransfer*>(user);
    if (IsCancelled(t)) {
      return 1; // aborts the transfer
    }
    if (t.Request.OnProgress) {
      t.Request.OnProgress(static_cast<int64_t>(now), static_cast<int64_t>(total));
    }
    return 0;
  }

  // Drops any partial answer and queues the request for its completion. The transfer is moved
  // away, so callers set further flags through Finished.back() right afterwards.
  void Fail(std::unique_ptr<FTransfer> t, std::string error) {
    t->Response = FHttpResponse();
    t->Response.Error = std::move(error);
    Finished.push_back(std::move(t));
  }

  // Starts the transfer's current hop; a refused address or a libcurl failure finishes it.
  void StartHop(std::unique_ptr<FTransfer> t) {
    FHttpRequest& r = t->Request;
    // Checked on every hop, so a request cancelled between hops opens no new connection.
    if (IsCancelled(*t)) {
      Fail(std::move(t), "The request was cancelled.");
      Finished.back()->Response.bCancelled = true;
      return;
    }
    if (!IsWebAddress(r.Url)) {
      Fail(std::move(t), "Only http and https addresses can be requested.");
      return;
    }
    // Without a deadline this is 0, which ToMilliseconds passes on as no limit; a deadline already
    // reached must fail here, or it would read as unlimited too.
    const double remaining = t->Deadline > 0.0 ? t->Deadline - PlatformSeconds() : 0.0;
    if (t->Deadline > 0.0 && remaining <= 0.0) {
      Fail(std::move(t), "The request timed out.");
      return;
    }
    // Clears what the redirect answer of the previous hop left behind.
    t->Response = FHttpResponse();
    t->bTooLarge = false;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      Fail(std::move(t), "The request could not be set up.");
      return;
    }
    t->Easy = easy;
    for (const auto& [name, value] : r.Headers) {
      // libcurl copies the string, so the temporary may go at once.
      t->HeaderList = curl_slist_append(t->HeaderList, (name + ": " + value).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_URL, r.Url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl must not follow redirects itself: FollowRedirect has to drop credentials, and each
    // new address has to pass the checks above.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (r.Verb == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (r.Verb == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.Verb.c_str());
    }
    // An empty POST or PUT also comes through here, so that it is sent with a length of 0.
    if (!r.Body.empty() || r.Verb == "POST" || r.Verb == "PUT") {
      // libcurl keeps this pointer without copying, so the body must stay unchanged until the
      // handle is released.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.Body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->HeaderList);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ToMilliseconds(remaining));
    if (r.LowSpeedBytesPerSecond > 0 && std::isfinite(r.LowSpeedSeconds) && r.LowSpeedSeconds > 0) {
      // libcurl counts the low-speed time in whole seconds.
      const long seconds = static_cast<long>(std::ceil(std::min(r.LowSpeedSeconds, 86400.0f)));
      // The cap keeps the value within a 32-bit long.
      const long limit = static_cast<long>(std::min<int64_t>(r.LowSpeedBytesPerSecond, 1 << 30));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limit);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FImpl::OnBody);
    // The raw pointer stays good when the unique_ptr moves into Running, since the transfer itself
    // does not move.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FImpl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    if (r.OnProgress || r.Cancel) {
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &FImpl::OnProgress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
    }
    if (curl_multi_add_handle(Multi, easy) != CURLM_OK) {
      Release(*t);
      Fail(std::move(t), "The request could not be started.");
      return;
    }
    Running.emplace(easy, std::move(t));
  }

  // The next hop of a redirect, or null when the answer stands as it is.
  bool FollowRedirect(FTransfer& t, long status) {
    // libcurl resolves a relative Location against the current address. The string belongs to the
    // easy handle, so it is copied before Release frees that handle.
    char* location = nullptr;
    if (!IsRedirectStatus(status) ||
        curl_easy_getinfo(t.Easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
      return false;
    }
    std::string next = location;
    // Past the limit the redirect answer itself is delivered, as a success with its 3xx status.
    if (t.Hops >= MaxRedirects) {
      return false;
    }
    // The headers are erased from the request for good: going from origin A to B and back to A
    // does not restore them.
    if (OriginOfUrl(next) != t.FirstOrigin) {
      // Credentials belong to the origin they were given for.
      const std::vector<std::string>& more = t.Request.CredentialHeaders;
      std::erase_if(t.Request.Headers, [&more](const auto& header) {
        return EqualsIgnoreCase(header.first, "Authorization") ||
               EqualsIgnoreCase(header.first, "Cookie") ||
               std::any_of(more.begin(), more.end(), [&header](const std::string& name) {
                 return EqualsIgnoreCase(header.first, name);
               });
      });
    }
    // A POST answered with 302 goes on as a GET without a body; with 307 or 308 the verb and body
    // are repeated.
    if (status == 303 || ((status == 301 || status == 302) && t.Request.Verb == "POST")) {
      t.Request.Verb = "GET";
      t.Request.Body.clear();
    }
    t.Request.Url = std::move(next);
    ++t.Hops;
    return true;
  }

  // Ends one hop: it either starts the next or turns the result into a response. Status and
  // redirect address are read before Release, which destroys the handle they come from.
  void OnDone(CURL* easy, CURLcode code) {
    auto it = Running.find(easy);
    if (it == Running.end()) {
      return;
    }
    std::unique_ptr<FTransfer> t = std::move(it->second);
    Running.erase(it);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && FollowRedirect(*t, status)) {
      Release(*t);
      StartHop(std::move(t));
      return;
    }
    std::string error;
    // The flag alone is not enough: if it is set after the answer has fully arrived, the answer
    // still counts.
    const bool bCancelled = IsCancelled(*t) && code == CURLE_ABORTED_BY_CALLBACK;
    if (bCancelled) {
      error = "The request was cancelled.";
    } else if (t->bTooLarge) {
      error = "The answer was larger than the client keeps.";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      error = "The request timed out or the answer came too slowly.";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      error = "Only http and https addresses can be requested.";
    } else if (code != CURLE_OK) {
      error = std::string("The request failed: ") + curl_easy_strerror(code) + ".";
    }
    Release(*t);
    if (error.empty()) {
      t->Response.bSucceeded = true;
      t->Response.Status = static_cast<int32_t>(status);
    } else {
      // Saved first, because Fail takes the transfer away and resets its response.
      const bool bTooLarge = t->bTooLarge && !bCancelled;
      Fail(std::move(t), error);
      Finished.back()->Response.bTooLarge = bTooLarge;
      Finished.back()->Response.bCancelled = bCancelled;
      return;
    }
    Finished.push_back(std::move(t));
  }

  // Waits only on transfers under way: queued ones start, and finished ones complete, on the
  // next tick, which must not be held up.
  void Wait(int maxWaitMs) {
    if (bTicking || Multi == nullptr || Running.empty() || !Finished.empty() || maxWaitMs <= 0) {
      return;
    }
    {
      // The lock ends before the poll, so Send on another thread is not held up by the wait.
      const std::lock_guard lock(QueueMutex);
      if (!Queued.empty()) {
        return;
      }
    }
    curl_multi_poll(Multi, nullptr, 0, maxWaitMs, nullptr);
  }

  void Tick(int maxWaitMs) {
    if (bTicking || Multi == nullptr) {
      return; // a completion that ticks again
    }
    // Covers the callbacks that libcurl runs during this pass, such as a request's OnProgress,
    // which must not re-enter the multi handle.
    bTicking = true;
    std::vector<std::unique_ptr<FTransfer>> queued;
    {
      const std::lock_guard lock(QueueMutex);
      queued.swap(Queued);
    }
    for (std::unique_ptr<FTransfer>& t : queued) {
      const double timeout = t->Request.TimeoutSeconds;
      // Set once per request, when it starts, so time in the queue does not count. With a limit of
      // 30 s, a first hop of 12 s leaves 18 s for the rest.
      t->Deadline = std::isfinite(timeout) && timeout > 0.0
                        ? PlatformSeconds() + std::min(timeout, 86400.0)
                        : 0.0;
      t->FirstOrigin = OriginOfUrl(t->Request.Url);
      StartHop(std::move(t));
    }
    if (!Running.empty()) {
      if (maxWaitMs > 0) {
        curl_multi_poll(Multi, nullptr, 0, maxWaitMs, nullptr);
      }
      int running = 0;
      // Moves whatever data is ready without blocking; the body, header and progress callbacks run
      // in here.
      curl_multi_perform(Multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(Multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          // Handle and result are passed by value, because removing the handle in OnDone makes the
          // message invalid.
          OnDone(msg->easy_handle, msg->data.result);
        }
      }
    }
    // Completions last: one may send further requests, which start on the next tick.
    std::vector<std::unique_ptr<FTransfer>> finished;
    // Taken into a local list and the flag cleared, so a completion may call Tick again without
    // disturbing this loop.
    finished.swap(Finished);
    bTicking = false;
    for (std::unique_ptr<FTransfer>& t : finished) {
      if (t->Completion) {
        t->Completion(t->Response);
      }
    }
  }
};

FCurlHttpTransport::FCurlHttpTransport() : Impl(std::make_shared<FImpl>()) {
  // A weak reference keeps the ticker from prolonging the state's life; the lock inside holds it
  // for the length of one tick, even if a completion destroys the transport.
  std::weak_ptr<FImpl> weak = Impl;
  TickerHandle = FrameTickers::Add([weak](float) {
    if (const std::shared_ptr<FImpl> impl = weak.lock()) {
      impl->Tick(0);
    }
  });
}

FCurlHttpTransport::~FCurlHttpTransport() {
  FrameTickers::Remove(TickerHandle);
}

// Touches no libcurl state, which is what lets other threads call it.
void FCurlHttpTransport::Send(FHttpRequest request, FHttpCompletion completion) {
  auto t = std::make_unique<FImpl::FTransfer>();
  t->Request = std::move(request);
  t->Completion = std::move(completion);
  const std::lock_guard lock(Impl->QueueMutex);
  Impl->Queued.push_back(std::move(t));
}

void FCurlHttpTransport::Tick(int maxWaitMs) {
  Impl->Tick(maxWaitMs);
}

void FCurlHttpTransport::WaitForActivity(int maxWaitMs) {
  Impl->Wait(maxWaitMs);
}

int32_t FCurlHttpTransport::NumOpen() const {
  const std::lock_guard lock(Impl->QueueMutex);
  return static_cast<int32_t>(Impl->Queued.size() + Impl->Running.size() + Impl->Finished.size());
}

} // namespace qvk
