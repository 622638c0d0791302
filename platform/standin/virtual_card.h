// The capture filter of a virtual capture card: a "Capture" output pin with
// IAMStreamConfig and, when the card has a crossbar, an "Analog Video In" pin
// that the crossbar feeds. The filter owns its crossbar for its whole life.
#pragma once

#include <memory>

#include "platform/standin/base_pin.h"
#include "platform/standin/crossbar.h"
#include "platform/standin/factories.h"
#include "platform/standin/frame_source.h"
#include "platform/standin/registry.h"

namespace standin {

class VirtualCaptureFilter;

// The card's capability `cap` as GetStreamCaps hands it out (by kind), in the
// stand-in's own memory; empty for a capability that fails.
MediaType CapabilityMediaType(const CapabilityDescription& cap);
// The VIDEO_STREAM_CONFIG_CAPS of `cap`.
void FillStreamConfigCaps(const CapabilityDescription& cap, VIDEO_STREAM_CONFIG_CAPS* caps);
// Whether SetFormat may apply `mt` as a format of `cap`.
bool FormatFitsCapability(const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap);

// The pin's format changes only while it is unconnected; the streaming thread
// gets a copy of it when it starts.
class CapturePin : public BaseOutputPin, public IAMStreamConfig {
 public:
  CapturePin(VirtualCaptureFilter& filter, const DeviceDescription& device);
  ~CapturePin() override;

  STANDIN_FORWARD_IUNKNOWN(BaseOutputPin)

  // IAMStreamConfig (stream_config.cc).
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** ppmt) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  bool GetMediaType(int index, MediaType* mt) override;

  HRESULT StartStreaming(Pattern pattern);
  void RunStreaming() { source_.Run(); }
  void PauseStreaming() { source_.Pause(); }
  void StopStreaming() { source_.Stop(); }

 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override;
  void OnDisconnect() override;

 private:
  MediaType DefaultFormat() const;

  const DeviceDescription& device_;
  MediaType format_;  // empty when the card has no usable format
  FrameSource source_;
};

class AnalogInputPin : public BaseInputPin {
 public:
  explicit AnalogInputPin(BaseFilter& filter) : BaseInputPin(filter, L"Analog Video In") {}
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override { return mt.majortype == kAnalogVideoStream; }
};

class VirtualCaptureFilter : public BaseFilter, public IStandinCaptureDevice {
 public:
  explicit VirtualCaptureFilter(const DeviceDescription& device);

  STANDIN_FORWARD_IUNKNOWN(BaseFilter)

  int PinCount() const override { return analogIn_ ? 2 : 1; }
  BasePin* Pin(int index) const override;

  HRESULT STDMETHODCALLTYPE GetCapturePin(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) override;

 protected:
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override;
  HRESULT OnPause(FILTER_STATE from) override;
  HRESULT OnRun(FILTER_STATE from) override;
  void OnStop() override;

 private:
  ~VirtualCaptureFilter() override;
  Pattern CurrentPattern() const;

  const DeviceDescription device_;  // before the pins, which refer to it
  std::unique_ptr<CapturePin> capture_;
  std::unique_ptr<AnalogInputPin> analogIn_;
  ComPtr<CrossbarFilter> crossbar_;  // the instance of the current graph build
};

}  // namespace standin
