// The test device on the stand-in: its virtual card, through the scenario
// interface.
#include "capture/tests/test_device.h"

#include "platform/testing/scenario.h"

namespace {

// Formats are kept here as well as handed on, so a test may give them before their device exists:
// SetFormats applies them at once to a device that is present, and SetDeviceCount applies the kept
// ones after adding devices.
class StandinDevice final : public TestDevice {
 public:
  void Reset() override {
    orvel_scenario_reset();
    devices_ = 1;
    for (auto& formats : pending_) formats.clear();
  }

  // Only ever more devices, or none.
  void SetDeviceCount(int count) override {
    // Zero drops the devices but not pending_, so a later SetDeviceCount(1) adds a device and
    // gives it the formats set earlier.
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
    // An empty list given for a present device does take effect: Apply then clears its
    // capabilities and adds none.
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
  int64_t CallsOutsideApartment() override { return orvel_com_calls_outside_apartment(); }
  int64_t LiveSampleMemory() override { return orvel_live_sample_memory(); }

  std::set<std::string> GraphFilters() override {
    std::set<std::string> names;
    for (int i = 0; i < orvel_graph_filter_count(); ++i) names.insert(orvel_graph_filter_name(i));
    return names;
  }
  std::set<std::string> PlatformFilters() override { return {"Crossbar"}; }
  bool HasCrossbar() override { return true; }
  int RoutedInput(int device) override { return orvel_device_routed_input(device, 0); }

  std::optional<int32_t> BrightnessShown(const std::vector<unsigned char>&) override { return std::nullopt; }

 private:
  void Apply(int device) {
    // Clearing first lets the position in the list serve as the capability index: the format at i
    // becomes capability i, which the range call below relies on.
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

  // Has to agree with the scenario's own device count, since SetFormats decides by it whether to
  // apply or only to keep.
  int devices_ = 1;
  std::vector<TestFormat> pending_[2];
};

}  // namespace

std::unique_ptr<TestDevice> TestDevice::Create() { return std::unique_ptr<TestDevice>(new StandinDevice()); }
