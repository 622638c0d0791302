// The test device on the stand-in: its virtual card, through the scenario
// interface.
#include "capture/tests/test_device.h"

#include "platform/standin/scenario.h"

namespace {

class StandinDevice final : public TestDevice {
 public:
  void Reset() override {
    orvel_scenario_reset();
    devices_ = 1;
    for (auto& formats : pending_) formats.clear();
  }

  // Only ever more devices, or none.
  void SetDeviceCount(int count) override {
    if (count == 0) {
      orvel_scenario_clear_devices();
      devices_ = 0;
    }
    for (; devices_ < count; ++devices_) orvel_scenario_add_device("second");
    // Formats given for a device before it existed apply now.
    for (int d = 0; d < count; ++d)
      if (!pending_[d].empty()) Apply(d);
  }

  void SetFormats(int device, const std::vector<TestFormat>& formats) override {
    pending_[device] = formats;
    if (device < devices_) Apply(device);
  }

  void SetFrameRate(int device, double framesPerSecond) override {
    orvel_scenario_set_frame_rate(device, framesPerSecond);
  }
  void SetFrameLimit(int device, int64_t framesPerRun) override {
    orvel_scenario_set_frame_limit(device, framesPerRun);
  }
  int64_t FramesDelivered(int device) override { return orvel_device_frames_delivered(device); }
  int64_t LiveObjects() override { return orvel_live_objects(); }
  int64_t LiveSampleMemory() override { return orvel_live_sample_memory(); }

  std::set<std::string> GraphFilters() override {
    std::set<std::string> names;
    for (int i = 0; i < orvel_graph_filter_count(); ++i) names.insert(orvel_graph_filter_name(i));
    return names;
  }
  std::set<std::string> PlatformFilters() override { return {"Crossbar"}; }
  bool HasCrossbar() override { return true; }
  int RoutedInput(int device) override { return orvel_device_routed_input(device, 0); }

  // Every property of both interfaces.
  std::vector<DShowVideoCapture::Control> Controls() override {
    //       name                    min    max  step default value   auto   canAuto canManual
    return {{"Brightness", -64, 64, 1, 0, 0, false, false, true},
            {"Contrast", 0, 100, 1, 50, 50, false, false, true},
            {"Hue", -180, 180, 1, 0, 0, false, false, true},
            {"Saturation", 0, 200, 1, 100, 100, false, false, true},
            {"Sharpness", 0, 10, 1, 5, 5, false, false, true},
            {"Gamma", 100, 500, 10, 100, 100, false, false, true},
            {"ColorEnable", 0, 1, 1, 1, 1, false, false, true},
            {"WhiteBalance", 2800, 6500, 100, 4600, 4600, true, true, true},
            {"BacklightCompensation", 0, 2, 1, 1, 1, false, false, true},
            {"Gain", 0, 100, 1, 0, 0, false, false, true},
            {"Pan", -180, 180, 1, 0, 0, false, false, true},
            {"Tilt", -180, 180, 1, 0, 0, false, false, true},
            {"Roll", -180, 180, 1, 0, 0, false, false, true},
            {"Zoom", 100, 400, 1, 100, 100, false, false, true},
            {"Exposure", -13, -1, 1, -6, -6, true, true, true},
            {"Iris", 0, 100, 1, 50, 50, false, false, true},
            {"Focus", 0, 250, 10, 120, 120, true, true, true}};
  }
  std::optional<int32_t> BrightnessShown(const std::vector<unsigned char>&) override { return std::nullopt; }

 private:
  void Apply(int device) {
    orvel_scenario_clear_caps(device);
    for (size_t i = 0; i < pending_[device].size(); ++i) {
      const TestFormat& t = pending_[device][i];
      orvel_scenario_add_cap(device, ORVEL_CAP_VIDEOINFO, t.format.width, t.format.height, t.format.bitsPerPixel,
                             static_cast<uint32_t>(t.format.fourCC), t.avgTimePerFrame);
      if (t.maxWidth > 0)
        orvel_scenario_set_cap_range(device, static_cast<int>(i), t.minWidth, t.minHeight, t.maxWidth, t.maxHeight,
                                     t.granularityX, t.granularityY);
    }
  }

  int devices_ = 1;
  std::vector<TestFormat> pending_[2];
};

}  // namespace

std::unique_ptr<TestDevice> TestDevice::Create() { return std::unique_ptr<TestDevice>(new StandinDevice()); }
