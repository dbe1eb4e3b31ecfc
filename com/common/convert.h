// Values across the COM boundary: UTF-8 texts <-> BSTR, host values <->
// VARIANT, id lists <-> SAFEARRAY(LONG), Booleans <-> VARIANT_BOOL, and the
// two directions of failure: a C++ exception becomes a failing HRESULT with
// error information, a failing HRESULT becomes host::HostError.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace qxr::com {

// UTF-16 <-> UTF-8. A null BSTR is the empty text.
std::wstring widen(std::string_view text);
std::string narrow(const wchar_t* text, std::size_t length);
std::string fromBstr(BSTR text);
// A new BSTR the caller owns; throws std::bad_alloc when out of memory.
BSTR newBstr(std::string_view text);
// Writes `text` as UTF-16 into `out`, which has room for text.size() units
// (a UTF-8 text has no more units than bytes); no terminator. Returns the
// units written.
std::size_t widenInto(std::string_view text, wchar_t* out);

// A BSTR argument for one call, freed after it.
class BstrText {
 public:
  explicit BstrText(std::string_view text) : value_(newBstr(text)) {}
  ~BstrText() { SysFreeString(value_); }
  BstrText(const BstrText&) = delete;
  BstrText& operator=(const BstrText&) = delete;
  BSTR* ptr() { return &value_; }

 private:
  BSTR value_;
};

// A BSTR's text as UTF-8 for the length of a call: a short ASCII text (an
// item's name) in the object's own buffer, with no allocation.
class NarrowText {
 public:
  explicit NarrowText(BSTR text);
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[64];
  std::string large_;
  std::string_view view_;
};

// A BSTR result of one call, as text; freed after it. Null until the callee
// sets it.
class BstrResult {
 public:
  BstrResult() = default;
  ~BstrResult() { SysFreeString(value_); }
  BstrResult(const BstrResult&) = delete;
  BstrResult& operator=(const BstrResult&) = delete;
  BSTR* ptr() { return &value_; }
  bool null() const { return value_ == nullptr; }
  std::string text() const { return fromBstr(value_); }

 private:
  BSTR value_ = nullptr;
};

inline VARIANT_BOOL toVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
inline bool fromVariantBool(VARIANT_BOOL b) { return b != VARIANT_FALSE; }

// Fills an empty (VariantInit) VARIANT; the caller clears it.
void toVariant(const host::Value& value, VARIANT& out);
host::Value fromVariant(const VARIANT& value);

// A one-dimensional SAFEARRAY of LONG the caller owns.
SAFEARRAY* newLongArray(std::span<const std::int32_t> values);
std::vector<std::int32_t> fromLongArray(SAFEARRAY* array);

// To be called inside a catch block: the HRESULT of the exception being
// handled, with its text set as the thread's error information.
HRESULT currentFailure() noexcept;

// Throws host::HostError(hr) with the text of the thread's error information
// (or a text naming the code) when hr is a failure.
[[noreturn]] void fail(HRESULT hr);
inline void check(HRESULT hr) {
  if (FAILED(hr)) [[unlikely]]
    fail(hr);
}

// Sets the thread's error information to `text` and returns hr.
HRESULT reportFailure(HRESULT hr, std::string_view text) noexcept;

}  // namespace qxr::com
