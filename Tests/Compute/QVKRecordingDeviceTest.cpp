/*
 * Checks a compute device that logs accepted dispatches in order, with their kernel, group counts
 * and parameters. Given another device at construction, it also runs the passes there. A refused
 * dispatch leaves no record, and Clear empties the log.
 */
#include "Platform/Compute/QVKRecordingDevice.h"

#include "QVKTestKernels.h"

#include <gtest/gtest.h>

namespace qvk {
namespace {

using test::ETestKernel;

class RecordingDevice : public ::testing::Test {
protected:
  void SetUp() override { test::RegisterTestKernels(); }
};

TEST_F(RecordingDevice, LogsEachDispatchWithItsGroupsAndParameters) {
  FRecordingComputeDevice device;
  kernel::FTestItemsParameters p;
  p.NumItems = 130;
  p.Diag = 1;
  ASSERT_TRUE(device.Dispatch(ETestKernel::CountItems, p, FDispatchSize::ForItems(130)));
  // The same p is changed and reused, so a record must hold its own copy of the parameters: the
  // first still reads 1 after this, the second 0.
  p.Diag = 0;
  ASSERT_TRUE(device.Dispatch(ETestKernel::TickOnce, p, FDispatchSize::ForOnce()));
  kernel::FTestNestedParameters nested;
  nested.SubIdx = 5;
  ASSERT_TRUE(device.Dispatch(ETestKernel::CountNested, nested, FDispatchSize::ForItems(7)));

  EXPECT_EQ(device.Names(), (std::vector<std::string>{"CountItems", "TickOnce", "CountNested"}));
  const std::vector<FDispatchRecord> records = device.Records();
  // Counts thread groups, not items. As 130 does not divide by three, the last group is only
  // partly filled.
  EXPECT_EQ(records[0].GroupsX, 3u);
  EXPECT_TRUE(records[0].Kernel == ETestKernel::CountItems);
  ASSERT_NE(records[0].ParamsAs<kernel::FTestItemsParameters>(), nullptr);
  EXPECT_EQ(records[0].ParamsAs<kernel::FTestItemsParameters>()->Diag, 1u);
  EXPECT_EQ(records[1].ParamsAs<kernel::FTestItemsParameters>()->Diag, 0u);
  // Asking for a structure other than the one dispatched gives null rather than a reinterpretation
  // of the bytes.
  EXPECT_EQ(records[2].ParamsAs<kernel::FTestItemsParameters>(), nullptr);
  EXPECT_EQ(records[2].ParamsAs<kernel::FTestNestedParameters>()->SubIdx, 5u);
  device.Clear();
  EXPECT_TRUE(device.Records().empty());
}

TEST_F(RecordingDevice, RefusesWhatADeviceRefusesAndLogsNothing) {
  FRecordingComputeDevice device;
  kernel::FTestPixelsParameters pixels;
  std::string reason;
  // CountItems takes FTestItemsParameters, so the pixel structure does not match the kernel.
  EXPECT_FALSE(
      device.Dispatch(ETestKernel::CountItems, pixels, FDispatchSize::ForItems(1), &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(device.Records().empty());
}

TEST_F(RecordingDevice, RunsThePassesOnTheDeviceItWraps) {
  FRecordingComputeDevice device(std::make_shared<FCpuComputeDevice>(2));
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  kernel::FTestItemsParameters p;
  // The parameters carry a bare pointer, so clock has to stay alive until the dispatch is done.
  p.Clock = clock->Data<float>();
  ASSERT_TRUE(device.Dispatch(ETestKernel::TickOnce, p, FDispatchSize::ForOnce()));
  EXPECT_EQ(clock->Data<float>()[0], 1.0f);
  EXPECT_EQ(device.Names().size(), 1u);
}

} // namespace
} // namespace qvk
