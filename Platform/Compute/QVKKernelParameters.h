#pragma once
// Kernel parameter structures and the metadata a device binds them by, both generated from one
// member list per structure so that host, kernels and any later device cannot drift apart. The
// member lists belong to whoever writes the kernels; a list is a macro LIST(S, RO, RW, TX, IN)
// whose entries are
//   S(type, name)    scalar
//   RO(type, name)   read-only buffer of `type` elements
//   RW(type, name)   read-write buffer of `type` elements
//   TX(type, name)   writable 2-D texture of `type` texels
//   IN(struct, name) an included structure
// with element and scalar types uint, float, float2 and float4.

#include "Platform/Compute/QVKKernelTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvk {

enum class EParameterKind : uint8_t { Scalar, ReadBuffer, ReadWriteBuffer, Texture, Include };
enum class EParameterType : uint8_t { Uint, Float, Float2, Float4, Struct };

struct FParameterStructInfo;

struct FParameterMember {
  const char* Name = "";
  EParameterKind Kind = EParameterKind::Scalar;
  EParameterType Type = EParameterType::Uint;
  uint32_t Offset = 0;
  const FParameterStructInfo* Included = nullptr;
};

struct FParameterStructInfo {
  const char* Name = "";
  uint32_t Size = 0;
  std::span<const FParameterMember> Members;

  // The member of that name, looking into included structures; nullptr when there is none.
  // `offset` receives its byte offset from the start of this structure.
  const FParameterMember* Find(const char* name, uint32_t* offset = nullptr) const;
};

// Metadata of one structure, built on first use and kept until the program exits; each
// structure declares and defines its own (the macros below).
template <class T> const FParameterStructInfo& ParameterStructInfo();

} // namespace qvk

// The structure TYPE from its member list, written inside namespace qvk::kernel.
#define QVK_PARAM_FIELD_S(T, N) T N{};
#define QVK_PARAM_FIELD_RO(T, N) const T* N = nullptr;
#define QVK_PARAM_FIELD_RW(T, N) T* N = nullptr;
#define QVK_PARAM_FIELD_TX(T, N) FTexture2D N{};
#define QVK_PARAM_FIELD_IN(T, N) T N{};
#define QVK_PARAMETER_STRUCT(TYPE, LIST)                                                           \
  struct TYPE {                                                                                    \
    LIST(QVK_PARAM_FIELD_S, QVK_PARAM_FIELD_RO, QVK_PARAM_FIELD_RW, QVK_PARAM_FIELD_TX,            \
         QVK_PARAM_FIELD_IN)                                                                       \
  };

// Declares the metadata of qvk::kernel::TYPE, written inside namespace qvk.
#define QVK_DECLARE_PARAMETER_STRUCT_INFO(TYPE)                                                    \
  template <> const FParameterStructInfo& ParameterStructInfo<kernel::TYPE>();

// Defines it from the same member list, in one source file, inside namespace qvk.
#define QVK_PARAM_TYPE_CODE_uint ::qvk::EParameterType::Uint
#define QVK_PARAM_TYPE_CODE_float ::qvk::EParameterType::Float
#define QVK_PARAM_TYPE_CODE_float2 ::qvk::EParameterType::Float2
#define QVK_PARAM_TYPE_CODE_float4 ::qvk::EParameterType::Float4
#define QVK_PARAM_META(KIND, T, N)                                                                 \
  ::qvk::FParameterMember{#N, ::qvk::EParameterKind::KIND, QVK_PARAM_TYPE_CODE_##T,                \
                          static_cast<uint32_t>(offsetof(FStruct, N)), nullptr},
#define QVK_PARAM_META_S(T, N) QVK_PARAM_META(Scalar, T, N)
#define QVK_PARAM_META_RO(T, N) QVK_PARAM_META(ReadBuffer, T, N)
#define QVK_PARAM_META_RW(T, N) QVK_PARAM_META(ReadWriteBuffer, T, N)
#define QVK_PARAM_META_TX(T, N) QVK_PARAM_META(Texture, T, N)
#define QVK_PARAM_META_IN(T, N)                                                                    \
  ::qvk::FParameterMember{#N, ::qvk::EParameterKind::Include, ::qvk::EParameterType::Struct,       \
                          static_cast<uint32_t>(offsetof(FStruct, N)),                             \
                          &::qvk::ParameterStructInfo<::qvk::kernel::T>()},
#define QVK_DEFINE_PARAMETER_STRUCT_INFO(TYPE, LIST)                                               \
  template <> const FParameterStructInfo& ParameterStructInfo<kernel::TYPE>() {                    \
    using FStruct = kernel::TYPE;                                                                  \
    static const FParameterMember members[] = {LIST(QVK_PARAM_META_S, QVK_PARAM_META_RO,           \
                                                    QVK_PARAM_META_RW, QVK_PARAM_META_TX,          \
                                                    QVK_PARAM_META_IN)};                           \
    static const FParameterStructInfo info{#TYPE, static_cast<uint32_t>(sizeof(FStruct)),          \
                                           std::span<const FParameterMember>(members)};            \
    return info;                                                                                   \
  }
