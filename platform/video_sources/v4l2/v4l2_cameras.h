// The machine's V4L2 capture devices, reached through the kernel's interface
// directly: what the device enumerator lists after the PipeWire cameras, and
// the capture filter it binds for one.
#pragma once

#include <string>
#include <vector>

#include "platform/video_sources/registry.h"

namespace standin {

// Every /dev/videoN capture device present now whose path is not in
// `pathsTakenByPipeWire`, in number order: its card name, its path, its modes
// as capabilities and its video inputs as a crossbar. Opens each device file
// without blocking; with no device files it answers at once.
std::vector<DeviceDescription> V4l2Cameras(const std::vector<std::string>& pathsTakenByPipeWire);

// The capture filter of a V4L2 device (`device.v4l2` set).
HRESULT CreateV4l2CaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv);

}  // namespace standin
