#include "Platform/Compute/QVKKernelParameters.h"

#include <cstddef>
#include <cstring>

namespace qvk {

// Shader type of each element and scalar type name of the member lists.
#define QVK_TYPE_CODE_uint EParameterType::Uint
#define QVK_TYPE_CODE_float EParameterType::Float
#define QVK_TYPE_CODE_float2 EParameterType::Float2
#define QVK_TYPE_CODE_float4 EParameterType::Float4

#define QVK_META_S(T, N)                                                                           \
  FParameterMember{#N, EParameterKind::Scalar, QVK_TYPE_CODE_##T,                                  \
                   static_cast<uint32_t>(offsetof(FStruct, N)), nullptr},
#define QVK_META_RO(T, N)                                                                          \
  FParameterMember{#N, EParameterKind::ReadBuffer, QVK_TYPE_CODE_##T,                              \
                   static_cast<uint32_t>(offsetof(FStruct, N)), nullptr},
#define QVK_META_RW(T, N)                                                                          \
  FParameterMember{#N, EParameterKind::ReadWriteBuffer, QVK_TYPE_CODE_##T,                         \
                   static_cast<uint32_t>(offsetof(FStruct, N)), nullptr},
#define QVK_META_TX(T, N)                                                                          \
  FParameterMember{#N, EParameterKind::Texture, QVK_TYPE_CODE_##T,                                 \
                   static_cast<uint32_t>(offsetof(FStruct, N)), nullptr},
#define QVK_META_IN(T, N)                                                                          \
  FParameterMember{#N, EParameterKind::Include, EParameterType::Struct,                            \
                   static_cast<uint32_t>(offsetof(FStruct, N)),                                    \
                   &ParameterStructInfo<kernel::T>()},

#define QVK_DEFINE_STRUCT_INFO(TYPE, LIST)                                                         \
  template <> const FParameterStructInfo& ParameterStructInfo<kernel::TYPE>() {                    \
    using FStruct = kernel::TYPE;                                                                  \
    static const FParameterMember members[] = {                                                    \
        LIST(QVK_META_S, QVK_META_RO, QVK_META_RW, QVK_META_TX, QVK_META_IN)};                     \
    static const FParameterStructInfo info{#TYPE, static_cast<uint32_t>(sizeof(FStruct)),          \
                                           std::span<const FParameterMember>(members)};            \
    return info;                                                                                   \
  }

QVK_DEFINE_STRUCT_INFO(FQVKSimParameters, QVK_SIM_PARAMETERS)
QVK_DEFINE_STRUCT_INFO(FQVKDepthParameters, QVK_DEPTH_PARAMETERS)
QVK_DEFINE_STRUCT_INFO(FQVKGaugeParameters, QVK_GAUGE_PARAMETERS)
QVK_DEFINE_STRUCT_INFO(FQVKRadarParameters, QVK_RADAR_PARAMETERS)
QVK_DEFINE_STRUCT_INFO(FQVKSoilParameters, QVK_SOIL_PARAMETERS)
QVK_DEFINE_STRUCT_INFO(FQVKLtsParameters, QVK_LTS_PARAMETERS)

const FParameterMember* FParameterStructInfo::Find(const char* name, uint32_t* offset) const {
  for (const FParameterMember& m : Members) {
    if (m.Kind == EParameterKind::Include && m.Included != nullptr) {
      uint32_t inner = 0;
      if (const FParameterMember* found = m.Included->Find(name, &inner)) {
        if (offset != nullptr) {
          *offset = m.Offset + inner;
        }
        return found;
      }
    } else if (std::strcmp(m.Name, name) == 0) {
      if (offset != nullptr) {
        *offset = m.Offset;
      }
      return &m;
    }
  }
  return nullptr;
}

} // namespace qvk
