// The server module: its handle, its count of live objects and locks (for
// DllCanUnloadNow), and the two classes it serves.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "DDCKRV_H07730204.h"

namespace qxr::com {

HINSTANCE moduleHandle();
void setModuleHandle(HINSTANCE module);
// Full path of the module file.
std::wstring modulePath();

// Objects and server locks alive: the module can unload at zero.
void addModuleReference();
void releaseModuleReference();
bool moduleInUse();

// Counts one live object of the module for as long as it lives.
class ModuleObject {
 public:
  ModuleObject() { addModuleReference(); }
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
  ~ModuleObject() { releaseModuleReference(); }
};

// New instances of the two classes, answering `iid`.
HRESULT createKernelInformation(REFIID iid, void** out);
HRESULT createDataModel(REFIID iid, void** out);

}  // namespace qxr::com
