#include "Platform/Compute/QVKComputeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qvk {
namespace {

TEST(ComputeBuffer, HoldsAtLeastOneZeroElementOfItsType) {
  struct FCase {
    EBufferElement Element;
    uint64_t Asked;
    uint64_t Count;
    uint64_t Bytes;
  };
  const FCase cases[] = {{EBufferElement::Float, 0, 1, 4},
                         {EBufferElement::Uint, 3, 3, 12},
                         {EBufferElement::Float2, 5, 5, 40},
                         {EBufferElement::Float4, 2, 2, 32}};
  for (const FCase& c : cases) {
    FComputeBufferRef b = FComputeBuffer::Create("QVK.Test", c.Element, c.Asked);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Count(), c.Count);
    EXPECT_EQ(b->Bytes(), c.Bytes);
    for (uint64_t i = 0; i < c.Bytes; ++i) {
      EXPECT_EQ(b->RawData()[i], std::byte{0});
    }
  }
}

TEST(ComputeBuffer, TypedViewsOnlyForItsOwnElementType) {
  FComputeBufferRef b = FComputeBuffer::Create("QVK.NodeXY", EBufferElement::Float2, 4);
  EXPECT_NE(b->Data<kernel::float2>(), nullptr);
  EXPECT_EQ(b->Data<float>(), nullptr);
  EXPECT_TRUE(b->Span<kernel::uint>().empty());
  EXPECT_EQ(b->Span<kernel::float2>().size(), 4u);
  EXPECT_EQ(b->Name(), "QVK.NodeXY");
}

TEST(ComputeBuffer, FromAnEmptyArrayHoldsTheGivenSingleValue) {
  FComputeBufferRef b = CreateBufferFrom<kernel::float4>("QVK.NodeRain", {}, {0, 0, 0, 1});
  ASSERT_EQ(b->Count(), 1u);
  EXPECT_EQ(b->Data<kernel::float4>()[0].w, 1.0f);
  const std::vector<kernel::uint> ptr{0, 2, 5};
  FComputeBufferRef c = CreateBufferFrom<kernel::uint>("QVK.LinkPtr", ptr);
  EXPECT_EQ(c->Data<kernel::uint>()[2], 5u);
}

TEST(ComputeBuffer, ASizeBeyondMemoryIsRefusedWithAReason) {
  std::string reason;
  EXPECT_FALSE(
      FComputeBuffer::Create("QVK.Record", EBufferElement::Float, uint64_t(1) << 62, &reason));
  EXPECT_NE(reason.find("QVK.Record"), std::string::npos);
}

} // namespace
} // namespace qvk
