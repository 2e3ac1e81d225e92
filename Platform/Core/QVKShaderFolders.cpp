/*
 * Keeps a process-wide table from virtual to real folders, guarded by one mutex, and rewrites a
 * path by swapping its matching prefix.
 */
#include "Platform/Core/QVKShaderFolders.h"

#include "Platform/Core/QVKFiles.h"

#include <map>
#include <mutex>

namespace qvk::ShaderFolders {
namespace {
std::mutex& Lock() { static std::mutex m; return m; }
std::map<std::string, std::string>& Map() { static std::map<std::string, std::string> m; return m; }
} // namespace

void Add(const std::string& virtualFolder, const std::string& realFolder) {
  std::lock_guard guard(Lock());
  Map()[virtualFolder] = realFolder;
}

std::string Resolve(const std::string& virtualPath) {
  std::lock_guard guard(Lock());
  for (const auto& [from, to] : Map()) {
    // The slash test keeps "/Plugin/A" from matching "/Plugin/AB/x". Of two nested folders the
    // outer one sorts first and wins.
    if (virtualPath.size() > from.size() && virtualPath.compare(0, from.size(), from) == 0 &&
        virtualPath[from.size()] == '/')
      return JoinPath(to, virtualPath.substr(from.size() + 1));
  }
  return {};
}

void Clear() {
  std::lock_guard guard(Lock());
  Map().clear();
}
} // namespace qvk::ShaderFolders
