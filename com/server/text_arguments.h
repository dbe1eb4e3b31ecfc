// A text argument of one host call, as the BSTR the call passes. The module
// keeps one BSTR per thread for this and writes each text into it (UTF-16,
// its length prefix set), growing it when a text is longer than any before:
// no allocation and no look-up per call, and the units the host reads are
// the ones just written. A call made while that BSTR is in use (a host call
// that reenters the module) gets a BSTR of its own.
// The host receives a BSTR of the platform's allocator, valid for the call,
// as an [in] parameter: it neither frees it nor keeps it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string_view>

namespace qxr::com {

struct ThreadState;

class TextArgument {
 public:
  explicit TextArgument(std::string_view text);
  ~TextArgument();
  TextArgument(const TextArgument&) = delete;
  TextArgument& operator=(const TextArgument&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_ = nullptr;
  ThreadState* holder_ = nullptr;  // where value_ is the thread's BSTR: its state
};

}  // namespace qxr::com
