/*
 * Checks the descriptions that ParameterStructInfo gives for kernel parameter structures: member
 * names, kinds, value types, byte offsets and the link to an included structure. Expected offsets
 * and sizes come from offsetof and sizeof on the same C++ structures, so a changed layout needs no
 * new numbers here.
 */
#include "Platform/Compute/QVKKernelParameters.h"

#include "QVKTestKernels.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qvk {
namespace {

using namespace kernel;

TEST(KernelParameters, IncludedStructuresAreFoundUnderTheirMembersOwnNames) {
  const FParameterStructInfo& nested = ParameterStructInfo<FTestNestedParameters>();
  uint32_t offset = 0;
  const FParameterMember* v = nested.Find("V", &offset);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Kind, EParameterKind::ReadWriteBuffer);
  // Find reports the distance from the start of the outer structure: where Items begins, plus
  // where V lies inside it. Levels is a direct member, so its own Offset is already that distance.
  EXPECT_EQ(offset, offsetof(FTestNestedParameters, Items) + offsetof(FTestItemsParameters, V));
  EXPECT_EQ(nested.Find("Levels")->Offset, offsetof(FTestNestedParameters, Levels));
  EXPECT_EQ(nested.Find("NoSuchMember"), nullptr);
}

TEST(KernelParameters, MembersCarryTheirShaderTypes) {
  struct FCase {
    const FParameterStructInfo* Struct;
    const char* Name;
    EParameterKind Kind;
    EParameterType Type;
  };
  const FCase cases[] = {
      {&ParameterStructInfo<FTestItemsParameters>(), "NumItems", EParameterKind::Scalar,
       EParameterType::Uint},
      {&ParameterStructInfo<FTestItemsParameters>(), "Wind", EParameterKind::Scalar,
       EParameterType::Float2},
      {&ParameterStructInfo<FTestItemsParameters>(), "Rain", EParameterKind::ReadBuffer,
       EParameterType::Float4},
      {&ParameterStructInfo<FTestItemsParameters>(), "DtBits", EParameterKind::ReadWriteBuffer,
       EParameterType::Uint},
      {&ParameterStructInfo<FTestPixelsParameters>(), "DepthTex", EParameterKind::Texture,
       EParameterType::Float2},
      {&ParameterStructInfo<FTestPixelsParameters>(), "RainTex", EParameterKind::Texture,
       EParameterType::Float4},
      {&ParameterStructInfo<FTestNestedParameters>(), "Safety", EParameterKind::Scalar,
       EParameterType::Float},
  };
  for (const FCase& c : cases) {
    const FParameterMember* m = c.Struct->Find(c.Name);
    // A missing name ends the test here because the checks below read through m; those only note a
    // mismatch and let the remaining cases run.
    ASSERT_NE(m, nullptr) << c.Name;
    EXPECT_EQ(m->Kind, c.Kind) << c.Name;
    EXPECT_EQ(m->Type, c.Type) << c.Name;
  }
}

TEST(KernelParameters, MetadataFollowsTheGeneratedStructure) {
  const FParameterStructInfo& items = ParameterStructInfo<FTestItemsParameters>();
  EXPECT_STREQ(items.Name, "FTestItemsParameters");
  EXPECT_EQ(items.Size, sizeof(FTestItemsParameters));
  // Must hold before back() is called, which needs a non-empty list. A member added to
  // FTestItemsParameters changes this count.
  ASSERT_EQ(items.Members.size(), 10u);
  EXPECT_STREQ(items.Members.back().Name, "Clock");
  EXPECT_EQ(items.Members.back().Offset, offsetof(FTestItemsParameters, Clock));
  // Compares addresses, so the description of an included structure has to be the very object
  // ParameterStructInfo returns, not an equal copy.
  EXPECT_EQ(ParameterStructInfo<FTestNestedParameters>().Members[0].Included, &items);
}

} // namespace
} // namespace qvk
