// The fake device's COM server: class factories, registration in the video
// input category through IFilterMapper2, and the test-configuration exports.
#include <cstring>
#include <string>

#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"
#include "platform/windows/fake_device/fake_device.h"
#include "platform/windows/fake_device/jpeg_frame.h"

namespace fake {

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

const wchar_t* const kInstanceName[kDevices] = {L"Orvel Fake Capture 0", L"Orvel Fake Capture 1"};

constexpr uint32_t kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr uint32_t kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kNV12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr uint32_t kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr uint32_t kMJPG = MAKEFOURCC('M', 'J', 'P', 'G');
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
      std::lock_guard<std::mutex> hold(TheDevices().lock);
      config = TheDevices().config[device_];
    }
    return CreateCom<CaptureFilter>(riid, ppv, device_, config);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    gServerLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  int device_;
};

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

HRESULT RegisterClass(const CLSID& clsid, const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(gModule, path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  std::wstring key = L"CLSID\\" + GuidText(clsid);
  HKEY classKey = nullptr, serverKey = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr);
  if (rc == ERROR_SUCCESS) {
    RegSetValueExW(classKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)));
    rc = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
  }
  if (rc == ERROR_SUCCESS) {
    RegSetValueExW(serverKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
    static const wchar_t kBoth[] = L"Both";
    rc = RegSetValueExW(serverKey, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kBoth), sizeof(kBoth));
  }
  if (serverKey) RegCloseKey(serverKey);
  if (classKey) RegCloseKey(classKey);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Puts devices [0, count) in the video input category and takes the rest out.
HRESULT RegisterDevices(int count) {
  HRESULT init = CoInitialize(nullptr);
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  for (int device = 0; SUCCEEDED(hr) && device < kDevices; ++device) {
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
  return hr;
}

}  // namespace

Devices& TheDevices() {
  static Devices devices;
  return devices;
}

void ResetConfig(DeviceConfig& config) {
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
  if (CanEncodeJpeg()) config.formats.push_back(plain(640, 480, 24, kMJPG));
  config.defaultFormat = 0;
  config.capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  config.framesPerSecond = -1;
  config.framesPerRun = -1;
  config.crossbar = true;
  config.controls = true;
  config.crossbarInputs.clear();
  config.crossbarOutputs.clear();
  config.trouble = ORVEL_FAKE_TROUBLE_NONE;
  config.troubleAt = 0;
}

}  // namespace fake

using namespace fake;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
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

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  for (int device = 0; device < kDevices; ++device) {
    HRESULT hr = RegisterClass(kDeviceClass[device], kInstanceName[device]);
    if (FAILED(hr)) return hr;
  }
  return RegisterDevices(1);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  HRESULT hr = RegisterDevices(0);
  for (int device = 0; device < kDevices; ++device)
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(kDeviceClass[device])).c_str());
  return hr;
}

// ---- Test configuration --------------------------------------------------------

namespace {
bool Valid(int device) { return device >= 0 && device < kDevices; }
}  // namespace

void orvel_fake_reset(void) {
  Devices& devices = TheDevices();
  std::lock_guard<std::mutex> hold(devices.lock);
  for (int device = 0; device < kDevices; ++device) {
    ResetConfig(devices.config[device]);
    devices.delivered[device] = 0;
    devices.name[device] = kInstanceName[device];
    devices.lastSetFormat[device] = SetFormatSeen();
  }
  gRouteCalls = 0;
  ResetApartmentViolations();
}

int64_t orvel_fake_route_calls(void) { return gRouteCalls.load(); }

void orvel_fake_set_device_name(int device, const char* utf8_name) {
  if (!Valid(device) || !utf8_name) return;
  wchar_t wide[MAX_FILTER_NAME] = {};
  MultiByteToWideChar(CP_UTF8, 0, utf8_name, -1, wide, MAX_FILTER_NAME - 1);
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().name[device] = wide;
}

void orvel_fake_set_default_format(int device, int index) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  DeviceConfig& config = TheDevices().config[device];
  if (index >= 0 && static_cast<size_t>(index) < config.formats.size()) config.defaultFormat = index;
}

void orvel_fake_set_caps_size(int device, int size) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].capsSize = size;
}

void orvel_fake_clear_crossbar_pins(int device) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  DeviceConfig& config = TheDevices().config[device];
  config.crossbarInputs.clear();
  config.crossbarOutputs.clear();
}

int orvel_fake_add_crossbar_pin(int device, int is_input, int32_t connector_type) {
  if (!Valid(device)) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  DeviceConfig& config = TheDevices().config[device];
  std::vector<long>& pins = is_input ? config.crossbarInputs : config.crossbarOutputs;
  pins.push_back(connector_type);
  return static_cast<int>(pins.size()) - 1;
}

void orvel_fake_set_source_trouble(int device, int trouble, int64_t nth_sample) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].trouble = trouble;
  TheDevices().config[device].troubleAt = nth_sample;
}

namespace {
// The device's newest live filter, referenced, or null.
CaptureFilter* NewestFilter(int device) {
  if (!Valid(device)) return nullptr;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  if (TheDevices().live[device].empty()) return nullptr;
  CaptureFilter* newest = TheDevices().live[device].back();
  newest->AddRef();
  return newest;
}
}  // namespace

int orvel_fake_notify(int device, int32_t code, int64_t param1, int64_t param2) {
  CaptureFilter* filter = NewestFilter(device);
  if (!filter) return -1;
  HRESULT hr = filter->NotifyGraph(code, static_cast<LONG_PTR>(param1), static_cast<LONG_PTR>(param2));
  filter->Release();
  return SUCCEEDED(hr) ? 0 : -1;
}

int orvel_fake_filter_state(int device) {
  CaptureFilter* filter = NewestFilter(device);
  if (!filter) return -1;
  FILTER_STATE state = State_Stopped;
  filter->GetState(0, &state);
  filter->Release();
  return static_cast<int>(state);
}

int orvel_fake_last_set_format(int device, int32_t* width, int32_t* height, int* bits, uint32_t* fourcc,
                               uint32_t* sample_size, uint32_t* size_image) {
  if (!Valid(device)) return 0;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  const SetFormatSeen& seen = TheDevices().lastSetFormat[device];
  if (!seen.seen) return 0;
  if (width) *width = seen.width;
  if (height) *height = seen.height;
  if (bits) *bits = seen.bits;
  if (fourcc) *fourcc = seen.fourcc;
  if (sample_size) *sample_size = seen.sampleSize;
  if (size_image) *size_image = seen.sizeImage;
  return 1;
}

int32_t orvel_fake_set_device_count(int count) {
  if (count < 0 || count > kDevices) return E_INVALIDARG;
  return RegisterDevices(count);
}

void orvel_fake_clear_formats(int device) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].formats.clear();
}

int orvel_fake_add_format(int device, int32_t width, int32_t height, int bits, uint32_t fourcc,
                          int64_t avg_time_per_frame, int32_t min_width, int32_t min_height, int32_t max_width,
                          int32_t max_height, int32_t granularity_x, int32_t granularity_y) {
  if (!Valid(device)) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  auto& formats = TheDevices().config[device].formats;
  formats.push_back(Format{width, height, bits, fourcc, avg_time_per_frame, min_width, min_height, max_width,
                           max_height, granularity_x, granularity_y});
  return static_cast<int>(formats.size()) - 1;
}

void orvel_fake_set_format_frame_intervals(int device, int index, int64_t min_interval, int64_t max_interval) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  auto& formats = TheDevices().config[device].formats;
  if (index < 0 || static_cast<size_t>(index) >= formats.size()) return;
  formats[index].minFrameInterval = min_interval;
  formats[index].maxFrameInterval = max_interval;
}

void orvel_fake_set_format_size_range(int device, int index, int32_t min_width, int32_t min_height,
                                      int32_t max_width, int32_t max_height, int32_t granularity_x,
                                      int32_t granularity_y) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  auto& formats = TheDevices().config[device].formats;
  if (index < 0 || static_cast<size_t>(index) >= formats.size()) return;
  Format& f = formats[index];
  f.minWidth = min_width;
  f.minHeight = min_height;
  f.maxWidth = max_width;
  f.maxHeight = max_height;
  f.granularityX = granularity_x;
  f.granularityY = granularity_y;
}

void orvel_fake_set_controls(int device, int present) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].controls = present != 0;
}

void orvel_fake_set_frame_rate(int device, double frames_per_second) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].framesPerSecond = frames_per_second;
}

void orvel_fake_set_frame_limit(int device, int64_t frames_per_run) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].framesPerRun = frames_per_run;
}

void orvel_fake_set_crossbar(int device, int present) {
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().config[device].crossbar = present != 0;
}

int orvel_fake_routed_input(int device) {
  if (!Valid(device)) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  const auto& live = TheDevices().live[device];
  if (live.empty() || !live.back()->crossbar()) return -1;
  return static_cast<int>(RoutedInput(live.back()->crossbar()));
}

int64_t orvel_fake_live_objects(void) { return gLiveObjects.load(); }

int64_t orvel_fake_live_filters(int device) {
  if (!Valid(device)) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  return static_cast<int64_t>(TheDevices().live[device].size());
}

int64_t orvel_fake_frames_delivered(int device) { return Valid(device) ? TheDevices().delivered[device].load() : -1; }

int orvel_fake_graph_filters(int device, char* buf, int size) {
  if (!Valid(device)) return -1;
  CaptureFilter* newest = nullptr;
  {
    std::lock_guard<std::mutex> hold(TheDevices().lock);
    if (TheDevices().live[device].empty()) return -1;
    newest = TheDevices().live[device].back();
    newest->AddRef();
  }
  std::vector<std::wstring> names;
  bool inGraph = newest->GraphFilterNames(&names);
  newest->Release();
  if (!inGraph) return -1;
  std::string text;
  for (const std::wstring& name : names) {
    char narrow[MAX_FILTER_NAME * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
    text += narrow;
    text += '\n';
  }
  if (buf && size > 0) {
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(names.size());
}
