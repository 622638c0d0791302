// The device registry: the machine's video input devices, in device order.
#include "platform/video_sources/registry.h"

#include <algorithm>
#include <mutex>

#include "platform/card/card_modes.h"
#include "platform/emulation/com/fork_safety.h"
#include "platform/video_sources/camera_devices.h"
#include "platform/video_sources/device_notifications.h"
#include "platform/video_sources/v4l2/v4l2_cameras.h"
#include "platform/emulation/graph/media_type.h"

namespace standin {
namespace {

// One lock guards both the device list and the camera switch. The functions below take it in a
// short scope, copy or edit, and release it before they notify anyone.
struct Registry {
  ProcessLock mutex{ProcessLockRank::kDeviceRegistry, "device registry"};
  std::vector<DeviceDescription> devices;
  bool listCameras = true;
  Registry() { Boot(); }
  // Appends without clearing, so a caller with a filled list has to clear it first, as
  // ResetDevices does. The path is set here because VirtualCaptureCard leaves it empty and this
  // card does not go through AddDevice.
  void Boot() {
    devices.push_back(VirtualCaptureCard(orvel::kCardName));
    devices.back().devicePath = VirtualCardPath(0);
  }
};

// Never destroyed, as a lock held across fork must not be.
Registry& TheRegistry() {
  // Initialisation of a function's static runs once even when threads race to the first call, so
  // they all get the same registry.
  static Registry* registry = new Registry;
  return *registry;
}

// The fastest interval equals the default one, so a mode can be slowed down but not sped up. The
// size and interval ranges are the same for every mode.
CapabilityDescription CardCap(const orvel::CardMode& mode) {
  CapabilityDescription cap;
  cap.kind = 0;  // ORVEL_CAP_VIDEOINFO
  cap.width = mode.width;
  cap.height = mode.height;
  cap.bits = mode.bits;
  cap.fourcc = mode.fourcc;
  cap.avgTimePerFrame = orvel::kCardFrameInterval;
  cap.minFrameInterval = orvel::kCardFrameInterval;
  cap.maxFrameInterval = orvel::kCardSlowestFrameInterval;
  cap.minWidth = orvel::kCardMinWidth;
  cap.minHeight = orvel::kCardMinHeight;
  cap.maxWidth = orvel::kCardMaxWidth;
  cap.maxHeight = orvel::kCardMaxHeight;
  cap.granularityX = orvel::kCardGranularity;
  cap.granularityY = orvel::kCardGranularity;
  return cap;
}

}  // namespace

// Positions count from 0 but the suffix counts from 1, and the first card has none: 0 gives the
// bare path, 1 gives " #2", 2 gives " #3".
std::string VirtualCardPath(int position) {
  std::string path = "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card";
  return position == 0 ? path : path + " #" + std::to_string(position + 1);
}

// The card comes back without a path, which tells AddDevice to choose one. Each call also makes
// its own observations object, so two cards never share counters.
DeviceDescription VirtualCaptureCard(const std::string& friendlyName) {
  DeviceDescription card;
  card.friendlyName = friendlyName;
  for (const orvel::CardMode& mode : orvel::CardModes()) card.caps.push_back(CardCap(mode));
  card.defaultCap = 0;
  card.hasCrossbar = true;
  card.crossbarInputs = {{PhysConn_Video_Tuner}, {PhysConn_Video_Composite}, {PhysConn_Video_SVideo}};
  card.crossbarOutputs = {{PhysConn_Video_VideoDecoder}};
  return card;
}

// The copies still point to the same observations as the registry's entries, so counts made
// through a copy show up in both.
std::vector<DeviceDescription> Devices() {
  Registry& registry = TheRegistry();
  std::lock_guard<ProcessLock> lock(registry.mutex);
  return registry.devices;
}

std::vector<DeviceDescription> DevicesToEnumerate() {
  Registry& registry = TheRegistry();
  bool listCameras;
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    listCameras = registry.listCameras;
  }
  // Without the lock: looking for cameras takes a while.
  std::vector<DeviceDescription> devices;
  if (listCameras) {
    devices = MachineCameras();
    // Paths already listed, which V4l2Cameras is given so that it knows which devices are spoken
    // for.
    std::vector<std::string> taken;
    for (const DeviceDescription& camera : devices) taken.push_back(camera.devicePath);
    // A PipeWire node's path is its own; its properties name the device file.
    for (std::string& path : PipeWireV4l2Paths()) taken.push_back(std::move(path));
    for (DeviceDescription& device : V4l2Cameras(taken)) devices.push_back(std::move(device));
  }
  // Devices takes the lock itself, so it is called with the lock released.
  std::vector<DeviceDescription> rest = Devices();
  devices.insert(devices.end(), rest.begin(), rest.end());
  return devices;
}

void ListCameras(bool list) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    registry.listCameras = list;
  }
  // Sent after the lock is released, so that whoever reacts to it can call back into the registry.
  NotifyDeviceChange(list ? CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL : CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
}

void ResetDevices() {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    registry.listCameras = false;
    registry.devices.clear();
    registry.Boot();
  }
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
}

// Unlike ResetDevices, this leaves no card behind, so the next AddDevice returns 0.
void ClearDevices() {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    registry.listCameras = false;
    registry.devices.clear();
  }
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
}

// The search starts at the new position and moves up until a path is free. With three cards,
// removing the first leaves " #2" and " #3"; the next card gets position 2, finds " #3" in use and
// takes " #4". A device that brings a path keeps it, with no check for duplicates.
int AddDevice(DeviceDescription device) {
  Registry& registry = TheRegistry();
  int position;
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    position = static_cast<int>(registry.devices.size());
    // After a removal a position's card path may still be another card's.
    for (int n = position; device.devicePath.empty(); ++n) {
      const std::string path = VirtualCardPath(n);
      if (std::none_of(registry.devices.begin(), registry.devices.end(),
                       [&](const DeviceDescription& d) { return d.devicePath == path; }))
        device.devicePath = path;
    }
    registry.devices.push_back(std::move(device));
  }
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  return position;
}

// Later devices move down by one, so positions a caller has kept above this one no longer fit. A
// position out of range changes nothing and sends no notification.
bool RemoveDevice(int position) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    // The sign is tested before the cast, which would turn a negative position into a huge one.
    if (position < 0 || static_cast<size_t>(position) >= registry.devices.size()) return false;
    registry.devices.erase(registry.devices.begin() + position);
  }
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
  return true;
}

// The edit works on the stored device itself while the lock is held, so other threads wait until
// it returns. The context is only used during this call, which lets EditDevice pass the address of
// its own parameter.
bool EditDeviceImpl(int position, void (*edit)(DeviceDescription&, void*), void* context) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<ProcessLock> lock(registry.mutex);
    if (position < 0 || static_cast<size_t>(position) >= registry.devices.size()) return false;
    edit(registry.devices[position], context);
  }
  // A path or id edited is a device gone and another come.
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  return true;
}

}  // namespace standin
