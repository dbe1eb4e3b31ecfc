// The memory of the module's adapters. A host call that returns an object
// makes an adapter for it (thousands per pass over the description, most of
// them released within the request), and the platform heap is slow for that
// under some runtimes (a lock and a block search per allocation and per
// free). Adapters and their shared-pointer control blocks instead take
// fixed-size blocks from the free list of the calling thread (no lock, no
// atomic operation), refilled from the module's chunks of blocks; a block
// freed on another thread joins that thread's list, a thread's list goes
// back to the module when the thread ends, and the chunks to the heap when
// the module unloads.
#pragma once

#include <cstddef>
#include <new>

namespace qxr::com {

inline constexpr std::size_t kAdapterBlockSize = 64;
inline constexpr std::size_t kAdapterBlockAlign = 16;

void* takeAdapterBlock();
void giveAdapterBlock(void* block) noexcept;

// Allocator for std::allocate_shared: one object of at most a block's size
// (and alignment) in a block, anything else from the heap.
template <class T>
struct AdapterAllocator {
  using value_type = T;
  AdapterAllocator() = default;
  template <class U>
  AdapterAllocator(const AdapterAllocator<U>&) noexcept {}

  static constexpr bool kFits = sizeof(T) <= kAdapterBlockSize && alignof(T) <= kAdapterBlockAlign;

  T* allocate(std::size_t n) {
    if (kFits && n == 1) return static_cast<T*>(takeAdapterBlock());
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (kFits && n == 1) giveAdapterBlock(p);
    else ::operator delete(p, std::align_val_t{alignof(T)});
  }
  template <class U>
  bool operator==(const AdapterAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qxr::com
