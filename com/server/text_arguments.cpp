#include "com/server/text_arguments.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "com/common/convert.h"
#include "com/server/thread_state.h"

namespace qxr::com {
namespace {

// The length prefix: the bytes of the units before the terminator.
void setLength(BSTR b, std::size_t units) {
  const auto bytes = static_cast<std::uint32_t>(units * sizeof(OLECHAR));
  std::memcpy(reinterpret_cast<char*>(b) - sizeof bytes, &bytes, sizeof bytes);
}

// Writes `text` into the state's BSTR (the caller holds it). A text has at
// most as many UTF-16 units as UTF-8 bytes, so room for the bytes is room
// enough.
BSTR write(ThreadState& state, std::string_view text) {
  if (text.size() > state.textCapacity) {
    const std::size_t grown = std::max<std::size_t>({text.size(), 2 * state.textCapacity, 256});
    if (grown > 0x3FFFFFFF) throw std::bad_alloc();
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(grown));
    if (!b) throw std::bad_alloc();
    releaseTextArgument(state);
    state.text = b;
    state.textCapacity = grown;
  }
  const std::size_t units = widenInto(text, state.text);
  state.text[units] = L'\0';
  setLength(state.text, units);
  return state.text;
}

}  // namespace

void releaseTextArgument(ThreadState& state) noexcept {
  if (!state.text) return;
  setLength(state.text, state.textCapacity);  // freed as allocated
  SysFreeString(state.text);
  state.text = nullptr;
  state.textCapacity = 0;
}

TextArgument::TextArgument(std::string_view text) {
  ThreadState& state = threadState();
  if (!state.textBusy) {
    value_ = write(state, text);
    state.textBusy = true;
    holder_ = &state;
  } else {
    value_ = newBstr(text);
  }
}

TextArgument::~TextArgument() {
  if (holder_) holder_->textBusy = false;
  else SysFreeString(value_);
}

}  // namespace qxr::com
