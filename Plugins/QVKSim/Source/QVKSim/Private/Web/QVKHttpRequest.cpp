/*
 * Sends one GET through the installed transport, reducing the reply to a yes-or-no completion, and
 * separately percent-encodes text for addresses; neither function keeps state.
 */
#include "Web/QVKHttpRequest.h"

#include <utility>

void MakeQVKHttpRequest(const std::string& url, FQVKHttpDone completion, float timeoutSeconds) {
  qvk::FHttpRequest request;
  request.Verb = "GET";
  request.Url = url;
  request.Headers.emplace_back("User-Agent", "Quorvan/1.0 (Unreal Engine)");
  request.TimeoutSeconds = timeoutSeconds;
  qvk::Http::GetTransport()->Send(
      std::move(request), [completion = std::move(completion)](const qvk::FHttpResponse& response) {
        // Calling an empty std::function would throw, so a caller that passes none simply gets no
        // report.
        if (completion) {
          completion(response.bSucceeded && response.Status == 200, response);
        }
      });
}

std::string QVKUrlEncode(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // With a signed char, bytes from 0x80 up would be negative and index Hex out of bounds; 0xE9
    // becomes %E9.
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                      byte == '~';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(Hex[byte >> 4]);
      out.push_back(Hex[byte & 0x0F]);
    }
  }
  return out;
}
