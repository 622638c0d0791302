#include "platform/video_sources/device_notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <thread>

#include "platform/emulation/com/fork_safety.h"
#include "platform/video_sources/v4l2/v4l2_calls.h"

struct HCMNOTIFICATION__ {
  void* context;
  PCM_NOTIFY_CALLBACK callback;
};

namespace standin {
namespace {

// The registrations, and the thread that watches /dev while there are any.
struct Notifications {
  ProcessLock mutex{ProcessLockRank::kDeviceNotifications, "device notifications"};
  std::list<HCMNOTIFICATION__> registered;
  std::thread* watcher = nullptr;  // null in a forked child: its thread did not come along
  int wake = -1;                   // an eventfd that ends the watcher
};

Notifications& TheNotifications() {
  static Notifications* notifications = [] {
    RunInChildAfterFork([] {
      // The parent's registrations belong to its threads, and its watcher to it.
      Notifications& n = TheNotifications();
      n.registered.clear();
      n.watcher = nullptr;
      n.wake = -1;
    });
    return new Notifications;
  }();
  return *notifications;
}

// Until `wake` is readable: tells the listeners whenever a V4L2 device file
// comes or goes. Without a way to watch (no /dev, no inotify) it only waits.
void WatchDeviceFiles(int wake) {
  const orvel_v4l2_calls& calls = V4l2Calls();
  const int watch = calls.watch_devices();
  for (;;) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {watch, POLLIN, 0}};
    if (poll(fds, watch < 0 ? 1 : 2, -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents && calls.devices_changed(watch) > 0) NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  }
  if (watch >= 0) calls.close(watch);
}

}  // namespace

void NotifyDeviceChange(CM_NOTIFY_ACTION action) {
  Notifications& n = TheNotifications();
  std::lock_guard<ProcessLock> lock(n.mutex);
  for (HCMNOTIFICATION__& r : n.registered) r.callback(&r, r.context, action, nullptr, 0);
}

}  // namespace standin

CONFIGRET RegisterInterfaceNotification(REFGUID, void* context, PCM_NOTIFY_CALLBACK callback,
                                        HCMNOTIFICATION* notification) {
  if (!callback || !notification) return CR_FAILURE;
  standin::Notifications& n = standin::TheNotifications();
  std::lock_guard<standin::ProcessLock> lock(n.mutex);
  if (!n.watcher) {
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return CR_FAILURE;
    n.wake = wake;
    n.watcher = new std::thread(standin::WatchDeviceFiles, wake);
  }
  n.registered.push_back(HCMNOTIFICATION__{context, callback});
  *notification = &n.registered.back();
  return CR_SUCCESS;
}

CONFIGRET UnregisterInterfaceNotification(HCMNOTIFICATION notification) {
  standin::Notifications& n = standin::TheNotifications();
  std::thread* watcher = nullptr;
  int wake = -1;
  {
    std::lock_guard<standin::ProcessLock> lock(n.mutex);
    auto found = std::find_if(n.registered.begin(), n.registered.end(),
                              [&](const HCMNOTIFICATION__& r) { return &r == notification; });
    if (found == n.registered.end()) return CR_FAILURE;
    n.registered.erase(found);
    if (n.registered.empty() && n.watcher) {
      std::swap(watcher, n.watcher);
      std::swap(wake, n.wake);
    }
  }
  // The watcher notifies under the lock: it is joined without it.
  if (watcher) {
    const uint64_t one = 1;
    const ssize_t written = write(wake, &one, sizeof one);
    (void)written;  // an eventfd's counter has room for one
    watcher->join();
    delete watcher;
    close(wake);
  }
  return CR_SUCCESS;
}
