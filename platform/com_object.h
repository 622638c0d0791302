// The one rule for the COM objects Orvel implements, on either platform: an
// object is created with one reference, which MakeCom hands its creator in a
// ComPtr; the last Release deletes it. QueryInterface is written from the list
// of interfaces a class derives from, so a class only names them.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com_interface_ids.h"
#include "platform/com_ptr.h"

namespace orvel {

// Sets *ppv to self as an I when riid is one of I's.
template <class I, class Self>
bool OfferAs(Self* self, REFIID riid, void** ppv) {
  if (!InterfaceIds<I>::Match(riid)) return false;
  *ppv = static_cast<I*>(self);
  return true;
}

// QueryInterface over the interfaces listed; the first also stands for
// IUnknown. AddRef and Release are left to the class: a part of another object
// (a pin, a control interface) forwards them to its owner.
template <class First, class... Rest>
class ComInterfaces : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown)
      *ppv = static_cast<First*>(this);
    else
      (OfferAs<First>(this, riid, ppv) || ... || OfferAs<Rest>(this, riid, ppv));
    if (!*ppv) return E_NOINTERFACE;
    static_cast<First*>(this)->AddRef();
    return S_OK;
  }

 protected:
  ComInterfaces() = default;
  ComInterfaces(const ComInterfaces&) = delete;
  ComInterfaces& operator=(const ComInterfaces&) = delete;
  ~ComInterfaces() = default;
};

// A COM object of its own: the interfaces' QueryInterface and a thread-safe
// count that starts at one.
template <class... Interfaces>
class ComObject : public ComInterfaces<Interfaces...> {
 public:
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
  ComObject() = default;
  virtual ~ComObject() = default;
  // Acquire: a caller that finds itself the only holder sees every write the
  // others made before their Release.
  ULONG References() const { return refs_.load(std::memory_order_acquire); }

 private:
  std::atomic<ULONG> refs_{1};
};

// A COM class Base with more interfaces: QueryInterface answers them, then
// whatever Base answers; their IUnknown is Base's.
template <class Base, class... More>
class WithInterfaces : public Base, public More... {
 public:
  using Base::Base;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(OfferAs<More>(this, riid, ppv) || ...)) return Base::QueryInterface(riid, ppv);
    Base::AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }
};

// A new T with its one reference; empty when out of memory.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>::Attach(new (std::nothrow) T(std::forward<Args>(args)...));
}

// A new T queried for riid into *ppv; the object dies if the query fails.
template <class T, class... Args>
HRESULT CreateCom(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<T> object = MakeCom<T>(std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(riid, ppv);
}

}  // namespace orvel

#ifdef _WIN32
// The SDK's interfaces that answer to more than their own __uuidof, or to one
// that not every SDK declares.
ORVEL_INTERFACE_IDS(IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter)
ORVEL_INTERFACE_IDS(ISampleGrabberCB, IID_ISampleGrabberCB)
#endif
