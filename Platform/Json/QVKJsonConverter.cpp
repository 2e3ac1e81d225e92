/*
 * Reads and writes whole records as JSON through their FRecordInfo. Writing runs
 * detail::WriteRecord, then DumpJson for text; reading runs ParseJson, then
 * detail::ReadRecordInPlace on a scratch copy that replaces the record only on success. Standard
 * exceptions thrown on the way are caught and become a false result with a reason. ReadFailure
 * turns the readers' reason fragments into sentences.
 */
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace qvk {

namespace {

// A reason from the readers as a sentence: the path of the value that failed, then the problem.
std::string ReadFailure(const FRecordInfo& info, const std::string& inner) {
  // A leading '.' or '[' marks a path, which ends at the first ": ". So ".events[2].hour: the
  // number 2.5 is not a whole number" gives the key "events[2].hour" and the rest as the problem.
  if (!inner.empty() && (inner[0] == '.' || inner[0] == '[')) {
    const size_t colon = inner.find(": ");
    const size_t start = inner[0] == '.' ? 1 : 0;
    const std::string path =
        inner.substr(start, colon == std::string::npos ? colon : colon - start);
    const std::string problem =
        colon == std::string::npos ? "it is not valid" : inner.substr(colon + 2);
    return "The key \"" + path + "\" of " + info.Name + " cannot be read: " + problem + ".";
  }
  return "The JSON value for " + info.Name + " cannot be read: " + inner + ".";
}

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

bool WriteChecked(const FRecordInfo& info, const void* record, FJson& out,
                  std::string* reason = nullptr) {
  try {
    out = detail::WriteRecord(info, record);
    return true;
  } catch (const std::exception& e) {
    SetReason(reason, "The record " + info.Name + " could not be written (" + e.what() + ").");
    return false;
  }
}

} // namespace

FJson RecordToJson(const FRecordInfo& info, const void* record) {
  FJson out;
  // A written record is an object even when it has no properties, so a null result tells the
  // caller that writing failed.
  if (!WriteChecked(info, record, out)) {
    return FJson();
  }
  return out;
}

bool RecordToJsonText(const FRecordInfo& info, const void* record, std::string& outText,
                      bool pretty, std::string* reason) {
  FJson json;
  if (!WriteChecked(info, record, json, reason)) {
    return false;
  }
  std::string text = DumpJson(json, pretty);
  if (text.empty()) {
    SetReason(reason, "The record " + info.Name + " could not be turned into JSON text.");
    return false;
  }
  outText = std::move(text);
  return true;
}

bool JsonToRecord(const FRecordInfo& info, const FJson& object, void* record, std::string* reason) {
  // Checked before the unique_ptr exists, because its deleter is info.Destruct and an empty
  // std::function throws when called.
  if (!info.Construct || !info.Destruct || !info.Copy) {
    SetReason(reason, "The record " + info.Name + " cannot be created, so it cannot be read.");
    return false;
  }
  try {
    // Read into a copy and assign only on success, so a failed read leaves the record untouched.
    const std::unique_ptr<void, std::function<void(void*)>> copy(info.Construct(), info.Destruct);
    // Seeding the copy with the record's current values is what lets missing keys keep them.
    info.Copy(copy.get(), record);
    std::string inner;
    if (!detail::ReadRecordInPlace(info, object, copy.get(), inner)) {
      SetReason(reason, ReadFailure(info, inner));
      return false;
    }
    info.Copy(record, copy.get());
    return true;
  } catch (const std::exception& e) {
    SetReason(reason, "The record " + info.Name + " could not be read (" + e.what() + ").");
    return false;
  }
}

bool JsonTextToRecord(const FRecordInfo& info, std::string_view text, void* record,
                      std::string* reason) {
  FJson json;
  if (!ParseJson(text, json, reason)) {
    return false;
  }
  return JsonToRecord(info, json, record, reason);
}

// JSON has no literals for non-finite numbers; these strings are the ones detail::ReadDouble
// accepts back.
FJson FloatToJson(double value) {
  if (std::isnan(value)) {
    return FJson("NaN");
  }
  if (std::isinf(value)) {
    return FJson(value > 0 ? "Infinity" : "-Infinity");
  }
  return FJson(value);
}

bool JsonToDouble(const FJson& value, double& out, std::string* reason) {
  std::string why;
  if (!detail::ReadDouble(value, out, why)) {
    SetReason(reason, "The JSON value cannot be read as a number: " + why + ".");
    return false;
  }
  return true;
}

} // namespace qvk
