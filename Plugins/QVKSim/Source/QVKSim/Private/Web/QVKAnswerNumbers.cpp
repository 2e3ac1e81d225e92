/*
 * Turns numbers from web answers into finite doubles and range-checked integers. JSON strings take
 * the same path as plain text, and the 32-bit conversion rests on the 64-bit one. On failure the
 * output keeps its value, so callers can preset a default.
 */
#include "Web/QVKAnswerNumbers.h"

#include "Platform/Core/QVKText.h"

#include <cmath>
#include <string>

bool AnswerNumberText(std::string_view text, double& out) {
  double value = 0.0;
  if (!qvk::ParseDouble(qvk::Trim(text), value) || !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

bool AnswerNumber(const nlohmann::json& value, double& out) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) {
      return false;
    }
    out = v;
    return true;
  }
  if (value.is_string()) {
    return AnswerNumberText(value.get_ref<const std::string&>(), out);
  }
  return false;
}

bool AnswerToInt64(double value, int64_t lo, int64_t hi, int64_t& out) {
  if (!std::isfinite(value) || lo > hi) {
    return false;
  }
  // Halves go away from zero, and the range applies after rounding: with hi 10, 10.4 passes and
  // 10.5 does not.
  const double rounded = std::round(value);
  // Compared as doubles first: a cast of a double beyond the 64-bit range is undefined.
  if (rounded < static_cast<double>(lo) || rounded > static_cast<double>(hi) ||
      rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) {
    return false;
  }
  const int64_t result = static_cast<int64_t>(rounded);
  // Compared again as integers, because a large bound can change as a double: 2^53 + 3 becomes
  // 2^53 + 4.
  if (result < lo || result > hi) {
    return false;
  }
  out = result;
  return true;
}

bool AnswerToInt32(double value, int32_t lo, int32_t hi, int32_t& out) {
  int64_t result = 0;
  if (!AnswerToInt64(value, lo, hi, result)) {
    return false;
  }
  out = static_cast<int32_t>(result);
  return true;
}
