// The capture filter of a PipeWire camera: a "Capture" output pin with
// IAMStreamConfig over the camera's modes and a PipeWireStream, no crossbar,
// and the node's controls.
#pragma once

#include <memory>
#include <vector>

#include "platform/video_sources/camera_filter.h"
#include "platform/video_sources/pipewire/pipewire_controls.h"
#include "platform/video_sources/pipewire/pipewire_stream.h"
#include "platform/video_sources/registry.h"

namespace standin {

class PipeWireFilter;

class PipeWirePin : public CameraPin {
 public:
  PipeWirePin(PipeWireFilter& filter, const DeviceDescription& device);

  HRESULT StartStreaming() override {
    stream_.Start(device_.pipewire->modes[mode_]);
    return S_OK;
  }

 protected:
  CameraStream& Stream() override { return stream_; }
  // A camera streams its modes as listed.
  void Choose(size_t cap, const AM_MEDIA_TYPE* pmt) override;

 private:
  size_t mode_ = 0;
  PipeWireStream stream_;
};

class PipeWireFilter : public CameraFilter {
 public:
  explicit PipeWireFilter(const DeviceDescription& device);

  int PinCount() const override { return 1; }
  BasePin* Pin(int index) const override { return index == 0 ? capture_.get() : nullptr; }

 protected:
  StreamConfigPin& Capture() const override { return *capture_; }

 private:
  ~PipeWireFilter() override;
  // The node's controls, as it offered them when the filter was made.
  PipeWireFilter(const DeviceDescription& device, const std::vector<PipeWireControl>& controls);

  std::unique_ptr<PipeWirePin> capture_;
};

}  // namespace standin
