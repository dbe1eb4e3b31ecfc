// Post-edit writes of single parameters and the unit of the second input.
#include <cstdint>
#include <string_view>

#include "methods/catalogue.h"

namespace qxr::methods {
// The edited variable's parameter number goes into the row's index variable;
// command 145 then writes the value the user has just entered. The device's
// answer is not examined.
void sendParameter(Run& f, const MethodDef& def) {
  f.handling(kIgnoreCodes);
  f.builtins().iassign(def.variable, def.parameter);
  f.sendCommandTrans(kWriteParameter, def.transaction);
}

void updateUnit(Run& f, const MethodDef& def) {
  auto& b = f.builtins();
  b.assign_int(kUnits, def.value);
  b.iassign(kUnits, def.value);
  b.save_values();
}

}  // namespace qxr::methods
