#include "Run/QVKJobFile.h"

#include "Run/QVKRunInputs.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <initializer_list>
#include <map>

namespace {

using qvk::FJson;

// What a JSON value is, in the words of a reason ("is a text").
std::string KindOf(const FJson& value) {
  switch (value.type()) {
  case FJson::value_t::null:
    return "null";
  case FJson::value_t::boolean:
    return "true or false";
  case FJson::value_t::number_integer:
  case FJson::value_t::number_unsigned:
  case FJson::value_t::number_float:
    return "a number";
  case FJson::value_t::string:
    return "a text";
  case FJson::value_t::array:
    return "an array";
  case FJson::value_t::object:
    return "an object";
  default:
    return "a value without a JSON form";
  }
}

// The enumerations of the scenario's settings, for their names in reasons.
const qvk::FEnumInfo* ScenarioEnum(const std::string& typeName) {
  for (const qvk::FEnumInfo* info :
       {&qvk::TEnumTraits<EQVKTideSource>::Info(), &qvk::TEnumTraits<EQVKWindMode>::Info(),
        &qvk::TEnumTraits<EQVKLevees>::Info(), &qvk::TEnumTraits<EQVKDetail>::Info(),
        &qvk::TEnumTraits<EQVKWetness>::Info(), &qvk::TEnumTraits<EQVKActionType>::Info()}) {
    if (info->Name == typeName) {
      return info;
    }
  }
  return nullptr;
}

bool IsWholeNumberType(const std::string& typeName) {
  return typeName == "int32" || typeName == "int64" || typeName == "uint8";
}

// What a setting of that type must be, and whether the value is of that kind of JSON at all.
std::string ExpectedOf(const std::string& typeName, const FJson& value, bool& bKindFits) {
  if (typeName == "bool") {
    bKindFits = value.is_boolean();
    return "true or false";
  }
  if (IsWholeNumberType(typeName)) {
    bKindFits = value.is_number();
    return "a whole number";
  }
  if (typeName == "float" || typeName == "double") {
    // "NaN" and the infinities are written as texts, but a text that did not read is no number.
    bKindFits = value.is_number();
    return "a number";
  }
  if (typeName == "string") {
    bKindFits = value.is_string();
    return "a text";
  }
  if (typeName == "FDateTime") {
    bKindFits = value.is_string();
    return "a date text such as \"2024.01.31-18.00.00\"";
  }
  if (typeName.starts_with("array<")) {
    bKindFits = value.is_array();
    return "an array";
  }
  if (const qvk::FEnumInfo* info = ScenarioEnum(typeName)) {
    bKindFits = value.is_string();
    return "a text naming one of " + qvk::Join(info->Names, ", ");
  }
  bKindFits = value.is_object();
  return "an object";
}

const qvk::FPropertyInfo* FindSetting(std::string_view key) {
  for (const qvk::FPropertyInfo& property :
       qvk::TRecordTraits<FQVKScenarioSpec>::Info().Properties) {
    if (qvk::EqualsIgnoreCase(property.Name, key)) {
      return &property;
    }
  }
  return nullptr;
}

std::string SettingProblem(const std::string& key, const qvk::FPropertyInfo& property,
                           const FJson& value, const std::string& inner) {
  bool bKindFits = false;
  const std::string expected = ExpectedOf(property.TypeName, value, bKindFits);
  if (!bKindFits) {
    return "The job's setting \"" + key + "\" is " + KindOf(value) + "; it must be " + expected +
           ".";
  }
  // The kind is right but not the value (a fraction, an unknown name, an item of an array).
  return "The job's setting \"" + key + "\" can't be used: " + inner + ".";
}

// The value of `key` (matched without regard to case), null when missing. False when the object
// gives the key more than once.
bool FindOnce(const FJson& object, std::string_view key, const FJson*& out, std::string& reason) {
  out = nullptr;
  const std::string* first = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!qvk::EqualsIgnoreCase(it.key(), key)) {
      continue;
    }
    if (out != nullptr) {
      reason = "The job gives \"" + std::string(key) + "\" twice (as \"" + *first + "\" and \"" +
               it.key() + "\"); its keys count without regard to case.";
      return false;
    }
    out = &it.value();
    first = &it.key();
  }
  return true;
}

// A job's hours: missing keeps the default; otherwise a finite number up to MaxRunHours, and
// above 0 when `bPositive`.
bool ReadHours(const FJson& job, const char* key, bool bPositive, double& inOut,
               std::string& reason) {
  const FJson* value = nullptr;
  if (!FindOnce(job, key, value, reason)) {
    return false;
  }
  if (value == nullptr) {
    return true;
  }
  double hours = 0.0;
  const bool bNumber = value->is_number() && qvk::JsonToDouble(*value, hours);
  if (!bNumber || !std::isfinite(hours) || hours > MaxRunHours || (bPositive && !(hours > 0.0))) {
    reason = qvk::Printf("The job's \"%s\" must be a number of hours %s and at most %g", key,
                         bPositive ? "above 0" : "(0 or less for none)", MaxRunHours);
    reason += bNumber ? qvk::Printf(", not %g.", hours) : ", not " + KindOf(*value) + ".";
    return false;
  }
  inOut = hours;
  return true;
}

bool ReadText(const FJson& job, const char* key, std::string& out, std::string& reason) {
  const FJson* value = nullptr;
  if (!FindOnce(job, key, value, reason)) {
    return false;
  }
  if (value == nullptr) {
    return true;
  }
  if (!value->is_string()) {
    reason = "The job's \"" + std::string(key) + "\" is " + KindOf(*value) + "; it must be a text.";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// The overrides: an object whose keys name settings, each at most once.
bool ReadSet(const FJson& job, FQVKJobFile& out, std::string& reason) {
  const FJson* set = nullptr;
  if (!FindOnce(job, "set", set, reason)) {
    return false;
  }
  if (set == nullptr) {
    return true;
  }
  if (!set->is_object()) {
    reason =
        "The job's \"set\" is " + KindOf(*set) + "; it must be an object of scenario settings.";
    return false;
  }
  std::map<std::string, std::string> seen; // folded key -> key as written
  for (auto it = set->begin(); it != set->end(); ++it) {
    const auto [entry, bNew] = seen.emplace(qvk::ToLower(it.key()), it.key());
    if (!bNew) {
      reason = "The job's \"set\" gives the setting \"" + it.key() + "\" twice (as \"" +
               entry->second + "\" and \"" + it.key() + "\").";
      return false;
    }
  }
  out.Set = *set;
  const qvk::FPropertyInfo* duration = FindSetting("DurationHours");
  out.bSetsDuration = duration != nullptr && seen.contains(qvk::ToLower(duration->Name));
  // Settings read into any scenario as they read into the default one.
  FQVKScenarioSpec probe;
  return ApplyJobSettings(out, probe, &reason);
}

} // namespace

bool ReadJobFile(std::string_view text, const std::string& path, FQVKJobFile& out,
                 std::string* outReason) {
  std::string unused;
  std::string& reason = outReason != nullptr ? *outReason : unused;
  FJson job;
  std::string why;
  if (!qvk::ParseJson(text, job, &why)) {
    reason = "The job file " + path + " can't be read. " + why;
    return false;
  }
  if (!job.is_object()) {
    reason = "The job file " + path + " holds " + KindOf(job) + ", not a JSON object.";
    return false;
  }
  FQVKJobFile read;
  if (!ReadText(job, "scenario", read.Scenario, reason) ||
      !ReadHours(job, "max_hours", true, read.MaxHours, reason) ||
      !ReadHours(job, "levels_every_h", false, read.LevelsEveryH, reason) ||
      !ReadText(job, "id", read.Id, reason) || !ReadSet(job, read, reason)) {
    return false;
  }
  if (read.Scenario.empty()) {
    reason = "The job names no scenario: its \"scenario\" must be the name of a saved scenario.";
    return false;
  }
  out = std::move(read);
  return true;
}

bool ApplyJobSettings(const FQVKJobFile& job, FQVKScenarioSpec& inOutSpec, std::string* outReason) {
  std::string unused;
  std::string& reason = outReason != nullptr ? *outReason : unused;
  FQVKScenarioSpec spec = inOutSpec;
  for (auto it = job.Set.begin(); it != job.Set.end(); ++it) {
    const qvk::FPropertyInfo* property = FindSetting(it.key());
    if (property == nullptr) {
      reason = "The job's \"set\" is refused: the scenario has no setting named " + it.key() + ".";
      return false;
    }
    std::string inner;
    if (!property->Read(it.value(), &spec, inner)) {
      reason = SettingProblem(it.key(), *property, it.value(), inner);
      return false;
    }
  }
  inOutSpec = std::move(spec);
  return true;
}
