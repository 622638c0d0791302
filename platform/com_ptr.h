// A COM reference owned by a C++ object: released when replaced, emptied or
// destroyed, so no path out of a function can leak or double-release it.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/directshow.h"

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.ptr_) {}
  ComPtr(ComPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  // From a class that derives from T.
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  ComPtr(ComPtr<U>&& other) noexcept : ptr_(other.Detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Adopts a reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.ptr_ = p;
    return result;
  }
  // Gives up ownership without releasing.
  T* Detach() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

  void Reset() {
    T* p = ptr_;
    ptr_ = nullptr;
    if (p) p->Release();
  }

  // For out parameters: releases what is held, then lends the slot.
  T** Receive() {
    Reset();
    return &ptr_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  // Queries this object for interface `iid`, which must be the identifier of U.
  template <class U>
  HRESULT Query(REFIID iid, ComPtr<U>& out) const {
    if (!ptr_) {
      out.Reset();
      return E_POINTER;
    }
    return ptr_->QueryInterface(iid, out.ReceiveVoid());
  }

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};
