#pragma once
// Reflected records and enumerations: each record lists its properties once, in declaration
// order; the JSON converter (QVKJsonConverter.h) and the type registry work from that list.
//
// Usage, in a header:
//
//   QVK_ENUM(EQVKWetness, Dry, Normal, Saturated)        // enum class EQVKWetness : uint8_t
//
//   struct FQVKStormEvent {
//     int32_t ARCategory = 3;                             // defaults are the member initialisers
//     float RainTotalMM = 100.f;
//     ...
//   };
//   QVK_RECORD(FQVKStormEvent, ARCategory, RainTotalMM, RainDurationHours, RainStartHour)
//
// Supported property types: bool, int32_t, int64_t, uint8_t, float, double, std::string,
// qvk::FDateTime, any QVK_ENUM, any QVK_RECORD, and std::vector of any of these.
// QVK_ENUM and QVK_RECORD must appear in the global namespace (the type itself may sit in an
// unnamed namespace).

#include "Platform/Core/QVKDateTime.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvk {

using FJson = nlohmann::ordered_json;

struct FPropertyInfo {
  std::string Name;      // the property name as declared ("ARCategory")
  std::string TypeName;  // "bool", "int32", "float", "string", "FDateTime", enum or record name, "array<...>"
  // Writes the property of `record` as a JSON value.
  std::function<FJson(const void* record)> Write;
  // Reads a JSON value into the property of `record`; false with a reason when the value cannot be
  // converted (wrong JSON type, unknown enumerator, out-of-range integer, bad date text), and then
  // the property keeps its value. The reason is a fragment ("the number 2.5 is not a whole
  // number"); inside nested records and arrays it starts with the path (".aRCategory: ...",
  // "[2].hour: ..."). JsonToRecord turns it into a sentence.
  std::function<bool(const FJson& value, void* record, std::string& reason)> Read;
};

struct FRecordInfo {
  std::string Name;      // "FQVKStormEvent"
  std::vector<FPropertyInfo> Properties;
  std::function<void*()> Construct;          // new default-constructed instance
  std::function<void(void*)> Destruct;
  std::function<void(void* dst, const void* src)> Copy;
};

struct FEnumInfo {
  std::string Name;                 // "EQVKWetness"
  std::vector<std::string> Names;   // enumerator names in value order (values 0..N-1)
};

// Specialised by QVK_RECORD / QVK_ENUM, each with `static constexpr const char* Name` (the type's
// name, usable while the info itself is still being built) and `static const F...Info& Info()`.
template <class T> struct TRecordTraits;
template <class E> struct TEnumTraits;

template <class T> concept ReflectedRecord = requires { TRecordTraits<T>::Info(); };
template <class E> concept ReflectedEnum = requires { TEnumTraits<E>::Info(); };

template <ReflectedEnum E> std::string EnumToName(E value);
// Matches the name without regard to case; false when no enumerator has that name.
template <ReflectedEnum E> bool EnumFromName(std::string_view name, E& out);

// JSON key of a property name: the first letter lower-cased when it is A-Z, and every "ID"
// replaced by "Id" (Name -> name, ARCategory -> aRCategory, bObservedTide -> bObservedTide).
std::string PropertyNameToJsonKey(std::string_view propertyName);

// Registry of every reflected type by package ("/Script/QVKSim").
class FTypeRegistry {
public:
  static FTypeRegistry& Get();
  void AddRecord(const std::string& package, const FRecordInfo* info);
  void AddEnum(const std::string& package, const FEnumInfo* info);
  const FRecordInfo* FindRecord(std::string_view name) const;
  const FEnumInfo* FindEnum(std::string_view name) const;
  std::vector<const FRecordInfo*> Records(std::string_view package) const;
  std::vector<const FEnumInfo*> Enums(std::string_view package) const;
  // Class names registered by the game layer for a package (actors, components).
  void AddClass(const std::string& package, const std::string& className);
  std::vector<std::string> Classes(std::string_view package) const;

private:
  FTypeRegistry() = default;

  // Registration is idempotent: the same record, enum or class added twice is listed once.
  mutable std::mutex Lock;
  std::vector<std::pair<std::string, const FRecordInfo*>> RecordList;
  std::vector<std::pair<std::string, const FEnumInfo*>> EnumList;
  std::vector<std::pair<std::string, std::string>> ClassList;
};

} // namespace qvk

// QVK_ENUM(Name, A, B, C) declares `enum class Name : uint8_t { A, B, C };` and its traits.
// QVK_RECORD(Type, members...) declares the traits of an existing struct.
// (Definitions of both macros follow in the implementation part of this header.)
#include "Platform/Json/QVKReflectMacros.h"
