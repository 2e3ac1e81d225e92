#pragma once
// One plain GET for the flood history and the storm-event list: the program's User-Agent, a
// time-out, and a completion that learns whether a 200 answer came. No answer cache, no job.

#include "Platform/Http/QVKHttp.h"

#include <functional>
#include <string>
#include <string_view>

// bOk is true exactly when an answer with status 200 arrived; the response is there either way.
using FQVKHttpDone = std::function<void(bool bOk, const qvk::FHttpResponse& response)>;

// Sends the GET through the installed transport; the completion runs once, on the game thread.
void MakeQVKHttpRequest(const std::string& url, FQVKHttpDone completion, float timeoutSeconds);

// A query text for an address: UTF-8 bytes, letters, digits and - _ . ~ kept, every other byte as
// a percent sign and two upper-case hexadecimal digits.
std::string QVKUrlEncode(std::string_view text);
