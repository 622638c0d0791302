/*
 * Builds the capture filter of a virtual card, hands its pins and crossbar to callers, and turns
 * the graph's state changes into calls on the capture pin. The constructor decides once whether
 * the card has a crossbar, and analogIn_ and crossbar_ are set together or both stay null. The
 * crossbar's routing picks the pattern when the filter leaves the stopped state, and OnRun does
 * not look at it again.
 */
#include "platform/standin/virtual_card.h"

namespace standin {

VirtualCaptureFilter::VirtualCaptureFilter(const DeviceDescription& device)
    : BaseFilter(GUID_NULL), device_(device), capture_(new CapturePin(*this, device_)) {
  if (device_.hasCrossbar) {
    analogIn_.reset(new AnalogInputPin(*this));
    crossbar_ = ComPtr<CrossbarFilter>::Attach(new CrossbarFilter(device_));
  }
}

// The last reference can go without OnStop having run, so streaming is stopped here, while the pin
// and device_ still exist.
VirtualCaptureFilter::~VirtualCaptureFilter() { capture_->StopStreaming(); }

BasePin* VirtualCaptureFilter::Pin(int index) const {
  if (index == 0) return capture_.get();
  if (index == 1) return analogIn_.get();
  return nullptr;
}

HRESULT VirtualCaptureFilter::QueryExtraInterface(REFIID riid, void** ppv) {
  if (riid == IID_IStandinCaptureDevice) return Hand(static_cast<IStandinCaptureDevice*>(this), ppv);
  return E_NOINTERFACE;
}

HRESULT VirtualCaptureFilter::GetCapturePin(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = capture_.get();
  (*pin)->AddRef();
  return S_OK;
}

HRESULT VirtualCaptureFilter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  if (!crossbarFilter || !analogInput) return E_POINTER;
  *crossbarFilter = nullptr;
  *analogInput = nullptr;
  // S_FALSE with both outputs null means a card without a crossbar, which is no error.
  if (!crossbar_) return S_FALSE;
  // Once the last instance has left its graph, its build is over: the next
  // build gets a new instance over the same routes.
  if (crossbar_->LeftItsGraph())
    crossbar_ = ComPtr<CrossbarFilter>::Attach(new CrossbarFilter(device_, crossbar_->Routes()));
  *crossbarFilter = crossbar_.Get();
  crossbar_->AddRef();
  *analogInput = analogIn_.get();
  analogIn_->AddRef();
  return S_OK;
}

Pattern VirtualCaptureFilter::CurrentPattern() const {
  return crossbar_ ? PatternForConnector(crossbar_->RoutedConnector(0)) : Pattern::Plain;
}

HRESULT VirtualCaptureFilter::OnPause(FILTER_STATE from) {
  if (from == State_Stopped) {
    // An unconnected card has nowhere to send samples: no thread at all.
    if (capture_->IsConnected()) return capture_->StartStreaming(CurrentPattern());
  } else {
    capture_->PauseStreaming();
  }
  return S_OK;
}

HRESULT VirtualCaptureFilter::OnRun(FILTER_STATE from) {
  if (capture_->IsConnected()) capture_->RunStreaming();
  return S_OK;
}

void VirtualCaptureFilter::OnStop() { capture_->StopStreaming(); }

// The local ComPtr holds the first reference and drops it on return, so the filter outlives this
// call only if QueryInterface gave the caller one.
HRESULT CreateVirtualCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<VirtualCaptureFilter> filter = ComPtr<VirtualCaptureFilter>::Attach(new VirtualCaptureFilter(device));
  return filter->QueryInterface(riid, ppv);
}

}  // namespace standin
