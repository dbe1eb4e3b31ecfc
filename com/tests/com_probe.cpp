// Checks of the server module through COM, as a host would meet it: the
// entry points, bad arguments and host failures (a failing HRESULT, never a
// crash or a C++ exception), the identity and resources of the module, and
// self-registration with its roll-back, and the text conversions of the
// boundary against the platform's. Prints one line per check and a last
// line "N passed, N failed"; exits non-zero when a check failed.
//
// usage: qxr_com_probe PATH\DDCKRV_H07730204.dll
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DDCKRV_H07730204.h"
#include "com/client/host_objects.h"
#include "com/common/convert.h"
#include "com/tests/probe.h"
#include "frame/identity.h"
#include "frame/kernel_information.h"
#include "memory_host/memory_host.h"

namespace {

using namespace qxr;
using namespace qxr::com;
using namespace qxr::probe;

// Routes an HRESULT comparison through expect, so a mismatch prints both codes in hex, for
// instance "got 0x80004003, want 0x00000000".
void expectCode(HRESULT got, HRESULT want, const std::string& what) {
  expect(got == want, what, "got " + hex(got) + ", want " + hex(want));
}

// The braced text form of a GUID is 38 characters plus the terminating NUL, so 40 wide characters
// always fit; the result builds the CLSID and TypeLib key names under HKEY_CLASSES_ROOT.
std::wstring guidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Opens for reading only to learn whether the key is there, then closes the handle at once; any
// open failure, including denied access, counts as absent.
bool keyExists(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::wstring readValue(const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024] = {};
  // The size passed is one wide character short of the buffer, so the zero-filled last element
  // stays a terminator even for the longest value.
  DWORD size = sizeof data - sizeof(wchar_t);
  // A failed read yields "?", which never equals a module path or "Apartment", so a missing value
  // fails the registration checks.
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return L"?";
  return data;
}

// Uses the string's length rather than its terminator, so embedded NULs are passed on to narrow.
std::string narrowText(const std::wstring& w) { return narrow(w.data(), w.size()); }

// ---- the module loaded as a host loads it ----

struct Module {
  // The handle is null when loading fails; GetProcAddress then gives null for every name, and
  // complete() reports the module unusable.
  explicit Module(const std::wstring& path) : handle(LoadLibraryW(path.c_str())) {
    entry(getClassObject, "DllGetClassObject");
    entry(canUnloadNow, "DllCanUnloadNow");
    entry(registerServer, "DllRegisterServer");
    entry(unregisterServer, "DllUnregisterServer");
  }
  template <class F>
  void entry(F& function, const char* name) {
    // Casting the generic result through void(*)() and then to the member's type lets one template
    // fill all four entry points; each declared signature must match what the module exports.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
  }
  // All checks but the text conversion need every export, so one missing entry point disables them
  // together.
  bool complete() const { return handle && getClassObject && canUnloadNow && registerServer && unregisterServer; }

  HMODULE handle;
  HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
  HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;
};

// Returns an empty pointer when either the class object or the instance cannot be made;
// CreateInstance's HRESULT is dropped and callers test the pointer. The factory is released on
// return, so only the created object keeps the module busy.
template <class I>
ComPtr<I> createFrom(Module& m, REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<I> object;
  if (SUCCEEDED(m.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.out()))))
    factory->CreateInstance(nullptr, __uuidof(I), reinterpret_cast<void**>(object.out()));
  return object;
}

void checkEntryPoints(Module& m) {
  // Preset to a non-null value so the next check can see whether the failing call cleared it.
  void* out = reinterpret_cast<void*>(1);
  expectCode(m.getClassObject(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE,
             "DllGetClassObject of an unknown class");
  expect(out == nullptr, "DllGetClassObject clears its out parameter on failure");
  expectCode(m.getClassObject(CLSID_DDDataModel, IID_IClassFactory, nullptr), E_POINTER,
             "DllGetClassObject with a null out parameter");

  ComPtr<IClassFactory> factory;
  expectCode(m.getClassObject(CLSID_DDDataModel, IID_IClassFactory, reinterpret_cast<void**>(factory.out())), S_OK,
             "DllGetClassObject of DDDataModel");
  ComPtr<IUnknown> object;
  // Any non-null outer unknown asks for aggregation; the factory itself serves as that outer
  // object here.
  expectCode(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IUnknown,
                                     reinterpret_cast<void**>(object.out())),
             CLASS_E_NOAGGREGATION, "class factory refuses aggregation");
  // The unload checks form a sequence: a live factory, then a lock with no factory left, then the
  // lock taken back through a second factory released at the end of its scope, leaving nothing
  // alive and S_OK.
  expectCode(m.canUnloadNow(), S_FALSE, "DllCanUnloadNow while a class factory lives");
  factory->LockServer(TRUE);
  factory = nullptr;
  expectCode(m.canUnloadNow(), S_FALSE, "DllCanUnloadNow while the server is locked");
  {
    ComPtr<IClassFactory> again;
    m.getClassObject(CLSID_DDDataModel, IID_IClassFactory, reinterpret_cast<void**>(again.out()));
    again->LockServer(FALSE);
  }
  expectCode(m.canUnloadNow(), S_OK, "DllCanUnloadNow with no objects and no locks");

  // Both classes answer their host interface, their default interface and
  // IDispatch; nothing else.
  auto model = createFrom<IDDDataModel>(m, CLSID_DDDataModel);
  // Both objects live until the function returns, which is why the last DllCanUnloadNow must
  // answer S_FALSE.
  auto info = createFrom<IKernelInformation>(m, CLSID_KernelInformation);
  expect(model && queryInterface<_DDDataModel>(model.get()) && queryInterface<IDispatch>(model.get()),
         "DDDataModel answers IDDDataModel, _DDDataModel and IDispatch");
  expect(info && queryInterface<_KernelInformation>(info.get()) && !queryInterface<IDDDataModel>(info.get()),
         "KernelInformation answers _KernelInformation, not IDDDataModel");
  expectCode(m.canUnloadNow(), S_FALSE, "DllCanUnloadNow while objects live");
}

// ---- KernelInformation through COM ----

void checkKernelInformation(Module& m, const std::wstring& dllPath) {
  auto info = createFrom<IKernelInformation>(m, CLSID_KernelInformation);
  BSTR text = nullptr;
  info->GetLocalVersion(&text);
  expect(text && SysStringLen(text) == 11 && fromBstr(text) == " 1.4.188.39", "GetLocalVersion keeps its leading space");
  SysFreeString(text);

  text = nullptr;
  info->ServerPath(&text);
  // wmain passes a full path, so a separator exists; for C:\dir\DDCKRV_H07730204.dll this gives
  // C:\dir, compared after narrowing with ServerPath's text.
  const std::wstring dir = dllPath.substr(0, dllPath.find_last_of(L"\\/"));
  expect(fromBstr(text) == narrowText(dir), "ServerPath is the module's directory", fromBstr(text));
  SysFreeString(text);

  struct MenuCase {
    LONG id;
    bool assigned;
    const char* name;
  };
  // Ids 0, 13 and -1 must give a null string; id 7 must give a non-null string with no characters,
  // and id 12 a named entry.
  const MenuCase menus[] = {{0, false, ""}, {13, false, ""}, {-1, false, ""}, {7, true, ""}, {12, true, "__DDC__connection_menu"}};
  for (const auto& c : menus) {
    // A non-null sentinel, so a method that leaves the output untouched fails the null expectation
    // instead of passing.
    text = reinterpret_cast<BSTR>(1);
    const HRESULT hr = info->StdMenuEntry(c.id, &text);
    const bool ok = hr == S_OK && (c.assigned ? text && fromBstr(text) == c.name : text == nullptr);
    std::string what = "StdMenuEntry(" + std::to_string(c.id) + ") gives ";
    what += c.assigned ? std::string("\"").append(c.name).append("\"") : std::string("a null string");
    expect(ok, what);
    // Freed only on S_OK, since after a failure the output may still hold the sentinel, which is
    // not a BSTR.
    if (hr == S_OK) SysFreeString(text);
  }

  LONG app = 7;
  BSTR name = SysAllocString(L"n");
  BSTR description = nullptr;
  const BSTR nameBefore = name;
  expectCode(info->GetExtMenuDescription(1, &app, &name, &description), S_OK, "GetExtMenuDescription");
  // The call must return S_OK without writing: app keeps 7, name keeps the same allocation and
  // description stays null.
  expect(app == 7 && name == nameBefore && description == nullptr, "GetExtMenuDescription leaves its outputs as passed");
  SysFreeString(name);
  expectCode(info->GetExtMenuDescription(1, nullptr, &name, &description), E_POINTER,
             "GetExtMenuDescription with a null output");

  struct IconCase {
    const char* name;
    // A pointer to member lets one loop call both icon getters, each paired with its expected
    // pixel size.
    HRESULT(STDMETHODCALLTYPE IKernelInformation::*get)(IPictureDisp**);
    int pixels;
  };
  const IconCase icons[] = {{"ManufacturerIcon", &IKernelInformation::ManufacturerIcon, 32},
                            {"DeviceIcon", &IKernelInformation::DeviceIcon, 48}};
  for (const auto& c : icons) {
    ComPtr<IPictureDisp> picture;
    const HRESULT hr = (info.get()->*c.get)(picture.out());
    auto pic = queryInterface<IPicture>(picture.get());
    SHORT type = 0;
    OLE_XSIZE_HIMETRIC width = 0;
    if (pic) {
      pic->get_Type(&type);
      pic->get_Width(&width);
    }
    // HIMETRIC: 2540 per inch at 96 pixels per inch.
    const long expected = MulDiv(c.pixels, 2540, 96);
    // MulDiv rounds: 32 pixels give 81280 / 96 = 846.67, so 847; 48 pixels give exactly 1270. The
    // tolerance of one absorbs the picture's own rounding.
    expect(hr == S_OK && pic && type == PICTYPE_ICON && std::labs(width - expected) <= 1,
           std::string(c.name) + " is an icon picture of " + std::to_string(c.pixels) + " pixels",
           "width " + std::to_string(width));
  }
  expectCode(info->DeviceName(nullptr), E_POINTER, "DeviceName with a null result");
}

// ---- resources of the module ----

void checkResources(Module& m) {
  struct IdResource {
    const wchar_t* name;
    const IID* iid;
  };
  const IdResource ids[] = {{L"_IID_KERNELINFORMATION", &IID__KernelInformation}, {L"_IID_DDDATAMODEL", &IID__DDDataModel}};
  for (const auto& r : ids) {
    // Each custom resource must be 20 bytes: a DWORD holding 16, then the 16 bytes of the
    // interface identifier in memory layout, compared byte for byte with the header's IID.
    HRSRC found = FindResourceW(m.handle, r.name, L"CUSTOM");
    const auto* bytes = found ? static_cast<const BYTE*>(LockResource(LoadResource(m.handle, found))) : nullptr;
    const bool ok = bytes && SizeofResource(m.handle, found) == 20 && *reinterpret_cast<const DWORD*>(bytes) == 16 &&
                    std::memcmp(bytes + 4, r.iid, 16) == 0;
    expect(ok, "resource " + narrowText(r.name) + " holds length 16 and the interface identifier");
  }

  wchar_t maker[32] = {};
  // LoadStringW copies at most 31 characters plus a terminator, so a longer maker string would be
  // cut and fail the comparison.
  LoadStringW(m.handle, QXR_MAKER_STRING_ID, maker, 32);
  expect(narrowText(maker) == QXR_MAKER_STRING, "string resource 1000");

  struct IconCase {
    int id;
    int size;
  };
  for (const auto& c : {IconCase{100, 32}, IconCase{101, 48}}) {
    HRSRC group = FindResourceW(m.handle, MAKEINTRESOURCEW(c.id), RT_GROUP_ICON);
    const auto* dir = group ? static_cast<const BYTE*>(LockResource(LoadResource(m.handle, group))) : nullptr;
    // GRPICONDIR: 3 WORDs, then 14-byte entries (width, height, colours, reserved, planes, bit count, bytes, id).
    bool ok = dir && reinterpret_cast<const WORD*>(dir)[2] == 1 && dir[6] == c.size && dir[7] == c.size &&
              *reinterpret_cast<const WORD*>(dir + 12) == 24;
    if (ok) {
      // The count is WORD 2 (bytes 4-5); the single entry starts at byte 6 with width and height,
      // its bit count sits at bytes 12-13, and 6 header bytes plus 12 entry bytes put its image id
      // at byte 18.
      const WORD imageId = *reinterpret_cast<const WORD*>(dir + 18);
      HRSRC image = FindResourceW(m.handle, MAKEINTRESOURCEW(imageId), RT_ICON);
      const auto* header = image ? static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(m.handle, image))) : nullptr;
      // Rows are padded to four bytes: for 32 pixels a colour row is 96 bytes and a mask row 4, so
      // the image must be 40 + 96*32 + 4*32 = 3240 bytes; for 48 pixels, 40 + 144*48 + 8*48 =
      // 7336.
      const DWORD rowBytes = ((c.size * 24 + 31) / 32) * 4, maskRow = ((c.size + 31) / 32) * 4;
      // The height is twice the width because an icon image stacks the colour bitmap and its AND
      // mask.
      ok = header && header->biSize == 40 && header->biWidth == c.size && header->biHeight == 2 * c.size &&
           header->biBitCount == 24 && header->biClrUsed == 0 &&
           SizeofResource(m.handle, image) == 40 + rowBytes * c.size + maskRow * c.size;
    }
    expect(ok, "group icon " + std::to_string(c.id) + ": one " + std::to_string(c.size) + "x" + std::to_string(c.size) +
                   " image, 24 bits, no palette, with its mask");
  }
}

void checkVersionInformation(const std::wstring& dllPath) {
  DWORD ignored = 0;
  // A size of zero means no version block or an unreadable file; the vector is then empty and the
  // check stops without querying.
  std::vector<BYTE> data(GetFileVersionInfoSizeW(dllPath.c_str(), &ignored));
  const bool loaded = !data.empty() && GetFileVersionInfoW(dllPath.c_str(), 0, static_cast<DWORD>(data.size()), data.data());
  expect(loaded, "version information present");
  if (!loaded) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size);
  // MAKELONG puts its first argument in the low word, so MAKELONG(4, 1) is the part 1.4 and
  // MAKELONG(39, 188) is 188.39; the product's MAKELONG(188, 0) reads 0.188.
  expect(fixed && fixed->dwFileVersionMS == MAKELONG(4, 1) && fixed->dwFileVersionLS == MAKELONG(39, 188) &&
             fixed->dwProductVersionMS == MAKELONG(4, 1) && fixed->dwProductVersionLS == MAKELONG(188, 0) &&
             fixed->dwFileType == VFT_DLL && fixed->dwFileOS == VOS__WINDOWS32,
         "fixed version information: file 1.4.188.39, product 1.4.0.188, DLL, 32-bit Windows");
  struct StringCase {
    const wchar_t* key;
    const char* value;
  };
  const StringCase strings[] = {
      {L"CompanyName", "Korvath"},
      {L"ProductName", "Tarnelo Chlorine / QXR 500 / V2.35"},
      {L"FileVersion", "1.04.0188"},
      {L"ProductVersion", "1.4.188.39"},
      {L"InternalName", "DDCKRV_H07730204"},
      {L"OriginalFilename", "DDCKRV_H07730204.dll"},
      {L"OLESelfRegister", ""},
  };
  for (const auto& c : strings) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // Block 040904B0 is US English with the Unicode code page; a string kept under any other block
    // counts as absent.
    const std::wstring path = L"\\StringFileInfo\\040904B0\\" + std::wstring(c.key);
    const bool found = VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length);
    // A missing entry prints "<absent>" and fails even where an empty value is expected, since
    // found must also hold.
    const std::string text = found && value ? narrowText(value) : "<absent>";
    expect(found && text == c.value, "version string " + narrowText(c.key), text);
  }
}

// ---- DDDataModel with the in-memory host behind COM ----

struct Host {
  // memory is declared before classes, so it is built first and can be handed to the registration;
  // the two COM pointers below wrap the in-memory host's kernel and component model.
  Host() : classes(memory) {}
  host::memory::MemoryHost memory;
  HostClassRegistration classes;
  ComPtr<IKernel> kernel = toCom(memory.kernel());
  ComPtr<IComponentModel> model = toCom(memory.componentModel());
};

// One Compute call with Name and Obj as given; returns the HRESULT, the Obj
// after the call and the result.
struct Call {
  HRESULT hr;
  ComPtr<IUnknown> obj;
  ComPtr<IUnknown> result;
};

Call computeVar(IDDDataModel* model, Host& h, BSTR* name, IUnknown* obj) {
  Call c{};
  // Obj is shared, adding a reference, because the call may replace it through the in-out slot;
  // c.obj then shows what Obj became.
  c.obj = ComPtr<IUnknown>::share(obj);
  c.hr = model->ComputeVarAttrs(h.kernel.get(), h.model.get(), name, c.obj.inOut(), c.result.out());
  return c;
}

void checkDataModel(Module& m) {
  Host h;
  auto model = createFrom<IDDDataModel>(m, CLSID_DDDataModel);
  auto commands = toCom(h.memory.commandList());
  auto relations = toCom(h.memory.relationList());
  HRESULT hr = S_OK;
  // The Init steps run in this order and stop at the first failure, so hr holds the first failing
  // HRESULT, or S_OK after all eight.
  for (auto op : {&IDDDataModel::InitVariables, &IDDDataModel::InitCommands, &IDDDataModel::InitMenus,
                  &IDDDataModel::InitEditDisplays, &IDDDataModel::InitMethods, &IDDDataModel::InitRelations,
                  &IDDDataModel::InitArrays, &IDDDataModel::InitCollections})
    if (SUCCEEDED(hr)) hr = (model.get()->*op)(h.model.get(), commands.get(), relations.get());
  expectCode(hr, S_OK, "the eight Init operations through COM");
  expect(h.memory.itemList()->items.size() == 371, "371 items registered through COM");

  auto variable = anyToCom(h.memory.findItem("manu_mode", host::kVariable)->AsVariable());
  auto command = anyToCom(h.memory.findItem("read_pv", host::kCommand));

  struct NameCase {
    const char* what;
    std::wstring name;
    bool nullName;
  };
  // Each Name differs from the known "manu_mode" only in its characters: case, an empty or null
  // BSTR, an embedded NUL making 10 characters, or 1,048,576 characters; none may match, and Obj
  // must come back as both Obj and result.
  const NameCase unknownNames[] = {
      {"an empty Name", L"", false},
      {"a null Name", L"", true},
      {"a Name in other letter case", L"MANU_MODE", false},
      {"a Name with a trailing NUL", std::wstring(L"manu_mode\0", 10), false},
      {"a very long Name", std::wstring(1 << 20, L'x'), false},
  };
  for (const auto& c : unknownNames) {
    // SysAllocStringLen copies the given length, so the trailing NUL is part of the string rather
    // than ending it.
    BSTR name = c.nullName ? nullptr : SysAllocStringLen(c.name.data(), static_cast<UINT>(c.name.size()));
    auto call = computeVar(model.get(), h, &name, variable.get());
    expect(call.hr == S_OK && call.obj.get() == variable.get() && call.result.get() == variable.get(),
           "ComputeVarAttrs with " + std::string(c.what) + " returns Obj unchanged", hex(call.hr));
    SysFreeString(name);
  }

  BSTR known = SysAllocString(L"manu_mode");
  struct BadCase {
    const char* what;
    IUnknown* obj;
    HRESULT want;
  };
  // A null Obj must yield the host's object-not-set code and a command item E_NOINTERFACE; in both
  // cases the result stays empty and Obj keeps what was passed.
  const BadCase bad[] = {
      {"a null Obj", nullptr, static_cast<HRESULT>(host::kObjectNotSet)},
      {"Obj of the wrong kind (a command item)", command.get(), E_NOINTERFACE},
  };
  for (const auto& c : bad) {
    auto call = computeVar(model.get(), h, &known, c.obj);
    expect(call.hr == c.want && call.obj.get() == c.obj && !call.result,
           "ComputeVarAttrs with " + std::string(c.what) + " fails and leaves Obj", hex(call.hr));
  }

  ComPtr<IUnknown> result;
  IUnknown* obj = variable.get();
  expectCode(model->ComputeVarAttrs(h.kernel.get(), h.model.get(), nullptr, &obj, result.out()), E_POINTER,
             "ComputeVarAttrs with a null Name reference");
  expectCode(model->ComputeVarAttrs(h.kernel.get(), h.model.get(), &known, nullptr, result.out()), E_POINTER,
             "ComputeVarAttrs with a null Obj reference");
  VARIANT_BOOL abort = VARIANT_FALSE;
  expectCode(model->ExecuteMethodBody(h.kernel.get(), h.model.get(), &known, nullptr, &abort), E_POINTER,
             "ExecuteMethodBody with a null Obj reference");

  // A failing host call ends the request with the host's HRESULT and text.
  h.memory.failAtCall(1, static_cast<std::int32_t>(0x80041234));
  auto failing = computeVar(model.get(), h, &known, variable.get());
  h.memory.failAtCall(0, 0);
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.out());
  expect(failing.hr == static_cast<HRESULT>(0x80041234) && info && failing.obj.get() == variable.get(),
         "a failing host call reaches the caller as its HRESULT with error information", hex(failing.hr));

  // A null Kernel: the request fails where it reads another variable.
  BSTR conditional = SysAllocString(L"manu_meas_value_pv");
  auto measured = anyToCom(h.memory.findItem("manu_meas_value_pv", host::kVariable)->AsVariable());
  // slot holds its own reference to the measured variable, since the call may replace Obj through
  // inOut.
  ComPtr<IUnknown> slot = measured, out;
  const HRESULT nullKernel = model->ComputeVarAttrs(nullptr, h.model.get(), &conditional, slot.inOut(), out.out());
  expectCode(nullKernel, static_cast<HRESULT>(host::kObjectNotSet), "ComputeVarAttrs with a null Kernel");
  SysFreeString(conditional);
  SysFreeString(known);

  ComPtr<ICollection> first, second;
  model->GetCompilerAttrs(first.out());
  model->GetCompilerAttrs(second.out());
  // Preset to -1 so a Count that never writes cannot pass as zero.
  LONG count = -1;
  if (first) first->Count(&count);
  expect(first && second && first.get() != second.get() && count == 0, "GetCompilerAttrs gives a new empty collection");
}

// Runs before checkDataModel builds its Host, the only place this probe registers host classes, so
// creating a host object must fail here.
void checkWithoutHostClasses(Module& m) {
  // No host classes registered: creating a host object fails, and the
  // failure comes back as the HRESULT.
  auto model = createFrom<IDDDataModel>(m, CLSID_DDDataModel);
  ComPtr<ICollection> out;
  expectCode(model->GetCompilerAttrs(out.out()), REGDB_E_CLASSNOTREG,
             "GetCompilerAttrs without the host's classes fails with the creation's HRESULT");
}

// ---- self-registration ----

void checkRegistration(Module& m, const std::wstring& dllPath) {
  const std::wstring kernelKey = L"CLSID\\" + guidText(CLSID_KernelInformation);
  const std::wstring modelKey = L"CLSID\\" + guidText(CLSID_DDDataModel);
  const std::wstring libraryKey = L"TypeLib\\" + guidText(LIBID_DDCKRV_H07730204);

  // Unregistering first gives a known empty state; the second call checks that removing what is
  // already gone still succeeds.
  expectCode(m.unregisterServer(), S_OK, "DllUnregisterServer");
  expect(!keyExists(kernelKey) && !keyExists(modelKey) && !keyExists(libraryKey), "nothing registered after unregistration");
  expectCode(m.unregisterServer(), S_OK, "DllUnregisterServer of an unregistered module");

  // A volatile key where a class key goes: its non-volatile subkeys cannot be
  // written, so registration fails part-way and must take back what it wrote.
  HKEY blocker = nullptr;
  // The registry refuses non-volatile subkeys under a volatile key, so writing the model class's
  // subkeys fails after other keys may already be written.
  RegCreateKeyExW(HKEY_CLASSES_ROOT, modelKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &blocker,
                  nullptr);
  RegCloseKey(blocker);
  const HRESULT blocked = m.registerServer();
  expect(FAILED(blocked), "DllRegisterServer fails when a key cannot be written", hex(blocked));
  // The model class key is left out because the blocker itself sits there; the others, the ProgID
  // key included, must be gone.
  expect(!keyExists(kernelKey) && !keyExists(L"DDCKRV_H07730204.KernelInformation") && !keyExists(libraryKey),
         "a failed registration leaves nothing of its own behind");
  // RegDeleteKeyW removes only a key without subkeys, which holds when nothing could be created
  // under the blocker.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, modelKey.c_str());

  expectCode(m.registerServer(), S_OK, "DllRegisterServer");
  for (const auto& key : {kernelKey, modelKey}) {
    // The default value must equal the full path wmain built, and each class must name Apartment
    // threading.
    expect(readValue(key + L"\\InprocServer32", nullptr) == dllPath &&
               readValue(key + L"\\InprocServer32", L"ThreadingModel") == L"Apartment",
           "class key " + narrowText(key) + ": module path and apartment threading");
  }
  // The platform subkey follows the probe's own pointer size, so a 64-bit probe expects win64.
  const std::wstring platform = sizeof(void*) == 8 ? L"win64" : L"win32";
  expect(keyExists(libraryKey + L"\\1.0\\409\\" + platform),
         "type library registered as 1.0, locale 0x0409, " + narrowText(platform));
}

// Texts into UTF-16 as the module passes them to the host (its own decoding
// of well-formed UTF-8, the platform's for anything else) give exactly the
// platform's conversion; and a BSTR read back for a request's name gives the
// bytes again where they were well-formed.
void checkTextConversion() {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"ASCII shorter than a block", "manu_meas_value_pv"},
      {"ASCII over several 16-byte blocks", std::string(70, 'x') + "_end"},
      {"two-byte letters", "Messger\xC3\xA4t \xC2\xB0" "C \xC2\xB5S/cm"},
      {"three-byte letters", "\xE2\x82\xAC \xE2\x80\x93 \xEF\xBF\xBD"},
      {"four-byte letters (surrogate pairs)", "a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF"},
      {"non-ASCII after a whole ASCII block", std::string(20, 'a') + "\xC3\xBC" + std::string(20, 'b')},
      {"a lone continuation byte", "ab\x80" "cd"},
      {"an overlong form", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80x"},
      {"a sequence cut short at the end", "abc\xE2\x82"},
      {"a byte that never starts a sequence", "\xF8\x88\x80\x80\x80"},
      {"beyond the last code point", "\xF4\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    std::wstring platform;
    // A zero-length MultiByteToWideChar call fails, so the empty case keeps an empty platform
    // string instead of calling it.
    if (!c.text.empty()) {
      const int n = MultiByteToWideChar(CP_UTF8, 0, c.text.data(), static_cast<int>(c.text.size()), nullptr, 0);
      platform.resize(static_cast<std::size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, c.text.data(), static_cast<int>(c.text.size()), platform.data(), n);
    }
    // Well-formed UTF-8 gives at most one UTF-16 unit per byte (four bytes give two units), so
    // size + 1 is enough; the '?' fill marks units left unwritten, and resize keeps only the count
    // widenInto returns.
    std::wstring ours(c.text.size() + 1, L'?');
    ours.resize(widenInto(c.text, ours.data()));
    // The same text goes through newBstr and back through NarrowText; the BSTR's counted
    // characters are compared with the platform's conversion.
    BSTR b = newBstr(c.text);
    const std::wstring viaBstr(b, SysStringLen(b));
    const std::string back(NarrowText(b).view());
    SysFreeString(b);
    expect(ours == platform && viaBstr == platform, std::string("text conversion as the platform's: ") + c.what);
    // With MB_ERR_INVALID_CHARS the count is zero for ill-formed input, so the read-back check
    // runs only for well-formed text, plus the empty case, whose count is also zero.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.text.data(), static_cast<int>(c.text.size()), nullptr, 0) >
            0 ||
        c.text.empty())
      expect(back == c.text, std::string("text read back from its BSTR: ") + c.what);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qxr_com_probe PATH\\DDCKRV_H07730204.dll\n");
    return 2;
  }
  wchar_t full[MAX_PATH] = {};
  // A full path keeps the ServerPath and InprocServer32 comparisons independent of the current
  // directory.
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  const std::wstring dllPath = full;
  // A single-threaded apartment matches the Apartment model the module registers; failing to
  // initialise COM ends with exit code 2, as a usage error does.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  {
    Module m(dllPath);
    expect(m.complete(), "the module loads and exports the four entry points");
    // Order matters: checkWithoutHostClasses must come before checkDataModel creates a Host, and
    // checkRegistration runs last, leaving the module registered.
    if (m.complete()) {
      checkEntryPoints(m);
      checkKernelInformation(m, dllPath);
      checkResources(m);
      checkVersionInformation(dllPath);
      checkWithoutHostClasses(m);
      checkDataModel(m);
      checkRegistration(m, dllPath);
    }
  }
  // Needs no module, so it runs even when loading failed.
  checkTextConversion();
  CoUninitialize();
  // Exit status 0 when every check passed, 1 otherwise.
  return finish();
}
