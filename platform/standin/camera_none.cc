// A build without GStreamer: the machine has no cameras.
#include "platform/standin/camera_devices.h"

namespace standin {

std::vector<DeviceDescription> MachineCameras() { return {}; }

HRESULT CreateCameraCaptureFilter(const DeviceDescription&, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

}  // namespace standin
