/*
 * Hands web addresses and folders to the desktop through QDesktopServices. Each opener checks its
 * input first, and on failure returns false and fills the reason if the caller gave one.
 */
#include "Platform/Qt/QVKDesktop.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>

namespace qvk {

bool IsOpenableWebAddress(std::string_view address) {
  // Strict parsing makes a malformed address invalid, where Qt's default mode would try to repair
  // it.
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                 QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
    return false;
  }
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenWebAddress(const std::string& address, std::string* reason) {
  if (!IsOpenableWebAddress(address)) {
    if (reason) {
      *reason =
          "Only http and https addresses open in the browser; \"" + address + "\" is not one.";
    }
    return false;
  }
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(address)))) {
    if (reason) {
      *reason = "The browser could not be started for " + address + ".";
    }
    return false;
  }
  return true;
}

bool OpenFolder(const std::string& folder, std::string* reason) {
  // With an error code, is_directory reports a failed lookup as false instead of throwing.
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    if (reason) {
      *reason = "The folder \"" + folder + "\" does not exist.";
    }
    return false;
  }
  // fromLocalFile takes the text as a path, so a # in a folder name stays part of the name and
  // does not start a fragment.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)))) {
    if (reason) {
      *reason = "The file browser could not be started for " + folder + ".";
    }
    return false;
  }
  return true;
}

} // namespace qvk
