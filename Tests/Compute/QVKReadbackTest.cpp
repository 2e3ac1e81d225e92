#include "Platform/Compute/QVKComputeDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvk {
namespace {

class ReadbackTest : public ::testing::Test {
protected:
  FCpuComputeDevice Device{2};
  FComputeBufferRef Source = CreateBufferFrom<float>("QVK.Eta", std::vector<float>{1, 2, 3, 4});
};

TEST_F(ReadbackTest, ArrivesOnAPollAfterItsGraphRanWithTheValuesAtTheCopy) {
  FReadback readback("QVK.SnapEta");
  EXPECT_EQ(readback.Poll(0), EReadbackPoll::Idle);
  FComputeGraph graph(Device);
  graph.AddCopy(readback, *Source, 4, 8, 0);
  Source->Data<float>()[1] = 99.0f; // a later write of the same graph is not in the copy
  EXPECT_EQ(readback.Poll(0), EReadbackPoll::InFlight);
  ASSERT_TRUE(graph.Execute());
  ASSERT_EQ(readback.Poll(0), EReadbackPoll::Ready);
  std::vector<float> out(2);
  ASSERT_TRUE(readback.CopyTo<float>(out));
  EXPECT_EQ(out, (std::vector<float>{2, 3}));
  readback.Release();
  EXPECT_EQ(readback.Poll(0), EReadbackPoll::Idle);
}

// The values handed over are those of the copy, once; what is not whole floats is left out.
TEST_F(ReadbackTest, ArrivedValuesAreHandedOverOnceInsteadOfCopied) {
  FReadback readback("QVK.SnapEta");
  EXPECT_TRUE(readback.TakeFloats().empty()); // nothing has arrived
  {
    FComputeGraph graph(Device);
    graph.AddCopy(readback, *Source, 4, 8, 0);
    EXPECT_TRUE(readback.TakeFloats().empty()); // not arrived yet
    ASSERT_TRUE(graph.Execute());
  }
  ASSERT_EQ(readback.Poll(0), EReadbackPoll::Ready);
  EXPECT_EQ(readback.TakeFloats(), (std::vector<float>{2, 3}));
  EXPECT_TRUE(readback.Data().empty());
  EXPECT_TRUE(readback.TakeFloats().empty());
  readback.Release();
  {
    // Six bytes: one whole float and half of the next, which stays in the bytes alone.
    FComputeGraph graph(Device);
    graph.AddCopy(readback, *Source, 0, 6, 0);
    ASSERT_TRUE(graph.Execute());
  }
  ASSERT_EQ(readback.Poll(0), EReadbackPoll::Ready);
  ASSERT_EQ(readback.Data().size(), 6u);
  EXPECT_EQ(readback.TakeFloats(), (std::vector<float>{1}));
}

TEST_F(ReadbackTest, ACopyFromAnEarlierGenerationIsDroppedNotDelivered) {
  FReadback readback("QVK.ClockAsync");
  {
    FComputeGraph graph(Device);
    graph.AddCopy(readback, *Source, 0, 4, 3);
  }
  EXPECT_EQ(readback.Poll(4), EReadbackPoll::Dropped);
  EXPECT_TRUE(readback.Data().empty());
  EXPECT_EQ(readback.Poll(3), EReadbackPoll::Idle);
}

TEST_F(ReadbackTest, ACopyOutsideTheBufferFailsTheGraphAndQueuesNothing) {
  FReadback readback("QVK.GaugeAsync");
  FComputeGraph graph(Device);
  graph.AddCopy(readback, *Source, 12, 8, 0);
  std::string reason;
  EXPECT_FALSE(graph.Execute(&reason));
  EXPECT_NE(reason.find("outside the buffer QVK.Eta"), std::string::npos) << reason;
  EXPECT_EQ(readback.Poll(0), EReadbackPoll::Idle);
}

TEST_F(ReadbackTest, BlockingReadReturnsTheBytesOrItsReason) {
  float out[4] = {};
  ASSERT_TRUE(ReadBufferNow(Device, *Source, 0, 16, out, 1.0));
  EXPECT_EQ(out[3], 4.0f);
  std::string reason;
  EXPECT_FALSE(ReadBufferNow(Device, *Source, 0, 20, out, 1.0, &reason));
  EXPECT_FALSE(reason.empty());
}

} // namespace
} // namespace qvk
