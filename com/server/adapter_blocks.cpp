#include "com/server/adapter_blocks.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "com/server/thread_state.h"

namespace qxr::com {
namespace {

constexpr std::size_t kBlocksPerChunk = 256;

struct Free {
  Free* next;
};

// The chunks, and the blocks of ended threads' lists; behind a lock taken
// only to refill a thread's list or to end one.
class Chunks {
 public:
  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;

  // When the module unloads: no adapter is left then.
  void free() noexcept {
    AcquireSRWLockExclusive(&lock_);
    for (void* chunk : chunks_) ::operator delete(chunk, std::align_val_t{kAdapterBlockAlign});
    chunks_.clear();
    spare_ = nullptr;
    ReleaseSRWLockExclusive(&lock_);
  }

  // A list of free blocks for a thread whose own list is empty.
  Free* refill() {
    AcquireSRWLockExclusive(&lock_);
    Free* list = std::exchange(spare_, nullptr);
    if (!list) {
      try {
        chunks_.reserve(chunks_.size() + 1);
        auto* chunk = static_cast<char*>(
            ::operator new(kAdapterBlockSize * kBlocksPerChunk, std::align_val_t{kAdapterBlockAlign}));
        chunks_.push_back(chunk);
        for (std::size_t i = kBlocksPerChunk; i-- > 0;) {
          auto* f = reinterpret_cast<Free*>(chunk + i * kAdapterBlockSize);
          f->next = list;
          list = f;
        }
      } catch (...) {
        ReleaseSRWLockExclusive(&lock_);
        throw;
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    return list;
  }

  void keep(Free* list) noexcept {
    if (!list) return;
    Free* last = list;
    while (last->next) last = last->next;
    AcquireSRWLockExclusive(&lock_);
    last->next = spare_;
    spare_ = list;
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  Free* spare_ = nullptr;
  std::vector<void*> chunks_;
};

// Never destroyed: at process exit an adapter the host still holds may be
// released after the module's static objects are gone.
Chunks& chunks() {
  static Chunks& c = *new Chunks;
  return c;
}

}  // namespace

void* takeAdapterBlock() {
  ThreadState& state = threadState();
  auto* f = static_cast<Free*>(state.freeBlocks);
  if (!f) f = chunks().refill();
  state.freeBlocks = f->next;
  return f;
}

void giveAdapterBlock(void* block) noexcept {
  auto* f = static_cast<Free*>(block);
  try {
    ThreadState& state = threadState();
    f->next = static_cast<Free*>(state.freeBlocks);
    state.freeBlocks = f;
  } catch (...) {
    // No state for this thread (out of memory): the block goes to the spare list.
    f->next = nullptr;
    chunks().keep(f);
  }
}

void returnAdapterBlocks(ThreadState& state) noexcept {
  chunks().keep(static_cast<Free*>(state.freeBlocks));
  state.freeBlocks = nullptr;
}

}  // namespace qxr::com

namespace qxr::com {

void freeAdapterBlocks() noexcept { chunks().free(); }

}  // namespace qxr::com
