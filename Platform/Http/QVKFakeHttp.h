#pragma once
// A scripted transport for unit tests: answers come from a script instead of the network, and
// completions wait until the test delivers them, so a test decides exactly when each answer
// arrives. Every request is recorded.

#include "Platform/Http/QVKHttp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvk {

class FFakeHttpTransport : public IHttpTransport {
public:
  // The answer to every request whose address contains `urlPart`; the first matching line of the
  // script wins. A request that matches no line fails as if the connection were refused.
  void Answer(std::string urlPart, FHttpResponse response);
  // Shorthands: a complete answer with a status and body, and a failure without an answer.
  void AnswerStatus(std::string urlPart, int32_t status, std::string body);
  void AnswerFailure(std::string urlPart, std::string error = "The connection was refused.");
  // Requests matching `urlPart` stay open until Release is called for them (or until they are
  // cancelled through their Cancel flag, which fails them as the real client does).
  void Hold(std::string urlPart);
  void Release(const std::string& urlPart);

  void Send(FHttpRequest request, FHttpCompletion completion) override;

  // Runs the completions of every answered request, in the order sent, including those of
  // requests sent by the completions themselves. Returns how many ran. Call it on the game thread.
  int32_t DeliverAll();
  // Requests whose completion has not run yet (held ones included).
  int32_t NumOpen() const { return static_cast<int32_t>(Open.size()); }

  // Every request sent, in order.
  std::vector<FHttpRequest> Sent;
  // Requests whose address contains `urlPart`.
  int32_t CountSent(const std::string& urlPart) const;

private:
  struct FLine {
    std::string UrlPart;
    FHttpResponse Response;
  };
  struct FOpen {
    std::string Url;
    std::shared_ptr<std::atomic<bool>> Cancel;
    FHttpResponse Response;
    FHttpCompletion Completion;
  };
  std::vector<FLine> Script;
  std::vector<std::string> Held;
  std::vector<FOpen> Open;
  bool IsHeld(const std::string& url) const;
};

} // namespace qvk
