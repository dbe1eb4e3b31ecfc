// ComputeMethodAttrs and ComputeMethodValidity from the catalogue rows.
#include "methods/catalogue.h"
#include "methods/methods.h"

namespace qxr::methods {

// Label, then help, where the row has them; a row with a class flag clears
// all eleven flags in ascending order, then sets its own.
void build(const kit::Request&, std::size_t index, const host::Ptr<host::MethodItem>& obj) {
  const MethodDef& def = kMethods[index];
  if (def.label) obj->SetLabel(*def.label);
  if (def.help) obj->SetHelp(*def.help);
  if (!def.classFlag) return;
  auto flags = obj->ClassFlags();
  for (std::int16_t i = 0; i < kClassFlagCount; ++i) flags->SetFlag(i, false);
  flags->SetFlag(*def.classFlag, true);
}

// No method has a validity condition: the host keeps the validity it holds.
void validity(const kit::Request&, std::size_t, const host::Ptr<host::MethodItem>&) {}

}  // namespace qxr::methods
