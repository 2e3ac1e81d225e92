/*
 * Picks the answer to a request from a script at the moment it is sent, then keeps it open until
 * delivery is asked for. Holds are looked at during delivery instead, so they can be placed or
 * lifted after sending.
 */
#include "Platform/Http/QVKFakeHttp.h"

#include <algorithm>
#include <utility>

namespace qvk {

void FFakeHttpTransport::Answer(std::string urlPart, FHttpResponse response) {
  // Lines are searched in the order added, so a specific part must come before a general one:
  // "/items" placed first also catches "/items/7".
  Script.push_back({std::move(urlPart), std::move(response)});
}

void FFakeHttpTransport::AnswerStatus(std::string urlPart, int32_t status, std::string body) {
  FHttpResponse response;
  response.bSucceeded = true;
  response.Status = status;
  response.Body = std::move(body);
  Answer(std::move(urlPart), std::move(response));
}

// The response keeps its default of not succeeded and status 0.
void FFakeHttpTransport::AnswerFailure(std::string urlPart, std::string error) {
  FHttpResponse response;
  response.Error = std::move(error);
  Answer(std::move(urlPart), std::move(response));
}

void FFakeHttpTransport::Hold(std::string urlPart) {
  Held.push_back(std::move(urlPart));
}

void FFakeHttpTransport::Release(const std::string& urlPart) {
  // Needs the same text that was given to Hold, and removes every equal entry.
  std::erase(Held, urlPart);
}

bool FFakeHttpTransport::IsHeld(const std::string& url) const {
  return std::any_of(Held.begin(), Held.end(), [&url](const std::string& part) {
    return url.find(part) != std::string::npos;
  });
}

void FFakeHttpTransport::Send(FHttpRequest request, FHttpCompletion completion) {
  FOpen open;
  open.Url = request.Url;
  open.Cancel = request.Cancel;
  open.Completion = std::move(completion);
  open.Response.Error = "The connection was refused.";
  if (!IsWebAddress(request.Url)) {
    open.Response.Error = "Only http and https addresses can be requested.";
  } else {
    for (const FLine& line : Script) {
      if (request.Url.find(line.UrlPart) != std::string::npos) {
        open.Response = line.Response;
        break;
      }
    }
  }
  // A body of exactly the limit passes; 0 or less means no check here.
  if (request.MaxBodyBytes > 0 &&
      static_cast<int64_t>(open.Response.Body.size()) > request.MaxBodyBytes) {
    open.Response = FHttpResponse();
    open.Response.Error = "The answer was larger than the client keeps.";
    open.Response.bTooLarge = true;
  }
  // Refused requests are recorded too. The address and cancel flag were copied above, before this
  // move.
  Sent.push_back(std::move(request));
  Open.push_back(std::move(open));
}

int32_t FFakeHttpTransport::DeliverAll() {
  int32_t ran = 0;
  // Searches from the front each time, because a completion may send, hold, release or cancel
  // requests.
  for (;;) {
    const auto cancelled = [](const FOpen& o) { return o.Cancel && o.Cancel->load(); };
    const auto next = std::find_if(Open.begin(), Open.end(),
                                   [&](const FOpen& o) { return !IsHeld(o.Url) || cancelled(o); });
    if (next == Open.end()) {
      return ran;
    }
    // Taken out before its completion runs: a Send from there may grow the list and move its
    // elements.
    FOpen open = std::move(*next);
    Open.erase(next);
    if (cancelled(open)) {
      open.Response = FHttpResponse();
      open.Response.Error = "The request was cancelled.";
      open.Response.bCancelled = true;
    }
    if (open.Completion) {
      open.Completion(open.Response);
    }
    ++ran;
  }
}

int32_t FFakeHttpTransport::CountSent(const std::string& urlPart) const {
  return static_cast<int32_t>(std::count_if(Sent.begin(), Sent.end(), [&](const FHttpRequest& r) {
    return r.Url.find(urlPart) != std::string::npos;
  }));
}

} // namespace qvk
