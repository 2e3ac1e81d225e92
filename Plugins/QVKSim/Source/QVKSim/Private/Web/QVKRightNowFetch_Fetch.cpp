// The job's cached GET: request headers, the pending count, the answer cache and replay.

#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKText.h"

#include <utility>

namespace {

// Answers one request of the job from a saved copy, from the network, or from an older copy when
// the network fails. Each call raises the pending count first and ends with EndRequest after the
// answer has been handed on, on every path. The saved-copy path completes inside the call, the
// others in the transport's callback. HttpGetText stands apart and touches neither job nor cache.
constexpr int64_t TicksPerHour = 3600 * qvk::FDateTime::TicksPerSecond;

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
  // The callback below carries this reference, which keeps the job alive until its answer has been
  // handled.
  std::shared_ptr<FQVKRightNowFetch> self = shared_from_this();
  const std::string path = CachePath(key);

  // With the tag "202403051200_6h", "obs_9415102_202403051200_6h" may be answered from its copy; a
  // key without the tag, such as that of the latest flows, is asked for again.
  if (bReplay && !Tag.empty() && !path.empty() &&
      qvk::EndsWith(qvk::ToLower(key), qvk::ToLower(Tag))) {
    if (const std::optional<FQVKCachedCopy> copy = ReadCachedCopy(path, format)) {
      // For a window that ended at 12:00, a copy saved at 12:40 is passed over and one saved at
      // 13:00 is used.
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
    // Tests the text after the transform, so a good response that yields nothing usable falls back
    // to the copy too.
    if (why.empty() && IsUsableAnswerText(text, format)) {
      // A copy that cannot be written is not reported: the live answer still counts.
      if (!path.empty()) {
        // Stamped by the job's clock; the replay test above compares this time with the window's
        // end.
        WriteCachedCopy(path, text, job.Clock ? job.Clock() : qvk::FDateTime::UtcNow());
      }
      job.AddLog(key + ": live");
    } else {
      text.clear();
      // Any age will do here, even a copy the replay test has just passed over, since the live
      // request has failed.
      const std::optional<FQVKCachedCopy> copy = ReadCachedCopy(path, format);
      if (copy) {
        job.bUsedCache = true;
        job.AddLog(qvk::Printf("%s: request failed (%d), using cache from %s UTC", key.c_str(),
                               response.Status, copy->Saved.Format("%Y-%m-%d %H:%M").c_str()));
        text = copy->Text;
      } else {
        job.AddLog(qvk::Printf("%s: request failed (%d), no cache", key.c_str(), response.Status));
        job.MissingKeys.push_back(key);
      }
    }
    if (!text.empty() && onAnswer) {
      onAnswer(text);
    }
    // Must follow onAnswer: this may run Finish, which reads what the handler stored.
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
      // A failure and an empty body look the same to the caller: both give an empty text.
      onText(r.bSucceeded && r.Status == 200 ? r.Body : std::string());
    }
  });
}
