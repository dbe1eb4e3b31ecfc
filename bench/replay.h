// Replays a recorded sequence of host operations against an in-memory host,
// without the server: the same operations on the same objects with the same
// arguments, in the same order. It is the floor under a server pass: what the
// host calls alone cost.
//
// A recording names objects by their trace ids. Compiling resolves them once:
// the recording is executed on a twin host that stands where the recording
// host stood when recording began (same registration, values and earlier
// passes), so every object it creates or is handed gets the recorded id.
// Each step then refers to objects by slot; a run walks the steps, calls the
// operation and puts any object it returns into its slot. The objects the
// recording uses without obtaining them (the host's own, the registered
// items) are bound by id to the host the replay is to run against. Every
// other object is let go after its last use, so that objects live as long
// as they do in a caller that keeps no reference longer than it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory_host/memory_host.h"

namespace qxr::bench {

class Replay;

// One operation, kept small so that a run walks the steps through the cache
// about as a server walks its tables: texts and values live beside.
struct Step {
  using Fn = void (*)(Replay&, const Step&);
  Fn fn = nullptr;
  std::uint32_t self = 0;   // slot of the object called
  std::uint32_t out = 0;    // slot of the object returned, or kNone
  std::uint32_t ref = 0;    // slot of the object argument, or kNone
  std::uint32_t extra = 0;  // index of the text or value argument
  std::int32_t a = 0, b = 0;
  bool flag = false;
  // Drop the object from its slot after the step: the step was its last
  // use before the slot is written again, as a caller drops its reference.
  bool dropSelf = false, dropRef = false, dropOut = false;
};

class Replay {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Compiles `records` by executing them on `twin` (which they leave in the
  // state the recording host reached). Throws std::runtime_error when a
  // record cannot be replayed.
  static Replay compile(const std::vector<host::memory::TraceRecord>& records, host::memory::MemoryHost& twin);

  // Binds the objects the steps use without obtaining them to `host`'s
  // objects of the same ids.
  void bind(host::memory::MemoryHost& host);

  void run();

  std::size_t steps() const { return steps_.size(); }

  // Used by the step functions.
  std::vector<std::shared_ptr<void>> slots;
  std::vector<std::string> texts;
  std::vector<host::Value> values;
  host::memory::MemoryHost* host = nullptr;
  bool compiling = false;
  const host::memory::MemObject* lastResult = nullptr;  // while compiling: the object the last step returned

 private:
  struct Root {
    std::uint32_t slot;
    std::string id;
  };
  std::vector<Step> steps_;
  std::vector<Root> roots_;
};

}  // namespace qxr::bench
