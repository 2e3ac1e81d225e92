#include "Platform/Compute/QVKKernelParameters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace qvk {
namespace {

using namespace kernel;

TEST(KernelParameters, IncludedStructuresAreFoundUnderTheirMembersOwnNames) {
  const FParameterStructInfo& soil = ParameterStructInfo<FQVKSoilParameters>();
  uint32_t offset = 0;
  const FParameterMember* eta = soil.Find("Eta", &offset);
  ASSERT_NE(eta, nullptr);
  EXPECT_EQ(eta->Kind, EParameterKind::ReadWriteBuffer);
  EXPECT_EQ(offset, offsetof(FQVKSoilParameters, Sim) + offsetof(FQVKSimParameters, Eta));
  EXPECT_EQ(soil.Find("NodeOpenW")->Offset, offsetof(FQVKSoilParameters, NodeOpenW));
  EXPECT_EQ(soil.Find("NoSuchMember"), nullptr);
}

TEST(KernelParameters, MembersCarryTheirShaderTypes) {
  struct FCase {
    const FParameterStructInfo* Struct;
    const char* Name;
    EParameterKind Kind;
    EParameterType Type;
  };
  const FCase cases[] = {
      {&ParameterStructInfo<FQVKSimParameters>(), "NumNodes", EParameterKind::Scalar,
       EParameterType::Uint},
      {&ParameterStructInfo<FQVKSimParameters>(), "StormVel", EParameterKind::Scalar,
       EParameterType::Float2},
      {&ParameterStructInfo<FQVKSimParameters>(), "NodeRain", EParameterKind::ReadBuffer,
       EParameterType::Float4},
      {&ParameterStructInfo<FQVKSimParameters>(), "DtBits", EParameterKind::ReadWriteBuffer,
       EParameterType::Uint},
      {&ParameterStructInfo<FQVKDepthParameters>(), "DepthTex", EParameterKind::Texture,
       EParameterType::Float2},
      {&ParameterStructInfo<FQVKRadarParameters>(), "RainTex", EParameterKind::Texture,
       EParameterType::Float4},
      {&ParameterStructInfo<FQVKLtsParameters>(), "LtsSafety", EParameterKind::Scalar,
       EParameterType::Float},
  };
  for (const FCase& c : cases) {
    const FParameterMember* m = c.Struct->Find(c.Name);
    ASSERT_NE(m, nullptr) << c.Name;
    EXPECT_EQ(m->Kind, c.Kind) << c.Name;
    EXPECT_EQ(m->Type, c.Type) << c.Name;
  }
}

// A device binds members by name, so a name may appear only once in a flattened structure.
TEST(KernelParameters, NoNameRepeatsOnceIncludedStructuresAreFlattened) {
  const FParameterStructInfo* all[] = {
      &ParameterStructInfo<FQVKSimParameters>(),   &ParameterStructInfo<FQVKDepthParameters>(),
      &ParameterStructInfo<FQVKGaugeParameters>(), &ParameterStructInfo<FQVKRadarParameters>(),
      &ParameterStructInfo<FQVKSoilParameters>(),  &ParameterStructInfo<FQVKLtsParameters>()};
  for (const FParameterStructInfo* s : all) {
    std::set<std::string> names;
    for (const FParameterMember& m : s->Members) {
      if (m.Kind == EParameterKind::Include) {
        for (const FParameterMember& inner : m.Included->Members) {
          EXPECT_TRUE(names.insert(inner.Name).second) << s->Name << " " << inner.Name;
        }
      } else {
        EXPECT_TRUE(names.insert(m.Name).second) << s->Name << " " << m.Name;
      }
    }
  }
}

} // namespace
} // namespace qvk
