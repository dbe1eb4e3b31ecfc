// The host-call floor through COM: the host operations of one recorded pass
// made across the COM boundary, from the module's side, without the server.
// The same operations on the same host objects (their COM objects of the host
// library) with the same arguments, in the same order, as the module makes
// them; the arguments are made once (texts as BSTRs, values as VARIANTs), so
// that a run pays only for the calls, their results and the objects they
// return. It is bench/replay.h's floor moved behind the boundary: the ratio
// of the module's pass to it is what the module's own code (the core and its
// adapters) adds; its ratio to bench/replay.h's floor is the price of the
// boundary itself.
//
// Compiling executes the recording once through COM on a twin host (one that
// stands where the recording host stood), to learn which recorded object each
// returned object is; objects are then named by slot. Objects the recording
// uses without obtaining them (the host's own, the registered items) are
// bound by id to the COM objects of the host a run goes against; every other
// object is released after its last use.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "com/common/com_object.h"
#include "memory_host/memory_host.h"

namespace qxr::com::bench {

class ComReplay;

struct ComStep {
  using Fn = void (*)(ComReplay&, const ComStep&);
  Fn fn = nullptr;
  std::uint32_t self = 0;   // slot of the object called
  std::uint32_t out = 0;    // slot of the object returned, or kNone
  std::uint32_t ref = 0;    // slot of the object argument, or kNone
  std::uint32_t extra = 0;  // index of the text or value argument
  std::int32_t a = 0, b = 0;
  bool flag = false;
  bool dropSelf = false, dropRef = false, dropOut = false;
};

class ComReplay {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  ComReplay() = default;
  ~ComReplay();
  ComReplay(const ComReplay&) = delete;
  ComReplay& operator=(const ComReplay&) = delete;

  // Compiles `records` by making them through COM on `twin`'s objects (which
  // they leave where the recording host went). Throws std::runtime_error
  // when a record cannot be replayed, host::HostError when a call fails.
  void compile(const std::vector<host::memory::TraceRecord>& records, host::memory::MemoryHost& twin);

  // Binds the objects the steps use without obtaining them to the COM
  // objects of `host`'s objects of the same ids.
  void bind(host::memory::MemoryHost& host);

  // One replay; a failing call throws host::HostError.
  void run();

  std::size_t steps() const { return steps_.size(); }

  // Used by the step functions: each slot holds one reference to an
  // interface of the host library (as IUnknown*, the interface's own
  // pointer), or nothing.
  std::vector<IUnknown*> slots;
  std::vector<BSTR> texts;
  std::vector<VARIANT> values;
  bool compiling = false;
  IUnknown* lastResult = nullptr;  // while compiling: the object the last step returned
  // While compiling: the twin, whose factory makes the objects (a run makes
  // them with CoCreateInstance, from the classes registered for the host).
  host::memory::MemoryHost* twin = nullptr;

  void put(std::uint32_t slot, IUnknown* object);  // takes over the reference
  // The class object of a host library's class, asked for once, as the
  // module's factory does.
  IClassFactory* classObject(REFCLSID clsid);

 private:
  struct Root {
    std::uint32_t slot;
    std::string id;
  };
  void clearSlots();
  std::vector<ComStep> steps_;
  std::vector<Root> roots_;
  std::vector<std::pair<const CLSID*, ComPtr<IClassFactory>>> classes_;
};

}  // namespace qxr::com::bench
