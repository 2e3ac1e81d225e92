#pragma once
// Opening a web address in the browser or a folder in the file browser.

#include <string>
#include <string_view>

namespace qvk {

// True for an absolute http or https address with a host: nothing else is handed to the
// desktop, so a file, a script or another program's scheme never opens from a link.
bool IsOpenableWebAddress(std::string_view address);
bool OpenWebAddress(const std::string& address, std::string* reason = nullptr);
// An existing local folder.
bool OpenFolder(const std::string& folder, std::string* reason = nullptr);

} // namespace qvk
