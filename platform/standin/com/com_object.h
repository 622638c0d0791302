// Reference counting shared by the stand-in's COM classes.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com_ptr.h"
#include "platform/standin/com/live_objects.h"

namespace standin {

// Implements AddRef and Release for every interface a class derives from (one
// override serves them all) and counts the object as live. Objects start with no
// reference: wrap them in a ComPtr at once (see CreateInstance).
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      // A destructor that hands out and drops a reference to itself must not
      // bring the count back to zero a second time.
      refs_.store(1, std::memory_order_relaxed);
      delete this;
    }
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{0};
  LiveObject live_;
};

// Hands `*ppv` out when `object` is one of the interfaces the caller asked for.
template <class I>
HRESULT Hand(I* object, void** ppv) {
  *ppv = object;
  object->AddRef();
  return S_OK;
}

// Makes a T and queries it for riid; the object dies if the query fails.
template <class T, class... Args>
HRESULT CreateInstance(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* raw = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!raw) return E_OUTOFMEMORY;
  ComPtr<T> object(raw);
  return object->QueryInterface(riid, ppv);
}

}  // namespace standin
