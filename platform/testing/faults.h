// Fault injection: the table every fault point of the stand-in asks, once a
// test library is attached (platform/emulation/fault_points.h).
#pragma once

#include "platform/emulation/fault_points.h"

namespace standin {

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

// The fault points' check once installed: counts the call, applies its delay
// and says whether it fails.
bool TestFaultCheck(FaultPoint point, HRESULT* injected);

// Clears injected faults and call counts.
void ResetFaults();

}  // namespace standin
