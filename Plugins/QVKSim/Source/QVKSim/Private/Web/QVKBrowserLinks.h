#pragma once
// Opening a row's link in the user's browser. The links come from web answers, so only plain
// http and https addresses are ever opened, and the browser is started with the address as one
// argument, never through a shell command line.

#include <memory>
#include <string>
#include <string_view>

// True for an http or https address with a host and without blanks or control characters.
bool IsBrowserLink(std::string_view url);

// What opens an address; the window installs its own, tests a fake.
class IQVKLinkOpener {
public:
  virtual ~IQVKLinkOpener() = default;
  virtual bool Open(const std::string& url, std::string* reason) = 0;
};

// Starts the desktop's opener ("xdg-open") with the address as its only argument.
class FQVKDesktopLinkOpener : public IQVKLinkOpener {
public:
  bool Open(const std::string& url, std::string* reason) override;
};

// The opener in use: the one installed last, else the desktop's.
IQVKLinkOpener& QVKLinkOpener();
void SetQVKLinkOpener(std::shared_ptr<IQVKLinkOpener> opener);

// Opens `url` when it is a browser link; any other text is refused with a reason and nothing is
// started.
bool OpenBrowserLink(std::string_view url, std::string* reason = nullptr);
