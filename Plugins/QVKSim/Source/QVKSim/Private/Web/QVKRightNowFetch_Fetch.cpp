// The job's cached GET: request headers, the pending count, the answer cache and replay.

#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKText.h"

#include <utility>

namespace {

constexpr int64_t TicksPerHour = 3600 * qvk::FDateTime::TicksPerSecond;

// What went wrong, in a few words for the log line: the status alone says little when the answer
// came with 200, or did not come at all.
std::string FailureReason(const qvk::FHttpResponse& response, const std::string& why) {
  if (!response.bSucceeded) {
    std::string error = response.Error.empty() ? "no answer" : response.Error;
    if (!error.empty() && error.back() == '.') {
      error.pop_back();
    }
    if (!error.empty() && error[0] >= 'A' && error[0] <= 'Z') {
      error[0] = static_cast<char>(error[0] - 'A' + 'a');
    }
    return error;
  }
  return why.empty() ? "the answer holds nothing usable" : why;
}

// "<key>: request failed (<status>), using cache from <saved> UTC (<reason>)", or "..., no cache
// (<reason>)" without a copy.
std::string FailureLine(const std::string& key, const qvk::FHttpResponse& response,
                        const std::string& why, const qvk::FDateTime* saved) {
  const std::string copy = saved != nullptr
                               ? "using cache from " + saved->Format("%Y-%m-%d %H:%M") + " UTC"
                               : "no cache";
  return qvk::Printf("%s: request failed (%d), %s (%s)", key.c_str(), response.Status, copy.c_str(),
                     FailureReason(response, why).c_str());
}

} // namespace

std::string FQVKRightNowFetch::CachePath(std::string_view key) const {
  return AnswerCachePath(CacheFolder, key);
}

qvk::FDateTime FQVKRightNowFetch::SavedCopyCompleteAfter() const {
  return EndTime + TicksPerHour;
}

void FQVKRightNowFetch::Fetch(const std::string& url, const std::string& key,
                              std::function<void(const std::string&)> onAnswer,
                              std::function<std::string(const std::string&)> transform,
                              float timeoutSeconds, const std::string& token,
                              EQVKAnswerFormat format) {
  ++Pending;
  std::shared_ptr<FQVKRightNowFetch> self = shared_from_this();
  const std::string path = CachePath(key);

  if (bReplay && !Tag.empty() && !path.empty() &&
      qvk::EndsWith(qvk::ToLower(key), qvk::ToLower(Tag))) {
    if (const std::optional<FQVKCachedCopy> copy = ReadCachedCopy(path, format)) {
      if (copy->Saved >= SavedCopyCompleteAfter()) {
        ++SavedCopiesUsed;
        AddLog(key + ": saved copy");
        if (onAnswer) {
          onAnswer(copy->Text);
        }
        EndRequest();
        return;
      }
      AddLog(key + ": saved copy is from before the window closed, asking again");
    }
  }

  qvk::FHttpRequest request;
  request.Url = url;
  if (!token.empty()) {
    request.Headers.emplace_back("Authorization", "Bearer " + token);
  } else {
    request.Headers.emplace_back("Accept", "application/json");
  }
  request.Headers.emplace_back("User-Agent", QVKUserAgent);
  request.TimeoutSeconds = timeoutSeconds;

  std::shared_ptr<qvk::IHttpTransport> transport =
      Transport ? Transport : qvk::Http::GetTransport();
  transport->Send(std::move(request), [self, key, path, format, onAnswer = std::move(onAnswer),
                                       transform = std::move(transform)](
                                          const qvk::FHttpResponse& response) {
    FQVKRightNowFetch& job = *self;
    std::string text;
    const std::string why = WhyNotAGoodAnswer(response, format);
    if (why.empty()) {
      text = transform ? transform(response.Body) : response.Body;
    }
    const bool bLive = why.empty() && IsUsableAnswerText(text, format);
    if (bLive) {
      job.AddLog(key + ": live");
    } else {
      text.clear();
      const std::optional<FQVKCachedCopy> copy = ReadCachedCopy(path, format);
      if (copy) {
        job.bUsedCache = true;
        job.AddLog(FailureLine(key, response, why, &copy->Saved));
        text = copy->Text;
      } else {
        job.AddLog(FailureLine(key, response, why, nullptr));
        job.MissingKeys.push_back(key);
      }
    }
    if (!text.empty() && onAnswer) {
      onAnswer(text);
    }
    // Kept once its source has read it: an answer the source rejected does not replace an older
    // copy. A copy that cannot be written is not reported: the live answer still counts.
    if (bLive && !path.empty() && !job.IsMissing(key)) {
      WriteCachedCopy(path, text, job.Clock ? job.Clock() : qvk::FDateTime::UtcNow());
    }
    job.EndRequest();
  });
}

void HttpGetText(const std::string& url, std::function<void(const std::string&)> onText,
                 std::shared_ptr<qvk::IHttpTransport> transport) {
  qvk::FHttpRequest request;
  request.Url = url;
  request.Headers.emplace_back("User-Agent", QVKUserAgent);
  request.TimeoutSeconds = 60.0f;
  if (!transport) {
    transport = qvk::Http::GetTransport();
  }
  transport->Send(std::move(request), [onText = std::move(onText)](const qvk::FHttpResponse& r) {
    if (onText) {
      onText(r.bSucceeded && r.Status == 200 ? r.Body : std::string());
    }
  });
}
