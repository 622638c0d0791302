// The machine's cameras (PipeWire nodes), listed by the device enumerator
// ahead of the virtual card. Without PipeWire in the build there are none.
#pragma once

#include <string>
#include <vector>

#include "platform/video_sources/registry.h"

namespace standin {

// Every camera present now, oldest first: its display name, its stable path,
// its modes as capabilities, no crossbar. Bounded in time: waits for the
// camera service's answer for a short, fixed time at most, and a machine
// without one answers at once.
std::vector<DeviceDescription> MachineCameras();

// Whether a PipeWire node listed by the last MachineCameras() stands for the
// V4L2 device file `v4l2Path` (e.g. "/dev/video0"), so that it is not listed
// twice.
bool PipeWireStandsFor(const std::string& v4l2Path);

// The V4L2 device files that the PipeWire nodes listed by the last
// MachineCameras() stand for.
std::vector<std::string> PipeWireV4l2Paths();

// The capture filter of a camera (`device.pipewire` set).
HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv);

}  // namespace standin
