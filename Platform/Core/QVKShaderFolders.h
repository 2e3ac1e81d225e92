#pragma once
// Virtual kernel-source folders ("/Plugin/QVKSim" -> <plugin>/Shaders), so kernel sources are found
// by their virtual path wherever the program is installed.

#include <string>

namespace qvk::ShaderFolders {
void Add(const std::string& virtualFolder, const std::string& realFolder);
// "/Plugin/QVKSim/Private/QVKSim.usf" -> real path; empty when no mapping covers it.
std::string Resolve(const std::string& virtualPath);
void Clear();
} // namespace qvk::ShaderFolders
