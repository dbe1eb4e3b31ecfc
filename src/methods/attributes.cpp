// ComputeMethodAttrs and ComputeMethodValidity from the catalogue rows.
#include "methods/catalogue.h"
#include "methods/methods.h"

namespace qxr::methods {

void build(const frame::Request&, std::size_t, const host::Ptr<host::MethodItem>&) {}
void validity(const frame::Request&, std::size_t, const host::Ptr<host::MethodItem>&) {}

}  // namespace qxr::methods
