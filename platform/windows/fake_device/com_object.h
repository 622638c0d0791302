// QueryInterface and reference counting for the DLL's COM objects, so that each
// class only names the interfaces it implements.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

namespace fake {

// Whether an interface answers to an IID: its own, and for filters those of
// the interfaces IBaseFilter extends.
template <class I> bool Answers(REFIID riid);
template <> inline bool Answers<IPin>(REFIID riid) { return riid == IID_IPin; }
template <> inline bool Answers<IEnumPins>(REFIID riid) { return riid == IID_IEnumPins; }
template <> inline bool Answers<IEnumMediaTypes>(REFIID riid) { return riid == IID_IEnumMediaTypes; }
template <> inline bool Answers<IClassFactory>(REFIID riid) { return riid == IID_IClassFactory; }
template <> inline bool Answers<IKsPropertySet>(REFIID riid) { return riid == IID_IKsPropertySet; }
template <> inline bool Answers<IAMStreamConfig>(REFIID riid) { return riid == IID_IAMStreamConfig; }
template <> inline bool Answers<IAMCrossbar>(REFIID riid) { return riid == IID_IAMCrossbar; }
template <> inline bool Answers<IReferenceClock>(REFIID riid) { return riid == IID_IReferenceClock; }
template <> inline bool Answers<IBaseFilter>(REFIID riid) {
  return riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter;
}

// Implements QueryInterface over the listed interfaces; the first one also
// stands for IUnknown. AddRef and Release are left to the class.
template <class First, class... Rest>
class Implements : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown)
      *ppv = static_cast<First*>(this);
    else
      (Find<First>(riid, ppv) || ... || Find<Rest>(riid, ppv));
    if (!*ppv) return E_NOINTERFACE;
    static_cast<First*>(this)->AddRef();
    return S_OK;
  }

 private:
  template <class I>
  bool Find(REFIID riid, void** ppv) {
    if (!Answers<I>(riid)) return false;
    *ppv = static_cast<I*>(this);
    return true;
  }
};

// A COM object on the heap, created with one reference; the last Release
// deletes it. Self declares `friend RefCounted;` when its destructor is private.
template <class Self, class... Interfaces>
class RefCounted : public Implements<Interfaces...> {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace fake
