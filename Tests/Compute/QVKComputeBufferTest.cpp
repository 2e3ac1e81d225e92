#include "Platform/Compute/QVKComputeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

// A view reads its owner's array in place and keeps it alive after everyone else lets it go;
// an empty array still gets a copy of its single value.
TEST(ComputeBuffer, AViewReadsItsOwnersArrayAndKeepsItAlive) {
  auto owner = std::make_shared<std::vector<float>>(std::vector<float>{1.0f, 2.0f, 3.0f});
  const float* where = owner->data();
  FComputeBufferRef b = CreateBufferView<float>("QVK.NodeLev", *owner, owner);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Data<float>(), where);
  EXPECT_EQ(b->Count(), 3u);
  owner.reset();
  EXPECT_EQ(b->Data<float>()[2], 3.0f);
  FComputeBufferRef e = CreateBufferView<float>("QVK.Tide", {}, std::make_shared<int>(0), 7.0f);
  ASSERT_EQ(e->Count(), 1u);
  EXPECT_EQ(e->Data<float>()[0], 7.0f);
}

TEST(ComputeBuffer, ASizeBeyondMemoryIsRefusedWithAReason) {
  std::string reason;
  EXPECT_FALSE(
      FComputeBuffer::Create("QVK.Record", EBufferElement::Float, uint64_t(1) << 62, &reason));
  EXPECT_NE(reason.find("QVK.Record"), std::string::npos);
}

} // namespace
} // namespace qvk
