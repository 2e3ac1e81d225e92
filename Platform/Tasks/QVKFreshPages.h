#pragma once
// Large fresh arrays given their pages by the pool's threads side by side, before they are filled.

#include <cstddef>
#include <type_traits>
#include <vector>

namespace qvk {

// Room of this size and more has its pages put in place side by side; smaller room takes them as
// it is filled.
constexpr size_t FreshPagesFromBytes = size_t(4) << 20;

// Writes a zero into every page of [memory, memory + bytes), in blocks side by side on the pool.
// The first write to a fresh page costs a fault, which several threads take far faster than one.
void TouchPages(void* memory, size_t bytes);

// Empties `v` and gives it room for `count` elements. Room that is new and large has its pages in
// place already, so that filling it (resize, assign, a copy) on one thread takes no faults. The old
// memory is given back first, so that the two are never held at once.
template <class T> void MakeRoomInFreshPages(std::vector<T>& v, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (v.capacity() >= count) {
    v.clear();
    return;
  }
  std::vector<T>().swap(v);
  v.reserve(count);
  if (count * sizeof(T) >= FreshPagesFromBytes) {
    TouchPages(v.data(), count * sizeof(T));
  }
}

// Makes `to` a copy of `from`; a large copy goes into pages put in place side by side.
template <class T> void CopyIntoFreshPages(const std::vector<T>& from, std::vector<T>& to) {
  if (&from == &to) {
    return;
  }
  MakeRoomInFreshPages(to, from.size());
  to.assign(from.begin(), from.end());
}

} // namespace qvk
