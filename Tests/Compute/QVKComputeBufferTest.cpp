#include "Platform/Compute/QVKComputeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include <unistd.h>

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

// The resident memory of this process, in bytes.
uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  uint64_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A large zero-filled buffer (records a run may never reach) takes memory only where it is
// written; small and large ones alike read zero everywhere and keep what is written.
TEST(ComputeBuffer, ALargeZeroBufferTakesMemoryOnlyWhereWritten) {
  const struct {
    const char* Name;
    uint64_t Count;
  } cases[] = {{"small", 1000},
               {"just under a mapping of its own", (uint64_t(1) << 18) - 16},
               {"a mapping of its own", uint64_t(1) << 18},
               {"not whole huge pages", (uint64_t(3) << 18) + 5},
               {"large", uint64_t(64) << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint64_t before = ResidentBytes();
    FComputeBufferRef b = FComputeBuffer::Create("QVK.Record", EBufferElement::Float, c.Count);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Count(), c.Count);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->RawData()) % 64, 0u);
    float* data = b->Data<float>();
    const uint64_t last = c.Count - 1;
    data[last] = 5.0f;
    if (c.Count >= (uint64_t(64) << 20)) {
      // 256 MB asked for, two pages written.
      EXPECT_LT(ResidentBytes(), before + (uint64_t(16) << 20));
    }
    for (const uint64_t i : {uint64_t{0}, c.Count / 2, last - 1}) {
      EXPECT_EQ(data[i], 0.0f) << "element " << i;
    }
    EXPECT_EQ(data[last], 5.0f);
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

// A view of a large array, whose whole huge pages it lets the system make huge, reads every
// element as its owner holds it, however the array lies against those pages.
TEST(ComputeBuffer, ALargeViewReadsEveryElementAsItsOwnerHoldsIt) {
  for (const size_t skip : {size_t{0}, size_t{1}, size_t{12345}}) {
    SCOPED_TRACE(skip);
    auto owner = std::make_shared<std::vector<kernel::uint>>((size_t(3) << 20) + 7);
    for (size_t i = 0; i < owner->size(); ++i) {
      (*owner)[i] = static_cast<kernel::uint>(i * 2654435761u);
    }
    const std::span<const kernel::uint> data = std::span<const kernel::uint>(*owner).subspan(skip);
    FComputeBufferRef b = CreateBufferView<kernel::uint>("QVK.NodeLinks", data, owner);
    ASSERT_TRUE(b);
    uint64_t wrong = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      wrong += b->Data<kernel::uint>()[i] != static_cast<kernel::uint>((i + skip) * 2654435761u);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Large buffers are filled and copied in pieces side by side: every element up to the last one
// of the last, partly filled piece holds its value, whatever the element's size.
TEST(ComputeBuffer, LargeFillsAndCopiesReachEveryElement) {
  struct FCase {
    const char* Name;
    uint64_t Count;
  };
  const FCase cases[] = {{"one element", 1},
                         {"just under a piece of floats", (1u << 18) - 1},
                         {"several pieces and a part", 3 * (1u << 18) + 5}};
  for (const FCase& c : cases) {
    FComputeBufferRef f = CreateBufferFilled<float>("QVK.Scale", c.Count, 1.5f);
    FComputeBufferRef r =
        CreateBufferFilled<kernel::float4>("QVK.NodeRow", c.Count, kernel::float4{1, 2, -1, 4});
    FComputeBufferRef z = FComputeBuffer::Create("QVK.Q", EBufferElement::Float2, c.Count);
    std::vector<kernel::uint> source(c.Count);
    for (uint64_t i = 0; i < c.Count; ++i) {
      source[i] = static_cast<kernel::uint>(i * 2654435761u);
    }
    FComputeBufferRef u = CreateBufferFrom<kernel::uint>("QVK.LinkA", source);
    ASSERT_TRUE(f && r && z && u) << c.Name;
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < c.Count; ++i) {
      const kernel::float4 row = r->Data<kernel::float4>()[i];
      const kernel::float2 zero = z->Data<kernel::float2>()[i];
      wrong += f->Data<float>()[i] != 1.5f || row.x != 1 || row.y != 2 || row.z != -1 ||
                       row.w != 4 || zero.x != 0 || zero.y != 0 ||
                       u->Data<kernel::uint>()[i] != source[i]
                   ? 1
                   : 0;
    }
    EXPECT_EQ(wrong, 0u) << c.Name;
  }
}

TEST(ComputeBuffer, ASizeBeyondMemoryIsRefusedWithAReason) {
  std::string reason;
  EXPECT_FALSE(
      FComputeBuffer::Create("QVK.Record", EBufferElement::Float, uint64_t(1) << 62, &reason));
  EXPECT_NE(reason.find("QVK.Record"), std::string::npos);
}

} // namespace
} // namespace qvk
