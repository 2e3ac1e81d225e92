/*
 * Start-up registers the types, checks that the shader folder exists, and only then maps it.
 */
#include "Module/QVKSimModule.h"

#include "Module/QVKSimTypes.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKShaderFolders.h"

bool FQVKSimModule::StartupModule(std::string* reason) {
  RegisterQVKSimTypes();
  const std::string shaderFolder = qvk::JoinPath(qvk::Paths::PluginDir(), "Shaders");
  // The types registered above stay registered when this check fails.
  if (!qvk::DirectoryExists(shaderFolder)) {
    // With a null reason the caller learns only that start-up failed.
    if (reason != nullptr) {
      *reason = "The QVKSim plug-in was not found: there is no folder \"" + shaderFolder +
                "\". Start the program from its installed folder, or name the project folder "
                "that holds Plugins/QVKSim with -QVKProjectDir=.";
    }
    return false;
  }
  qvk::ShaderFolders::Add(ShaderVirtualFolder, shaderFolder);
  return true;
}
