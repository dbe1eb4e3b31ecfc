// The module's entry points: class objects, unloading, and self-registration
// (class keys with the in-process server path and apartment threading, and
// the type library). Registration that fails part-way removes what it wrote.
#include "com/server/module.h"

#include <olectl.h>

#include <array>
#include <string>
#include <vector>

#include "com/common/com_object.h"
#include "com/common/convert.h"
#include "com/server/thread_state.h"
#include "frame/identity.h"

namespace qxr::com {
namespace {

HINSTANCE& moduleSlot() {
  static HINSTANCE module = nullptr;
  return module;
}

LONG& references() {
  static LONG count = 0;
  return count;
}

using Create = HRESULT (*)(REFIID, void**);

// The classes the module serves.
struct ServedClass {
  const CLSID* clsid;
  const wchar_t* name;
  Create create;
};

constexpr std::array<ServedClass, 2> kClasses = {{
    {&CLSID_KernelInformation, L"KernelInformation", &createKernelInformation},
    {&CLSID_DDDataModel, L"DDDataModel", &createDataModel},
}};

class ClassFactory final : public ComObject<IClassFactory>, private ModuleObject {
 public:
  explicit ClassFactory(Create create) : create_(create) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      addModuleReference();
    else
      releaseModuleReference();
    return S_OK;
  }

 private:
  Create create_;
};

std::wstring guidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring progId(const ServedClass& c) { return L"" QXR_MODULE_NAME L"." + std::wstring(c.name); }

// One registry value the module writes under HKEY_CLASSES_ROOT.
struct Entry {
  std::wstring key;
  const wchar_t* valueName;  // nullptr: the key's default value
  std::wstring value;
};

std::vector<Entry> registryEntries(const std::wstring& path) {
  const std::wstring library = guidText(LIBID_DDCKRV_H07730204);
  std::vector<Entry> entries;
  for (const auto& c : kClasses) {
    const std::wstring clsid = L"CLSID\\" + guidText(*c.clsid);
    entries.push_back({clsid, nullptr, c.name});
    entries.push_back({clsid + L"\\InprocServer32", nullptr, path});
    entries.push_back({clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"});
    entries.push_back({clsid + L"\\ProgID", nullptr, progId(c)});
    entries.push_back({clsid + L"\\TypeLib", nullptr, library});
    entries.push_back({clsid + L"\\Version", nullptr, L"1.0"});
    entries.push_back({progId(c), nullptr, c.name});
    entries.push_back({progId(c) + L"\\CLSID", nullptr, guidText(*c.clsid)});
  }
  return entries;
}

// The keys of the module, removed whole.
std::vector<std::wstring> registryRoots() {
  std::vector<std::wstring> roots;
  for (const auto& c : kClasses) {
    roots.push_back(L"CLSID\\" + guidText(*c.clsid));
    roots.push_back(progId(c));
  }
  return roots;
}

// Removes a key with everything below it; a key that is not there is fine.
LSTATUS deleteTree(const std::wstring& key) {
  HKEY handle = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  RegCloseKey(handle);
  status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (status != ERROR_SUCCESS) return status;
  status = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Removes the keys that registration created, newest first.
void rollBack(const std::vector<std::wstring>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) deleteTree(*it);
}

// Writes the entries, noting every key it created; on failure removes them
// again and returns the failure.
HRESULT writeEntries(const std::vector<Entry>& entries, std::vector<std::wstring>& created) {
  for (const auto& e : entries) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, e.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &key, &disposition);
    if (status == ERROR_SUCCESS) {
      if (disposition == REG_CREATED_NEW_KEY) created.push_back(e.key);
      status = RegSetValueExW(key, e.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(e.value.c_str()),
                              static_cast<DWORD>((e.value.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
      rollBack(created);
      created.clear();
      return HRESULT_FROM_WIN32(status);
    }
  }
  return S_OK;
}

HRESULT registerTypeLibrary(const std::wstring& path) {
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.out());
  if (FAILED(hr)) return hr;
  std::wstring directory = path.substr(0, path.find_last_of(L"\\/"));
  return RegisterTypeLib(library.get(), const_cast<LPOLESTR>(path.c_str()), directory.data());
}

HRESULT unregisterTypeLibrary() {
  // Not registered is not a failure of unregistration.
  BSTR registered = nullptr;
  if (FAILED(QueryPathOfRegTypeLib(LIBID_DDCKRV_H07730204, 1, 0, 0x0409, &registered))) return S_OK;
  SysFreeString(registered);
  // The registration of this module's kind of platform only: the other kind's module keeps its own.
  return UnRegisterTypeLib(LIBID_DDCKRV_H07730204, 1, 0, 0x0409, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
}

HRESULT removeEntries() {
  HRESULT result = S_OK;
  for (const auto& root : registryRoots())
    if (const LSTATUS status = deleteTree(root); status != ERROR_SUCCESS) result = HRESULT_FROM_WIN32(status);
  return result;
}

}  // namespace

HINSTANCE moduleHandle() { return moduleSlot(); }
void setModuleHandle(HINSTANCE module) { moduleSlot() = module; }

std::wstring modulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(moduleHandle(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void addModuleReference() { InterlockedIncrement(&references()); }
void releaseModuleReference() { InterlockedDecrement(&references()); }
bool moduleInUse() { return references() != 0; }

}  // namespace qxr::com

using namespace qxr::com;

// Thread notifications stay on: a thread's state (thread_state.h) ends with
// it. At process exit nothing is freed (the other threads are gone already).
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      setModuleHandle(module);
      startThreadStates();
      break;
    case DLL_THREAD_DETACH:
      endThreadState();
      break;
    case DLL_PROCESS_DETACH:
      if (!reserved) {  // unloaded, not at process exit
        endAllThreadStates();
        freeAdapterBlocks();
      }
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& c : kClasses) {
    if (clsid != *c.clsid) continue;
    try {
      auto factory = newObject<ClassFactory>(c.create);
      return factory->QueryInterface(iid, out);
    } catch (...) {
      return currentFailure();
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return moduleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() {
  std::vector<std::wstring> created;
  try {
    const std::wstring path = modulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    if (FAILED(writeEntries(registryEntries(path), created))) return SELFREG_E_CLASS;
    if (FAILED(registerTypeLibrary(path))) {
      rollBack(created);
      return SELFREG_E_TYPELIB;
    }
    return S_OK;
  } catch (...) {
    rollBack(created);
    return currentFailure();
  }
}

STDAPI DllUnregisterServer() {
  try {
    const HRESULT classes = removeEntries();
    const HRESULT library = unregisterTypeLibrary();
    if (FAILED(classes)) return SELFREG_E_CLASS;
    if (FAILED(library)) return SELFREG_E_TYPELIB;
    return S_OK;
  } catch (...) {
    return currentFailure();
  }
}
