// The fake device's IAMVideoProcAmp and IAMCameraControl: every property of
// each, with the virtual card's ranges and stored settings, checked as a driver
// checks them. Brightness also shows in the frames (see CapturePin::Stream).
// Each interface is a small object inside the filter that counts its
// references there.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <vector>

namespace fake {

// One interface's properties. Any thread.
class ControlStore {
 public:
  struct Entry {
    long property;
    long min, max, step, defaultValue, capsFlags;
    long value, flags;  // the setting
  };
  explicit ControlStore(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags);
  HRESULT Get(long property, long* value, long* flags);
  // Out of range, off the step or a mode the property lacks: E_INVALIDARG.
  HRESULT Set(long property, long value, long flags);
  // The property's value now, or `otherwise` when it has none.
  long Value(long property, long otherwise);

 private:
  Entry* Find(long property);

  std::mutex lock_;
  std::vector<Entry> entries_;
};

template <class Interface>
class ControlPart final : public Interface {
 public:
  ControlPart(IUnknown* owner, std::vector<ControlStore::Entry> entries) : owner_(owner), store_(std::move(entries)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                                     LONG* pCapsFlags) override {
    return store_.GetRange(Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
  }
  HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) override {
    return store_.Set(Property, lValue, Flags);
  }
  HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* lValue, LONG* Flags) override {
    return store_.Get(Property, lValue, Flags);
  }

  ControlStore& store() { return store_; }

 private:
  IUnknown* const owner_;
  ControlStore store_;
};

// The pair a capture filter holds.
struct DeviceControls {
  explicit DeviceControls(IUnknown* owner);
  // S_OK with a reference for either interface; E_NOINTERFACE otherwise.
  HRESULT Query(REFIID riid, void** ppv);
  long Brightness() { return procAmp.store().Value(VideoProcAmp_Brightness, 0); }

  ControlPart<IAMVideoProcAmp> procAmp;
  ControlPart<IAMCameraControl> camera;
};

}  // namespace fake
