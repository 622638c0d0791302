// The capture filter of a V4L2 device: a "Capture" output pin with
// IAMStreamConfig over the device's modes and, when the device has analog
// video inputs, an "Analog Video In" pin fed by a crossbar whose inputs are
// the device's and whose routes select among them (VIDIOC_S_INPUT).
#pragma once

#include <memory>

#include "platform/video_sources/camera_filter.h"
#include "platform/video_sources/v4l2/v4l2_controls.h"
#include "platform/video_sources/v4l2/v4l2_device.h"
#include "platform/video_sources/v4l2/v4l2_stream.h"
#include "platform/video_sources/virtual_card/crossbar.h"
#include "platform/video_sources/virtual_card/virtual_card.h"

namespace standin {

class V4l2Filter;

// The device's inputs as a crossbar. A route is the device's selected input,
// read from the device as the crossbar is made and set on it by Route.
class V4l2Crossbar : public CrossbarFilter {
 public:
  explicit V4l2Crossbar(const DeviceDescription& device);

  HRESULT STDMETHODCALLTYPE Route(long OutputPinIndex, long InputPinIndex) override;

 private:
  ~V4l2Crossbar() override = default;
  const V4l2Device& device_;
};

class V4l2Pin : public CameraPin {
 public:
  V4l2Pin(V4l2Filter& filter, const DeviceDescription& device);

  HRESULT StartStreaming() override {
    stream_.Start(chosen_);
    return S_OK;
  }

 protected:
  CameraStream& Stream() override { return stream_; }
  // Takes the mode at the rate the device answers for it.
  void Choose(size_t cap, const AM_MEDIA_TYPE* pmt) override;

 private:
  V4l2Mode chosen_;  // the mode SetFormat picked, at the rate the device answered
  V4l2Stream stream_;
};

class V4l2Filter : public CameraFilter {
 public:
  explicit V4l2Filter(const DeviceDescription& device);

  int PinCount() const override { return analogIn_ ? 2 : 1; }
  BasePin* Pin(int index) const override;

  HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) override;

 protected:
  StreamConfigPin& Capture() const override { return *capture_; }

 private:
  ~V4l2Filter() override;

  std::unique_ptr<V4l2Pin> capture_;
  std::unique_ptr<AnalogInputPin> analogIn_;
  ComPtr<V4l2Crossbar> crossbar_;  // the instance of the current graph build
};

}  // namespace standin
