#include "Platform/Compute/QVKRecordingDevice.h"

#include "QVKTestKernels.h"

#include <gtest/gtest.h>

namespace qvk {
namespace {

TEST(RecordingDevice, LogsEachDispatchWithItsGroupsAndParameters) {
  FRecordingComputeDevice device;
  kernel::FQVKSimParameters p;
  p.NumLinks = 130;
  p.DtDiag = 1;
  ASSERT_TRUE(device.Dispatch(EQVKKernel::LinkAreaCS, p, FDispatchSize::ForItems(130)));
  p.DtDiag = 0;
  ASSERT_TRUE(device.Dispatch(EQVKKernel::ClockCS, p, FDispatchSize::ForOnce()));
  kernel::FQVKLtsParameters lts;
  lts.SubIdx = 5;
  ASSERT_TRUE(device.Dispatch(EQVKKernel::LtsLinkFluxCS, lts, FDispatchSize::ForItems(7)));

  EXPECT_EQ(device.Names(), (std::vector<std::string>{"LinkAreaCS", "ClockCS", "LtsLinkFluxCS"}));
  const std::vector<FDispatchRecord> records = device.Records();
  EXPECT_EQ(records[0].GroupsX, 3u);
  ASSERT_NE(records[0].ParamsAs<kernel::FQVKSimParameters>(), nullptr);
  EXPECT_EQ(records[0].ParamsAs<kernel::FQVKSimParameters>()->DtDiag, 1u);
  EXPECT_EQ(records[1].ParamsAs<kernel::FQVKSimParameters>()->DtDiag, 0u);
  EXPECT_EQ(records[2].ParamsAs<kernel::FQVKSimParameters>(), nullptr);
  EXPECT_EQ(records[2].ParamsAs<kernel::FQVKLtsParameters>()->SubIdx, 5u);
  device.Clear();
  EXPECT_TRUE(device.Records().empty());
}

TEST(RecordingDevice, RefusesWhatADeviceRefusesAndLogsNothing) {
  FRecordingComputeDevice device;
  kernel::FQVKDepthParameters depth;
  std::string reason;
  EXPECT_FALSE(device.Dispatch(EQVKKernel::LinkAreaCS, depth, FDispatchSize::ForItems(1), &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(device.Records().empty());
}

TEST(RecordingDevice, RunsThePassesOnTheDeviceItWraps) {
  test::RegisterTestKernels();
  FRecordingComputeDevice device(std::make_shared<FCpuComputeDevice>(2));
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  kernel::FQVKSimParameters p;
  p.Clock = clock->Data<float>();
  ASSERT_TRUE(device.Dispatch(EQVKKernel::ClockCS, p, FDispatchSize::ForOnce()));
  EXPECT_EQ(clock->Data<float>()[0], 1.0f);
  EXPECT_EQ(device.Names().size(), 1u);
}

} // namespace
} // namespace qvk
