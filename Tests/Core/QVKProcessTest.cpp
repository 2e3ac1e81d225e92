#include "Platform/Core/QVKProcess.h"

#include "Platform/Core/QVKFiles.h"

#include "Core/QVKTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Waits (bounded) for a started program to leave its mark; the test checks what it did, not how
// fast.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !qvk::FileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return qvk::FileExists(path);
}

TEST(StartDetachedProgram, HandsEachArgumentOverAsItIsWithoutAShell) {
  qvk::test::FTestFolder folder;
  // A shell would touch "a" and then try to run "b"; the program must get one odd file name.
  const std::string odd = folder.Path("a;b $(id) `id` | c");
  std::string reason;
  ASSERT_TRUE(qvk::StartDetachedProgram({"touch", odd}, &reason)) << reason;
  ASSERT_TRUE(WaitForFile(odd));
  EXPECT_FALSE(qvk::PathExists(folder.Path("a")));
}

TEST(StartDetachedProgram, ReportsAProgramThatCannotBeStarted) {
  std::string reason;
  EXPECT_FALSE(qvk::StartDetachedProgram({"qvk-no-such-program-here"}, &reason));
  EXPECT_NE(reason.find("qvk-no-such-program-here"), std::string::npos) << reason;
  EXPECT_FALSE(qvk::StartDetachedProgram({}, &reason));
}

} // namespace
