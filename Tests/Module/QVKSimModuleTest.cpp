/*
 * Starts the simulation module in a throwaway project folder and checks what it leaves behind in
 * process-wide state: the shader folder map and the type registry. The project folder has to be
 * set before StartupModule, which looks for the plugin's shaders beneath it. The later tests need
 * no folder: they register the types directly, compare the full lists of names, and send each
 * record through JSON by way of its description.
 */
#include "Module/QVKSimModule.h"
#include "Module/QVKGameMode.h"
#include "Module/QVKSimTypes.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKShaderFolders.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Json/QVKReflect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::UnorderedElementsAreArray;

// An empty project folder that the program's folders point at for one test.
class QVKSimModuleStartup : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qvk_module_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    Root = made;
    qvk::Paths::SetProjectDir(Root);
    // The map outlives a test, so a mapping from an earlier one could otherwise answer for this
    // one.
    qvk::ShaderFolders::Clear();
  }
  void TearDown() override {
    qvk::ShaderFolders::Clear();
    qvk::Paths::SetProjectDir("");
    qvk::DeleteDirectoryTree(Root);
  }
  std::string Root;
};

TEST_F(QVKSimModuleStartup, MapsTheVirtualShaderFolderToThePluginsShaders) {
  // Only the folder is made, no shader file, so the test is about the mapping of the path and not
  // about the file.
  ASSERT_TRUE(qvk::MakeDirectories(Root + "/Plugins/QVKSim/Shaders/Private"));
  FQVKSimModule module;
  std::string reason;
  ASSERT_TRUE(module.StartupModule(&reason)) << reason;
  // Both sides are made canonical because one folder can have several spellings, for instance when
  // /tmp is a symbolic link.
  EXPECT_EQ(qvk::CanonicalPath(qvk::ShaderFolders::Resolve("/Plugin/QVKSim/Private/QVKSim.usf")),
            qvk::CanonicalPath(Root + "/Plugins/QVKSim/Shaders/Private/QVKSim.usf"));
}

TEST_F(QVKSimModuleStartup, MissingPluginIsReportedAndMapsNothing) {
  // The plugin's folder exists but has no Shaders folder, and that is the path the reason must
  // name.
  ASSERT_TRUE(qvk::MakeDirectories(Root + "/Plugins/QVKSim/Resources"));
  FQVKSimModule module;
  std::string reason;
  EXPECT_FALSE(module.StartupModule(&reason));
  EXPECT_NE(reason.find("Plugins/QVKSim/Shaders"), std::string::npos) << reason;
  // An unmapped virtual path resolves to an empty string.
  EXPECT_EQ(qvk::ShaderFolders::Resolve("/Plugin/QVKSim/Private/QVKSim.usf"), "");
  // The types are registered all the same.
  EXPECT_NE(qvk::FTypeRegistry::Get().FindRecord("FQVKScenarioSpec"), nullptr);
}

// Works for records and enums alike, as both descriptions have a Name. Comparing names and not
// pointers also makes a failed match readable.
template <class Info> std::vector<std::string> NamesOf(const std::vector<const Info*>& infos) {
  std::vector<std::string> names;
  for (const Info* info : infos) {
    names.push_back(info->Name);
  }
  return names;
}

TEST(QVKSimTypes, RegistersEveryReflectedTypeOnce) {
  // The second call must add nothing. The startup tests may have registered the same types in this
  // process already, so even the first call can be a repeat.
  RegisterQVKSimTypes();
  RegisterQVKSimTypes();
  const qvk::FTypeRegistry& registry = qvk::FTypeRegistry::Get();
  // Order does not matter, but each name must appear exactly once: a duplicate or an unlisted type
  // fails, so a new reflected type has to be added here as well.
  EXPECT_THAT(NamesOf(registry.Records(QVKSimPackage)),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "FQVKScenarioSpec", "FQVKStormEvent", "FQVKFloodAction", "FQVKGaugeInfo",
                  "FQVKGaugeReading", "FQVKGaugeSeries", "FQVKGaugeComparison", "FQVKWaterAt",
                  "FQVKReservoirState", "FQVKRainNow", "FQVKRunStatus", "FQVKRunEntry",
                  "FQVKVersionInfo"}));
  EXPECT_THAT(NamesOf(registry.Enums(QVKSimPackage)),
              UnorderedElementsAreArray(std::vector<std::string>{"EQVKTideSource", "EQVKWindMode",
                                                                 "EQVKLevees", "EQVKDetail",
                                                                 "EQVKWetness", "EQVKActionType"}));
  EXPECT_THAT(registry.Classes(QVKSimPackage), UnorderedElementsAreArray(std::vector<std::string>{
                                                   "AQVKGameMode", "AQVKSiteActor", "AQVKViewPawn",
                                                   "AQVKHUD", "UQVKDetailImagery"}));
}

// Every registered record can be made, written and read back through its description alone.
TEST(QVKSimTypes, RegisteredRecordsRoundTripThroughTheirDescriptions) {
  RegisterQVKSimTypes();
  for (const qvk::FRecordInfo* info : qvk::FTypeRegistry::Get().Records(QVKSimPackage)) {
    SCOPED_TRACE(info->Name);
    // Both objects are known only as untyped pointers, so Destruct goes along as the deleter.
    const std::unique_ptr<void, std::function<void(void*)>> made(info->Construct(), info->Destruct);
    const std::unique_ptr<void, std::function<void(void*)>> read(info->Construct(), info->Destruct);
    std::string text;
    ASSERT_TRUE(qvk::RecordToJsonText(*info, made.get(), text));
    std::string reason;
    EXPECT_TRUE(qvk::JsonTextToRecord(*info, text, read.get(), &reason)) << reason;
    // Compared as JSON, since there is no type here whose equality could be used.
    EXPECT_EQ(qvk::RecordToJson(*info, read.get()), qvk::RecordToJson(*info, made.get()));
  }
}

// The view's classes are named here but made only by the view's SetViewClasses, which the
// window calls, so a world without a window never holds view code.
TEST(QVKGameMode, NamesTheViewPawnAndTheHUDWithoutMakingThem) {
  const AQVKGameMode mode;
  EXPECT_EQ(mode.DefaultPawnClass.Name, "AQVKViewPawn");
  EXPECT_EQ(mode.HUDClass.Name, "AQVKHUD");
  // The handle tests false while it holds just a name and no class that could be made.
  EXPECT_FALSE(mode.DefaultPawnClass);
  EXPECT_FALSE(mode.HUDClass);
}

} // namespace
