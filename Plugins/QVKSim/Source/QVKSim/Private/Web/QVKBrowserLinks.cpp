/*
 * Checks a link and hands it to the installed opener, or to the desktop's when none is installed.
 * The check comes before an opener is chosen, so a refused text reaches neither.
 */
#include "Web/QVKBrowserLinks.h"

#include "Platform/Core/QVKProcess.h"
#include "Platform/Http/QVKHttp.h"

#include <mutex>

namespace {

std::mutex OpenerLock;
std::shared_ptr<IQVKLinkOpener> Installed;

} // namespace

bool IsBrowserLink(std::string_view url) {
  for (const char c : url) {
    // Where char is signed, bytes of 0x80 and above would be negative and fail the test below as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return qvk::IsWebAddress(url) && !qvk::HostOfUrl(url).empty();
}

bool FQVKDesktopLinkOpener::Open(const std::string& url, std::string* reason) {
  return qvk::StartDetachedProgram({"xdg-open", url}, reason);
}

IQVKLinkOpener& QVKLinkOpener() {
  static FQVKDesktopLinkOpener desktop;
  const std::lock_guard lock(OpenerLock);
  return Installed ? *Installed : desktop;
}

// A null opener brings the desktop's back.
void SetQVKLinkOpener(std::shared_ptr<IQVKLinkOpener> opener) {
  const std::lock_guard lock(OpenerLock);
  Installed = std::move(opener);
}

bool OpenBrowserLink(std::string_view url, std::string* reason) {
  if (!IsBrowserLink(url)) {
    if (reason != nullptr) {
      *reason = "Only web addresses that begin with http:// or https:// are opened.";
    }
    return false;
  }
  return QVKLinkOpener().Open(std::string(url), reason);
}
