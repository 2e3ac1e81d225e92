#pragma once
// The one converter between reflected records and JSON. Writing: one key per property in
// declaration order (PropertyNameToJsonKey), floats widened to double and written with 17
// significant digits so they read back bit for bit, NaN and infinities as the strings "NaN",
// "Infinity", "-Infinity" (never invalid JSON), enums by name, FDateTime as "%Y.%m.%d-%H.%M.%S".
// Reading: keys match properties without regard to case, unknown keys are ignored, missing keys
// keep the record's current (default) values, and a failed read leaves the record untouched.
// No exception ever leaves these functions.

#include "Platform/Json/QVKReflect.h"

#include <string>
#include <string_view>

namespace qvk {

FJson RecordToJson(const FRecordInfo& info, const void* record);
// False with a reason when the record cannot be written (a value of it that JSON cannot hold).
bool RecordToJsonText(const FRecordInfo& info, const void* record, std::string& outText, bool pretty = true,
                      std::string* reason = nullptr);
bool JsonToRecord(const FRecordInfo& info, const FJson& object, void* record, std::string* reason = nullptr);
bool JsonTextToRecord(const FRecordInfo& info, std::string_view text, void* record, std::string* reason = nullptr);

template <ReflectedRecord T> FJson RecordToJson(const T& r) { return RecordToJson(TRecordTraits<T>::Info(), &r); }
template <ReflectedRecord T>
bool RecordToJsonText(const T& r, std::string& out, bool pretty = true, std::string* reason = nullptr) {
  return RecordToJsonText(TRecordTraits<T>::Info(), &r, out, pretty, reason);
}
template <ReflectedRecord T> bool JsonToRecord(const FJson& j, T& r, std::string* reason = nullptr) {
  return JsonToRecord(TRecordTraits<T>::Info(), j, &r, reason);
}
template <ReflectedRecord T> bool JsonTextToRecord(std::string_view text, T& r, std::string* reason = nullptr) {
  return JsonTextToRecord(TRecordTraits<T>::Info(), text, &r, reason);
}

// Non-throwing parse of any JSON text; false with a reason (line and column) on bad text, and on
// text nested deeper than 512 levels. `out` is changed only on success.
bool ParseJson(std::string_view text, FJson& out, std::string* reason = nullptr);
// Dump that never throws (invalid UTF-8 is replaced); floating-point numbers get 17 significant
// digits, non-finite ones the strings "NaN", "Infinity", "-Infinity". Empty only on failure.
std::string DumpJson(const FJson& value, bool pretty = true);

// Float and double to JSON numbers (NaN/inf as strings) and back, for hand-written JSON code.
FJson FloatToJson(double value);
// False with a reason ("... is not a number") for anything else.
bool JsonToDouble(const FJson& value, double& out, std::string* reason = nullptr);

} // namespace qvk
