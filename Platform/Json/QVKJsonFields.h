#pragma once
// Field readers for JSON files read by hand (catalogues, site extras, corrections): a missing key,
// a value of another JSON type or a number that is not finite all count as absent.

#include "Platform/Json/QVKReflect.h"

#include <cmath>
#include <string>

namespace qvk {

inline bool JsonFiniteNumber(const FJson& value, double& out) {
  if (!value.is_number()) {
    return false;
  }
  const double v = value.get<double>();
  if (!std::isfinite(v)) {
    return false;
  }
  out = v;
  return true;
}

inline bool JsonNumberField(const FJson& object, const char* key, double& out) {
  if (!object.is_object()) {
    return false;
  }
  const auto it = object.find(key);
  return it != object.end() && JsonFiniteNumber(*it, out);
}

inline double JsonNumberOr(const FJson& object, const char* key, double fallback) {
  double v = 0.0;
  return JsonNumberField(object, key, v) ? v : fallback;
}

inline bool JsonHasNumber(const FJson& object, const char* key) {
  double v = 0.0;
  return JsonNumberField(object, key, v);
}

inline const FJson* JsonField(const FJson& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

inline bool JsonHasText(const FJson& object, const char* key) {
  const FJson* v = JsonField(object, key);
  return v && v->is_string();
}

// The text of a string field; empty when absent.
inline std::string JsonText(const FJson& object, const char* key) {
  const FJson* v = JsonField(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

inline const FJson* JsonArrayField(const FJson& object, const char* key) {
  const FJson* v = JsonField(object, key);
  return v && v->is_array() ? v : nullptr;
}

} // namespace qvk
