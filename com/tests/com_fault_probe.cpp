// The module through COM under host failures and over many requests, with
// the in-memory host behind COM objects of the host library:
//   - every host call of a request failing in turn (each Compute operation
//     over every item, the validity operations, method bodies run through
//     ExecuteMethodBody, the eight Init operations): the call returns exactly
//     the host's HRESULT with error information, makes no host call after
//     the failing one, and no C++ exception reaches the caller;
//   - reference counts: after repeated full passes, method runs and failing
//     requests every COM object of a host object is gone again, and the
//     module can be unloaded once its objects are released;
//   - the time of full passes through COM against the core linked in, in
//     this process.
// Prints one line per check, the figures as "# " lines, and a last line
// "N passed, N failed"; exits non-zero when a check failed. The module must
// be registered (its classes are created by class identifier).
//
// usage: qxr_com_fault_probe PATH\DDCKRV_H07730204.dll [PASSES]
#include <windows.h>
#include <ole2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DDCKRV_H07730204.h"
#include "com/client/host_objects.h"
#include "com/common/convert.h"
#include "com/tests/probe.h"
#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"

namespace {

using namespace qxr;
using namespace qxr::com;
using namespace qxr::probe;
using host::Ptr;
using host::memory::Session;

// A distinct failure per call number: the HRESULT that ends the request is
// known to be the injected one.
HRESULT codeFor(std::uint64_t k) { return static_cast<HRESULT>(0x80040000u | (k & 0xFFFFu)); }

// The calls to fail in a request of n calls: all of them up to 60; for longer
// requests the first and last stretches and an even spread between.
std::vector<std::uint64_t> callsToFail(std::uint64_t n, std::uint64_t edge = 20, std::uint64_t spread = 20) {
  std::vector<std::uint64_t> ks;
  if (n <= 60) {
    for (std::uint64_t k = 1; k <= n; ++k) ks.push_back(k);
    return ks;
  }
  for (std::uint64_t k = 1; k <= edge; ++k) ks.push_back(k);
  for (std::uint64_t i = 1; i < spread; ++i) ks.push_back(edge + i * (n - 2 * edge) / spread);
  for (std::uint64_t k = n - edge + 1; k <= n; ++k) ks.push_back(k);
  return ks;
}

template <class I>
ComPtr<I> create(REFCLSID clsid) {
  ComPtr<I> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(object.out()));
  return object;
}

// How one call through COM ended.
struct Outcome {
  HRESULT hr = S_OK;
  bool errorInfo = false;   // the thread's error information was set, with a text
  bool escaped = false;     // a C++ exception came out of the call
  std::uint64_t calls = 0;  // host calls made
};

// Runs `call` with the k-th host call failing (none for k = 0).
template <class Call>
Outcome observe(host::memory::MemoryHost& host, std::uint64_t k, Call call) {
  Outcome out;
  SetErrorInfo(0, nullptr);
  const auto before = host.calls();
  if (k) host.failAtCall(k, codeFor(k));
  try {
    out.hr = call();
  } catch (...) {
    out.escaped = true;
  }
  host.failAtCall(0, 0);
  out.calls = host.calls() - before;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.out()) == S_OK && info) {
    BstrResult text;
    out.errorInfo = SUCCEEDED(info->GetDescription(text.ptr())) && !text.text().empty();
  }
  return out;
}

// Empty when the failing call ended as it must; otherwise what went wrong.
std::string problemOf(const Outcome& o, std::uint64_t k) {
  if (o.escaped) return "a C++ exception came out of the call";
  if (o.hr != codeFor(k)) return "returned " + hex(o.hr) + ", not " + hex(codeFor(k));
  if (!o.errorInfo) return "no error information";
  if (o.calls != k) return "made " + std::to_string(o.calls) + " host calls, the failing one is call " + std::to_string(k);
  return "";
}

// ---- the requests ----

using ObjectOp = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IKernel*, IComponentModel*, BSTR*, IUnknown**, IUnknown**);
using ValidityOp = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IKernel*, IComponentModel*, BSTR*, IUnknown**,
                                                              VARIANT_BOOL*);
using ObjectOf = ComPtr<IUnknown> (*)(host::memory::MemoryHost&, std::string_view, std::int32_t);

// The registered object of an item as the host passes it: its COM object.
template <class H>
ComPtr<IUnknown> objectOf(host::memory::MemoryHost& host, std::string_view name, std::int32_t kind) {
  Ptr<H> object = host.findAs<H>(name, kind);
  return ComPtr<IUnknown>::adopt(toCom(object).detach());
}

struct Request {
  const char* name;
  std::int32_t itemKind;
  ObjectOf object;
  ObjectOp compute;      // or
  ValidityOp validity = nullptr;
};

// Every request on a registered item.
const Request kRequests[] = {
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build) \
  {#Name, kind, objectOf<host::Item>, &IDDDataModel::Name},
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) \
  {#Name, kind, objectOf<host::Item>, nullptr, &IDDDataModel::Name},
#include "frame/requests.def"
};

// A session through COM with every item computed once, and the module's
// DDDataModel for direct calls.
struct Fixture {
  Fixture() {
    s.init();
    s.computeAll();
  }
  Session s{Session::Via::Com};
  ComPtr<IDDDataModel> model = create<IDDDataModel>(CLSID_DDDataModel);
  ComPtr<IKernel> kernel = toCom(s.host().kernel());
  ComPtr<IComponentModel> components = toCom(s.host().componentModel());

  Outcome request(const Request& r, std::string_view name, std::uint64_t k) {
    BstrText text(name);
    auto obj = r.object(s.host(), name, r.itemKind);
    return observe(s.host(), k, [&] {
      if (r.compute) {
        ComPtr<IUnknown> result;
        return (model.get()->*r.compute)(kernel.get(), components.get(), text.ptr(), obj.inOut(), result.out());
      }
      VARIANT_BOOL valid = VARIANT_FALSE;
      return (model.get()->*r.validity)(kernel.get(), components.get(), text.ptr(), obj.inOut(), &valid);
    });
  }
};

void checkComputeRequests() {
  Fixture f;
  for (const auto& r : kRequests) {
    std::size_t items = 0, runs = 0;
    std::string problem;
    for (const auto& [name, kind] : host::memory::registeredItems()) {
      if (kind != r.itemKind) continue;
      ++items;
      const auto clean = f.request(r, name, 0);
      if (clean.hr != S_OK || clean.escaped) {
        problem = name + " fails without injection: " + hex(clean.hr);
        break;
      }
      for (auto k : callsToFail(clean.calls)) {
        ++runs;
        problem = problemOf(f.request(r, name, k), k);
        if (!problem.empty()) {
          problem = name + ", call " + std::to_string(k) + " of " + std::to_string(clean.calls) + " failing: " + problem;
          break;
        }
      }
      if (!problem.empty()) break;
      f.request(r, name, 0);  // the item fully computed again for the items that read it
    }
    expect(problem.empty() && runs > 0,
           std::string(r.name) + ": every host call failing in turn (" + std::to_string(items) + " items, " +
               std::to_string(runs) + " failing requests)",
           problem);
  }
}

// ---- method bodies ----

using host::memory::Answer;

Answer ok() { return {Answer::Kind::Ok, 0}; }
Answer cancel() { return {Answer::Kind::Cancel, 0}; }
Answer choice(int i) { return {Answer::Kind::Choice, static_cast<double>(i)}; }
Answer value(double v) { return {Answer::Kind::Value, v}; }

// The answers as the answers file of `qxr500 run` would spell them.
std::string spelled(const std::vector<Answer>& answers) {
  std::string out = "[";
  for (const auto& a : answers) {
    if (out.size() > 1) out += ", ";
    char number[32];
    std::snprintf(number, sizeof number, "%g", a.number);
    switch (a.kind) {
      case Answer::Kind::Ok: out += "\"ok\""; break;
      case Answer::Kind::Cancel: out += "\"cancel\""; break;
      case Answer::Kind::Choice: out += std::string("{\"choice\": ") + number + "}"; break;
      case Answer::Kind::Value: out += std::string("{\"value\": ") + number + "}"; break;
    }
  }
  return out + "]";
}

struct MethodCase {
  const char* method;
  std::vector<Answer> answers;  // the user's answers
};

const MethodCase kMethods[] = {
    {"meth_manu_mode", {choice(1), ok(), value(58)}},
    {"meth_access_device", {value(58), ok(), ok()}},
    {"loop_test", {choice(1), ok(), value(58)}},
    {"meth_manu_mode", {cancel()}},
};

// One body run through ExecuteMethodBody on a fresh host, with a fresh
// analyser and user, the k-th host call failing.
Outcome runMethod(const MethodCase& c, std::uint64_t k) {
  Session s(Session::Via::Com);
  s.init();
  s.computeArraysAndCollections();
  device::Analyser analyser;
  host::memory::ScriptedUser user(c.answers);
  host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
  auto model = create<IDDDataModel>(CLSID_DDDataModel);
  auto kernel = toCom(s.host().kernel());
  auto components = toCom(s.host().componentModel());
  BstrText name(c.method);
  auto obj = objectOf<host::MethodItem>(s.host(), c.method, host::kMethod);
  auto out = observe(s.host(), k, [&] {
    VARIANT_BOOL inAbort = VARIANT_FALSE;
    return model->ExecuteMethodBody(kernel.get(), components.get(), name.ptr(), obj.inOut(), &inAbort);
  });
  runs.finish();
  return out;
}

void checkMethodBodies() {
  for (const auto& c : kMethods) {
    const std::string what = std::string("ExecuteMethodBody(") + c.method + ", answers " + spelled(c.answers) + ")";
    const auto clean = runMethod(c, 0);
    if (clean.hr != S_OK || clean.escaped) {
      expect(false, what + " runs without injection", hex(clean.hr));
      continue;
    }
    std::string problem;
    const auto ks = callsToFail(clean.calls, 15, 15);
    for (auto k : ks) {
      problem = problemOf(runMethod(c, k), k);
      if (!problem.empty()) {
        problem = "call " + std::to_string(k) + " of " + std::to_string(clean.calls) + " failing: " + problem;
        break;
      }
    }
    expect(problem.empty(),
           what + ": every host call failing in turn (" + std::to_string(ks.size()) + " of " +
               std::to_string(clean.calls) + " calls)",
           problem);
  }
}

// ---- the Init operations ----

using InitOp = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IComponentModel*, IItemRefList*, IItemRefList*);

struct Init {
  const char* name;
  InitOp op;
};

const Init kInits[] = {
#define INIT_REQUEST(Name, Registered) {#Name, &IDDDataModel::Name},
#include "frame/requests.def"
};

// Init number `index` on a fresh host where the ones before it have run.
Outcome runInit(std::size_t index, std::uint64_t k) {
  Session s(Session::Via::Com);
  auto model = create<IDDDataModel>(CLSID_DDDataModel);
  auto components = toCom(s.host().componentModel());
  auto commands = toCom(s.host().commandList());
  auto relations = toCom(s.host().relationList());
  auto call = [&](const Init& init) {
    return (model.get()->*init.op)(components.get(), commands.get(), relations.get());
  };
  for (std::size_t i = 0; i < index; ++i) check(call(kInits[i]));
  return observe(s.host(), k, [&] { return call(kInits[index]); });
}

void checkInits() {
  for (std::size_t i = 0; i < std::size(kInits); ++i) {
    const auto clean = runInit(i, 0);
    std::string problem;
    const auto ks = callsToFail(clean.calls, 10, 10);
    if (clean.hr != S_OK) problem = "fails without injection: " + hex(clean.hr);
    for (auto k : ks) {
      if (!problem.empty()) break;
      problem = problemOf(runInit(i, k), k);
      if (!problem.empty()) problem = "call " + std::to_string(k) + " of " + std::to_string(clean.calls) + ": " + problem;
    }
    expect(problem.empty(),
           std::string(kInits[i].name) + ": host calls failing in turn (" + std::to_string(ks.size()) + " of " +
               std::to_string(clean.calls) + " calls)",
           problem);
  }
}

// ---- many requests: reference counts and time ----

double millisecondsOf(Session& s, int passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) s.computeAll();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void checkManyRequests(int passes) {
  {
    Session com(Session::Via::Com);
    com.init();
    com.computeAll();
    const long afterFirst = liveHostObjects();
    {
      auto held = toCom(com.host().kernel());
      auto again = toCom(com.host().componentModel());
      expect(liveHostObjects() == afterFirst + 2, "the live count counts the COM objects of host objects held",
             std::to_string(liveHostObjects() - afterFirst));
    }
    const double comMs = millisecondsOf(com, passes);
    expect(liveHostObjects() == afterFirst,
           std::to_string(passes) + " full passes through COM leave no more host objects alive than one",
           std::to_string(afterFirst) + " after one pass, " + std::to_string(liveHostObjects()) + " after them");

    Session core(Session::Via::Core);
    core.init();
    core.computeAll();
    const double coreMs = millisecondsOf(core, passes);
    std::printf("# %d full passes over %zu items: %.1f ms through COM, %.1f ms with the core linked in; "
                "ratio %.2f\n",
                passes, host::memory::registeredItems().size(), comMs, coreMs, coreMs > 0 ? comMs / coreMs : 0.0);
  }
  for (int i = 0; i < 10; ++i) {
    Session s(Session::Via::Com);
    s.init();
    s.computeArraysAndCollections();
    device::Analyser analyser;
    host::memory::ScriptedUser user(kMethods[i % 2].answers);
    host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
    for (int j = 0; j < 5; ++j) {
      try {
        runs.run(kMethods[i % 2].method);
      } catch (const host::HostError&) {
        // a run ended by the user's missing answers still balances its references
      }
    }
  }
}

struct ModuleEntry {
  explicit ModuleEntry(const std::wstring& path) : handle(LoadLibraryW(path.c_str())) {
    if (handle)
      canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
          reinterpret_cast<void (*)()>(GetProcAddress(handle, "DllCanUnloadNow")));
  }
  ~ModuleEntry() {
    if (handle) FreeLibrary(handle);
  }
  ModuleEntry(const ModuleEntry&) = delete;
  ModuleEntry& operator=(const ModuleEntry&) = delete;
  HMODULE handle;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qxr_com_fault_probe PATH\\DDCKRV_H07730204.dll [PASSES]\n");
    return 2;
  }
  wchar_t full[MAX_PATH] = {};
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  const int passes = argc == 3 ? std::max(1, _wtoi(argv[2])) : 10;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  {
    ModuleEntry module(full);
    expect(module.canUnloadNow != nullptr, "the module loads and exports DllCanUnloadNow");
    const long baseline = liveHostObjects();
    try {
      checkComputeRequests();
      checkMethodBodies();
      checkInits();
      checkManyRequests(passes);
    } catch (const std::exception& e) {
      expect(false, "the checks ran to their end", e.what());
    }
    CoFreeUnusedLibraries();
    expect(liveHostObjects() == baseline, "every COM object of a host object is released once its users are",
           std::to_string(liveHostObjects() - baseline) + " still alive");
    if (module.canUnloadNow)
      expect(module.canUnloadNow() == S_OK, "DllCanUnloadNow once the module's objects and class factories are released");
  }
  return finish();
}
