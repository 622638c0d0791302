// The machine's cameras, as GStreamer's device monitor finds them (PipeWire
// nodes, V4L2 devices), listed by the device enumerator ahead of the virtual
// card. Without GStreamer in the build there are none.
#pragma once

#include <vector>

#include "platform/standin/registry.h"

namespace standin {

// Every Video/Source device present now, in the monitor's order: its display
// name, its modes as capabilities, no crossbar. Bounded in time: a machine with
// nothing there answers at once.
std::vector<DeviceDescription> MachineCameras();

// The capture filter of a camera (`device.camera` set).
HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv);

}  // namespace standin
