// What every item procedure works with: the host's objects of the request and
// the few steps all families share (a new item reference, reading another
// variable's current value, reporting a reference diagnostic).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/model.h"
#include "text/diagnostics.h"

namespace qxr::kit {

class Request {
 public:
  Request(host::Factory& factory, host::Ptr<host::Kernel> kernel, host::Ptr<host::ComponentModel> model)
      : factory_(factory), kernel_(std::move(kernel)), model_(std::move(model)) {}

  host::Factory& factory() const { return factory_; }
  const host::Ptr<host::Kernel>& kernel() const { return kernel_; }
  const host::Ptr<host::ComponentModel>& model() const { return model_; }

  // A new ItemRef with Init (name, kind).
  host::Ptr<host::ItemRef> ref(std::string_view name, std::int32_t kind) const {
    auto r = factory_.NewItemRef();
    r->Init(name, kind);
    return r;
  }

  // The current value of a variable: a new ItemRef (name, 0), ResolveVariable,
  // Value. Every read resolves anew; nothing is cached.
  host::Value read(std::string_view variable) const {
    return kernel_->ResolveVariable(ref(variable, host::kVariable))->Value();
  }

  // ComponentModel.Diagnostics, then DiagnosticSink.Report with the text.
  void report(const text::SourcePos& pos, std::string_view message) const {
    model_->Diagnostics()->Report(text::formatDiagnostic(pos, message));
  }

 private:
  host::Factory& factory_;
  host::Ptr<host::Kernel> kernel_;
  host::Ptr<host::ComponentModel> model_;
};

}  // namespace qxr::kit
