#pragma once
// The six kernel parameter structures, generated from the one member list so that host, kernels
// and any later device cannot drift apart, with the metadata a device binds them by.

#include "Platform/Compute/QVKKernelParameterList.h"
#include "Platform/Compute/QVKKernelTypes.h"

#include <cstdint>
#include <span>

namespace qvk::kernel {

#define QVK_PARAM_FIELD_S(T, N) T N{};
#define QVK_PARAM_FIELD_RO(T, N) const T* N = nullptr;
#define QVK_PARAM_FIELD_RW(T, N) T* N = nullptr;
#define QVK_PARAM_FIELD_TX(T, N) FTexture2D N{};
#define QVK_PARAM_FIELD_IN(T, N) T N{};
#define QVK_PARAM_FIELDS(LIST)                                                                     \
  LIST(QVK_PARAM_FIELD_S, QVK_PARAM_FIELD_RO, QVK_PARAM_FIELD_RW, QVK_PARAM_FIELD_TX,              \
       QVK_PARAM_FIELD_IN)

struct FQVKSimParameters {
  QVK_PARAM_FIELDS(QVK_SIM_PARAMETERS)
};
struct FQVKDepthParameters {
  QVK_PARAM_FIELDS(QVK_DEPTH_PARAMETERS)
};
struct FQVKGaugeParameters {
  QVK_PARAM_FIELDS(QVK_GAUGE_PARAMETERS)
};
struct FQVKRadarParameters {
  QVK_PARAM_FIELDS(QVK_RADAR_PARAMETERS)
};
struct FQVKSoilParameters {
  QVK_PARAM_FIELDS(QVK_SOIL_PARAMETERS)
};
struct FQVKLtsParameters {
  QVK_PARAM_FIELDS(QVK_LTS_PARAMETERS)
};

#undef QVK_PARAM_FIELDS
#undef QVK_PARAM_FIELD_S
#undef QVK_PARAM_FIELD_RO
#undef QVK_PARAM_FIELD_RW
#undef QVK_PARAM_FIELD_TX
#undef QVK_PARAM_FIELD_IN

} // namespace qvk::kernel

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

// Metadata of one structure, built on first use and kept until the program exits.
template <class T> const FParameterStructInfo& ParameterStructInfo();

template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKSimParameters>();
template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKDepthParameters>();
template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKGaugeParameters>();
template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKRadarParameters>();
template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKSoilParameters>();
template <> const FParameterStructInfo& ParameterStructInfo<kernel::FQVKLtsParameters>();

} // namespace qvk
