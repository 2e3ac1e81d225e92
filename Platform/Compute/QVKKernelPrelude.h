#pragma once
// The CPU device's prelude to the portable kernel sources. It defines what the sources expect
// of their device: the scalar and vector types, the buffer qualifiers, the math functions (by
// their OpenCL C names), the min-reduction and texture writes, and the entry-point macros. A
// source is included after this header (and after its parameter structures) inside namespace
// qvk::kernel; each entry point becomes an inline per-item function, and QVK_CPU_ENTRY_* wraps
// it in a loop over a range of items. It knows no model: the site and the solver compile the
// flood model's sources through it, the compute tests their own small kernels.

#include "Platform/Compute/QVKHalf.h"
#include "Platform/Compute/QVKKernelParameters.h"
#include "Platform/Compute/QVKKernels.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qvk::kernel {

inline float max(float a, float b) {
  return a > b ? a : b;
}
inline float min(float a, float b) {
  return a < b ? a : b;
}
inline uint max(uint a, uint b) {
  return a > b ? a : b;
}
inline uint min(uint a, uint b) {
  return a < b ? a : b;
}
inline float clamp(float x, float lo, float hi) {
  return min(max(x, lo), hi);
}
inline uint clamp(uint x, uint lo, uint hi) {
  return min(max(x, lo), hi);
}
inline float fabs(float x) {
  return std::fabs(x);
}
inline float sqrt(float x) {
  return std::sqrt(x);
}
inline float floor(float x) {
  return std::floor(x);
}
inline float ceil(float x) {
  return std::ceil(x);
}
inline float exp(float x) {
  return std::exp(x);
}
inline float expm1(float x) {
  return std::expm1(x);
}
inline float sin(float x) {
  return std::sin(x);
}
inline float cos(float x) {
  return std::cos(x);
}
inline uint as_uint(float x) {
  return std::bit_cast<uint>(x);
}
inline float as_float(uint x) {
  return std::bit_cast<float>(x);
}

// The minimum of a pass over one word: each thread keeps its own and the device folds them
// after the pass. A second target in the same pass falls back to a real atomic minimum.
inline void AtomicMinUint(FThreadContext* context, uint* target, uint value) {
  if (context->MinTarget != target) {
    if (context->MinTarget != nullptr) {
      std::atomic_ref<uint> word(*context->MinTarget);
      uint old = word.load(std::memory_order_relaxed);
      while (context->MinValue < old &&
             !word.compare_exchange_weak(old, context->MinValue, std::memory_order_relaxed)) {
      }
    }
    context->MinTarget = target;
    context->MinValue = value;
    return;
  }
  context->MinValue = value < context->MinValue ? value : context->MinValue;
}

// The same for a minimum that a pass takes on rare items only (a flag), kept out of the item's
// code so that the common path stays as small as it was.
[[gnu::noinline, gnu::cold]] inline void RareMinUint(FThreadContext* context, uint* target,
                                                     uint value) {
  AtomicMinUint(context, target, value);
}

inline void TextureWrite(const FTexture2D& texture, uint x, uint y, float4 value) {
  if (texture.Data == nullptr || x >= texture.Width || y >= texture.Height) {
    return;
  }
  const uint64_t index = uint64_t(y) * texture.Width + x;
  if (texture.Format == TextureRG32F) {
    float* texel = static_cast<float*>(texture.Data) + index * 2;
    texel[0] = value.x;
    texel[1] = value.y;
  } else {
    uint16_t* texel = static_cast<uint16_t*>(texture.Data) + index * 4;
    texel[0] = FloatToHalf(value.x);
    texel[1] = FloatToHalf(value.y);
    texel[2] = FloatToHalf(value.z);
    texel[3] = FloatToHalf(value.w);
  }
}

inline float2 make_float2(float x, float y) {
  return float2{x, y};
}
inline float4 make_float4(float x, float y, float z, float w) {
  return float4{x, y, z, w};
}

} // namespace qvk::kernel

// Qualifiers and helpers of the portable subset. The helpers are always inlined: a call in a
// kernel's item loop (the flux of a link) costs more than its body and keeps the loop scalar.
#define QVK_INLINE static inline __attribute__((always_inline))
#define QVK_RO(T) const T*
#define QVK_RW(T) T*

// Entry points. The body sees its parameter structure as P and its item as QVK_ITEM (1-D),
// QVK_PIXEL_X and QVK_PIXEL_Y (2-D). Every 1-D kernel also receives the slot in which a kernel
// of lanes notes an item to finish later (null where none is asked for) and its uniforms.
#define QVK_KERNEL_1D(NAME, PARAMS, GROUP)                                                         \
  inline constexpr bool NAME##_InLanes = false;                                                    \
  inline constexpr bool NAME##_TakesMin = false;                                                   \
  QVK_INLINE void NAME##_Ahead(const PARAMS*, uint, uint) {}                                       \
  QVK_INLINE uint NAME##_Count(const PARAMS*) {                                                    \
    return 0xFFFFFFFFu;                                                                            \
  }                                                                                                \
  QVK_INLINE float4 NAME##_Uniforms(const PARAMS*) {                                               \
    return float4{};                                                                               \
  }                                                                                                \
  QVK_INLINE uint NAME##_Lanes(const PARAMS*) {                                                    \
    return 0u;                                                                                     \
  }                                                                                                \
  QVK_INLINE uint* NAME##_MinWord(const PARAMS*) {                                                 \
    return nullptr;                                                                                \
  }                                                                                                \
  QVK_INLINE void NAME(const PARAMS* P, [[maybe_unused]] const uint QVK_item,                      \
                       [[maybe_unused]] FThreadContext* QVK_context,                               \
                       [[maybe_unused]] uint* QVK_later,                                           \
                       [[maybe_unused]] const float4 QVK_uniforms)
// A 1-D kernel whose items may run side by side: no item reads what another item of the pass
// writes, the device runs only items below P->COUNT (the body has no such test), and an item
// whose end needs branches (a loop of its own, a rare case) may leave it with QVK_FINISH_LATER.
// UNIFORMS(P) gives what every item of the pass reads alike from buffers (QVK_UNIFORMS in the
// body): the CPU device reads it once, since it cannot know that no item's store changes it.
// The CPU device runs such a kernel in two sweeps over blocks of items: the first without those
// branches, which the compiler turns into vector code, the second over the items left; where
// LANES(P) is 0 (a pass whose items would all be left), it runs each item once instead.
#define QVK_KERNEL_1D_LANES(NAME, PARAMS, GROUP, COUNT, UNIFORMS, LANES)                           \
  QVK_INLINE void NAME##_Ahead(const PARAMS*, uint, uint) {}                                       \
  QVK_KERNEL_1D_LANES_ITEMS(NAME, PARAMS, COUNT, UNIFORMS, LANES)
// The same for a kernel whose items left to the second sweep read memory that the first sweep did
// not (a rare item's own list): AHEAD(P, item, far) asks for it, and the CPU device calls it for
// each item left, twice before its turn, so that the reads of several items overlap: first with
// far 1, when it may ask only for what lies at addresses the item gives (its own entries), then
// with far 0, when it may read those and ask for what they point to.
#define QVK_KERNEL_1D_LANES_AHEAD(NAME, PARAMS, GROUP, COUNT, UNIFORMS, LANES, AHEAD)              \
  QVK_INLINE void NAME##_Ahead(const PARAMS* P, uint item, uint far) {                             \
    AHEAD(P, item, far);                                                                           \
  }                                                                                                \
  QVK_KERNEL_1D_LANES_ITEMS(NAME, PARAMS, COUNT, UNIFORMS, LANES)
#define QVK_KERNEL_1D_LANES_ITEMS(NAME, PARAMS, COUNT, UNIFORMS, LANES)                            \
  QVK_KERNEL_1D_LANES_HEAD(NAME, PARAMS, COUNT, UNIFORMS, LANES, false, QVK_NO_MIN_WORD)           \
  QVK_INLINE void NAME(const PARAMS* P, [[maybe_unused]] const uint QVK_item,                      \
                       [[maybe_unused]] FThreadContext* QVK_context,                               \
                       [[maybe_unused]] uint* QVK_later,                                           \
                       [[maybe_unused]] const float4 QVK_uniforms)
// What the CPU device asks of every kernel of lanes: whether it takes a minimum, its item count,
// uniforms, whether to run in lanes, and its minimum's word (null where it takes none).
#define QVK_NO_MIN_WORD(P) nullptr
#define QVK_KERNEL_1D_LANES_HEAD(NAME, PARAMS, COUNT, UNIFORMS, LANES, TAKES_MIN, MINWORD)         \
  inline constexpr bool NAME##_InLanes = true;                                                     \
  inline constexpr bool NAME##_TakesMin = TAKES_MIN;                                               \
  QVK_INLINE uint NAME##_Count(const PARAMS* P) {                                                  \
    return P->COUNT;                                                                               \
  }                                                                                                \
  QVK_INLINE float4 NAME##_Uniforms(const PARAMS* P) {                                             \
    return UNIFORMS(P);                                                                            \
  }                                                                                                \
  QVK_INLINE uint NAME##_Lanes(const PARAMS* P) {                                                  \
    return LANES(P);                                                                               \
  }                                                                                                \
  QVK_INLINE uint* NAME##_MinWord([[maybe_unused]] const PARAMS* P) {                              \
    return MINWORD(P);                                                                             \
  }
// The same for a kernel whose items also take the minimum of one word, MINWORD(P), by
// QVK_LANE_MIN_UINT(VALUE) (QVK_NONE takes nothing): where items run side by side, each notes
// its value and the device takes the minimum of a block at once, which the order of items
// cannot change.
#define QVK_KERNEL_1D_LANES_MIN(NAME, PARAMS, GROUP, COUNT, UNIFORMS, LANES, MINWORD)              \
  QVK_INLINE void NAME##_Ahead(const PARAMS*, uint, uint) {}                                       \
  QVK_KERNEL_1D_LANES_HEAD(NAME, PARAMS, COUNT, UNIFORMS, LANES, true, MINWORD)                    \
  QVK_INLINE void NAME##_Body(const PARAMS* P, const uint QVK_item, FThreadContext* QVK_context,   \
                              uint* QVK_later, const float4 QVK_uniforms, uint* QVK_minWord);      \
  QVK_INLINE void NAME(const PARAMS* P, const uint item, FThreadContext* context, uint* later,     \
                       const float4 uniforms) {                                                    \
    NAME##_Body(P, item, context, later, uniforms, MINWORD(P));                                    \
  }                                                                                                \
  QVK_INLINE void NAME##_Body(                                                                     \
      const PARAMS* P, [[maybe_unused]] const uint QVK_item,                                       \
      [[maybe_unused]] FThreadContext* QVK_context, [[maybe_unused]] uint* QVK_later,              \
      [[maybe_unused]] const float4 QVK_uniforms, [[maybe_unused]] uint* QVK_minWord)
#define QVK_KERNEL_2D(NAME, PARAMS, GROUPX, GROUPY)                                                \
  QVK_INLINE void NAME(const PARAMS* P, [[maybe_unused]] const uint QVK_x,                         \
                       [[maybe_unused]] const uint QVK_y,                                          \
                       [[maybe_unused]] FThreadContext* QVK_context)
#define QVK_KERNEL_ONCE(NAME, PARAMS)                                                              \
  QVK_INLINE void NAME(const PARAMS* P, [[maybe_unused]] FThreadContext* QVK_context)
// An entry point whose body a later source provides; nothing to compile yet.
#define QVK_KERNEL_DECLARE(NAME, PARAMS, SHAPE)

#define QVK_ITEM QVK_item
#define QVK_PIXEL_X QVK_x
#define QVK_PIXEL_Y QVK_y
#define QVK_ATOMIC_MIN_UINT(BUFFER, INDEX, VALUE)                                                  \
  ::qvk::kernel::AtomicMinUint(QVK_context, &(BUFFER)[INDEX], (VALUE))
#define QVK_RARE_MIN_UINT(BUFFER, INDEX, VALUE)                                                    \
  ::qvk::kernel::RareMinUint(QVK_context, &(BUFFER)[INDEX], (VALUE))
// A hint that BUFFER[INDEX] will be read soon, how many items ahead a kernel asks for what a
// later item will read, and the end of the items this thread runs: a kernel looks ahead only
// below it, at items whose buffers no other thread writes in the pass. Below the end of the
// items it runs in order (the rest of its share of the pass, which another thread may yet take
// over), a kernel may look ahead too, reading there only what no item of the pass writes.
// Devices that hide memory latency define none of them.
#define QVK_PREFETCH(BUFFER, INDEX) __builtin_prefetch(&(BUFFER)[INDEX])
#define QVK_PREFETCH_AHEAD 16u
#define QVK_PREFETCH_LIMIT (QVK_context->ItemsEnd)
#define QVK_PREFETCH_RUN_LIMIT                                                                     \
  (QVK_context->RunEnd > QVK_context->ItemsEnd ? QVK_context->RunEnd : QVK_context->ItemsEnd)
// BUFFER[INDEX + 1] - BUFFER[INDEX], both read from the entry's address: indexed as INDEX + 1,
// the compiler keeps one item's end for the next item's start, which ties each item to the one
// before it and keeps the loop out of vector lanes.
#define QVK_SPAN(BUFFER, INDEX) ((&(BUFFER)[INDEX])[1] - (BUFFER)[INDEX])
#define QVK_TEXTURE_WRITE(TEXTURE, X, Y, VALUE)                                                    \
  ::qvk::kernel::TextureWrite((TEXTURE), (X), (Y), (VALUE))

// Whether the item is to be finished later, given whether it needs its finish (FLAG, 0 or 1):
// in the first sweep of a kernel of lanes every item notes its flag and says it, and the item
// must then leave what its finish would change as it found it; in the second sweep, and on a
// device that runs each item once, 0. Its flag is noted unconditionally, so that the first sweep
// has no branch.
#define QVK_FINISH_LATER(FLAG) (QVK_later != nullptr ? (*QVK_later = (FLAG)) : 0u)
// 1 in that first sweep, else 0: what the first sweep leaves to the second it need not compute.
#define QVK_FIRST_SWEEP (QVK_later != nullptr ? 1u : 0u)
#define QVK_UNIFORMS QVK_uniforms
// The minimum of a kernel of lanes' word (QVK_KERNEL_1D_LANES_MIN): in the first sweep the item's
// slot beside its flag, which the device folds a block at a time; else the thread's minimum.
#define QVK_LANE_MIN_UINT(VALUE)                                                                   \
  (QVK_later != nullptr ? (void)(QVK_later[::qvk::kernel::LaterBlock] = (VALUE))                   \
                        : ::qvk::kernel::LaneMinUint(QVK_context, QVK_minWord, (VALUE)))

// Machines with AVX2 run the entries with gathers and eight lanes; the build itself stays on the
// baseline it was asked for. Sanitised and unoptimised builds keep one version.
#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__) && defined(__x86_64__) &&    \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(__AVX2__)
#define QVK_CPU_ENTRY_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define QVK_CPU_ENTRY_CLONES
#endif

namespace qvk::kernel {

// Items in one block of a kernel of lanes: its flags stay in the first level of cache.
inline constexpr uint LaterBlock = 256;
// How many items left to the second sweep before its turn an item's memory is asked for (its own
// entries twice as many).
inline constexpr uint LaterAhead = 8;

// An item's minimum outside the first sweep; 0xFFFFFFFF (QVK_NONE) takes nothing.
[[gnu::always_inline]] inline void LaneMinUint(FThreadContext* context, uint* target, uint value) {
  if (value != 0xFFFFFFFFu) {
    AtomicMinUint(context, target, value);
  }
}

// The two sweeps of a kernel of lanes over items [begin, end): per block, the first sweep runs
// every item with its flag slot (and, for a kernel that takes a minimum, its value's slot
// LaterBlock further on), each cleared just before, asserting to the compiler that items do not
// depend on each other (the kernel's promise), and folds the flags into whether any is set and
// the values into the block's least; the second finishes the flagged items in order, asking for
// each one's memory (AHEAD) a few of them before its turn, and the least goes to the word.
// (Folded in a loop of its own between the two sweeps, GCC 12 could no longer prove that the
// first sweep's items do not wrap, and left it scalar.)
template <class PARAMS, void (*KERNEL)(const PARAMS*, uint, FThreadContext*, uint*, float4),
          void (*AHEAD)(const PARAMS*, uint, uint), bool TAKES_MIN>
[[gnu::always_inline]] inline void RunItemsInLanes(const PARAMS* p, uint begin, uint end,
                                                   FThreadContext* context, const float4 uniforms,
                                                   uint* minWord) {
  uint later[TAKES_MIN ? 2 * LaterBlock : LaterBlock];
  uint left[LaterBlock];
  for (uint first = begin; first < end;) {
    const uint last = end - first < LaterBlock ? end : first + LaterBlock;
    uint least = 0xFFFFFFFFu;
    uint flagged = 0u;
#pragma GCC ivdep
    for (uint i = first; i < last; ++i) {
      uint* slot = &later[i - first];
      slot[0] = 0u;
      if constexpr (TAKES_MIN) {
        slot[LaterBlock] = 0xFFFFFFFFu;
      }
      KERNEL(p, i, context, slot, uniforms);
      flagged |= slot[0];
      if constexpr (TAKES_MIN) {
        least = slot[LaterBlock] < least ? slot[LaterBlock] : least;
      }
    }
    // Most blocks leave no item: their flags need no second look, whose count ties each item to
    // the one before it.
    uint count = 0;
    if (flagged != 0u) {
      for (uint i = first; i < last; ++i) {
        left[count] = i;
        count += later[i - first] != 0u ? 1u : 0u;
      }
    }
    for (uint j = 0; j < count && j < 2u * LaterAhead; ++j) {
      AHEAD(p, left[j], 1u);
    }
    for (uint j = 0; j < count && j < LaterAhead; ++j) {
      AHEAD(p, left[j], 0u);
    }
    for (uint j = 0; j < count; ++j) {
      if (j + 2u * LaterAhead < count) {
        AHEAD(p, left[j + 2u * LaterAhead], 1u);
      }
      if (j + LaterAhead < count) {
        AHEAD(p, left[j + LaterAhead], 0u);
      }
      KERNEL(p, left[j], context, nullptr, uniforms);
    }
    if constexpr (TAKES_MIN) {
      LaneMinUint(context, minWord, least);
    }
    first = last;
  }
}

} // namespace qvk::kernel

// The CPU wrappers: a loop over the range the team hands out. The structure is copied once so
// that the compiler knows the kernel's stores cannot change it. A kernel of lanes runs its sweeps
// in one copy for uniforms whose w is 0 and one for w 1, so that a choice on that switch is
// made once for the pass rather than once an item.
#define QVK_CPU_ENTRY_1D(NAME, PARAMS)                                                             \
  QVK_CPU_ENTRY_CLONES inline void NAME##_Cpu(const void* params, uint64_t begin, uint64_t end,    \
                                              ::qvk::kernel::FThreadContext* context) {            \
    const PARAMS p = *static_cast<const PARAMS*>(params);                                          \
    const uint first = static_cast<uint>(begin);                                                   \
    const uint last = static_cast<uint>(end);                                                      \
    context->ItemsEnd = last;                                                                      \
    const uint count = NAME##_Count(&p);                                                           \
    const uint stop = last < count ? last : count;                                                 \
    const ::qvk::kernel::float4 uniforms = NAME##_Uniforms(&p);                                    \
    if (NAME##_InLanes && ::qvk::kernel::KernelLanesOn.load(std::memory_order_relaxed) &&          \
        NAME##_Lanes(&p) != 0u) {                                                                  \
      ::qvk::kernel::float4 sweeps = uniforms;                                                     \
      if (uniforms.w != 0.0f) {                                                                    \
        sweeps.w = 1.0f;                                                                           \
        ::qvk::kernel::RunItemsInLanes<PARAMS, &NAME, &NAME##_Ahead, NAME##_TakesMin>(            \
            &p, first, stop, context, sweeps, NAME##_MinWord(&p));                                 \
      } else {                                                                                     \
        sweeps.w = 0.0f;                                                                           \
        ::qvk::kernel::RunItemsInLanes<PARAMS, &NAME, &NAME##_Ahead, NAME##_TakesMin>(            \
            &p, first, stop, context, sweeps, NAME##_MinWord(&p));                                 \
      }                                                                                            \
    } else {                                                                                       \
      for (uint i = first; i < stop; ++i) {                                                        \
        NAME(&p, i, context, nullptr, uniforms);                                                   \
      }                                                                                            \
    }                                                                                              \
  }
#define QVK_CPU_ENTRY_2D(NAME, PARAMS)                                                             \
  inline void NAME##_Cpu(const void* params, uint64_t begin, uint64_t end,                         \
                         ::qvk::kernel::FThreadContext* context) {                                 \
    const PARAMS p = *static_cast<const PARAMS*>(params);                                          \
    for (uint64_t y = begin; y < end; ++y) {                                                       \
      for (uint x = 0; x < context->GridWidth; ++x) {                                              \
        NAME(&p, x, static_cast<uint>(y), context);                                                \
      }                                                                                            \
    }                                                                                              \
  }
#define QVK_CPU_ENTRY_ONCE(NAME, PARAMS)                                                           \
  inline void NAME##_Cpu(const void* params, uint64_t, uint64_t,                                   \
                         ::qvk::kernel::FThreadContext* context) {                                 \
    NAME(static_cast<const PARAMS*>(params), context);                                             \
  }
// The wrapper of a kernel list's shape: QVK_CPU_ENTRY_##SHAPE(NAME, PARAMS).
#define QVK_CPU_ENTRY_ITEMS QVK_CPU_ENTRY_1D
#define QVK_CPU_ENTRY_PIXELS QVK_CPU_ENTRY_2D
