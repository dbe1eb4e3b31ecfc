// The server the tool drives: the portable core linked in, or (Windows) the
// module's classes created by class identifier through COM, with the
// in-memory host's objects passed as COM objects of the host library.
#pragma once

#include <memory>

#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "host/memory/server.h"

namespace qxr::memory {
class MemoryHost;
}

namespace qxr::tool {

using host::Ptr;
using memory::Server;
using memory::ServerKernel;
using memory::ServerModel;

// Forwards to the core objects (which outlive it).
std::unique_ptr<Server> makeDirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel);
std::unique_ptr<Server> makeComServer(memory::MemoryHost& host);

}  // namespace qxr::tool
