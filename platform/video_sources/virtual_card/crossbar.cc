#include "platform/video_sources/virtual_card/crossbar.h"

#include "platform/emulation/com/factories.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

std::vector<orvel::CrossbarPin> PinsOf(const std::vector<CrossbarPinDescription>& pins) {
  std::vector<orvel::CrossbarPin> made;
  for (const CrossbarPinDescription& pin : pins) made.push_back({pin.connectorType, pin.infoFails});
  return made;
}

std::vector<orvel::CrossbarRule> RulesOf(const std::vector<RouteRule>& rules) {
  std::vector<orvel::CrossbarRule> made;
  for (const RouteRule& rule : rules) made.push_back({rule.output, rule.input, rule.allowed});
  return made;
}

}  // namespace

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
      routing_(PinsOf(device.crossbarInputs), PinsOf(device.crossbarOutputs), RulesOf(device.routeRules), routes),
      observations_(device.observations),
      output_(*this) {
  // A card fresh from its driver shows the route it starts with.
  if (!routes) Observe(0);
}

CrossbarFilter::~CrossbarFilter() = default;

HRESULT CrossbarFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  if (pGraph) joined_ = true;
  return BaseFilter::JoinFilterGraph(pGraph, pName);
}

BasePin* CrossbarFilter::Pin(int index) const {
  return index == 0 ? const_cast<CrossbarOutputPin*>(&output_) : nullptr;
}

void CrossbarFilter::Observe(long output) {
  const long input = routing_.RoutedInput(output);
  if (input >= 0 && output < 16) observations_->routedInput[output].store(static_cast<int>(input));
}

HRESULT CrossbarFilter::get_PinCounts(long* OutputPinCount, long* InputPinCount) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_get_PinCounts);
  if (FAILED(hr)) return hr;
  return routing_.PinCounts(OutputPinCount, InputPinCount);
}

HRESULT CrossbarFilter::CanRoute(long OutputPinIndex, long InputPinIndex) {
  return routing_.CanRoute(OutputPinIndex, InputPinIndex);
}

HRESULT CrossbarFilter::Route(long OutputPinIndex, long InputPinIndex) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_Route);
  if (FAILED(hr)) return hr;
  hr = routing_.Route(OutputPinIndex, InputPinIndex);
  if (hr == S_OK) Observe(OutputPinIndex);
  return hr;
}

HRESULT CrossbarFilter::get_IsRoutedTo(long OutputPinIndex, long* InputPinIndex) {
  return routing_.IsRoutedTo(OutputPinIndex, InputPinIndex);
}

HRESULT CrossbarFilter::get_CrossbarPinInfo(BOOL IsInputPin, long PinIndex, long* PinIndexRelated,
                                            long* PhysicalType) {
  HRESULT hr = CheckFault(FaultPoint::Crossbar_get_CrossbarPinInfo);
  if (FAILED(hr)) return hr;
  return routing_.PinInfo(IsInputPin != FALSE, PinIndex, PinIndexRelated, PhysicalType);
}

int32_t CrossbarFilter::RoutedConnector(long output) const { return routing_.RoutedConnector(output); }

}  // namespace standin
