// Finding video input devices: the device enumerator's monikers, by position
// or by friendly name.
#include <algorithm>

#include "capture/com_create.h"
#include "capture/device_identity.h"
#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"
#include "platform/text.h"

namespace {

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

// A text property of the device; "" when it has none.
std::string DeviceProperty(IMoniker* moniker, const wchar_t* property) {
  ComPtr<IPropertyBag> properties;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.ReceiveVoid())) || !properties)
    return std::string();
  Variant value;
  if (FAILED(properties->Read(property, &value, nullptr)) || value.Get().vt != VT_BSTR) return std::string();
  return orvel::Utf8FromWide(value.Get().bstrVal);
}

std::string FriendlyName(IMoniker* moniker) { return DeviceProperty(moniker, L"FriendlyName"); }

std::string DisplayName(IMoniker* moniker) {
  LPWSTR name = nullptr;
  // Device monikers need no bind context for their name.
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return std::string();
  std::string text = orvel::Utf8FromWide(name);
  CoTaskMemFree(name);
  return text;
}

// The device's id before twins are numbered.
std::string UnnumberedId(IMoniker* moniker) {
  return DeviceIdFrom(DeviceProperty(moniker, L"DevicePath"), DisplayName(moniker));
}

// What the system device enumerator names the monikers of software filters
// registered in a category; hardware devices have others ("@device:pnp:").
constexpr char kSoftwareDevicePrefix[] = "@device:sw:";

// What the enumerator's failures say, for one operation.
struct EnumerationFailures {
  const char* create;
  const char* enumerate;
  // The cameras are the desktop's Camera portal's, and it gave none.
  const char* refused;
  const char* unanswered;
  const char* unreachable;
};

const EnumerationFailures kOpenFailures = {
    "DShowVideoCapture::CreateCaptureDevice - Could not create SystemDeviceEnum",
    "DShowVideoCapture::CreateCaptureDevice - Could not create enumerator for the VideoInputDeviceCategory",
    "DShowVideoCapture::CreateCaptureDevice - Camera access was refused by the desktop",
    "DShowVideoCapture::CreateCaptureDevice - The desktop did not answer the request for camera access in time",
    "DShowVideoCapture::CreateCaptureDevice - The desktop's camera portal could not be reached",
};

const EnumerationFailures kListFailures = {
    "DShowVideoCapture::ListDevices - Could not create SystemDeviceEnum",
    "DShowVideoCapture::ListDevices - Could not create enumerator for the VideoInputDeviceCategory",
    "DShowVideoCapture::ListDevices - Camera access was refused by the desktop",
    "DShowVideoCapture::ListDevices - The desktop did not answer the request for camera access in time",
    "DShowVideoCapture::ListDevices - The desktop's camera portal could not be reached",
};

// The category's monikers; empty when the category has no device (S_FALSE).
ComPtr<IEnumMoniker> VideoInputDevices(const EnumerationFailures& failures) {
  const char* createFailure = failures.create;
  ComPtr<ICreateDevEnum> deviceEnum;
  if (FAILED(CreateComObject(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, deviceEnum)) || !deviceEnum)
    Fail(createFailure);
  ComPtr<IEnumMoniker> devices;
  HRESULT hr = deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, devices.Receive(), 0);
  if (hr == E_ACCESSDENIED) Fail(failures.refused);
  if (hr == RPC_E_TIMEOUT) Fail(failures.unanswered);
  if (hr == CO_E_SERVER_EXEC_FAILURE) Fail(failures.unreachable);
  if (FAILED(hr)) Fail(failures.enumerate);
  if (hr == S_FALSE) devices.Reset();
  return devices;
}

}  // namespace

IBaseFilter* DShowVideoCapture::CreateCaptureDevice(const DeviceChoice& device) {
  constexpr const char* kNotFound = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";
  ComPtr<IEnumMoniker> devices = VideoInputDevices(kOpenFailures);
  if (!devices || (!device.friendlyName && device.position < 0)) Fail(kNotFound);

  ComPtr<IMoniker> moniker;
  // A path names one device wherever it is, then an id does; only when no
  // device has either does the first friendly name match count.
  ComPtr<IMoniker> identified, named;
  std::string identifiedId, namedId;
  // Each device's id as ListDeviceInfo numbers it: by the equal ones before it.
  std::vector<std::string> ids;
  auto numberedId = [&ids](IMoniker* m) {
    const std::string id = UnnumberedId(m);
    const auto twins = std::count(ids.begin(), ids.end(), id);
    ids.push_back(id);
    return NumberedId(id, static_cast<int>(twins));
  };
  for (int32_t i = 0;; ++i) {
    ULONG fetched = 0;
    if (devices->Next(1, moniker.Receive(), &fetched) != S_OK || !moniker) {
      if (!identified && !named) Fail(kNotFound);
      moniker = identified ? std::move(identified) : std::move(named);
      deviceId = identifiedId.empty() ? namedId : identifiedId;
      break;
    }
    deviceId = numberedId(moniker.Get());
    if (device.path) {
      // A device whose name cannot be read has no path to match, not "".
      const std::string path = DisplayName(moniker.Get());
      if (!path.empty() && path == *device.path) break;
      if (!identified && !deviceId.empty() && deviceId == *device.path) {
        identified = moniker;
        identifiedId = deviceId;
      }
      if (!named && device.friendlyName && FriendlyName(moniker.Get()) == *device.friendlyName) {
        named = moniker;
        namedId = deviceId;
      }
    } else if (device.friendlyName) {
      if (FriendlyName(moniker.Get()) == *device.friendlyName) break;
    } else if (i == device.position) {
      break;
    }
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid())) || !filter)
    Fail(kNotFound);
  deviceName = FriendlyName(moniker.Get());
  return filter.Detach();
}

std::vector<std::string> IVideoCapture::ListDevices() {
  std::vector<std::string> names;
  for (DeviceInfo& info : ListDeviceInfo()) names.push_back(std::move(info.friendlyName));
  return names;
}

std::vector<DeviceInfo> IVideoCapture::ListDeviceInfo() {
  ComCall call("DShowVideoCapture::ListDevices - Failed to initialize COM");
  std::vector<DeviceInfo> infos;
  ComPtr<IEnumMoniker> devices = VideoInputDevices(kListFailures);
  if (!devices) return infos;
  ComPtr<IMoniker> moniker;
  ULONG fetched = 0;
  std::vector<std::string> ids;
  while (devices->Next(1, moniker.Receive(), &fetched) == S_OK && moniker) {
    DeviceInfo info;
    info.friendlyName = FriendlyName(moniker.Get());
    info.path = DisplayName(moniker.Get());
    info.isVirtual = info.path.compare(0, sizeof(kSoftwareDevicePrefix) - 1, kSoftwareDevicePrefix) == 0;
    ids.push_back(DeviceIdFrom(DeviceProperty(moniker.Get(), L"DevicePath"), info.path));
    infos.push_back(std::move(info));
  }
  NumberEqualIds(&ids);
  for (size_t i = 0; i < infos.size(); ++i) infos[i].id = std::move(ids[i]);
  return infos;
}

void IVideoCapture::UsePortal(bool use, double answerLimitSeconds) { orvel::UseCameraPortal(use, answerLimitSeconds); }
