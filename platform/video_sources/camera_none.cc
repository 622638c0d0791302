// A build without PipeWire: the machine has no cameras.
#include "platform/video_sources/camera_devices.h"
#include "platform/camera_portal.h"

namespace standin {

std::vector<DeviceDescription> MachineCameras() { return {}; }

HRESULT CameraAccess() { return S_OK; }

bool CamerasThroughPortal() { return false; }

bool PipeWireStandsFor(const std::string&) { return false; }

std::vector<std::string> PipeWireV4l2Paths() { return {}; }

HRESULT CreateCameraCaptureFilter(const DeviceDescription&, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

}  // namespace standin

// Without PipeWire there is no portal's connection to use.
void orvel::UseCameraPortal(bool, double) {}

int64_t standin::CameraFramesRefused() { return 0; }
int64_t standin::CameraFramesCopied() { return 0; }
