/*
 * Builds a PipeWire camera's filter: one probe of the node's controls serves both control
 * interfaces, and the pin keeps its format and its stream's mode in step.
 */
#include "platform/video_sources/pipewire/pipewire_filter.h"

#include "platform/video_sources/camera_devices.h"

namespace standin {

PipeWirePin::PipeWirePin(PipeWireFilter& filter, const DeviceDescription& device)
    : CameraPin(filter, device), stream_(*device.pipewire, *this, filter) {
  // Capability 0 matches mode_'s initial 0.
  if (!device_.caps.empty()) format_ = CapabilityType(0);
}

void PipeWirePin::Choose(size_t cap, const AM_MEDIA_TYPE*) {
  // The same index picks the capability and the mode that StartStreaming opens, so both lists must
  // share one order.
  mode_ = cap;
  format_ = CapabilityType(cap);
}

PipeWireFilter::PipeWireFilter(const DeviceDescription& device)
    : PipeWireFilter(device, ProbePipeWireControls(device.pipewire->serial)) {}

PipeWireFilter::PipeWireFilter(const DeviceDescription& device, const std::vector<PipeWireControl>& controls)
    : CameraFilter(device, ControlsOfInterface<PipeWireControlBackend>(device.pipewire->serial, controls, false),
                   ControlsOfInterface<PipeWireControlBackend>(device.pipewire->serial, controls, true)),
      capture_(new PipeWirePin(*this, device_)) {}

// Runs while the pin that the stream delivers through is still whole.
PipeWireFilter::~PipeWireFilter() { capture_->StopStreaming(); }

HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The constructors dereference this pointer unchecked.
  if (!device.pipewire) return E_INVALIDARG;
  return CreateCom<PipeWireFilter>(riid, ppv, device);
}

}  // namespace standin
