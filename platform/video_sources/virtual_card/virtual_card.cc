/*
 * Puts a capture filter together from a device description: pin 0 captures, and pin 1 with its
 * crossbar is there only if the description has one. The crossbar's route for output 0 decides the
 * test pattern through CurrentPattern, and GetCrossbar renews the crossbar between graph builds
 * while keeping its routes.
 */
#include "platform/video_sources/virtual_card/virtual_card.h"

namespace standin {

VirtualCaptureFilter::VirtualCaptureFilter(const DeviceDescription& device)
    : device_(device),
      cardControls_(device_.controlRanges),
      controls_(*static_cast<IBaseFilter*>(this), &cardControls_.ProcAmp(), &cardControls_.Camera()),
      capture_(new CapturePin(*this, device_)) {
  if (device_.hasControls) capture_->UseControls(&cardControls_);
  if (device_.hasCrossbar) {
    analogIn_.reset(new AnalogInputPin(*this));
    crossbar_ = MakeCom<CrossbarFilter>(device_);
  }
}

// Streaming ends before any member is destroyed. The crossbar would go first, being declared last,
// and the pins and controls use the members declared before them.
VirtualCaptureFilter::~VirtualCaptureFilter() { capture_->StopStreaming(); }

BasePin* VirtualCaptureFilter::Pin(int index) const {
  if (index == 0) return capture_.get();
  if (index == 1) return analogIn_.get();
  return nullptr;
}

HRESULT VirtualCaptureFilter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  HRESULT hr = CaptureDeviceFilter::GetCrossbar(crossbarFilter, analogInput);
  // Without a crossbar the base class's answer stands.
  if (FAILED(hr) || !crossbar_) return hr;
  // Once the last instance has left its graph, its build is over: the next
  // build gets a new instance over the same routes.
  if (crossbar_->LeftItsGraph())
    crossbar_ = MakeCom<CrossbarFilter>(device_, crossbar_->Routes());
  *crossbarFilter = crossbar_.Get();
  // Both results carry a reference for the caller; the filter keeps its own.
  crossbar_->AddRef();
  *analogInput = analogIn_.get();
  analogIn_->AddRef();
  return S_OK;
}

HRESULT VirtualCaptureFilter::QueryInterface(REFIID riid, void** ppv) {
  // The controls are asked first, and whatever they do not answer goes on to the base class.
  if (device_.hasControls && ppv && controls_.Query(riid, ppv) == S_OK) return S_OK;
  return CaptureDeviceFilter::QueryInterface(riid, ppv);
}

Pattern VirtualCaptureFilter::CurrentPattern() const {
  return crossbar_ ? PatternForConnector(crossbar_->RoutedConnector(0)) : Pattern::Plain;
}

HRESULT CreateVirtualCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  return CreateCom<VirtualCaptureFilter>(riid, ppv, device);
}

}  // namespace standin
