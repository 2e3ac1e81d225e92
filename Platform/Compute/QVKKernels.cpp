/*
 * Checks and stores the kernel table, then answers lookups by id or entry point from it.
 * RegisterKernelTable builds a complete new table aside and publishes it through one atomic
 * pointer, so lookups take no lock and see either the old table or the new one whole. An id is
 * just a row index, so one obtained before a replacement may name another kernel after it. Until a
 * table is registered, lookups give their empty results.
 */
#include "Platform/Compute/QVKKernels.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace qvk {

namespace {

// Two parallel arrays indexed by kernel id; registration keeps their lengths equal.
struct FKernelTable {
  std::vector<FKernelInfo> Kernels;
  std::vector<FCpuKernelFn> Cpu;
};

// Every table registered stays alive, so a reader that loaded the one before a replacement
// still reads valid rows; tables are registered once or twice in a program's life.
std::mutex& TablesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::unique_ptr<const FKernelTable>>& KeptTables() {
  static std::vector<std::unique_ptr<const FKernelTable>> tables;
  return tables;
}
std::atomic<const FKernelTable*>& Current() {
  // A local static is set up on first use, so registration also works from another file's static
  // initialiser.
  static std::atomic<const FKernelTable*> table{nullptr};
  return table;
}

const FKernelTable* Table() {
  return Current().load(std::memory_order_acquire);
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) {
    *reason = text;
  }
  return false;
}

bool Named(const char* text) {
  return text != nullptr && text[0] != '\0';
}

} // namespace

bool RegisterKernelTable(std::span<const FKernelInfo> kernels, std::span<const FCpuKernelFn> cpu,
                         std::string* reason) {
  if (kernels.size() != cpu.size()) {
    return Fail(reason, "The kernel table has " + std::to_string(kernels.size()) + " rows but " +
                            std::to_string(cpu.size()) + " CPU bodies.");
  }
  // Keeps FKernelId::None from ever being a row's index and lets every index fit in 32 bits.
  if (kernels.size() >= FKernelId::None) {
    return Fail(reason, "The kernel table has too many rows.");
  }
  // Views compare by text, so equal names at different addresses still count as repeats.
  std::set<std::string_view> names;
  for (size_t i = 0; i < kernels.size(); ++i) {
    const FKernelInfo& k = kernels[i];
    const std::string row = "Row " + std::to_string(i) + " of the kernel table";
    if (!Named(k.EntryPoint)) {
      return Fail(reason, row + " names no entry point.");
    }
    if (!Named(k.ClassName) || !Named(k.SourcePath)) {
      return Fail(reason, row + " (" + k.EntryPoint + ") names no class or source.");
    }
    if (k.Params == nullptr) {
      return Fail(reason, row + " (" + k.EntryPoint + ") has no parameter structure.");
    }
    if (k.GroupX == 0 || k.GroupY == 0) {
      return Fail(reason, row + " (" + k.EntryPoint + ") has an empty thread group.");
    }
    if (!names.insert(k.EntryPoint).second) {
      return Fail(reason, row + " repeats the entry point " + k.EntryPoint + ".");
    }
  }
  auto table = std::make_unique<FKernelTable>();
  // Copies the rows but not what they point to: the name strings and parameter structures must
  // outlive the table.
  table->Kernels.assign(kernels.begin(), kernels.end());
  table->Cpu.assign(cpu.begin(), cpu.end());
  std::lock_guard<std::mutex> lock(TablesMutex());
  // The release pairs with the acquire in Table(), so a reader that sees the pointer also sees the
  // filled rows.
  Current().store(table.get(), std::memory_order_release);
  KeptTables().push_back(std::move(table));
  return true;
}

uint32_t NumRegisteredKernels() {
  const FKernelTable* table = Table();
  return table != nullptr ? static_cast<uint32_t>(table->Kernels.size()) : 0;
}

const FKernelInfo& KernelInfo(FKernelId kernel) {
  // Static, so the returned reference stays valid; a default id, being None, always ends here.
  static const FKernelInfo none{};
  const FKernelTable* table = Table();
  return table != nullptr && kernel.Index() < table->Kernels.size() ? table->Kernels[kernel.Index()]
                                                                    : none;
}

// Compares row by row, so the cost grows with the table; `out` is left untouched on false.
bool FindKernel(const char* entryPoint, FKernelId& out) {
  const FKernelTable* table = Table();
  if (table == nullptr || entryPoint == nullptr) {
    return false;
  }
  for (size_t i = 0; i < table->Kernels.size(); ++i) {
    if (std::strcmp(table->Kernels[i].EntryPoint, entryPoint) == 0) {
      out = FKernelId(static_cast<uint32_t>(i));
      return true;
    }
  }
  return false;
}

// Null may mean no table, an id outside it, or a row registered without a CPU body.
FCpuKernelFn CpuKernel(FKernelId kernel) {
  const FKernelTable* table = Table();
  return table != nullptr && kernel.Index() < table->Cpu.size() ? table->Cpu[kernel.Index()]
                                                                : nullptr;
}

} // namespace qvk
