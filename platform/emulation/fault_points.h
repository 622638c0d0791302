// The calls a test can make fail. A shipped module has no fault injection: the
// check is one load of a hook that stays null until a test library installs
// its fault table (platform/test_seam.h).
#pragma once

#include <atomic>

#include "platform/emulation/com/com.h"

namespace standin {

// Each platform call that a test can make fail. The test library's names for
// them follow this order.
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

// Counts one call of `point`; true when a fault fires on it, with the result
// injected in *injected (when given).
using FaultCheck = bool (*)(FaultPoint point, HRESULT* injected);

// Null unless a test library is attached.
extern std::atomic<FaultCheck> faultCheck;

// Like CheckFault, for calls whose failure is not an HRESULT (CreateEventA):
// true when a fault fires on this call, whatever result was injected.
inline bool FaultFires(FaultPoint point, HRESULT* injected) {
  FaultCheck check = faultCheck.load(std::memory_order_acquire);
  if (check) return check(point, injected);
  if (injected) *injected = S_OK;
  return false;
}

// The failure injected for this call of `point`, or S_OK. Thread-safe.
inline HRESULT CheckFault(FaultPoint point) {
  HRESULT injected = S_OK;
  FaultFires(point, &injected);
  return injected;
}

}  // namespace standin
