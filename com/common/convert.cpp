/*
 * Converts between the host's UTF-8 texts, numbers and Values and COM's UTF-16 BSTRs, VARIANTs and
 * VT_I4 arrays, and between failures and HRESULTs. Texts that are all ASCII skip the platform's
 * two-pass conversion. A COM member that catches an exception calls currentFailure, which picks
 * the HRESULT and records the description for the thread through reportFailure. On the calling
 * side, fail reads that description back and throws it as host::HostError.
 */
#include "com/common/convert.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qxr::com {

namespace {

// Most texts of the description are plain ASCII: those convert unit by unit,
// without the platform's two-pass conversion.
bool ascii(std::string_view text) {
  // A byte below 0x80 is a whole character in UTF-8 and the same value in UTF-16; any other byte
  // is part of a multi-byte sequence.
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}
bool ascii(const wchar_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] >= 0x80) return false;
  return true;
}

// The platform conversions take int lengths; a longer text throws length_error rather than being
// cut short.
int checkedLength(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("text too long");
  return static_cast<int>(length);
}

}  // namespace

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = checkedLength(text.size());
  if (ascii(text)) return std::wstring(text.begin(), text.end());
  // The first call, with no buffer, returns the needed number of UTF-16 units and the second fills
  // them. The explicit length means no terminator is needed and embedded NULs are kept.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
  if (!text || length == 0) return {};
  const int n16 = checkedLength(length);
  // Each unit below 0x80 becomes the byte of the same value.
  if (ascii(text, length)) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(text[i]);
    return out;
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, n16, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, n16, out.data(), n, nullptr, nullptr);
  return out;
}

NarrowText::NarrowText(BSTR text) {
  const std::size_t length = text ? SysStringLen(text) : 0;
  // Short ASCII texts go into the inline buffer small_ with no allocation; the rest go into
  // large_. A null BSTR has length 0 and gives an empty view.
  if (length <= sizeof small_ && ascii(text, length)) {
    for (std::size_t i = 0; i < length; ++i) small_[i] = static_cast<char>(text[i]);
    view_ = std::string_view(small_, length);
  } else {
    large_ = narrow(text, length);
    view_ = large_;
  }
}

// A null BSTR is the empty text.
std::string fromBstr(BSTR text) { return text ? narrow(text, SysStringLen(text)) : std::string(); }

// out must hold as many units as the result; ASCII text needs exactly one per byte. Returns the
// number of units written.
std::size_t widenInto(std::string_view text, wchar_t* out) {
  // ASCII, the most texts, unit by unit (16 at a time where the processor
  // has SSE2), with no two-pass platform conversion; anything else in one
  // platform call into the room there is.
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // movemask is nonzero when any of the 16 bytes has its high bit set; the scalar loop then goes
    // on from the start of that block.
    if (_mm_movemask_epi8(bytes)) break;
    // Interleaving with zero bytes widens each byte into a 16-bit unit: bytes 0x41 0x42 become
    // units 0x0041 0x0042.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  // Finishes the ASCII run: a tail shorter than 16 bytes, or a block that held a non-ASCII byte.
  for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
  if (i == n) return n;
  // Well-formed UTF-8 decoded here (it has one reading); anything else by
  // the platform, whose replacement of the ill-formed bytes is the rule.
  std::size_t units = i;
  while (i < n) {
    const unsigned c = in[i];
    auto next = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
      return i + k < n && in[i + k] >= low && in[i + k] <= high;
    };
    std::uint32_t code;
    if (c < 0x80) {
      code = c;
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF && next(1)) {
      // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
      code = ((c & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && next(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && next(2)) {
      code = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && next(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && next(2) &&
               next(3)) {
      code = ((c & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
      i += 4;
    } else {
      // The whole text is converted again from its start, overwriting what was already written;
      // the capacity passed is n units, so out must hold that many.
      const int platform = MultiByteToWideChar(CP_UTF8, 0, text.data(), checkedLength(n), out, checkedLength(n));
      // Zero is the platform's failure result.
      if (platform <= 0) throw std::length_error("text not convertible");
      return static_cast<std::size_t>(platform);
    }
    // Code points above U+FFFF take a surrogate pair: U+1F600 gives 0xF600, then 0xD83D and
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out[units++] = static_cast<wchar_t>(0xD800 + (code >> 10));
      out[units++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out[units++] = static_cast<wchar_t>(code);
    }
  }
  return units;
}

BSTR newBstr(std::string_view text) {
  // Converted straight into the string's own storage: no UTF-16 copy between.
  const int length = checkedLength(text.size());
  // The length in units is known before allocating, so the text can be converted straight into the
  // string's storage.
  const std::size_t units = ascii(text) ? text.size()
                                        : static_cast<std::size_t>(
                                              MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0));
  // A null source gives uninitialized storage of that length plus the terminator.
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!b) throw std::bad_alloc();
  // Equal counts, always so for ASCII, go through widenInto; otherwise the platform fills the
  // string. A count of 0 for non-empty text leaves the string empty.
  if (units == text.size()) {
    widenInto(text, b);
  } else if (units > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, b, static_cast<int>(units));
  }
  return b;
}

void toVariant(const host::Value& value, VARIANT& out) {
  // Initialized first, so a throwing newBstr leaves VT_EMPTY.
  VariantInit(&out);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, host::Empty>) {
          out.vt = VT_EMPTY;
        } else if constexpr (std::is_same_v<T, host::Null>) {
          out.vt = VT_NULL;
        } else if constexpr (std::is_same_v<T, bool>) {
          out.vt = VT_BOOL;
          out.boolVal = toVariantBool(v);
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
          out.vt = VT_I2;
          out.iVal = v;
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out.vt = VT_I4;
          out.lVal = v;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out.vt = VT_I8;
          out.llVal = v;
        } else if constexpr (std::is_same_v<T, double>) {
          out.vt = VT_R8;
          out.dblVal = v;
        } else {
          // The string is made before vt is set, so the variant is never VT_BSTR without a string.
          out.bstrVal = newBstr(v);
          out.vt = VT_BSTR;
        }
      },
      value.storage());
}

host::Value fromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  // One level of a by-reference variant is followed to the variant it points at.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  switch (v->vt) {
    case VT_EMPTY:
      return host::Value();
    case VT_NULL:
      return host::Value(host::Null{});
    case VT_BOOL:
      return host::Value(fromVariantBool(v->boolVal));
    case VT_I1:
      // Each integer goes to a host type wide enough for its whole range: unsigned bytes to int16,
      // unsigned 16-bit to int32 (65535 does not fit int16), unsigned 32-bit to int64.
      return host::Value(static_cast<std::int16_t>(v->cVal));
    case VT_UI1:
      return host::Value(static_cast<std::int16_t>(v->bVal));
    case VT_I2:
      return host::Value(static_cast<std::int16_t>(v->iVal));
    case VT_UI2:
      return host::Value(static_cast<std::int32_t>(v->uiVal));
    case VT_I4:
      return host::Value(static_cast<std::int32_t>(v->lVal));
    case VT_INT:
      return host::Value(static_cast<std::int32_t>(v->intVal));
    case VT_UI4:
      return host::Value(static_cast<std::int64_t>(v->ulVal));
    case VT_UINT:
      return host::Value(static_cast<std::int64_t>(v->uintVal));
    case VT_I8:
      return host::Value(static_cast<std::int64_t>(v->llVal));
    case VT_R4:
      return host::Value(static_cast<double>(v->fltVal));
    case VT_R8:
      return host::Value(v->dblVal);
    case VT_BSTR:
      return host::Value(fromBstr(v->bstrVal));
    default: {
      // Anything else (currency, dates, decimals, references) by its number.
      VARIANT d;
      VariantInit(&d);
      // d is VT_R8 on success, so it holds nothing to free; a type with no number gives Null.
      if (SUCCEEDED(VariantChangeType(&d, const_cast<VARIANT*>(v), 0, VT_R8))) return host::Value(d.dblVal);
      return host::Value(host::Null{});
    }
  }
}

SAFEARRAY* newLongArray(std::span<const std::int32_t> values) {
  // A zero-based vector, so element i is values[i].
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
  if (!a) throw std::bad_alloc();
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    LONG v = values[static_cast<std::size_t>(i)];
    SafeArrayPutElement(a, &i, &v);
  }
  return a;
}

std::vector<std::int32_t> fromLongArray(SAFEARRAY* a) {
  std::vector<std::int32_t> out;
  if (!a) return out;
  VARTYPE vt = VT_EMPTY;
  // Only a one-dimensional VT_I4 array is accepted. The lower bound is kept as it stands: bounds
  // 1..3 give three values.
  if (SafeArrayGetDim(a) != 1 || FAILED(SafeArrayGetVartype(a, &vt)) || vt != VT_I4) fail(E_INVALIDARG);
  // Starting at 0 and -1 leaves the loop empty if the bounds are not read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(a, 1, &lower);
  SafeArrayGetUBound(a, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    LONG v = 0;
    check(SafeArrayGetElement(a, &i, &v));
    out.push_back(v);
  }
  return out;
}

HRESULT reportFailure(HRESULT hr, std::string_view text) noexcept {
  // The description goes to the thread's error info with SetErrorInfo; any failure in doing so is
  // swallowed, so the HRESULT is always returned.
  try {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      const std::wstring wide = widen(text);
      create->SetDescription(const_cast<LPOLESTR>(wide.c_str()));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
      }
      create->Release();
    }
  } catch (...) {
  }
  return hr;
}

HRESULT currentFailure() noexcept {
  try {
    // Must be called inside a catch handler: rethrowing the current exception is how its kind is
    // found.
    throw;
  } catch (const host::HostError& e) {
    // A failing HRESULT is negative, so a HostError code of zero or more becomes E_FAIL.
    const HRESULT hr = e.code() < 0 ? static_cast<HRESULT>(e.code()) : E_FAIL;
    return reportFailure(hr, e.what());
  } catch (const std::bad_alloc&) {
    return reportFailure(E_OUTOFMEMORY, "out of memory");
  } catch (const std::exception& e) {
    return reportFailure(E_FAIL, e.what());
  } catch (...) {
    return reportFailure(E_UNEXPECTED, "unexpected failure");
  }
}

void fail(HRESULT hr) {
  std::string text;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error info and clears it, so a description is read once.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) text = fromBstr(description);
    SysFreeString(description);
    info->Release();
  }
  // With no description, the text holds the HRESULT in eight hex digits: E_FAIL gives "host call
  // failed (0x80004005)".
  if (text.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "host call failed (0x%08lX)", static_cast<unsigned long>(hr));
    text = code;
  }
  throw host::HostError(static_cast<std::int32_t>(hr), text);
}

}  // namespace qxr::com
