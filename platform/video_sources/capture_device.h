// What the stand-in's capture filters share: a "Capture" output pin with
// IAMStreamConfig over its device's capabilities, and a filter whose capture pin
// it is. A concrete pin says how a capability becomes a media type, what
// structure size it reports, which formats SetFormat takes, and how it streams.
#pragma once

#include "platform/emulation/com/factories.h"
#include "platform/video_sources/registry.h"
#include "platform/emulation/graph/base_pin.h"

namespace standin {

// The card's capability `cap` as GetStreamCaps hands it out (by kind), in the
// stand-in's own memory; empty for a capability that fails.
MediaType CapabilityMediaType(const CapabilityDescription& cap);
// The VIDEO_STREAM_CONFIG_CAPS of `cap`.
void FillStreamConfigCaps(const CapabilityDescription& cap, VIDEO_STREAM_CONFIG_CAPS* caps);
// Whether SetFormat may apply `mt` as a format of `cap`.
bool FormatFitsCapability(const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap);

// The pin's format changes only while it is unconnected; the streaming thread
// gets a copy of it when it starts.
class StreamConfigPin : public WithInterfaces<BaseOutputPin, IAMStreamConfig> {
 public:
  StreamConfigPin(BaseFilter& filter, const DeviceDescription& device)
      : WithInterfaces(filter, L"Capture"), device_(device) {}

  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** ppmt) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  bool GetMediaType(int index, MediaType* mt) override;

  // Streaming hooks, called by the filter from the graph's thread while the
  // pin is connected (StopStreaming at any time).
  virtual HRESULT StartStreaming() = 0;
  virtual void RunStreaming() = 0;
  virtual void PauseStreaming() = 0;
  virtual void StopStreaming() = 0;

 protected:
  // Hooks. The media type GetStreamCaps hands out for capability `index`.
  virtual MediaType CapabilityType(size_t index) const = 0;
  // The structure size GetNumberOfCapabilities reports.
  virtual int CapsSize() const = 0;
  // SetFormat on an unconnected pin: sets format_ from `pmt`, or to the
  // default when it is null.
  virtual HRESULT ApplyFormat(const AM_MEDIA_TYPE* pmt) = 0;

  const DeviceDescription& device_;
  MediaType format_;  // empty when the device has no usable format
};

// A capture device's filter; its concrete class owns the capture pin.
class CaptureDeviceFilter : public WithInterfaces<BaseFilter, IStandinCaptureDevice> {
 public:
  HRESULT STDMETHODCALLTYPE GetCapturePin(IPin** pin) override;
  // A device without a crossbar: S_FALSE, with neither.
  HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) override;

 protected:
  CaptureDeviceFilter() : WithInterfaces(GUID_NULL) {}

  HRESULT OnPause(FILTER_STATE from) override;
  HRESULT OnRun(FILTER_STATE from) override;
  void OnStop() override;

  // Hook: the capture pin.
  virtual StreamConfigPin& Capture() const = 0;
};

}  // namespace standin
