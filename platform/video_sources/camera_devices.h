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

// Before MachineCameras: with the desktop's Camera portal in use (inside a
// sandbox, or as the script chose), asks it for access unless it gave it
// already; waits for its answer up to the limit the script set. S_OK, or why
// there are no cameras: E_ACCESSDENIED (refused), RPC_E_TIMEOUT (no answer),
// CO_E_SERVER_EXEC_FAILURE (no portal to ask). S_OK at once without the portal.
HRESULT CameraAccess();

// Whether the cameras are the portal's: then no V4L2 device is listed.
bool CamerasThroughPortal();

// Whether a PipeWire node listed by the last MachineCameras() stands for the
// V4L2 device file `v4l2Path` (e.g. "/dev/video0"), so that it is not listed
// twice.
bool PipeWireStandsFor(const std::string& v4l2Path);

// The V4L2 device files that the PipeWire nodes listed by the last
// MachineCameras() stand for.
std::vector<std::string> PipeWireV4l2Paths();

// The capture filter of a camera (`device.pipewire` set).
HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv);

// Camera frames refused since the process started because their buffer did
// not hold a whole frame, and those copied into Orvel's own memory.
int64_t CameraFramesRefused();
int64_t CameraFramesCopied();

}  // namespace standin
