// The test device under Windows (Wine): the fake capture filter DLL, which COM
// loads from its registration and the tests configure through its exports.
#include "capture/tests/test_device.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/directshow.h"

#include "platform/windows/fake_device/fake_device.h"
#include "platform/windows/sample_pool.h"

namespace {

// The DLL's configuration functions, found by name in the instance COM uses.
struct FakeDeviceApi {
  // Named as the stand-in's scenario interface names them.
  decltype(&orvel_scenario_clear_caps) clearCaps;
  decltype(&orvel_scenario_add_cap) addCap;
  decltype(&orvel_scenario_set_cap_range) setCapRange;
  decltype(&orvel_scenario_set_frame_rate) setFrameRate;
  decltype(&orvel_scenario_set_frame_limit) setFrameLimit;
  decltype(&orvel_live_objects) liveObjects;
  decltype(&orvel_com_calls_outside_apartment) callsOutsideApartment;
  decltype(&orvel_device_frames_delivered) framesDelivered;
  decltype(&orvel_device_routed_input) routedInput;
  // The fake device's own.
  decltype(&orvel_fake_reset) reset;
  decltype(&orvel_fake_set_device_count) setDeviceCount;
  decltype(&orvel_fake_graph_filters) graphFilters;

  static const FakeDeviceApi& Get() {
    static const FakeDeviceApi api = Load();
    return api;
  }

 private:
  template <class F>
  static void Find(HMODULE dll, const char* name, F* out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!*out) {
      fprintf(stderr, "orvel_fake_capture.dll has no %s\n", name);
      std::abort();
    }
  }
  static FakeDeviceApi Load() {
    // Beside the test program, where it was registered from; kept loaded.
    HMODULE dll = LoadLibraryW(L"orvel_fake_capture.dll");
    if (!dll) {
      fprintf(stderr, "cannot load orvel_fake_capture.dll (error %lu)\n", GetLastError());
      std::abort();
    }
    FakeDeviceApi api;
    Find(dll, "orvel_scenario_clear_caps", &api.clearCaps);
    Find(dll, "orvel_scenario_add_cap", &api.addCap);
    Find(dll, "orvel_scenario_set_cap_range", &api.setCapRange);
    Find(dll, "orvel_scenario_set_frame_rate", &api.setFrameRate);
    Find(dll, "orvel_scenario_set_frame_limit", &api.setFrameLimit);
    Find(dll, "orvel_live_objects", &api.liveObjects);
    Find(dll, "orvel_com_calls_outside_apartment", &api.callsOutsideApartment);
    Find(dll, "orvel_device_frames_delivered", &api.framesDelivered);
    Find(dll, "orvel_device_routed_input", &api.routedInput);
    Find(dll, "orvel_fake_reset", &api.reset);
    Find(dll, "orvel_fake_set_device_count", &api.setDeviceCount);
    Find(dll, "orvel_fake_graph_filters", &api.graphFilters);
    return api;
  }
};

std::string SmartTeeClass() {
  wchar_t text[40] = {};
  StringFromGUID2(CLSID_SmartTee, text, 40);
  char narrow[40] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
  return narrow;
}

class FakeCaptureDevice final : public TestDevice {
 public:
  FakeCaptureDevice() : api_(FakeDeviceApi::Get()) {}

  void Reset() override {
    api_.reset();
    api_.setDeviceCount(1);
  }
  void SetDeviceCount(int count) override { api_.setDeviceCount(count); }
  void SetFormats(int device, const std::vector<TestFormat>& formats) override {
    api_.clearCaps(device);
    for (const TestFormat& t : formats) {
      int index = api_.addCap(device, 0, t.format.width, t.format.height, t.format.bitsPerPixel,
                              static_cast<uint32_t>(t.format.fourCC), t.avgTimePerFrame);
      if (t.maxWidth > 0)
        api_.setCapRange(device, index, t.minWidth, t.minHeight, t.maxWidth, t.maxHeight, t.granularityX,
                         t.granularityY);
    }
  }
  void SetFrameRate(int device, double framesPerSecond) override { api_.setFrameRate(device, framesPerSecond); }
  void SetFrameLimit(int device, int64_t framesPerRun) override { api_.setFrameLimit(device, framesPerRun); }
  int64_t FramesDelivered(int device) override { return api_.framesDelivered(device); }
  int64_t LiveObjects() override { return api_.liveObjects(); }
  int64_t CallsOutsideApartment() override { return api_.callsOutsideApartment(); }
  int64_t LiveSampleMemory() override { return orvel::SampleBlock::Live(); }

  std::set<std::string> GraphFilters() override {
    char text[4096] = {};
    std::set<std::string> names;
    if (api_.graphFilters(0, text, sizeof(text)) < 0) return names;
    std::string all(text);
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = all.substr(start, end - start);
      size_t tab = line.find('\t');
      // A filter the platform added has a name of the platform's choosing
      // ("0001" on Wine): know it by its class.
      names.insert(line.compare(tab + 1, std::string::npos, SmartTeeClass()) == 0 ? "Smart Tee" : line.substr(0, tab));
    }
    return names;
  }
  // The capture pin has no preview pin beside it, so RenderStream puts a
  // Smart Tee after it; the device brings its crossbar along.
  std::set<std::string> PlatformFilters() override { return {"Smart Tee", "Crossbar"}; }
  bool HasCrossbar() override { return true; }
  int RoutedInput(int device) override { return api_.routedInput(device, 0); }

  // The byte after the first eight is the frame number (those eight), plus
  // 64 per routed input, plus Brightness, mod 256.
  std::optional<int32_t> BrightnessShown(const std::vector<unsigned char>& frame) override {
    if (frame.size() < 9) return std::nullopt;
    int64_t number = 0;
    std::memcpy(&number, frame.data(), 8);
    int routed = api_.routedInput(0, 0);
    int shift = static_cast<int>((frame[8] - number - 64 * (routed < 0 ? 0 : routed)) & 0xff);
    return shift < 128 ? shift : shift - 256;
  }

 private:
  const FakeDeviceApi& api_;
};

}  // namespace

std::unique_ptr<TestDevice> TestDevice::Create() { return std::unique_ptr<TestDevice>(new FakeCaptureDevice()); }
