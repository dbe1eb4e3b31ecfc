/*
 * Keeps each thread's ThreadState in a platform thread-storage slot and lists every live state
 * under a lock, so the module can end them all. newThreadState lists a new state, then stores it
 * in the slot; endThreadState clears the calling thread's slot and list entry before ending it;
 * endAllThreadStates takes the whole list, ends each state, then frees the slot.
 */
#include "com/server/thread_state.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace qxr::com {
namespace {

// Every live state (to end them with the module).
struct States {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<ThreadState*> all;
};

States& states() {
  static States s;
  return s;
}

void end(ThreadState* state) noexcept {
  returnAdapterBlocks(*state);
  releaseTextArgument(*state);
  delete state;
}

}  // namespace

DWORD threadStateSlot = TLS_OUT_OF_INDEXES;

void startThreadStates() { threadStateSlot = TlsAlloc(); }

ThreadState& newThreadState() {
  States& s = states();
  // TlsAlloc failed or the slot was freed: no state can be stored, so this reports an allocation
  // failure.
  if (threadStateSlot == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
  auto* state = new ThreadState;
  AcquireSRWLockExclusive(&s.lock);
  try {
    s.all.push_back(state);
  } catch (...) {
    ReleaseSRWLockExclusive(&s.lock);
    delete state;
    throw;
  }
  ReleaseSRWLockExclusive(&s.lock);
  TlsSetValue(threadStateSlot, state);
  return *state;
}

void endThreadState() {
  if (threadStateSlot == TLS_OUT_OF_INDEXES) return;
  auto* state = static_cast<ThreadState*>(TlsGetValue(threadStateSlot));
  if (!state) return;
  TlsSetValue(threadStateSlot, nullptr);
  States& s = states();
  AcquireSRWLockExclusive(&s.lock);
  s.all.erase(std::remove(s.all.begin(), s.all.end(), state), s.all.end());
  ReleaseSRWLockExclusive(&s.lock);
  end(state);
}

void endAllThreadStates() {
  States& s = states();
  AcquireSRWLockExclusive(&s.lock);
  std::vector<ThreadState*> all;
  // Taking the list under the lock lets each state end with the lock released.
  all.swap(s.all);
  ReleaseSRWLockExclusive(&s.lock);
  for (ThreadState* state : all) end(state);
  // Resetting the slot makes later endThreadState calls return early.
  if (threadStateSlot != TLS_OUT_OF_INDEXES) TlsFree(std::exchange(threadStateSlot, TLS_OUT_OF_INDEXES));
}

}  // namespace qxr::com
