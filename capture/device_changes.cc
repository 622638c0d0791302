// Waiting for a video input device to appear or go: the platform's device
// interface notifications wake the wait, which then looks whether the list of
// devices changed (a notification may be for a device that is no video input,
// or come before the device can be opened).
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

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

// How often Reopen opens a device that fails as it comes, and how long it
// waits between the attempts.
constexpr int kOpenAttempts = 20;
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr char kDeviceNotFound[] = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";
constexpr char kDeviceLost[] = "DShowVideoCapture::WaitForNextFrame - The capture device was lost";

}  // namespace

void DShowVideoCapture::ConnectLike(const VideoFormat& format, double rate) {
  // The same format where the device still has it, else its nearest native
  // one; where neither can be set, the device's own first.
  try {
    if (rate > 0)
      SetFormat(format.width, format.height, format.bitsPerPixel, format.fourCC, rate);
    else
      SetFormat(format.width, format.height, format.bitsPerPixel, format.fourCC);
  } catch (const Exception&) {
    try {
      SetNativeFormat(FindClosestNativeFormat(format.width, format.height, format.bitsPerPixel, format.fourCC));
    } catch (const Exception&) {
      ReconnectAfterFailure();
    }
  }
}

bool DShowVideoCapture::StartNumberedFrom(int64_t lastNumber, const Clock::time_point* deadline,
                                          InterruptCheck check, void* context) {
  numberBase = lastNumber;
  SetInterruptCheck(check, context);
  try {
    const bool started = Start(deadline);
    SetInterruptCheck(nullptr, nullptr);
    return started;
  } catch (...) {
    SetInterruptCheck(nullptr, nullptr);
    throw;
  }
}

bool IVideoCapture::WaitForDeviceChange(std::vector<DeviceInfo>* devices, const Clock::time_point* deadline,
                                        InterruptCheck check, void* context, const std::vector<DeviceInfo>* known) {
  DeviceEvents events;
  // Registered before the first look, so that nothing that comes after it goes unseen.
  DeviceNotification notification(&events);
  std::vector<DeviceInfo> before = ListDeviceInfo();
  if (known) {
    if (!SameDevices(*known, before)) {
      *devices = std::move(before);
      return true;
    }
  }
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

std::unique_ptr<IVideoCapture> IVideoCapture::Reopen(IVideoCapture& lost, const Clock::time_point* deadline,
                                                     InterruptCheck check, void* context, bool* stopped) {
  auto& engine = static_cast<DShowVideoCapture&>(lost);
  *stopped = false;
  const std::string id = engine.GetDeviceId();
  const VideoFormat format = engine.GetCurrentFormat();
  const double rate = engine.GetFrameRate();
  const bool resume = engine.lostWhileCapturing || engine.IsCapturing();
  int64_t lastNumber = engine.numberBase;
  if (engine.callback) lastNumber += static_cast<int64_t>(engine.callback->SamplesReceived() - engine.startSequence);
  // The lost engine's stop or close ends the wait, as it would end a wait for a frame.
  struct Checks {
    DShowVideoCapture* engine;
    InterruptCheck check;
    void* context;
    bool* stopped;
  } checks{&engine, check, context, stopped};
  auto ended = [](void* c) {
    auto* checks = static_cast<Checks*>(c);
    if (checks->engine->waitEndRequests.load(std::memory_order_acquire) > 0) {
      *checks->stopped = true;
      return true;
    }
    return checks->check && checks->check(checks->context);
  };
  // A device that is still there is let go before it is opened again.
  engine.StopCapture();
  std::vector<DeviceInfo> devices = ListDeviceInfo();
  for (int attempt = 1;; ++attempt) {
    for (;;) {
      bool there = false;
      for (const DeviceInfo& info : devices) there = there || info.id == id;
      if (there) break;
      if (ended(&checks)) return nullptr;
      std::vector<DeviceInfo> known = std::move(devices);
      if (!WaitForDeviceChange(&devices, deadline, ended, &checks, &known)) return nullptr;
    }
    try {
      DeviceChoice choice;
      choice.path = id;
      std::unique_ptr<DShowVideoCapture> fresh(new DShowVideoCapture(choice));
      fresh->ConnectLike(format, rate);
      if (resume) fresh->StartNumberedFrom(lastNumber, deadline, check, context);
      return std::unique_ptr<IVideoCapture>(fresh.release());
    } catch (const Exception& failure) {
      // A device that has just come may not be whole yet (listed before it
      // streams, or gone again at once): it is looked for again, a while.
      const std::string& message = failure.message;
      if (attempt >= kOpenAttempts || (message != kDeviceNotFound && message != kDeviceLost)) throw;
    }
    if (deadline && Clock::now() >= *deadline) return nullptr;
    std::this_thread::sleep_for(kRetryPause);
    if (ended(&checks)) return nullptr;
    devices = ListDeviceInfo();
  }
}
