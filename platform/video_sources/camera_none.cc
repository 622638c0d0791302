// A build without PipeWire: the machine has no cameras.
#include "platform/video_sources/camera_devices.h"
#include "platform/testing/scenario.h"

namespace standin {

std::vector<DeviceDescription> MachineCameras() { return {}; }

bool PipeWireStandsFor(const std::string&) { return false; }

std::vector<std::string> PipeWireV4l2Paths() { return {}; }

HRESULT CreateCameraCaptureFilter(const DeviceDescription&, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

}  // namespace standin

int64_t orvel_camera_frames_refused(void) { return 0; }
int64_t orvel_camera_frames_copied(void) { return 0; }
