#pragma once
// Counts and byte sizes taken from files are combined in checked 64-bit arithmetic, so a damaged
// count becomes a refusal instead of a wrapped size or undefined behaviour.

#include <cstdint>

namespace qvk {

// a x b and a + b. False, with `out` untouched, when the exact result does not fit in 64 bits.
inline bool CheckedMul(int64_t a, int64_t b, int64_t& out) {
  int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) {
    return false;
  }
  out = result;
  return true;
}

inline bool CheckedAdd(int64_t a, int64_t b, int64_t& out) {
  int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) {
    return false;
  }
  out = result;
  return true;
}

// count x elementBytes for a count of elements that must not be negative; false when the count
// is negative or the byte size does not fit in 64 bits.
inline bool ByteSize(int64_t count, int64_t elementBytes, int64_t& out) {
  return count >= 0 && elementBytes >= 0 && CheckedMul(count, elementBytes, out);
}

} // namespace qvk
