// Finding video input devices: the device enumerator's monikers, by position
// or by friendly name.
#include "capture/com_create.h"
#include "capture/dshow_video_capture.h"
#include "platform/text.h"

namespace {

[[noreturn]] void Fail(const char* message) { throw IVideoCapture::Exception(message); }

// Owns one VARIANT, so every way out clears it.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* operator&() { return &value_; }
  const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};

std::string FriendlyName(IMoniker* moniker) {
  ComPtr<IPropertyBag> properties;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.ReceiveVoid())) || !properties)
    return std::string();
  Variant name;
  if (FAILED(properties->Read(L"FriendlyName", &name, nullptr)) || name.Get().vt != VT_BSTR) return std::string();
  return orvel::Utf8FromWide(name.Get().bstrVal);
}

// The category's monikers; empty when the category has no device (S_FALSE).
ComPtr<IEnumMoniker> VideoInputDevices(const char* createFailure, const char* enumerateFailure) {
  ComPtr<ICreateDevEnum> deviceEnum;
  if (FAILED(CreateComObject(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, deviceEnum)) || !deviceEnum)
    Fail(createFailure);
  ComPtr<IEnumMoniker> devices;
  HRESULT hr = deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, devices.Receive(), 0);
  if (FAILED(hr)) Fail(enumerateFailure);
  if (hr == S_FALSE) devices.Reset();
  return devices;
}

}  // namespace

IBaseFilter* DShowVideoCapture::CreateCaptureDevice(const DeviceChoice& device) {
  constexpr const char* kNotFound = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";
  ComPtr<IEnumMoniker> devices =
      VideoInputDevices("DShowVideoCapture::CreateCaptureDevice - Could not create SystemDeviceEnum",
                        "DShowVideoCapture::CreateCaptureDevice - Could not create enumerator for the "
                        "VideoInputDeviceCategory");
  if (!devices || (!device.friendlyName && device.position < 0)) Fail(kNotFound);

  ComPtr<IMoniker> moniker;
  for (int32_t i = 0;; ++i) {
    ULONG fetched = 0;
    if (devices->Next(1, moniker.Receive(), &fetched) != S_OK || !moniker) Fail(kNotFound);
    if (device.friendlyName ? FriendlyName(moniker.Get()) == *device.friendlyName : i == device.position) break;
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid())) || !filter)
    Fail(kNotFound);
  deviceName = FriendlyName(moniker.Get());
  return filter.Detach();
}

std::vector<std::string> DShowVideoCapture::ListDevices() {
  ComInitialization com("DShowVideoCapture::ListDevices - Failed to initialize COM");
  std::vector<std::string> names;
  ComPtr<IEnumMoniker> devices =
      VideoInputDevices("DShowVideoCapture::ListDevices - Could not create SystemDeviceEnum",
                        "DShowVideoCapture::ListDevices - Could not create enumerator for the "
                        "VideoInputDeviceCategory");
  if (!devices) return names;
  ComPtr<IMoniker> moniker;
  ULONG fetched = 0;
  while (devices->Next(1, moniker.Receive(), &fetched) == S_OK && moniker) names.push_back(FriendlyName(moniker.Get()));
  return names;
}
