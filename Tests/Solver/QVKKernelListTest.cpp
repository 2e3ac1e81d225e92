// The flood kernels' table and parameter structures, as the kernel list generates them and the
// solver registers them with the compute device.
#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKComputeDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace qvk {
namespace {

using namespace kernel;

// Lookup goes by the shader's entry point and hands back an id, and that id then opens the
// kernel's row. Two kernels from different source files are spot-checked here; the next test
// covers the whole list.
TEST(FloodKernelList, EveryKernelIsDeclaredWithItsStructureAndSource) {
  RegisterSolverKernels();
  FKernelId k;
  // An assertion rather than an expectation, because the lines below index the table with k, which
  // means nothing if the lookup failed.
  ASSERT_TRUE(FindKernel("LtsNodeUpdateCS", k));
  EXPECT_TRUE(k == EQVKKernel::LtsNodeUpdateCS);
  EXPECT_STREQ(KernelInfo(k).ClassName, "FQVKLtsNodeUpdateCS");
  EXPECT_STREQ(KernelInfo(k).SourcePath, "/Plugin/QVKSim/Private/QVKSimLTS.usf");
  EXPECT_STREQ(KernelInfo(k).Params->Name, "FQVKLtsParameters");
  ASSERT_TRUE(FindKernel("RadarCS", k));
  EXPECT_STREQ(KernelInfo(k).SourcePath, "/Plugin/QVKSim/Private/QVKSim.usf");
  EXPECT_EQ(KernelInfo(k).Shape, EDispatchShape::Pixels);
  EXPECT_EQ(KernelInfo(k).GroupX, 8u);
  EXPECT_FALSE(FindKernel("NoSuchCS", k));
}

// Each id names its own row, and every kernel of the list has a body on the CPU device.
TEST(FloodKernelList, EveryIdIsItsRowAndRunsOnTheProcessor) {
  RegisterSolverKernels();
  // Registration also ran in the test above when both share a process, so this count holds only if
  // registering again adds no rows. It also bounds the loop, whose casts assume that ids run from
  // 0 to NumKernels - 1.
  ASSERT_EQ(NumRegisteredKernels(), NumKernels);
  FCpuComputeDevice device(1);
  for (uint32_t i = 0; i < NumKernels; ++i) {
    const FKernelInfo& info = KernelInfo(static_cast<EQVKKernel>(i));
    FKernelId found;
    // A round trip from row to entry point to id and back to the row. Two rows sharing an entry
    // point would fail here, since one name cannot lead to both indices.
    ASSERT_TRUE(FindKernel(info.EntryPoint, found)) << info.EntryPoint;
    EXPECT_EQ(found.Index(), i) << info.EntryPoint;
    EXPECT_EQ(std::string("FQVK") + info.EntryPoint, info.ClassName);
    EXPECT_TRUE(device.HasKernel(found)) << info.EntryPoint;
  }
}

TEST(FloodKernelParameters, IncludedStructuresAreFoundUnderTheirMembersOwnNames) {
  const FParameterStructInfo& soil = ParameterStructInfo<FQVKSoilParameters>();
  uint32_t offset = 0;
  const FParameterMember* eta = soil.Find("Eta", &offset);
  ASSERT_NE(eta, nullptr);
  EXPECT_EQ(eta->Kind, EParameterKind::ReadWriteBuffer);
  // Eta is declared in the included structure, so the offset handed out is counted from the start
  // of the outer one: where Sim sits, plus where Eta sits inside Sim.
  EXPECT_EQ(offset, offsetof(FQVKSoilParameters, Sim) + offsetof(FQVKSimParameters, Eta));
  EXPECT_EQ(soil.Find("NodeOpenW")->Offset, offsetof(FQVKSoilParameters, NodeOpenW));
  EXPECT_EQ(soil.Find("NoSuchMember"), nullptr);
}

TEST(FloodKernelParameters, MembersCarryTheirShaderTypes) {
  struct FCase {
    const FParameterStructInfo* Struct;
    const char* Name;
    EParameterKind Kind;
    EParameterType Type;
  };
  // For buffers and textures the type is that of one element, so NodeRain is a read-only buffer of
  // Float4.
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
TEST(FloodKernelParameters, NoNameRepeatsOnceIncludedStructuresAreFlattened) {
  // The list is kept by hand: a new parameter structure is checked only once it is added here.
  const FParameterStructInfo* all[] = {
      &ParameterStructInfo<FQVKSimParameters>(),   &ParameterStructInfo<FQVKDepthParameters>(),
      &ParameterStructInfo<FQVKGaugeParameters>(), &ParameterStructInfo<FQVKRadarParameters>(),
      &ParameterStructInfo<FQVKSoilParameters>(),  &ParameterStructInfo<FQVKLtsParameters>()};
  for (const FParameterStructInfo* s : all) {
    // Starts empty for each structure, so two structures may use the same name.
    std::set<std::string> names;
    for (const FParameterMember& m : s->Members) {
      // An include's own name is not entered; its members stand in its place, one level deep.
      if (m.Kind == EParameterKind::Include) {
        for (const FParameterMember& inner : m.Included->Members) {
          // A second Eta beside the included one would make insert return false, and the message
          // names both structure and member.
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
