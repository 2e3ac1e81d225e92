#pragma once
// A fresh temporary folder per test, removed afterwards.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace qvk::test {

class FTestFolder {
public:
  FTestFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    // The process id keeps two checkouts that run the same test at once apart.
    Root = std::filesystem::temp_directory_path() /
           ("qvk_core_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
  }
  ~FTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }
  FTestFolder(const FTestFolder&) = delete;
  FTestFolder& operator=(const FTestFolder&) = delete;

  std::string Path(const std::string& name = "") const {
    return name.empty() ? Root.string() : (Root / name).string();
  }

private:
  std::filesystem::path Root;
};

} // namespace qvk::test
