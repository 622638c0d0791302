// A capture filter's IAMVideoProcAmp and IAMCameraControl, for the
// stand-in's filters and the fake Windows device alike. Both interfaces have
// the same three calls over different properties, so each is its own small
// object inside the filter (counting its references there), answering from a
// ControlBackend: the test devices keep their settings in a ControlTable; a
// camera filter can pass its own backend that talks to the device, or a
// ControlTable whose settings it reads back, and hand both interfaces out from
// its QueryInterface through DeviceControls::Query.
#pragma once

#include <mutex>
#include <vector>

#include "platform/directshow.h"

namespace orvel {

// One property as GetRange reports it; `capsFlags` holds the interface's Auto
// and/or Manual flag (the two interfaces give them the same values).
struct ControlRange {
  long property;
  long min, max, step, defaultValue;
  long capsFlags;
  bool startsAuto;  // the setting before any Set: automatic, at the default value
};

// What a control interface asks. Any thread; each call is complete on return.
class ControlBackend {
 public:
  virtual ~ControlBackend() = default;
  // E_PROP_ID_UNSUPPORTED for a property the device lacks.
  virtual HRESULT Range(long property, ControlRange* range) const = 0;
  virtual HRESULT Get(long property, long* value, long* flags) const = 0;
  virtual HRESULT Set(long property, long value, long flags) = 0;
};

// Settings kept in memory, checked as a driver checks them: a value outside
// [min, max] or off the step, or a flag the property does not offer, is
// E_INVALIDARG and changes nothing. Set with the Auto flag keeps the value
// given; a manual Set sets it and leaves automatic mode.
class ControlTable : public ControlBackend {
 public:
  explicit ControlTable(std::vector<ControlRange> controls);

  HRESULT Range(long property, ControlRange* range) const override;
  HRESULT Get(long property, long* value, long* flags) const override;
  HRESULT Set(long property, long value, long flags) override;

  // A property's setting, for the device to apply; false when it has none.
  struct Setting {
    long value;
    bool isAuto;
  };
  bool Current(long property, Setting* setting) const;
  // Every setting back to its default.
  void Reset();

 private:
  struct Entry {
    ControlRange range;
    Setting setting;
  };
  const Entry* Find(long property) const;

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// One interface over a backend; IUnknown goes to the owning filter.
template <class Interface>
class ControlInterface final : public Interface {
 public:
  ControlInterface(IUnknown& owner, ControlBackend& backend) : owner_(owner), backend_(backend) {}
  ControlInterface(const ControlInterface&) = delete;
  ControlInterface& operator=(const ControlInterface&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta, long* pDefault,
                                     long* pCapsFlags) override {
    if (!pMin || !pMax || !pSteppingDelta || !pDefault || !pCapsFlags) return E_POINTER;
    ControlRange range;
    HRESULT hr = backend_.Range(Property, &range);
    if (FAILED(hr)) return hr;
    *pMin = range.min;
    *pMax = range.max;
    *pSteppingDelta = range.step;
    *pDefault = range.defaultValue;
    *pCapsFlags = range.capsFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) override {
    return backend_.Set(Property, lValue, Flags);
  }
  HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) override {
    if (!lValue || !Flags) return E_POINTER;
    return backend_.Get(Property, lValue, Flags);
  }

 private:
  IUnknown& owner_;
  ControlBackend& backend_;
};

// The pair a capture filter holds. An interface whose backend is null is not
// offered, as on a device without it.
class DeviceControls {
 public:
  DeviceControls(IUnknown& owner, ControlBackend* procAmp, ControlBackend* camera)
      : procAmp_(owner, procAmp ? *procAmp : none_), camera_(owner, camera ? *camera : none_),
        hasProcAmp_(procAmp != nullptr), hasCamera_(camera != nullptr) {}

  // For a filter's QueryInterface: S_OK with a reference, or E_NOINTERFACE.
  HRESULT Query(REFIID riid, void** ppv);

 private:
  class NoControls : public ControlBackend {
   public:
    HRESULT Range(long, ControlRange*) const override { return E_PROP_ID_UNSUPPORTED; }
    HRESULT Get(long, long*, long*) const override { return E_PROP_ID_UNSUPPORTED; }
    HRESULT Set(long, long, long) override { return E_PROP_ID_UNSUPPORTED; }
  };
  NoControls none_;
  ControlInterface<IAMVideoProcAmp> procAmp_;
  ControlInterface<IAMCameraControl> camera_;
  bool hasProcAmp_, hasCamera_;
};

}  // namespace orvel
