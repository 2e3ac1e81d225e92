/*
 * Checks how the version record of a program is put together from a build stamp, constants read
 * out of shader sources and short hashes of data files, and how it is written as JSON. The
 * fixture's tests run in a temporary project with its own stamp path, where missing or unusable
 * parts must turn into fixed fallback values. The last two tests use no override: they ask git for
 * the commit and compare it with the stamp of this build and with one freshly written by the CMake
 * script.
 */
#include "Site/QVKVersionInfo.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKPaths.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// A define counts if just blanks and closed comments stand before it on its line, and the first
// such define decides. Its value is the longest number at the start of the text, with nothing
// evaluated: "0.25 / 2" gives 0.25 and "(0.45)" gives none. Without a usable number, or with one
// beyond the range of a float, the caller's fallback comes back, here -1.
TEST(QVKShaderDefine, ReadsTheLiveDefineOfTheWholeName) {
  const struct {
    const char* Case;
    const char* Source;
    float Expected;
  } cases[] = {
      {"plain", "#define SOIL_QUICK 0.45\n", 0.45f},
      {"letter ends the number", "#define SOIL_QUICK 0.45f // share\n", 0.45f},
      {"tabs and indentation", "  \t#define\tSOIL_QUICK\t-2.5\r\n", -2.5f},
      {"parenthesis is no number", "#define SOIL_QUICK (0.45)\n", -1.f},
      {"longest valid prefix", "#define SOIL_QUICK 1.2.3\n", 1.2f},
      {"lone minus reads zero", "#define SOIL_QUICK -\n", 0.f},
      {"no value", "#define SOIL_QUICK\n", -1.f},
      {"absent", "#define SOIL_SLOW 0.85\n", -1.f},
      {"other case", "#define soil_quick 0.45\n", -1.f},
      {"longer name first", "#define SOIL_QUICKER 0.9\n#define SOIL_QUICK 0.45\n", 0.45f},
      {"only a longer name", "#define SOIL_QUICK_MAX 0.9\n", -1.f},
      {"line comment", "// #define SOIL_QUICK 0.1\n#define SOIL_QUICK 0.45\n", 0.45f},
      {"block comment", "/* old values:\n#define SOIL_QUICK 0.1\n*/\n#define SOIL_QUICK 0.45\n",
       0.45f},
      {"after a closed comment", "/* tuned */ #define SOIL_QUICK 0.2\n", 0.2f},
      {"inside a line", "float x; #define SOIL_QUICK 0.1\n#define SOIL_QUICK 0.45", 0.45f},
      {"first live define decides", "#define SOIL_QUICK 0.3\n#define SOIL_QUICK 0.45\n", 0.3f},
      {"too large for a float", "#define SOIL_QUICK 1000000000000000000000000000000000000000\n",
       -1.f},
      {"a slash that starts no comment", "x = a / b;\n#define SOIL_QUICK 0.25 / 2\n", 0.25f},
      {"an unclosed block comment", "/* #define SOIL_QUICK 0.1\n#define SOIL_QUICK 0.2\n", -1.f},
      {"a slash at the end", "#define SOIL_QUICK 0.3\n/", 0.3f},
      {"a line comment at the end", "#define SOIL_QUICK 0.3 // no line break", 0.3f},
      {"empty text", "", -1.f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(ReadShaderDefine(c.Source, "SOIL_QUICK", -1.f), c.Expected) << c.Case;
  }
}

TEST(QVKShortFileHash, FirstEightDigitsOfTheMd5) {
  FQVKTempProject project;
  project.Write("abc.txt", "abc");
  project.Write("empty.txt", "");
  EXPECT_EQ(ShortFileHash(project.Path("abc.txt")), "90015098");
  EXPECT_EQ(ShortFileHash(project.Path("empty.txt")), "d41d8cd9");
  // An empty file still has a hash; an empty result means that the file could not be read.
  EXPECT_EQ(ShortFileHash(project.Path("missing.txt")), "");
}

class QVKVersionRecord : public ::testing::Test {
protected:
  // The temporary project stands for a packaged program: its stamp, when there is one, is the
  // only one, not the stamp that the build of this test wrote.
  QVKVersionRecord() {
    qvk::Paths::SetBuildStampOverride(Project.Path("Plugins/QVKSim/Resources/BuildStamp.json"));
  }
  // The override is set by a static call and would outlive the fixture. It is taken back here
  // because the QVKBuildStamp tests need the real stamp.
  ~QVKVersionRecord() override { qvk::Paths::SetBuildStampOverride(""); }

  FQVKTempProject Project;

  // Called by the tests that need it and not by the constructor, so a test can look at the
  // fallbacks first. The soil constants and the LTS constants come from two different files.
  void WriteKernels() {
    Project.Write("Plugins/QVKSim/Shaders/Private/QVKSim.usf",
                  "// soil shares\n#define SOIL_QUICK 0.45f\n#define SOIL_SLOW 0.85\n"
                  "#define SOIL_HOURS 48.0\n");
    Project.Write("Plugins/QVKSim/Shaders/Private/QVKSimLTS.usf",
                  "#define LTS_MARGIN 0.9\n#define LTS_TIDAL_Z -2.5\n");
  }
};

TEST_F(QVKVersionRecord, BuildStampCommitAndTime) {
  // Each field falls back by itself: a missing, blank or non-string commit becomes "unknown" and a
  // missing time stays empty, but a blank commit does not cost the record its "today".
  const struct {
    const char* Case;
    const char* Stamp; // nullptr: no file
    const char* Commit;
    const char* Built;
  } cases[] = {
      {"no stamp", nullptr, "unknown", ""},
      {"trimmed fields", R"({"commit": "  1a2b3c4\n", "built": " 2026-01-02T03:04:05Z ", "x": 1})",
       "1a2b3c4", "2026-01-02T03:04:05Z"},
      {"blank commit", R"({"commit": "   ", "built": "today"})", "unknown", "today"},
      {"commit not a string", R"({"commit": 42})", "unknown", ""},
      {"not JSON", "commit=abc", "unknown", ""},
      {"not an object", R"(["abc"])", "unknown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string path = Project.Path("Plugins/QVKSim/Resources/BuildStamp.json");
    // Removes the stamp of the case before, so that no result depends on the order of the table.
    qvk::DeleteFile(path);
    if (c.Stamp) {
      Project.Write("Plugins/QVKSim/Resources/BuildStamp.json", c.Stamp);
    }
    const FQVKVersionInfo info = MakeVersionInfo("");
    EXPECT_EQ(info.Commit, c.Commit);
    EXPECT_EQ(info.Built, c.Built);
    EXPECT_EQ(info.Display, info.Version + " (" + c.Commit + ")");
  }
}

TEST_F(QVKVersionRecord, KernelConstantsFromTheKernelSources) {
  FQVKVersionInfo info = MakeVersionInfo("");
  // No kernel sources exist yet, so the fallbacks show. LtsTidalZ has its own, -9999, because -1
  // could be a real level: the one written below is -2.5.
  EXPECT_EQ(info.SoilQuick, -1.f);
  EXPECT_EQ(info.LtsTidalZ, -9999.f);

  WriteKernels();
  info = MakeVersionInfo("");
  EXPECT_FLOAT_EQ(info.SoilQuick, 0.45f);
  EXPECT_FLOAT_EQ(info.SoilSlow, 0.85f);
  EXPECT_FLOAT_EQ(info.SoilHours, 48.f);
  EXPECT_FLOAT_EQ(info.LtsMargin, 0.9f);
  EXPECT_FLOAT_EQ(info.LtsTidalZ, -2.5f);
  EXPECT_FALSE(info.Version.empty());
  EXPECT_NE(info.Version, "unknown");
  EXPECT_FALSE(info.Engine.empty());
}

TEST_F(QVKVersionRecord, WithoutThePluginNothingIsRead) {
  // Written first, so that readable constants exist and then go with the whole folder.
  WriteKernels();
  ASSERT_TRUE(qvk::DeleteDirectoryTree(Project.Path("Plugins")));
  const FQVKVersionInfo info = MakeVersionInfo("");
  EXPECT_EQ(info.Version, "unknown");
  EXPECT_EQ(info.Commit, "unknown");
  // Zeros, not -1 and -9999: without the plugin the constants are not looked up at all, and the
  // record can be told from one whose kernels lack them.
  EXPECT_EQ(info.SoilQuick, 0.f);
  EXPECT_EQ(info.LtsTidalZ, 0.f);
  EXPECT_EQ(info.Display, "unknown (unknown)");
}

TEST_F(QVKVersionRecord, DataHashesOfProgramAndSiteFiles) {
  // The contents are the two texts whose hashes are checked above, so each expected value tells
  // which file was read. The files are written in reverse of the order expected.
  Project.Write("Data/flood_stages.json", "");
  Project.Write("Data/bay_gauges.json", "abc");
  Project.Write("Sites/alviso_west/header.json", "abc");
  Project.Write("Sites/alviso_west/reservoirs.json", "");

  using FHashes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(MakeVersionInfo("").DataHashes,
            (FHashes{{"bay_gauges.json", "90015098"}, {"flood_stages.json", "d41d8cd9"}}));
  const FHashes withSite = {{"bay_gauges.json", "90015098"},
                            {"flood_stages.json", "d41d8cd9"},
                            {"alviso_west/header.json", "90015098"},
                            {"alviso_west/reservoirs.json", "d41d8cd9"}};
  EXPECT_EQ(MakeVersionInfo(Project.Path("Sites/alviso_west")).DataHashes, withSite);
  // A slash at the end must not change the names, which are built from the last folder of the
  // path.
  EXPECT_EQ(MakeVersionInfo(Project.Path("Sites/alviso_west/")).DataHashes, withSite);
}

TEST_F(QVKVersionRecord, JsonObjectOfARunRecord) {
  FQVKVersionInfo info;
  info.Version = "1.2.3";
  info.Commit = "abc";
  info.Built = "now";
  info.Engine = "engine";
  info.SoilQuick = 0.45f;
  info.SoilSlow = 0.85f;
  info.SoilHours = 48.f;
  info.LtsMargin = -1.f;
  info.LtsTidalZ = -9999.f;
  // Deliberately not in alphabetical order: "z.json" must still come first in the JSON, which an
  // object that sorts its keys would not give.
  info.DataHashes = {{"z.json", "11111111"}, {"a.json", "22222222"}};
  info.Display = "1.2.3 (abc)";

  const std::shared_ptr<qvk::FJson> json = WriteVersionJson(info);
  ASSERT_TRUE(json);
  std::vector<std::string> keys;
  for (auto it = json->begin(); it != json->end(); ++it) {
    keys.push_back(it.key());
  }
  // The order of the keys is part of the check. Display is left out of the JSON, being made of
  // version and commit.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "commit", "built", "engine", "soilQuick",
                                            "soilSlow", "soilHours", "ltsMargin", "ltsTidalZ",
                                            "dataHashes"}));
  EXPECT_EQ((*json)["version"], "1.2.3");
  // The float is widened as it is, to about 0.449999988, so a comparison with the double 0.45
  // would fail.
  EXPECT_EQ((*json)["soilQuick"].get<double>(), static_cast<double>(0.45f));
  EXPECT_EQ((*json)["ltsTidalZ"].get<double>(), -9999.0);
  const qvk::FJson& hashes = (*json)["dataHashes"];
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes.begin().key(), "z.json");
  EXPECT_EQ(hashes["a.json"], "22222222");
}

namespace {

// What a shell command prints, without its last line break; empty when it cannot run.
std::string CommandOutput(const std::string& command) {
  // Closes the pipe on every way out. A unique_ptr does not call its deleter on null, so a failed
  // popen never reaches pclose.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    return out;
  }
  char buffer[256];
  // Reads at most 255 characters at a time; longer lines arrive in pieces and are joined.
  while (fgets(buffer, sizeof(buffer), pipe.get())) {
    out += buffer;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

// The commit of a checkout and its commit time in the stamp's form; "unknown" and empty outside
// one (the folder itself must be the checkout, not a folder inside one).
struct FCheckout {
  std::string Commit = "unknown";
  std::string Built;
};

FCheckout CheckoutOf(const std::string& folder) {
  // Git looks for a repository in the current folder and then upwards. Naming the parent as the
  // ceiling stops that climb, so a folder inside a checkout counts as outside. TZ=UTC0 together
  // with format-local prints the time in UTC, which the fixed Z at the end claims.
  const std::string git = "cd '" + folder +
                          "' && GIT_CEILING_DIRECTORIES=\"$(dirname \"$PWD\")\" " +
                          "TZ=UTC0 git log -1 --date=format-local:%Y-%m-%dT%H:%M:%SZ ";
  FCheckout checkout;
  // Git's error text is thrown away, so a failure gives empty output and the defaults of FCheckout
  // remain.
  const std::string commit = CommandOutput(git + "--format=%H 2>/dev/null");
  if (!commit.empty()) {
    checkout.Commit = commit;
    checkout.Built = CommandOutput(git + "--format=%cd 2>/dev/null");
  }
  return checkout;
}

// If the file, its JSON or the field is unusable, the result is a text that no commit or time
// equals, so the comparison fails and names the key. The order of the conditions matters: the key
// is looked up only once json is known to be an object.
std::string StampField(const std::string& path, const char* key) {
  std::string text;
  qvk::FJson json;
  if (!qvk::ReadTextFile(path, text) || !qvk::ParseJson(text, json) || !json.is_object() ||
      !json.contains(key) || !json[key].is_string()) {
    return "(no " + std::string(key) + ")";
  }
  return json[key].get<std::string>();
}

} // namespace

TEST(QVKBuildStamp, TheProvenanceOfThisBuildNamesItsCommit) {
  // The program's own project and build tree, no overrides: what a run record of this build says.
  const FCheckout checkout = CheckoutOf(QVK_SOURCE_DIR);
  const FQVKVersionInfo info = MakeVersionInfo("");
  EXPECT_EQ(info.Commit, checkout.Commit) << "built before the last commit? rebuild first";
  EXPECT_EQ(info.Built, checkout.Built);
  EXPECT_EQ(info.Display, std::string(QVKPluginVersionName) + " (" + checkout.Commit + ")");
}

TEST(QVKBuildStamp, TheBuildStepNamesTheCheckoutOrUnknown) {
  FQVKTempProject project;
  project.Write("plain/readme.txt", "a source tarball");
  // The last folder lies inside this checkout but is not its root, so it must give "unknown" just
  // like the plain folder.
  const struct {
    const char* Case;
    std::string SourceDir;
  } cases[] = {
      {"this checkout", QVK_SOURCE_DIR},
      {"a folder outside any checkout", project.Path("plain")},
      {"a folder inside another checkout", std::string(QVK_SOURCE_DIR) + "/Data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string stamp = project.Path("build/Plugins/QVKSim/Resources/BuildStamp.json");
    // The script leaves a matching stamp alone, so an old one has to go before its output can be
    // judged.
    qvk::DeleteFile(stamp);
    // The definitions stand before -P because CMake passes a script only those that come ahead of
    // it.
    const std::string command = std::string("'") + QVK_CMAKE_COMMAND + "' -DSOURCE_DIR='" +
                                c.SourceDir + "' -DOUTPUT='" + stamp + "' -P '" + QVK_SOURCE_DIR +
                                "/scripts/build_stamp.cmake'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const FCheckout expected = CheckoutOf(c.SourceDir);
    EXPECT_EQ(StampField(stamp, "commit"), expected.Commit);
    EXPECT_EQ(StampField(stamp, "built"), expected.Built);

    // Run again on the same commit, the stamp is left alone, so nothing that depends on it is
    // rebuilt.
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(::stat(stamp.c_str(), &before), 0);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(::stat(stamp.c_str(), &after), 0);
    // A replaced file would get another inode, and one rewritten in place another modification
    // time. The nanoseconds are needed because both runs can fall within the same second.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}
