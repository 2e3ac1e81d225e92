#pragma once
// Large fresh arrays given their pages by the pool's threads side by side, before they are filled.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvk {

// Room of this size and more has its pages put in place side by side; smaller room takes them as
// it is filled.
constexpr size_t FreshPagesFromBytes = size_t(4) << 20;

// The huge page of the machines we run on.
constexpr size_t HugePageBytes = size_t(2) << 20;

// Asks the system to back the whole huge pages inside [memory, memory + bytes) with huge pages
// where it can: one fault then puts 2 MB in place instead of 4 kB, and the solver's scattered
// reads of a few lines in each of many arrays miss the processor's cache of page addresses far
// less. Only a hint: where the system lends none, the room works as before.
void AskForHugePages(void* memory, size_t bytes);

// Runs work(begin, end) over the byte range [0, bytes) of the room at `memory`, in blocks side by
// side on the pool that end on huge-page bounds (the first one wherever the room starts), so
// that no two tasks take the faults of the same huge page.
void ForHugePageBlocks(const void* memory, size_t bytes,
                        const std::function<void(size_t, size_t)>& work);

// Writes a zero into every page of [memory, memory + bytes), in blocks side by side on the pool,
// after asking for huge pages there. The first write to a fresh page costs a fault, which
// several threads take far faster than one.
void TouchPages(void* memory, size_t bytes);

// The byte that builds with assertions write over new room of a TUnsetAllocator, so that an
// element nobody set shows instead of reading as the zero that fresh pages happen to hold.
constexpr unsigned char UnsetFillByte = 0xA5;

// An allocator whose elements start unset instead of zero: resize(n) and a vector of n leave the
// new elements as the memory was. For large arrays that are written whole before anything reads
// them, whose room is then written once instead of zeroed first.
template <class T> struct TUnsetAllocator {
  using value_type = T;
  TUnsetAllocator() noexcept = default;
  template <class U> TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    T* memory = std::allocator<T>().allocate(count);
#ifndef NDEBUG
    std::memset(static_cast<void*>(memory), UnsetFillByte, count * sizeof(T));
#endif
    return memory;
  }
  void deallocate(T* memory, size_t count) noexcept {
    std::allocator<T>().deallocate(memory, count);
  }
  template <class U> void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... A> void construct(U* at, A&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<A>(args)...);
  }
  friend bool operator==(const TUnsetAllocator&, const TUnsetAllocator&) noexcept { return true; }
};

// Empties `v` and gives it room for `count` elements. Room that is new and large has its pages in
// place already, so that filling it (resize, assign, a copy) on one thread takes no faults. The old
// memory is given back first, so that the two are never held at once.
template <class T, class A> void MakeRoomInFreshPages(std::vector<T, A>& v, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (v.capacity() >= count) {
    v.clear();
    return;
  }
  std::vector<T, A>().swap(v);
  v.reserve(count);
  if (count * sizeof(T) >= FreshPagesFromBytes) {
    TouchPages(v.data(), count * sizeof(T));
  }
}

// Makes `to` a copy of `from`; a large copy goes into pages put in place side by side.
template <class T, class A, class B>
void CopyIntoFreshPages(const std::vector<T, A>& from, std::vector<T, B>& to) {
  if (static_cast<const void*>(&from) == static_cast<const void*>(&to)) {
    return;
  }
  MakeRoomInFreshPages(to, from.size());
  to.assign(from.begin(), from.end());
}

} // namespace qvk
