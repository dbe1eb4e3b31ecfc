// The one implementation of IUnknown (and of the member-less IDispatch of a
// default interface) behind every COM object of the server and the client.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <tuple>
#include <type_traits>
#include <utility>

namespace qxr::com {

// Owning interface pointer.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns.
  static ComPtr adopt(I* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(I* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops the current reference first.
  I** out() {
    *this = nullptr;
    return &p_;
  }
  // For an in/out parameter: the callee may replace the reference it gets.
  I** inOut() { return &p_; }
  // Gives the reference away (to an out parameter).
  I* detach() { return std::exchange(p_, nullptr); }

 private:
  I* p_ = nullptr;
};

template <class I>
ComPtr<I> queryInterface(IUnknown* p) {
  I* q = nullptr;
  if (!p || FAILED(p->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&q)))) return nullptr;
  return ComPtr<I>::adopt(q);
}

// Reference counting and QueryInterface over the listed interfaces; IUnknown
// and IDispatch answer through the first interface that derives from them.
// `tearOff` lets a derived class answer further interfaces with other
// objects.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (iid == IID_IDispatch) {
      *out = dispatch<Interfaces...>();
    } else {
      ((*out == nullptr && iid == __uuidof(Interfaces) ? void(*out = static_cast<Interfaces*>(this)) : void()), ...);
    }
    if (*out) {
      AddRef();
      return S_OK;
    }
    *out = tearOff(iid);  // already counted
    return *out ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

 protected:
  virtual void* tearOff(REFIID) { return nullptr; }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  template <class I, class... Rest>
  void* dispatch() {
    if constexpr (std::is_base_of_v<IDispatch, I>)
      return static_cast<IDispatch*>(static_cast<I*>(this));
    else if constexpr (sizeof...(Rest) > 0)
      return dispatch<Rest...>();
    else
      return nullptr;
  }

  LONG refs_ = 1;  // the creator's reference
};

// Creates an object with its creator's reference.
template <class T, class... A>
ComPtr<T> newObject(A&&... a) {
  return ComPtr<T>::adopt(new T(std::forward<A>(a)...));
}

}  // namespace qxr::com
