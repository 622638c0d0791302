// How the stand-in's pieces create each other: the class table behind
// CoCreateInstance, the device monikers and RenderStream.
#pragma once

#include "platform/video_sources/registry.h"
#include "platform/emulation/graph/strmif.h"

namespace standin {

// Filters with a CLSID (CoCreateInstance's class table).
HRESULT CreateSampleGrabber(REFIID riid, void** ppv);
HRESULT CreateNullRenderer(REFIID riid, void** ppv);
HRESULT CreateFilterGraph(REFIID riid, void** ppv);
HRESULT CreateCaptureGraphBuilder2(REFIID riid, void** ppv);
HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv);

// The capture filter of a virtual capture card described by `device`, what a
// device moniker binds to.
HRESULT CreateVirtualCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv);

// Implemented by a stand-in capture filter, so that the capture graph builder
// finds its capture pin and its crossbar the way the real one reads pin
// categories and mediums.
struct IStandinCaptureDevice : IUnknown {
  // The output pin of category PIN_CATEGORY_CAPTURE.
  virtual HRESULT STDMETHODCALLTYPE GetCapturePin(IPin** pin) = 0;
  // The crossbar filter that belongs upstream of this device, and the capture
  // filter's input pin it feeds: the same object while it is in a graph, a new
  // one (with the same routes) once the last has left its graph. S_FALSE and
  // nulls when the device has no crossbar.
  virtual HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) = 0;
};
extern "C" const IID IID_IStandinCaptureDevice;

// The class of a virtual card's crossbar filter (what its GetClassID gives).
extern "C" const CLSID CLSID_StandinCrossbar;

}  // namespace standin

ORVEL_INTERFACE_IDS(standin::IStandinCaptureDevice, standin::IID_IStandinCaptureDevice)
