// ExecuteMethodBody: the catalogue row of the method gives its body and locals.
#include "methods/bodies.h"

#include "methods/catalogue.h"
#include "methods/methods.h"

namespace qxr::methods {

void run(const kit::Request& rq, std::size_t index, std::string_view name, const host::Ptr<host::MethodItem>& obj,
         host::Bool16& inAbort) {
  const MethodDef& def = kMethods[index];
  Run current(rq, name, obj, inAbort, def.locals);
  try {
    def.body(current, def);
  } catch (const BodyEnd&) {
    // the body ended at a check or gave up; nothing after that step runs
  }
}

}  // namespace qxr::methods
