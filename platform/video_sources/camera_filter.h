// What a camera's capture filter is, whichever way its frames come (PipeWire,
// V4L2): a "Capture" pin whose capabilities are the device's modes, each
// subtyped by its FourCC, whose format picks one of them, and whose stream is
// a CameraStream; and a filter that keeps its own copy of the device's
// description and offers the device's controls.
#pragma once

#include <memory>

#include "platform/video_sources/camera_controls.h"
#include "platform/video_sources/camera_stream.h"
#include "platform/video_sources/capture_device.h"
#include "platform/video_sources/registry.h"

namespace standin {

// The media type of a camera's mode `cap`: the capability's, subtyped by its
// FourCC.
MediaType CameraMediaType(const CapabilityDescription& cap);

// StartStreaming, with the mode it chose, is the concrete pin's.
class CameraPin : public StreamConfigPin {
 public:
  using StreamConfigPin::StreamConfigPin;

  void RunStreaming() override { Stream().Run(); }
  void PauseStreaming() override { Stream().Pause(); }
  void StopStreaming() override { Stream().Stop(); }

 protected:
  void OnDisconnect() override;
  MediaType CapabilityType(size_t index) const override;
  int CapsSize() const override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }
  // A device delivers its modes and nothing between them: the request picks
  // the listed mode of its size (or one in its range) and layout whose frame
  // rate is nearest, the first one when it names none, and Choose takes it.
  HRESULT ApplyFormat(const AM_MEDIA_TYPE* pmt) override;

  // Hooks. The pin's stream.
  virtual CameraStream& Stream() = 0;
  // Makes capability `cap` the format, as `pmt` asks for it (null: as listed).
  virtual void Choose(size_t cap, const AM_MEDIA_TYPE* pmt) = 0;
};

// The concrete filter owns its pins, declared after this base, so that they
// may refer to device_.
class CameraFilter : public CaptureDeviceFilter {
 public:
  // Also IAMVideoProcAmp and IAMCameraControl, where the device has them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

 protected:
  // `procAmp`, `camera`: the backends of the device's two control interfaces;
  // null for one it has no controls of.
  CameraFilter(const DeviceDescription& device, std::unique_ptr<ControlBackend> procAmp,
               std::unique_ptr<ControlBackend> camera);

  const DeviceDescription device_;

 private:
  std::unique_ptr<ControlBackend> procAmp_, camera_;
  DeviceControls controls_;
};

}  // namespace standin
