// The machine's cameras: PipeWire's Video/Source nodes, oldest first.
#include "platform/video_sources/camera_devices.h"

#include "platform/video_sources/pipewire/camera_portal.h"
#include "platform/video_sources/pipewire/pipewire_stream.h"
#include "platform/video_sources/v4l2/v4l2_identity.h"

namespace standin {
namespace {

// What the camera is, wherever it is plugged in: the identity of the V4L2
// device behind it where it has one (so that it is the same camera however
// it is reached), else its device's serial number, else its bus, else its
// path.
std::string CameraId(const PipeWireNode& node) {
  if (!node.v4l2Path.empty()) {
    std::string id = V4l2DeviceIdOf(node.v4l2Path);
    if (!id.empty()) return id;
  }
  if (!node.deviceSerial.empty()) return "pipewire:" + node.deviceSerial;
  if (!node.busPath.empty()) return "pipewire:" + node.busPath;
  return "pipewire:" + node.path;
}

// The camera's description, with only the modes that have a DirectShow meaning.
DeviceDescription Describe(const PipeWireNode& node) {
  auto camera = std::make_shared<PipeWireDevice>();
  camera->serial = node.serial;
  DeviceDescription description;
  description.friendlyName = node.description;
  description.devicePath = node.path;
  description.deviceId = CameraId(node);
  description.hasCrossbar = false;
  for (const CameraMode& mode : node.modes) {
    CapabilityDescription cap;
    if (!CapabilityOfMode(mode, &cap)) continue;
    description.caps.push_back(cap);
    camera->modes.push_back(mode);
  }
  description.pipewire = std::move(camera);
  return description;
}

}  // namespace

std::vector<DeviceDescription> MachineCameras() {
  std::vector<DeviceDescription> cameras;
  if (PipeWireCameras* pipewire = PipeWireCameras::Get()) {
    for (const PipeWireNode& node : pipewire->List()) {
      DeviceDescription description = Describe(node);
      // A camera with no mode the engine can connect would hide the devices after it.
      if (!description.caps.empty()) cameras.push_back(std::move(description));
    }
  }
  return cameras;
}

HRESULT CameraAccess() {
  PipeWireCameras* pipewire = PipeWireCameras::Get();
  // Without PipeWire here there are no cameras through it, portal or not.
  if (!pipewire) return S_OK;
  return pipewire->PortalAccess();
}

bool CamerasThroughPortal() { return CameraPortalInUse(); }

bool PipeWireStandsFor(const std::string& v4l2Path) {
  PipeWireCameras* pipewire = PipeWireCameras::Get();
  return pipewire && pipewire->StandsFor(v4l2Path);
}

std::vector<std::string> PipeWireV4l2Paths() {
  PipeWireCameras* pipewire = PipeWireCameras::Get();
  return pipewire ? pipewire->ListedV4l2Paths() : std::vector<std::string>();
}

}  // namespace standin

int64_t standin::CameraFramesRefused() { return standin::PipeWireCameras::RefusedFrames(); }
int64_t standin::CameraFramesCopied() { return standin::PipeWireCameras::CopiedFrames(); }
