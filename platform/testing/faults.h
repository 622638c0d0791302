// Fault injection: every stand-in call that can fail asks here first.
#pragma once

#include "platform/emulation/com/com.h"

namespace standin {

// Each platform call that a test can make fail. The names in faults.cc follow
// this order; a static_assert keeps the two in step.
enum class FaultPoint {
  CoInitialize,
  CoCreateInstance_SystemDeviceEnum,
  CoCreateInstance_SampleGrabber,
  CoCreateInstance_NullRenderer,
  CoCreateInstance_FilterGraph,
  CoCreateInstance_CaptureGraphBuilder2,
  CreateEventA,
  CreateClassEnumerator,
  EnumMoniker_Next,
  Moniker_BindToObject,
  QueryInterface_ISampleGrabber,
  QueryInterface_IMediaControl,
  QueryInterface_IMediaEvent,
  SampleGrabber_SetMediaType,
  SampleGrabber_SetBufferSamples,
  SampleGrabber_SetCallback,
  SampleGrabber_GetConnectedMediaType,
  SetFiltergraph,
  RenderStream,
  FindInterface_IAMCrossbar,
  FindInterface_IAMStreamConfig,
  EnumFilters,
  EnumFilters_Next,
  RemoveFilter,
  AddFilter,
  MediaControl_Run,
  MediaControl_Stop,
  GetNumberOfCapabilities,
  GetStreamCaps,
  StreamConfig_SetFormat,
  Crossbar_get_PinCounts,
  Crossbar_get_CrossbarPinInfo,
  Crossbar_Route,
  StreamingThread_Start,
  Count
};

// Counts one call of `point` and returns the failure injected for this call, or
// S_OK. Thread-safe.
HRESULT CheckFault(FaultPoint point);

// The public name of a fault point, as orvel_fault_set takes it:
//   "CoInitialize", "CoCreateInstance(CLSID_SystemDeviceEnum)", ...,
//   "CreateEventA", "ICreateDevEnum::CreateClassEnumerator", "IEnumMoniker::Next",
//   "IMoniker::BindToObject", "QueryInterface(IID_ISampleGrabber)",
//   "QueryInterface(IID_IMediaControl)", "QueryInterface(IID_IMediaEvent)" (Ex too),
//   "ISampleGrabber::SetMediaType",
//   "ISampleGrabber::SetBufferSamples", "ISampleGrabber::SetCallback",
//   "ISampleGrabber::GetConnectedMediaType", "ICaptureGraphBuilder2::SetFiltergraph",
//   "ICaptureGraphBuilder2::RenderStream", "FindInterface(IID_IAMCrossbar)",
//   "FindInterface(IID_IAMStreamConfig)", "IGraphBuilder::EnumFilters",
//   "IEnumFilters::Next", "IGraphBuilder::RemoveFilter", "IGraphBuilder::AddFilter",
//   "IMediaControl::Run", "IMediaControl::Stop",
//   "IAMStreamConfig::GetNumberOfCapabilities", "IAMStreamConfig::GetStreamCaps",
//   "IAMStreamConfig::SetFormat", "IAMCrossbar::get_PinCounts",
//   "IAMCrossbar::get_CrossbarPinInfo", "IAMCrossbar::Route",
//   "StreamingThread::Start" (a source starting its streaming thread, which
//   then fails as std::thread does: the result only selects when)
const char* FaultName(FaultPoint point);

// Like CheckFault, for calls whose failure is not an HRESULT (CreateEventA):
// true when a fault fires on this call, whatever result was injected.
bool FaultFires(FaultPoint point, HRESULT* injected);

// Clears injected faults and call counts.
void ResetFaults();

}  // namespace standin
