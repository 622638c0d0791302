// The capture device that the engine tests drive, on either platform: the
// stand-in's virtual card through its scenario interface, or, under Windows
// (Wine), the fake capture filter DLL through its exported configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/dshow_video_capture.h"
#include "capture/video_capture.h"

struct TestFormat {
  VideoFormat format;
  int64_t avgTimePerFrame = 333333;
  // Sizes SetFormat accepts besides its own; all zero for none.
  int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0, granularityX = 0, granularityY = 0;
};

class TestDevice {
 public:
  virtual ~TestDevice() = default;

  // Back to one device with the platform's default formats and pacing.
  virtual void Reset() = 0;
  // 0, 1 or 2 devices; the engine opens the first.
  virtual void SetDeviceCount(int count) = 0;
  // The capabilities of the device at `device`, in index order.
  virtual void SetFormats(int device, const std::vector<TestFormat>& formats) = 0;
  // Frames per second; 0 as fast as they are taken.
  virtual void SetFrameRate(int device, double framesPerSecond) = 0;
  // Frames per run before the device falls silent; -1 never.
  virtual void SetFrameLimit(int device, int64_t framesPerRun) = 0;

  virtual int64_t FramesDelivered(int device) = 0;
  // The COM objects of the device's side that the tests can count: back where
  // they were once the engine is gone.
  virtual int64_t LiveObjects() = 0;
  // Calls into the device since the reset from a thread that had not
  // initialised COM itself.
  virtual int64_t CallsOutsideApartment() = 0;
  // Frame memory blocks alive now.
  virtual int64_t LiveSampleMemory() = 0;
  // Names of the filters in the engine's graph, as a set: platforms differ in
  // order and may add filters of their own (see PlatformFilters).
  virtual std::set<std::string> GraphFilters() = 0;
  // Filters the platform's RenderStream adds beyond the engine's three.
  virtual std::set<std::string> PlatformFilters() = 0;
  // Whether RenderStream brings a crossbar upstream of the device.
  virtual bool HasCrossbar() = 0;
  // The crossbar input pin routed to the first output of the device the
  // engine opened, or -1.
  virtual int RoutedInput(int device) = 0;
  // The controls the first device offers, in list order, as a newly opened
  // filter has them: on both platforms every property of both interfaces, as
  // the virtual card has them.
  std::vector<DShowVideoCapture::Control> Controls() {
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
  // The Brightness that a frame's bytes show, where they say (the fake Windows
  // device's do; the card's picture has tests of its own).
  virtual std::optional<int32_t> BrightnessShown(const std::vector<unsigned char>& frame) = 0;

  static std::unique_ptr<TestDevice> Create();
};
