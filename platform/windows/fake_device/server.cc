// The fake device's COM server: class factories and registration in the video
// input category through IFilterMapper2.
#include <cstring>
#include <string>

#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"
#include "platform/windows/fake_device/fake_device.h"
#include "platform/windows/fake_device/jpeg_frame.h"

namespace fake {

// DllCanUnloadNow answers S_OK only when both this and gServerLocks are zero.
std::atomic<int64_t> gLiveObjects{0};
std::atomic<int64_t> gRouteCalls{0};

// {5e0c7a31-9b4d-4c62-8f1e-2d7b6a90c301}, {...c302}
const CLSID kDeviceClass[kDevices] = {
    {0x5e0c7a31, 0x9b4d, 0x4c62, {0x8f, 0x1e, 0x2d, 0x7b, 0x6a, 0x90, 0xc3, 0x01}},
    {0x5e0c7a31, 0x9b4d, 0x4c62, {0x8f, 0x1e, 0x2d, 0x7b, 0x6a, 0x90, 0xc3, 0x02}},
};

namespace {

HMODULE gModule = nullptr;
std::atomic<LONG> gServerLocks{0};

constexpr uint32_t kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr uint32_t kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr uint32_t kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr uint32_t kMJPG = MAKEFOURCC('M', 'J', 'P', 'G');
// In units of 100 ns: 10,000,000 / 333,333 is about 30 frames a second.
constexpr int64_t k30fps = 333333;

class Factory final : public ComObject<IClassFactory> {
 public:
  explicit Factory(int device) : device_(device) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    DeviceConfig config;
    {
      // The config is copied under the lock, which is dropped before the filter is built, so
      // construction runs without it.
      std::lock_guard<std::mutex> hold(TheDevices().lock);
      config = TheDevices().config[device_];
    }
    return CreateCom<CaptureFilter>(riid, ppv, device_, config);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Each TRUE needs a matching FALSE, or the count stays above zero and the DLL reports itself
    // in use.
    gServerLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  int device_;
};

std::wstring GuidText(const GUID& guid) {
  // The text form is 38 characters, braces included, so 40 leaves room for the terminator.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Writes the class key with the name as its default value, and InprocServer32 beneath it with this
// DLL's path and threading model. A failed key creation stays in rc, which skips the later steps
// and still reaches the shared cleanup.
HRESULT RegisterClass(const CLSID& clsid, const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(gModule, path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  std::wstring key = L"CLSID\\" + GuidText(clsid);
  HKEY classKey = nullptr, serverKey = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr);
  if (rc == ERROR_SUCCESS) {
    // REG_SZ sizes are in bytes and include the terminator: a 20-character name takes 21 * 2 = 42.
    RegSetValueExW(classKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)));
    rc = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
  }
  if (rc == ERROR_SUCCESS) {
    RegSetValueExW(serverKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
    // Both lets COM create the object directly in the caller's apartment, single-threaded or
    // multithreaded, without a proxy.
    static const wchar_t kBoth[] = L"Both";
    rc = RegSetValueExW(serverKey, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kBoth), sizeof(kBoth));
  }
  if (serverKey) RegCloseKey(serverKey);
  if (classKey) RegCloseKey(classKey);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

}  // namespace

const wchar_t* const kInstanceName[kDevices] = {L"Orvel Fake Capture 0", L"Orvel Fake Capture 1"};

// Makes the category list match count: every device is unregistered, then those below count are
// registered again. RegisterDevices(1) leaves device 0 listed and device 1 removed;
// RegisterDevices(0) removes both. The first failed registration ends the loop.
HRESULT RegisterDevices(int count) {
  // Fails when the thread already uses another apartment model. COM is usable then all the same,
  // so the failure only serves to skip the matching CoUninitialize.
  HRESULT init = CoInitialize(nullptr);
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  for (int device = 0; SUCCEEDED(hr) && device < kDevices; ++device) {
    // The result is ignored, since the device may not be registered yet. The fixed instance name
    // identifies the entry, not the name shown to users, so a renamed device is still found.
    mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kInstanceName[device], kDeviceClass[device]);
    if (device >= count) continue;
    REGPINTYPES pinType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
    REGFILTERPINS2 pin = {};
    pin.dwFlags = REG_PINFLAG_B_OUTPUT;
    pin.cInstances = 1;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &pinType;
    pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
    REGFILTER2 filter = {};
    filter.dwVersion = 2;
    // Keeps the graph builder from picking the fake device on its own; it has to be chosen
    // explicitly.
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins2 = 1;
    filter.rgPins2 = &pin;
    std::wstring name;
    {
      std::lock_guard<std::mutex> hold(TheDevices().lock);
      name = TheDevices().name[device];
    }
    hr = mapper->RegisterFilter(kDeviceClass[device], name.c_str(), nullptr, &CLSID_VideoInputDeviceCategory,
                                kInstanceName[device], &filter);
  }
  if (mapper) mapper->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  if (SUCCEEDED(hr)) TheDevices().registered = count;
  return hr;
}

Devices& TheDevices() {
  static Devices devices;
  return devices;
}

void ResetConfig(DeviceConfig& config) {
  // With zero limits, InRange in stream_config.cc accepts only the format's own size.
  const int32_t kNoRange[6] = {0, 0, 0, 0, 0, 0};
  auto plain = [&](int32_t w, int32_t h, int bits, uint32_t fourcc) {
    return Format{w, h, bits, fourcc, k30fps, kNoRange[0], kNoRange[1], kNoRange[2], kNoRange[3], kNoRange[4],
                  kNoRange[5]};
  };
  config.formats = {
      // The first accepts sizes from 160x120 to 1920x1080 in steps of 8.
      Format{640, 480, 24, 0, k30fps, 160, 120, 1920, 1080, 8, 8},
      plain(320, 240, 24, 0),
      plain(640, 480, 32, 0),
      plain(640, 480, 16, kYUY2),
      plain(1280, 720, 16, kYUY2),
      plain(1920, 1080, 24, 0),
      plain(640, 480, 16, kUYVY),
      plain(640, 480, 12, kNV12),
      plain(640, 480, 12, kI420),
  };
  // Appended last, so the indexes before it are the same with or without a JPEG encoder.
  if (CanEncodeJpeg()) config.formats.push_back(plain(640, 480, 24, kMJPG));
  config.defaultFormat = 0;
  config.capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  config.framesPerSecond = -1;
  config.framesPerRun = -1;
  config.crossbar = true;
  config.controls = true;
  config.crossbarInputs.clear();
  config.crossbarOutputs.clear();
  config.trouble = ORVEL_TROUBLE_NONE;
  config.troubleAt = 0;
}

}  // namespace fake

using namespace fake;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
    // Configs and names are filled while the DLL loads, before a class object can be asked for, so
    // the first CreateInstance already finds them set.
    std::lock_guard<std::mutex> hold(TheDevices().lock);
    for (int device = 0; device < kDevices; ++device) {
      ResetConfig(TheDevices().config[device]);
      TheDevices().name[device] = kInstanceName[device];
    }
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (int device = 0; device < kDevices; ++device) {
    if (rclsid != kDeviceClass[device]) continue;
    return CreateCom<Factory>(riid, ppv, device);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return gLiveObjects.load() == 0 && gServerLocks.load() == 0 ? S_OK : S_FALSE;
}

// Both classes get registry entries, but only device 0 is listed in the category.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  for (int device = 0; device < kDevices; ++device) {
    HRESULT hr = RegisterClass(kDeviceClass[device], kInstanceName[device]);
    if (FAILED(hr)) return hr;
  }
  return RegisterDevices(1);
}

// Clears the category first, then deletes the class keys even if that failed; the result returned
// is the category's alone.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  HRESULT hr = RegisterDevices(0);
  for (int device = 0; device < kDevices; ++device)
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(kDeviceClass[device])).c_str());
  return hr;
}
