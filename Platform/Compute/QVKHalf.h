/*
 * Converts by integer work on the bit patterns, so results do not depend on the floating-point
 * rounding mode.
 */
#pragma once
// IEEE 754 half-precision conversion for four-channel 16-bit render targets.

#include <bit>
#include <cstdint>

namespace qvk {

// Rounds to nearest, ties to even; overflows to infinity, keeps NaN a NaN.
inline uint16_t FloatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t absBits = bits & 0x7FFFFFFFu;
  if (absBits >= 0x7F800000u) {
    // A NaN's payload is dropped; bit 0x200 keeps the mantissa nonzero, since a zero one would
    // read as infinity.
    return static_cast<uint16_t>(sign | 0x7C00u | (absBits > 0x7F800000u ? 0x200u : 0u));
  }
  if (absBits >= 0x477FF000u) { // rounds to 65520 or more
    return static_cast<uint16_t>(sign | 0x7C00u);
  }
  if (absBits < 0x38800000u) { // below the smallest normal half: subnormal or zero
    // Below 2^-25, half the smallest subnormal; exactly 2^-25 goes on and ties to even, zero.
    if (absBits < 0x33000000u) {
      return static_cast<uint16_t>(sign);
    }
    const uint32_t exponent = absBits >> 23;
    const uint32_t mantissa = (absBits & 0x007FFFFFu) | 0x00800000u;
    const uint32_t shift = 126u - exponent; // 14 .. 24
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u) != 0u)) {
      // A carry out of 0x3FF gives 0x400, the smallest normal half.
      ++half;
    }
    return static_cast<uint16_t>(sign | half);
  }
  // Rebiases the exponent from 127 to 15 (112 << 23): 1.0f, 0x3F800000, becomes 0x3C00.
  uint32_t half = ((absBits - 0x38000000u) >> 13);
  const uint32_t rest = absBits & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0u)) {
    // A carry may run into the exponent, but the 65520 test above keeps it short of infinity.
    ++half;
  }
  return static_cast<uint16_t>(sign | half);
}

inline float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0x1Fu) {
    return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  }
  if (exponent == 0) {
    if (mantissa == 0) {
      return std::bit_cast<float>(sign);
    }
    // Shifts the leading one up to bit 10: mantissa 1 takes ten shifts, so e is 9 and the exponent
    // 103, which is 2^-24.
    int32_t e = -1;
    do {
      ++e;
      mantissa <<= 1;
    } while ((mantissa & 0x400u) == 0);
    mantissa &= 0x3FFu;
    return std::bit_cast<float>(sign | (static_cast<uint32_t>(112 - e) << 23) | (mantissa << 13));
  }
  return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

} // namespace qvk
