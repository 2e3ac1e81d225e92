/*
 * Keeps lists of (package, entry) pairs for records, enums and class names, filled by the Add
 * methods and read back by name or by package. The public methods that touch a list take the
 * shared Lock first and then pass the list to a template helper, so the helpers do no locking
 * themselves. Searches are linear and follow the order of registration.
 */
#include "Platform/Json/QVKReflect.h"

#include <algorithm>

namespace qvk {

namespace {

// Both package and entry must match to count as a duplicate, so one entry may stand under two
// packages. Records and enums compare by pointer, class names by text.
template <class T>
void AddOnce(std::vector<std::pair<std::string, T>>& list, const std::string& package, T entry) {
  const auto same = [&](const auto& item) { return item.first == package && item.second == entry; };
  if (std::find_if(list.begin(), list.end(), same) == list.end()) {
    list.emplace_back(package, std::move(entry));
  }
}

template <class T>
std::vector<T> InPackage(const std::vector<std::pair<std::string, T>>& list,
                         std::string_view package) {
  std::vector<T> result;
  for (const auto& [itemPackage, entry] : list) {
    if (itemPackage == package) {
      result.push_back(entry);
    }
  }
  return result;
}

// The package plays no part: if two packages hold the same Name, the one added first is returned.
// Entries are dereferenced unchecked because AddRecord and AddEnum turn null away.
template <class Info>
const Info* FindByName(const std::vector<std::pair<std::string, const Info*>>& list,
                       std::string_view name) {
  for (const auto& [package, info] : list) {
    if (info->Name == name) {
      return info;
    }
  }
  return nullptr;
}

} // namespace

FTypeRegistry& FTypeRegistry::Get() {
  // Built on the first call; C++ guarantees that this happens once even when several threads
  // arrive together.
  static FTypeRegistry registry;
  return registry;
}

void FTypeRegistry::AddRecord(const std::string& package, const FRecordInfo* info) {
  if (info == nullptr) {
    return;
  }
  std::lock_guard guard(Lock);
  AddOnce(RecordList, package, info);
}

void FTypeRegistry::AddEnum(const std::string& package, const FEnumInfo* info) {
  if (info == nullptr) {
    return;
  }
  std::lock_guard guard(Lock);
  AddOnce(EnumList, package, info);
}

const FRecordInfo* FTypeRegistry::FindRecord(std::string_view name) const {
  std::lock_guard guard(Lock);
  return FindByName(RecordList, name);
}

const FEnumInfo* FTypeRegistry::FindEnum(std::string_view name) const {
  std::lock_guard guard(Lock);
  return FindByName(EnumList, name);
}

std::vector<const FRecordInfo*> FTypeRegistry::Records(std::string_view package) const {
  std::lock_guard guard(Lock);
  return InPackage(RecordList, package);
}

std::vector<const FEnumInfo*> FTypeRegistry::Enums(std::string_view package) const {
  std::lock_guard guard(Lock);
  return InPackage(EnumList, package);
}

void FTypeRegistry::AddClass(const std::string& package, const std::string& className) {
  if (className.empty()) {
    return;
  }
  std::lock_guard guard(Lock);
  AddOnce(ClassList, package, className);
}

std::vector<std::string> FTypeRegistry::Classes(std::string_view package) const {
  std::lock_guard guard(Lock);
  return InPackage(ClassList, package);
}

} // namespace qvk
