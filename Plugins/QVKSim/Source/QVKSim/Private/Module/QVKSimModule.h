#pragma once
// The module's entry: registers its reflected types and maps the virtual kernel-source folder.

#include <string>

class FQVKSimModule {
public:
  static constexpr const char* ModuleName = "QVKSim";
  static constexpr const char* ShaderVirtualFolder = "/Plugin/QVKSim";

  // Registers the module's types, then maps ShaderVirtualFolder to the plug-in's "Shaders"
  // folder. False with a reason, and no mapping, when that folder is missing: the kernel sources
  // and the provenance record need it, so the program cannot run without it.
  bool StartupModule(std::string* reason = nullptr);
};
