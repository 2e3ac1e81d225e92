// The table of kernels a device runs: registered by whoever compiles kernel sources, refused
// whole when a row could not be dispatched.
#include "Platform/Compute/QVKKernels.h"

#include "QVKTestKernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvk {
namespace {

using test::ETestKernel;

// The registered table is reached through free functions and so is shared by the whole process.
// Registering it before each test keeps a test from depending on which one ran earlier.
class KernelTable : public ::testing::Test {
protected:
  void SetUp() override { test::RegisterTestKernels(); }
};

TEST_F(KernelTable, RowsAreFoundByIdAndByEntryPoint) {
  ASSERT_EQ(NumRegisteredKernels(), static_cast<uint32_t>(ETestKernel::Count));
  FKernelId k;
  ASSERT_TRUE(FindKernel("PaintPixels", k));
  EXPECT_TRUE(k == ETestKernel::PaintPixels);
  EXPECT_STREQ(KernelInfo(k).ClassName, "FPaintPixels");
  EXPECT_STREQ(KernelInfo(k).Params->Name, "FTestPixelsParameters");
  EXPECT_EQ(KernelInfo(k).Shape, EDispatchShape::Pixels);
  EXPECT_EQ(KernelInfo(k).GroupY, 8u);
  EXPECT_NE(CpuKernel(k), nullptr);
  // A row may be registered without a CPU body: its id is valid, and the body lookup answers null.
  EXPECT_EQ(CpuKernel(ETestKernel::Unwritten), nullptr);
  EXPECT_FALSE(FindKernel("NoSuchKernel", k));
  // Ids outside the table give an info without parameters instead of failing. Rows count from 0,
  // so the number of rows is itself the first id past the end.
  EXPECT_EQ(KernelInfo(FKernelId()).Params, nullptr);
  EXPECT_EQ(KernelInfo(FKernelId(NumRegisteredKernels())).Params, nullptr);
  EXPECT_EQ(CpuKernel(FKernelId()), nullptr);
}

struct FBadTableCase {
  // Becomes the suffix of the generated test name, so it must be unique and made of characters
  // that are valid in an identifier.
  const char* Name;
  // Changes a copy of the test table and its bodies.
  void (*Spoil)(std::vector<FKernelInfo>& rows, std::vector<FCpuKernelFn>& cpu);
  // A part of the expected reason, matched anywhere in the text, so a case can leave out the
  // beginning of the message.
  const char* Says;
};

// Deriving from KernelTable registers the good table before each case; the checks after the
// refusal need it in place.
class BadKernelTables : public KernelTable, public ::testing::WithParamInterface<FBadTableCase> {};

TEST_P(BadKernelTables, AreRefusedWholeWithAReason) {
  const FBadTableCase& c = GetParam();
  // Cases spoil copies, since the shared test table is registered again by later tests. For
  // example, BodiesShort drops one body from the copy, leaving 8 rows against 7 bodies, and both
  // numbers must appear in the reason.
  std::vector<FKernelInfo> rows(test::TestKernelTable().begin(), test::TestKernelTable().end());
  std::vector<FCpuKernelFn> cpu(test::TestCpuKernels().begin(), test::TestCpuKernels().end());
  c.Spoil(rows, cpu);
  std::string reason;
  EXPECT_FALSE(RegisterKernelTable(rows, cpu, &reason));
  EXPECT_NE(reason.find(c.Says), std::string::npos) << reason;
  // The table registered before stays.
  EXPECT_EQ(NumRegisteredKernels(), static_cast<uint32_t>(ETestKernel::Count));
  // Reading a row as well as the count shows that the refusal left usable contents behind, not
  // just the right size.
  EXPECT_STREQ(KernelInfo(ETestKernel::CountItems).EntryPoint, "CountItems");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadKernelTables,
    ::testing::Values(
        FBadTableCase{"BodiesShort", [](auto&, auto& cpu) { cpu.pop_back(); },
                      "has 8 rows but 7 CPU bodies"},
        FBadTableCase{"NoEntryPoint", [](auto& rows, auto&) { rows[2].EntryPoint = ""; },
                      "Row 2 of the kernel table names no entry point"},
        FBadTableCase{"NoSource", [](auto& rows, auto&) { rows[1].SourcePath = nullptr; },
                      "Row 1 of the kernel table (MinOfItems) names no class or source"},
        FBadTableCase{"NoStructure", [](auto& rows, auto&) { rows[3].Params = nullptr; },
                      "(TickOnce) has no parameter structure"},
        FBadTableCase{"EmptyGroup", [](auto& rows, auto&) { rows[4].GroupY = 0; },
                      "(PaintPixels) has an empty thread group"},
        FBadTableCase{"RepeatedEntryPoint",
                      [](auto& rows, auto&) { rows[5].EntryPoint = "CountItems"; },
                      "Row 5 of the kernel table repeats the entry point CountItems"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qvk
