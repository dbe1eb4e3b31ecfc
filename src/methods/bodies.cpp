// ExecuteMethodBody: the method bodies, one table.
#include "methods/methods.h"

namespace qxr::methods {

void run(const frame::Request&, std::size_t, std::string_view, const host::Ptr<host::MethodItem>&, host::Bool16&) {}

}  // namespace qxr::methods
