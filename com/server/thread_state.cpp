#include "com/server/thread_state.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qxr::com {
namespace {

// The slot, and every live state (to end them with the module).
struct States {
  States() : slot(TlsAlloc()) {}
  ~States() {
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  }
  States(const States&) = delete;
  States& operator=(const States&) = delete;

  DWORD slot;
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

ThreadState& threadState() {
  States& s = states();
  if (s.slot == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
  if (auto* state = static_cast<ThreadState*>(TlsGetValue(s.slot))) return *state;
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
  TlsSetValue(s.slot, state);
  return *state;
}

void endThreadState() {
  States& s = states();
  if (s.slot == TLS_OUT_OF_INDEXES) return;
  auto* state = static_cast<ThreadState*>(TlsGetValue(s.slot));
  if (!state) return;
  TlsSetValue(s.slot, nullptr);
  AcquireSRWLockExclusive(&s.lock);
  s.all.erase(std::remove(s.all.begin(), s.all.end(), state), s.all.end());
  ReleaseSRWLockExclusive(&s.lock);
  end(state);
}

void endAllThreadStates() {
  States& s = states();
  AcquireSRWLockExclusive(&s.lock);
  std::vector<ThreadState*> all;
  all.swap(s.all);
  ReleaseSRWLockExclusive(&s.lock);
  for (ThreadState* state : all) end(state);
  if (s.slot != TLS_OUT_OF_INDEXES) TlsSetValue(s.slot, nullptr);
}

}  // namespace qxr::com
