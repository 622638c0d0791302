// The system device enumerator (CLSID_SystemDeviceEnum): monikers over a
// snapshot of the device registry.
#include <memory>
#include <string>
#include <vector>
#include <cwchar>

#include "platform/text.h"

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/com/factories.h"
#include "platform/video_sources/camera_devices.h"
#include "platform/video_sources/v4l2/v4l2_cameras.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

using DeviceList = std::shared_ptr<const std::vector<DeviceDescription>>;

// A device's properties as a bag, read-only: its friendly name and, for a
// camera, its identity as "DevicePath" (a software device has none).
class DevicePropertyBag : public ComObject<IPropertyBag> {
 public:
  DevicePropertyBag(std::string friendlyName, std::string deviceId)
      : friendlyName_(std::move(friendlyName)), deviceId_(std::move(deviceId)) {}


  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (!name || !value) return E_POINTER;
    const std::string* property = nullptr;
    if (std::wcscmp(name, L"FriendlyName") == 0) property = &friendlyName_;
    // A device without an identity answers as for an unknown name, with E_INVALIDARG, rather than
    // with an empty string.
    if (std::wcscmp(name, L"DevicePath") == 0 && !deviceId_.empty()) property = &deviceId_;
    if (!property) return E_INVALIDARG;
    BSTR text = SysAllocString(orvel::WideFromUtf8(*property).c_str());
    if (!text) return E_OUTOFMEMORY;
    // Cleared only once the new string exists, so a failed read leaves the caller's value as it
    // was. The VARIANT must come initialised, since VariantClear frees whatever its vt says it
    // holds. The caller then owns the BSTR.
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }

 private:
  std::string friendlyName_;
  std::string deviceId_;
};

// Its display name is the device's path.
class DeviceMoniker : public ComObject<IMoniker> {
 public:
  DeviceMoniker(DeviceList devices, size_t position) : devices_(std::move(devices)), position_(position) {}


  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    HRESULT injected = CheckFault(FaultPoint::Moniker_BindToObject);
    // Anything but S_OK ends the call, so an injected success code such as S_FALSE is returned
    // too, with a null result.
    if (injected != S_OK) return injected;
    // The order settles a device with both flags set: PipeWire is tried before V4L2. One with
    // neither is a virtual card.
    if (Device().pipewire) return CreateCameraCaptureFilter(Device(), riidResult, ppvResult);
    if (Device().v4l2) return CreateV4l2CaptureFilter(Device(), riidResult, ppvResult);
    return CreateVirtualCaptureFilter(Device(), riidResult, ppvResult);
  }

  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (riid != IID_IPropertyBag) return E_NOINTERFACE;
    // The bag stores its own strings, so it does not depend on the moniker or the snapshot
    // afterwards.
    return CreateCom<DevicePropertyBag>(riid, ppvObj, Device().friendlyName, Device().deviceId);
  }

  HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPWSTR* ppszDisplayName) override {
    if (!ppszDisplayName) return E_POINTER;
    *ppszDisplayName = nullptr;
    std::wstring name = orvel::WideFromUtf8(Device().devicePath);
    // One WCHAR more than the name for the terminator: a name of 11 takes 12. The caller frees it
    // with CoTaskMemFree.
    auto* text = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (!text) return E_OUTOFMEMORY;
    std::copy(name.begin(), name.end(), text);
    text[name.size()] = L'\0';
    *ppszDisplayName = text;
    return S_OK;
  }

 private:
  // position_ is in range because Next makes monikers only for positions below the list's size,
  // and the shared list is const, so it cannot shrink later.
  const DeviceDescription& Device() const { return (*devices_)[position_]; }

  DeviceList devices_;
  size_t position_;
};

// Walks the snapshot by index. Monikers and clones share the list by reference count, so they stay
// usable after this enumerator is released.
class DeviceMonikerEnum : public ComObject<IEnumMoniker> {
 public:
  DeviceMonikerEnum(DeviceList devices, size_t next) : devices_(std::move(devices)), next_(next) {}


  HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (pceltFetched) *pceltFetched = 0;
    // The count may be left out only when at most one moniker is asked for; with more, the caller
    // could not tell how many slots were filled.
    if (!rgelt || (celt > 1 && !pceltFetched)) return E_POINTER;
    HRESULT injected = CheckFault(FaultPoint::EnumMoniker_Next);
    if (injected != S_OK) return injected;
    ULONG fetched = 0;
    // With three devices and next_ at 2, a request for two fills one slot, reports 1 and returns
    // S_FALSE. A request for none returns S_OK.
    while (fetched < celt && next_ < devices_->size()) {
      ComPtr<DeviceMoniker> moniker = MakeCom<DeviceMoniker>(devices_, next_);
      // Breaking before next_ advances means a device whose moniker could not be made is tried
      // again by the next call.
      if (!moniker) break;
      ++next_;
      rgelt[fetched++] = moniker.Detach();
    }
    if (pceltFetched) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    // next_ never passes the size, so this cannot wrap, and comparing against the remainder avoids
    // overflow in a sum. With three devices and next_ at 1, Skip(2) reaches the end with S_OK,
    // while Skip(3) stops there too but returns S_FALSE.
    size_t left = devices_->size() - next_;
    if (celt > left) {
      next_ = devices_->size();
      return S_FALSE;
    }
    next_ += celt;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    // Rewinds over the same snapshot: a device that arrived since shows up only in a newly created
    // enumerator.
    next_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    // The clone starts at the current position and advances on its own from there.
    return CreateCom<DeviceMonikerEnum>(IID_IEnumMoniker, reinterpret_cast<void**>(ppenum), devices_, next_);
  }

 private:
  DeviceList devices_;
  size_t next_;
};

class SystemDeviceEnum : public ComObject<ICreateDevEnum> {
 public:
  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                  DWORD) override {
    if (!ppEnumMoniker) return E_POINTER;
    *ppEnumMoniker = nullptr;
    HRESULT injected = CheckFault(FaultPoint::CreateClassEnumerator);
    if (injected != S_OK) return injected;
    // S_FALSE is a success code, so a caller that tests only for failure must also check the
    // enumerator for null.
    if (clsidDeviceClass != CLSID_VideoInputDeviceCategory) return S_FALSE;
    std::vector<DeviceDescription> found;
    HRESULT listed = DevicesToEnumerate(&found);
    if (FAILED(listed)) return listed;
    // Frozen as const here, so the enumerators and monikers can share one list and positions in it
    // keep naming the same device.
    auto devices = std::make_shared<const std::vector<DeviceDescription>>(std::move(found));
    // An empty category has no enumerator at all.
    if (devices->empty()) return S_FALSE;
    return CreateCom<DeviceMonikerEnum>(IID_IEnumMoniker, reinterpret_cast<void**>(ppEnumMoniker), std::move(devices),
                                        size_t{0});
  }
};

}  // namespace

HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv) { return CreateCom<SystemDeviceEnum>(riid, ppv); }

}  // namespace standin
