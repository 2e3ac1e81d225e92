/*
 * Decides which web answers are worth keeping, and stores and reloads them as files named after a
 * checked key. Fresh answers and copies read back go through the same body check, so a damaged
 * file counts as no copy. A key that fails its check gives an empty path, which reading takes for
 * a missing copy and writing refuses with a reason. A copy's age lives in the modification time of
 * its file, so writing sets that time and reading converts it back.
 */
#include "Web/QVKAnswerCache.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace {

// With "rightnow_" (9) and ".json" (5) the longest file name has 164 characters, well under the
// usual limit of 255 bytes.
constexpr size_t MaxKeyLength = 150;

// The text after a byte-order mark and blanks.
std::string_view Content(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return text;
}

bool HasQuotedError(std::string_view body) {
  return qvk::ToLower(body).find("\"error\"") != std::string::npos;
}

bool IsHtmlContentType(const qvk::FHttpHeaders& headers) {
  const std::string* type = qvk::FindHttpHeader(headers, "Content-Type");
  return type != nullptr && qvk::ToLower(*type).find("html") != std::string::npos;
}

// Ticks since 0001-01-01 of a point in the system clock, clamped to the calendar's range.
qvk::FDateTime FromSystemTime(std::chrono::system_clock::time_point t) {
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // Keeps the tick arithmetic inside 64 bits (years 1 to 9999).
  constexpr int64_t MinSeconds = -62135596800LL;
  constexpr int64_t MaxSeconds = 253402300799LL;
  return qvk::FDateTime::FromUnixSeconds(std::clamp(seconds, MinSeconds, MaxSeconds));
}

} // namespace

std::string QVKAnswerCacheFolder() {
  return qvk::JoinPath(qvk::Paths::SavedDir(), "QVK");
}

bool IsCacheableKey(std::string_view key) {
  if (key.empty() || key.size() > MaxKeyLength || key.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : key) {
    // Neither kind of slash is in the list, so a key stays a single file name inside the folder.
    const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
    if (!bOk) {
      return false;
    }
  }
  return true;
}

std::string AnswerCachePath(const std::string& folder, std::string_view key) {
  if (!IsCacheableKey(key)) {
    return {};
  }
  return qvk::JoinPath(folder, "rightnow_" + std::string(key) + ".json");
}

std::string ShortKeyHash(std::string_view text) {
  // Eight hexadecimal digits keep 32 bits of the digest, so two texts can, though rarely, share
  // one.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return qvk::Sha1Hex(bytes).substr(0, 8);
}

bool IsUsableAnswerText(std::string_view text, EQVKAnswerFormat format) {
  const std::string_view content = Content(text);
  if (content.empty()) {
    return false;
  }
  if (format == EQVKAnswerFormat::Json) {
    // Checks the syntax without building a document or throwing; a bare number or string passes
    // too.
    return nlohmann::json::accept(content);
  }
  return content.front() != '<';
}

std::string WhyNotAGoodAnswer(const qvk::FHttpResponse& response, EQVKAnswerFormat format) {
  if (!response.bSucceeded) {
    return "no answer";
  }
  if (response.Status != 200) {
    return "status " + std::to_string(response.Status);
  }
  // Tested before the format, so that an empty body is not reported as bad JSON.
  if (Content(response.Body).empty()) {
    return "empty answer";
  }
  if (HasQuotedError(response.Body)) {
    return "the answer reports an error";
  }
  if (IsHtmlContentType(response.Headers) || !IsUsableAnswerText(response.Body, format)) {
    return format == EQVKAnswerFormat::Json ? "the answer is not JSON" : "the answer is a web page";
  }
  return {};
}

std::optional<FQVKCachedCopy> ReadCachedCopy(const std::string& path, EQVKAnswerFormat format) {
  if (path.empty() || !qvk::FileExists(path)) {
    return std::nullopt;
  }
  FQVKCachedCopy copy;
  if (!qvk::ReadTextFile(path, copy.Text) || !IsUsableAnswerText(copy.Text, format)) {
    return std::nullopt;
  }
  // With an error code, a file that vanishes after the read gives no copy instead of an exception.
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) {
    return std::nullopt;
  }
  // The file clock may count from another epoch than the system clock, so its time is converted
  // first.
  copy.Saved = FromSystemTime(std::chrono::file_clock::to_sys(written));
  return copy;
}

bool WriteCachedCopy(const std::string& path, const std::string& text, qvk::FDateTime saved,
                     std::string* reason) {
  if (path.empty()) {
    if (reason != nullptr) {
      *reason = "The key cannot name a cache file.";
    }
    return false;
  }
  if (!qvk::WriteTextFile(path, text, qvk::ETextEncoding::AsciiOrUtf16LE, reason)) {
    return false;
  }
  // The stamp has to follow the write, which itself sets the modification time. It is kept in
  // whole seconds.
  const auto when =
      std::chrono::system_clock::time_point(std::chrono::seconds(saved.ToUnixSeconds()));
  std::error_code error;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), error);
  return true;
}
