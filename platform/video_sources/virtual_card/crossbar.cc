#include "platform/video_sources/virtual_card/crossbar.h"

#include "platform/emulation/com/factories.h"
#include "platform/emulation/fault_points.h"

namespace standin {

extern "C" const CLSID CLSID_StandinCrossbar = {
    0x6a0e4c72, 0x3b1d, 0x4e59, {0x9f, 0x21, 0x5c, 0x8d, 0x17, 0xa4, 0x30, 0xe6}};

CrossbarOutputPin::CrossbarOutputPin(CrossbarFilter& filter) : BaseOutputPin(filter, L"Video Decoder Out") {}

bool CrossbarOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return mt.majortype == kAnalogVideoStream; }

bool CrossbarOutputPin::GetMediaType(int index, MediaType* mt) {
  if (index != 0) return false;
  MediaType analog;
  analog.Edit().majortype = kAnalogVideoStream;
  *mt = analog;
  return true;
}

CrossbarFilter::CrossbarFilter(const DeviceDescription& device, CrossbarRoutes routes)
    : WithInterfaces(CLSID_StandinCrossbar),
      inputs_(device.crossbarInputs),
      outputs_(device.crossbarOutputs),
      rules_(device.routeRules),
      observations_(device.observations),
      routes_(std::move(routes)),
      output_(*this) {
  if (routes_) return;
  routes_ = CrossbarRoutes(new std::atomic<long>[outputs_.size() ? outputs_.size() : 1]);
  for (size_t i = 0; i < outputs_.size(); ++i) routes_[i].store(-1);
  if (!outputs_.empty() && !inputs_.empty()) {
    // Like a card fresh from its driver: the decoder shows Composite if there
    // is one, else its first input; either only where the rules allow it.
    long first = -1;
    for (size_t i = 0; i < inputs_.size(); ++i) {
      if (inputs_[i].connectorType == PhysConn_Video_Composite && Allowed(0, static_cast<long>(i))) {
        first = static_cast<long>(i);
        break;
      }
    }
    for (size_t i = 0; first < 0 && i < inputs_.size(); ++i) {
      if (Allowed(0, static_cast<long>(i))) first = static_cast<long>(i);
    }
    if (first >= 0) SetRoute(0, first);
  }
}

CrossbarFilter::~CrossbarFilter() = default;

HRESULT CrossbarFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  if (pGraph) joined_ = true;
  return BaseFilter::JoinFilterGraph(pGraph, pName);
}

BasePin* CrossbarFilter::Pin(int index) const {
  return index == 0 ? const_cast<CrossbarOutputPin*>(&output_) : nullptr;
}

bool CrossbarFilter::InRange(long output, long input) const {
  return output >= 0 && static_cast<size_t>(output) < outputs_.size() && input >= 0 &&
         static_cast<size_t>(input) < inputs_.size();
}

bool CrossbarFilter::Allowed(long output, long input) const {
  bool allowed = true;
  for (const RouteRule& rule : rules_) {
    if (rule.output == output && rule.input == input) allowed = rule.allowed;
  }
  return allowed;
}

void CrossbarFilter::SetRoute(long output, long input) {
  routes_[output].store(input, std::memory_order_release);
  if (output < 16) observations_->routedInput[output].store(static_cast<int>(input));
}

HRESULT CrossbarFilter::get_PinCounts(long* OutputPinCount, long* InputPinCount) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_get_PinCounts);
  if (FAILED(hr)) return hr;
  if (!OutputPinCount || !InputPinCount) return E_POINTER;
  *OutputPinCount = static_cast<long>(outputs_.size());
  *InputPinCount = static_cast<long>(inputs_.size());
  return S_OK;
}

HRESULT CrossbarFilter::CanRoute(long OutputPinIndex, long InputPinIndex) {
  if (!InRange(OutputPinIndex, InputPinIndex)) return E_INVALIDARG;
  return Allowed(OutputPinIndex, InputPinIndex) ? S_OK : S_FALSE;
}

HRESULT CrossbarFilter::Route(long OutputPinIndex, long InputPinIndex) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_Route);
  if (FAILED(hr)) return hr;
  if (!InRange(OutputPinIndex, InputPinIndex)) return E_INVALIDARG;
  if (!Allowed(OutputPinIndex, InputPinIndex)) return VFW_E_CANNOT_CONNECT;
  SetRoute(OutputPinIndex, InputPinIndex);
  return S_OK;
}

HRESULT CrossbarFilter::get_IsRoutedTo(long OutputPinIndex, long* InputPinIndex) {
  if (!InputPinIndex) return E_POINTER;
  if (OutputPinIndex < 0 || static_cast<size_t>(OutputPinIndex) >= outputs_.size()) return E_INVALIDARG;
  *InputPinIndex = routes_[OutputPinIndex].load(std::memory_order_acquire);
  return *InputPinIndex < 0 ? S_FALSE : S_OK;
}

HRESULT CrossbarFilter::get_CrossbarPinInfo(BOOL IsInputPin, long PinIndex, long* PinIndexRelated,
                                            long* PhysicalType) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_get_CrossbarPinInfo);
  if (FAILED(hr)) return hr;
  if (!PinIndexRelated || !PhysicalType) return E_POINTER;
  const auto& pins = IsInputPin ? inputs_ : outputs_;
  if (PinIndex < 0 || static_cast<size_t>(PinIndex) >= pins.size()) return E_INVALIDARG;
  const CrossbarPinDescription& pin = pins[static_cast<size_t>(PinIndex)];
  if (pin.infoFails) return E_FAIL;
  // No audio pins accompany the video ones, so no pin has a related pin.
  *PinIndexRelated = -1;
  *PhysicalType = pin.connectorType;
  return S_OK;
}

int32_t CrossbarFilter::RoutedConnector(long output) const {
  if (output < 0 || static_cast<size_t>(output) >= outputs_.size()) return -1;
  long input = routes_[output].load(std::memory_order_acquire);
  if (input < 0 || static_cast<size_t>(input) >= inputs_.size()) return -1;
  return inputs_[static_cast<size_t>(input)].connectorType;
}

}  // namespace standin
