/*
 * Throws the host's object-not-set error, naming the missing object's type.
 */
#include <string>

#include "host/model.h"

namespace qxr::host {

void failNothing(const char* type) {
  throw HostError(kObjectNotSet, std::string("object variable not set (") + type + ")");
}

}  // namespace qxr::host
