// Waiting for a video input device to appear or go: the platform's device
// interface notifications wake the wait, which then looks whether the list of
// devices changed (a notification may be for a device that is no video input,
// or come before the device can be opened).
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "capture/dshow_video_capture.h"

namespace {

// The interface class capture devices register under (KSCATEGORY_CAPTURE),
// the one their interface paths name.
constexpr GUID kCaptureInterfaceClass = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// How often a wait checks for an interrupt while nothing happens.
constexpr std::chrono::milliseconds kCheckInterval{100};

// Notifications counted for one wait; the platform's threads add to it.
struct DeviceEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t count = 0;
};

DWORD WINAPI OnDeviceEvent(HCMNOTIFICATION, void* context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA, DWORD) {
  if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL && action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
    return ERROR_SUCCESS;
  auto* events = static_cast<DeviceEvents*>(context);
  {
    std::lock_guard<std::mutex> lock(events->mutex);
    ++events->count;
  }
  events->arrived.notify_all();
  return ERROR_SUCCESS;
}

// Registered for the wait's life; without a registration the wait looks at
// the devices on its own, each kDeviceLookInterval.
class DeviceNotification {
 public:
  explicit DeviceNotification(DeviceEvents* events) {
    if (RegisterInterfaceNotification(kCaptureInterfaceClass, events, OnDeviceEvent, &handle_) != CR_SUCCESS)
      handle_ = nullptr;
  }
  ~DeviceNotification() {
    if (handle_) UnregisterInterfaceNotification(handle_);
  }
  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

 private:
  HCMNOTIFICATION handle_ = nullptr;
};

// Whether a device came or went: the same devices in the same order, by what
// each is and where, are no change (a rename is none either).
bool SameDevices(const std::vector<DeviceInfo>& a, const std::vector<DeviceInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].path != b[i].path) return false;
  }
  return true;
}

}  // namespace

bool IVideoCapture::WaitForDeviceChange(std::vector<DeviceInfo>* devices, const Clock::time_point* deadline,
                                        InterruptCheck check, void* context) {
  DeviceEvents events;
  // Registered before the first look, so that nothing that comes after it goes unseen.
  DeviceNotification notification(&events);
  const std::vector<DeviceInfo> before = ListDeviceInfo();
  uint64_t seen = 0;
  Clock::time_point nextLook = Clock::now() + kDeviceLookInterval;
  for (;;) {
    bool notified = false;
    {
      std::unique_lock<std::mutex> lock(events.mutex);
      Clock::time_point until = std::min(Clock::now() + kCheckInterval, nextLook);
      if (deadline) until = std::min(until, *deadline);
      notified = events.arrived.wait_until(lock, until, [&] { return events.count != seen; });
      seen = events.count;
    }
    const Clock::time_point now = Clock::now();
    if (notified || now >= nextLook) {
      std::vector<DeviceInfo> current = ListDeviceInfo();
      nextLook = Clock::now() + kDeviceLookInterval;
      if (!SameDevices(before, current)) {
        *devices = std::move(current);
        return true;
      }
    }
    if (deadline && Clock::now() >= *deadline) return false;
    if (check && check(context)) return false;
  }
}
