/*
 * Checks how help sections turn into lines of a text page, and that the credits keep up with the
 * build. For the second part it reads the CMake files of the source tree, picks the library names
 * out of their text and looks each one up in the credit table. A newly linked library therefore
 * fails here until it is credited. The tree named by QVK_SOURCE_DIR must be present when the test
 * runs.
 */
#include "Start/QVKStartHelp.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

TEST(QVKHelpPages, SectionsBecomeHeadingsAndParagraphs) {
  struct FCase {
    const char* Name;
    std::vector<FQVKHelpSection> Sections;
    std::vector<std::string> Lines; // headings marked with "# "
  };
  const std::vector<FCase> cases = {
      {"blank lines give no empty paragraph", {{"H", "one\n\n\ntwo\n"}}, {"# H", "one", "two"}},
      {"an empty heading adds nothing", {{"A", "a"}, {"", "b"}}, {"# A", "a", "b"}},
      {"an empty body shows only its heading", {{"A", ""}, {"B", "b"}}, {"# A", "# B", "b"}},
      {"text is kept as stored", {{" H ", "  indented "}}, {"#  H ", "  indented "}},
  };
  for (const FCase& c : cases) {
    std::vector<std::string> lines;
    for (const FQVKTextPageLine& line : TextPageLines(c.Sections)) {
      lines.push_back(line.bHeading ? "# " + line.Text : line.Text);
    }
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
}

// The names that `call(` is given in `text`: the first argument, or for pkg-config the modules
// named "lib...".
void NamesIn(const std::string& text, const std::string& call, std::set<std::string>& out) {
  // A plain text search, so it also finds calls inside comments. Without a closing bracket the
  // arguments run to the end of the text.
  for (size_t at = text.find(call + "("); at != std::string::npos;
       at = text.find(call + "(", at + 1)) {
    const size_t open = at + call.size() + 1;
    const std::string args = text.substr(open, text.find(')', open) - open);
    std::vector<std::string> words;
    for (const std::string& word : qvk::Split(qvk::ReplaceAll(args, "\n", " "), ' ', false)) {
      words.push_back(qvk::Trim(word));
    }
    for (size_t i = 0; i < words.size(); ++i) {
      // From "find_package(CURL REQUIRED)" only CURL is taken. For pkg-config the prefix and
      // keywords are passed over and each word that starts with "lib" is kept.
      if (call == "find_package" ? i == 0 : words[i].starts_with("lib")) {
        out.insert(words[i]);
      }
    }
  }
}

// The names the build finds its outside libraries by, in every CMake file of the program (the
// suites and benchmarks are not part of it).
std::set<std::string> LibrariesTheBuildFinds() {
  // These are found by the build too, but are left out of the check for a credit.
  static const std::set<std::string> tools = {"Threads", "PkgConfig", "Git", "Python3"};
  std::set<std::string> found;
  const std::filesystem::path root = QVK_SOURCE_DIR;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    // The folder tests compare only the start of the relative path, so a folder such as
    // "build-debug" is skipped as well.
    if (entry.path().filename() != "CMakeLists.txt" || relative.starts_with("build") ||
        relative.starts_with("Tests") || relative.starts_with("Benchmarks")) {
      continue;
    }
    std::string text;
    // EXPECT rather than ASSERT, because a fatal check cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(qvk::ReadTextFile(entry.path().string(), text));
    NamesIn(text, "find_package", found);
    NamesIn(text, "pkg_check_modules", found);
  }
  std::erase_if(found, [&](const std::string& name) { return tools.contains(name); });
  return found;
}

TEST(QVKHelpPages, CreditsNameEveryLibraryTheProgramIsBuiltOn) {
  const std::set<std::string> found = LibrariesTheBuildFinds();
  // With an empty set the loop below would check nothing and pass, so one known library must be
  // found first.
  EXPECT_TRUE(found.contains("CURL")) << "the CMake files were not read";
  const FQVKHelpSection& software = CreditsSections().back();
  for (const std::string& name : found) {
    const FQVKLibraryCredit* credit = nullptr;
    for (const FQVKLibraryCredit& c : LibraryCredits()) {
      if (name == c.BuildName) {
        credit = &c;
      }
    }
    // Fatal, because the next check reads through the pointer.
    ASSERT_NE(credit, nullptr) << name << " is linked but not credited";
    // The table entry alone is not enough: the name and licence must also appear in the last
    // credits section, written as "Name (Licence)".
    EXPECT_THAT(software.Body, HasSubstr(std::string(credit->Name) + " (" + credit->Licence + ")"))
        << name;
  }
  for (const FQVKHelpSection& section : CreditsSections()) {
    EXPECT_THAT(section.Body, ::testing::Not(HasSubstr("Unreal"))) << section.Heading;
  }
}

} // namespace
