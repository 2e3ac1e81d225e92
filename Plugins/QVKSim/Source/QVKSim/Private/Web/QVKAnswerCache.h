#pragma once
// The answer cache of the fetch jobs: one file "rightnow_" + key + ".json" per request key under
// the saved folder's "QVK" folder, holding a good answer exactly as it was handed on. Files are
// written to a temporary name and renamed, and stamped with the job's clock, so a copy's time
// says when its answer arrived.
//
// What counts as a good answer and as a usable copy is decided here, once: a copy or an answer
// that is empty, a JSON answer that does not parse (a truncated file, a sign-in or error page),
// or a text answer that is an HTML page, is none at all.

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Http/QVKHttp.h"

#include <optional>
#include <string>
#include <string_view>

// The kind of body a request expects; it decides which bodies are answers.
enum class EQVKAnswerFormat {
  Json, // the body must be a whole JSON document
  Text, // CSV or plain text: anything but an HTML page
};

// The cache folder: <saved>/QVK.
std::string QVKAnswerCacheFolder();

// True when `key` can name a cache file: 1 to 150 letters, digits, '-', '_' or '.', without two
// dots in a row. Any other key (it may carry ids read from files) is never turned into a path.
bool IsCacheableKey(std::string_view key);

// "rightnow_" + key + ".json" in `folder`; empty for a key that is not cacheable.
std::string AnswerCachePath(const std::string& folder, std::string_view key);

// An eight-digit hexadecimal digest of `text`, for keys that must tell apart requests that differ
// in a list of ids or an area.
std::string ShortKeyHash(std::string_view text);

// Why a finished request is not a good answer, as a few words for the log; empty when it is one.
// Good: a complete answer with status 200 whose body holds something, holds no "error" (quoted,
// any case: the services' way of reporting a failure), and has the expected format.
std::string WhyNotAGoodAnswer(const qvk::FHttpResponse& response, EQVKAnswerFormat format);

// True when `text` is usable as an answer of that format (the body rules above).
bool IsUsableAnswerText(std::string_view text, EQVKAnswerFormat format);

struct FQVKCachedCopy {
  std::string Text;
  qvk::FDateTime Saved; // the file's modification time, UTC
};

// The key's copy when it exists and is usable; an empty, unreadable or truncated copy is none.
std::optional<FQVKCachedCopy> ReadCachedCopy(const std::string& path, EQVKAnswerFormat format);

// Writes `text` as the key's copy (single-byte when all ASCII, else UTF-16 with a byte-order
// mark) through a temporary name, then stamps it `saved`. False, with the reason, on failure;
// an older copy is then left as it was.
bool WriteCachedCopy(const std::string& path, const std::string& text, qvk::FDateTime saved,
                     std::string* reason = nullptr);
