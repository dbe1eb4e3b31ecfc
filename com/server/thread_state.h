// What the module keeps per thread for the calls it makes to the host: the
// BSTR its text arguments are written into and the free adapter blocks (see
// text_arguments.h, adapter_blocks.h). Per thread, so that neither needs a
// lock or an atomic operation per call; in a slot of the platform's thread
// storage, since the C++ runtime's thread_local is emulated here (a function
// call and a look-up per access) and its destructors would outlive an
// unloaded module.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>

namespace qxr::com {

struct ThreadState {
  // The text argument BSTR, the units it has room for, and whether a call
  // holds it.
  BSTR text = nullptr;
  std::size_t textCapacity = 0;
  bool textBusy = false;
  // The thread's free adapter blocks, as a list through their first word.
  void* freeBlocks = nullptr;
};

// DllMain: the slot is taken when the module loads (DLL_PROCESS_ATTACH);
// a thread's state ends with the thread (DLL_THREAD_DETACH), all of them and
// the slot with the module (DLL_PROCESS_DETACH).
void startThreadStates();
void endThreadState();
void endAllThreadStates();

extern DWORD threadStateSlot;
ThreadState& newThreadState();  // throws std::bad_alloc

// The calling thread's state, made at its first use.
inline ThreadState& threadState() {
  if (auto* state = static_cast<ThreadState*>(TlsGetValue(threadStateSlot))) return *state;
  return newThreadState();
}

// Hooks of the two users, run when a state ends (with its thread or the
// module): its free blocks go back to the module's shared list, its BSTR is
// freed.
void returnAdapterBlocks(ThreadState& state) noexcept;
// When the module unloads, after every state ended: the chunks of adapter
// blocks go back to the heap.
void freeAdapterBlocks() noexcept;
void releaseTextArgument(ThreadState& state) noexcept;

}  // namespace qxr::com
