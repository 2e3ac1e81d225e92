#include "Solver/QVKGpuSolverState.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace {

template <class T> T LoadValue(const std::atomic<T>& value) {
  return value.load(std::memory_order_relaxed);
}
template <class T> const T& LoadValue(const T& value) {
  return value;
}

template <class T> const T* ReadView(const qvk::FComputeBufferRef& buffer) {
  return buffer ? buffer->Data<T>() : nullptr;
}
template <class T> T* WriteView(const qvk::FComputeBufferRef& buffer) {
  return buffer ? buffer->Data<T>() : nullptr;
}

// Every scalar member takes the state's setting of the same name and every buffer member the
// state's buffer of the same name; members the state has no namesake for stay at their defaults
// (DtDiag 0, textures unbound).
template <class TParams, class TState> void FillFromState(TParams& p, const TState& s) {
  using namespace qvk::kernel;
#define QVK_FILL_S(T, N)                                                                           \
  if constexpr (requires { s.N; }) {                                                               \
    p.N = static_cast<T>(LoadValue(s.N));                                                          \
  }
#define QVK_FILL_RO(T, N)                                                                          \
  if constexpr (requires { s.N; }) {                                                               \
    p.N = ReadView<T>(s.N);                                                                        \
  }
#define QVK_FILL_RW(T, N)                                                                          \
  if constexpr (requires { s.N; }) {                                                               \
    p.N = WriteView<T>(s.N);                                                                       \
  }
#define QVK_FILL_TX(T, N)
#define QVK_FILL_IN(T, N) FillFromState(p.N, s);
  if constexpr (std::is_same_v<TParams, FQVKSimParameters>) {
    QVK_SIM_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  } else if constexpr (std::is_same_v<TParams, FQVKSoilParameters>) {
    QVK_SOIL_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  } else if constexpr (std::is_same_v<TParams, FQVKLtsParameters>) {
    QVK_LTS_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  } else if constexpr (std::is_same_v<TParams, FQVKRadarParameters>) {
    QVK_RADAR_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  } else if constexpr (std::is_same_v<TParams, FQVKDepthParameters>) {
    QVK_DEPTH_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  } else if constexpr (std::is_same_v<TParams, FQVKGaugeParameters>) {
    QVK_GAUGE_PARAMETERS(QVK_FILL_S, QVK_FILL_RO, QVK_FILL_RW, QVK_FILL_TX, QVK_FILL_IN)
  }
#undef QVK_FILL_S
#undef QVK_FILL_RO
#undef QVK_FILL_RW
#undef QVK_FILL_TX
#undef QVK_FILL_IN
}

} // namespace

FQVKGpuSolverState::FQVKGpuSolverState(qvk::FComputeDeviceRef device) : Device(std::move(device)) {
  if (!Device) {
    Device = qvk::GetComputeDevice();
  }
}

// Buffers, readbacks and arrays release themselves; nothing else is owned.
FQVKGpuSolverState::~FQVKGpuSolverState() = default;

void FQVKGpuSolverState::SetInitError(const std::string& reason) {
  qvk::FScopeLock lock(Lock);
  InitError = reason;
}

FQVKSimParameters FQVKGpuSolverState::FillSimParameters() const {
  FQVKSimParameters p;
  FillFromState(p, *this);
  p.SoilHours = std::max(SoilHours, 0.1f);
  p.DtDiag = 0;
  if (!bHasNodeXY) {
    // Without a position per compartment the band has nowhere to be.
    p.BandOn = 0.0f;
  }
  return p;
}

FQVKSoilParameters FQVKGpuSolverState::FillSoilParameters() const {
  FQVKSoilParameters p;
  FillFromState(p, *this);
  p.Sim = FillSimParameters();
  // One buffer is never bound read-only and writable in the same pass: the soil kernels read
  // and write the ground state through NodeOpenW, and NodeOpen shows the hill buffer.
  p.Sim.NodeOpen = ReadView<float>(NodeHill);
  p.NodeOpenW = WriteView<float>(NodeOpen);
  if (!bDrains) {
    p.NodeDrainCap = nullptr;
    p.NodeDrainTo = nullptr;
    p.DrainInPtr = nullptr;
    p.DrainInSrc = nullptr;
    p.DrainOut = nullptr;
  }
  if (!bRecharge) {
    p.NodeRecharge = nullptr;
  }
  return p;
}

FQVKLtsParameters FQVKGpuSolverState::FillLtsParameters() const {
  FQVKLtsParameters p;
  FillFromState(p, *this);
  p.Sim = FillSimParameters();
  p.SubIdx = static_cast<uint32_t>(SubIdx);
  p.MaxLevel = static_cast<uint32_t>(std::clamp(MaxLevel, 0, 8));
  p.LtsSafety = 0.9f;
  return p;
}

FQVKRadarParameters FQVKGpuSolverState::FillRadarParameters(uint32_t width, uint32_t height) const {
  FQVKRadarParameters p;
  FillFromState(p, *this);
  p.RadarW = width;
  p.RadarH = height;
  const uint32_t w = std::max<uint32_t>(width, 1);
  p.RadarStep = std::max<uint32_t>(1, (static_cast<uint32_t>(std::max(PixW, 0)) + w - 1) / w);
  p.OroGrid = ReadView<qvk::kernel::float2>(Oro);
  p.EtaRead = ReadView<float>(bShowFrame && ShowEta ? ShowEta : Eta);
  p.ClockRead = ReadView<float>(bShowFrame && ShowClock ? ShowClock : Clock);
  if (!bHasNodeXY) {
    p.BandOn = 0.0f;
  }
  // The probe members, the flood switch and the textures are the caller's.
  p.ProbeXY = {};
  p.ProbeNodeA = 0;
  p.ProbeNodeB = 0;
  p.ProbeOut = nullptr;
  return p;
}
