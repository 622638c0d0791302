// The capture filter of a virtual capture card: a "Capture" output pin with
// IAMStreamConfig and, when the card has a crossbar, an "Analog Video In" pin
// that the crossbar feeds. The filter owns its crossbar for its whole life.
#pragma once

#include <memory>

#include "platform/emulation/com/factories.h"
#include "platform/video_sources/capture_device.h"
#include "platform/video_sources/registry.h"
#include "platform/video_sources/virtual_card/card_controls.h"
#include "platform/video_sources/virtual_card/crossbar.h"
#include "platform/video_sources/virtual_card/frame_source.h"
#include "platform/emulation/graph/base_pin.h"

namespace standin {

class VirtualCaptureFilter;

class CapturePin : public StreamConfigPin {
 public:
  CapturePin(VirtualCaptureFilter& filter, const DeviceDescription& device);
  ~CapturePin() override;

  // With the pattern the card's crossbar routes.
  HRESULT StartStreaming() override;
  void RunStreaming() override { source_.Run(); }
  void PauseStreaming() override { source_.Pause(); }
  void StopStreaming() override { source_.Stop(); }
  void UseControls(const CardControls* controls) { source_.UseControls(controls); }

 protected:
  void OnDisconnect() override;
  MediaType CapabilityType(size_t index) const override { return CapabilityMediaType(device_.caps[index]); }
  int CapsSize() const override { return device_.capsSize; }
  HRESULT ApplyFormat(const AM_MEDIA_TYPE* pmt) override;  // stream_config.cc

 private:
  MediaType DefaultFormat() const;

  VirtualCaptureFilter& card_;
  FrameSource source_;
};

class AnalogInputPin : public BaseInputPin {
 public:
  explicit AnalogInputPin(BaseFilter& filter) : BaseInputPin(filter, L"Analog Video In") {}
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override { return mt.majortype == kAnalogVideoStream; }
};

class VirtualCaptureFilter : public CaptureDeviceFilter {
 public:
  explicit VirtualCaptureFilter(const DeviceDescription& device);

  int PinCount() const override { return analogIn_ ? 2 : 1; }
  BasePin* Pin(int index) const override;

  HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) override;
  // Also IAMVideoProcAmp and IAMCameraControl, when the card has controls.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

  // The test pattern of the input the crossbar routes (plain without one).
  Pattern CurrentPattern() const;

 protected:
  StreamConfigPin& Capture() const override { return *capture_; }

 private:
  ~VirtualCaptureFilter() override;

  const DeviceDescription device_;  // before the pins, which refer to it
  CardControls cardControls_;       // likewise
  DeviceControls controls_;
  std::unique_ptr<CapturePin> capture_;
  std::unique_ptr<AnalogInputPin> analogIn_;
  ComPtr<CrossbarFilter> crossbar_;  // the instance of the current graph build
};

}  // namespace standin
