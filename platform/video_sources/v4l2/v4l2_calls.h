/* The system calls through which Orvel reaches V4L2 device files. They are the
 * kernel's own unless a test hands over a table of its own (a fake device that
 * serves the paths it made and passes every other call on): a table rather
 * than symbol interposition, so that it works the same under the sanitizers,
 * which intercept these calls themselves, and touches no other code in the
 * process. Plain C, so that Python tests hand one over through ctypes. */
#ifndef ORVEL_PLATFORM_STANDIN_CAMERAS_V4L2_V4L2_CALLS_H
#define ORVEL_PLATFORM_STANDIN_CAMERAS_V4L2_V4L2_CALLS_H

#include <poll.h>
#include <stddef.h>
#include <sys/types.h>

#include "platform/testing/scenario.h"

#ifdef __cplusplus
extern "C" {
#endif

struct orvel_v4l2_calls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  /* What tells a device's identity: the names in a directory (each handed to
   * `each`; -1 when it cannot be read), a symbolic link's target (as
   * readlink(2)) and a short file's text (a sysfs attribute; its length, or -1). */
  int (*list_directory)(const char* path, void (*each)(const char* name, void* context), void* context);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  ssize_t (*read_text)(const char* path, char* buffer, size_t size);
  /* Device files coming and going: a file to poll that is readable once one
   * may have (-1 when they cannot be watched; closed through `close`), and
   * what it says when it is: 1 when a video device file came, went or changed
   * its permissions, 0 when nothing of the kind did. */
  int (*watch_devices)(void);
  int (*devices_changed)(int fd);
};

/* From now on, V4L2 device files are reached through `calls` (NULL: the
 * kernel's). Call it while no V4L2 device is open; the table must outlive its
 * use. */
ORVEL_SCENARIO_API void orvel_scenario_set_v4l2_calls(const struct orvel_v4l2_calls* calls);

#ifdef __cplusplus
}

namespace standin {
// The table in use now.
const orvel_v4l2_calls& V4l2Calls();
// What orvel_scenario_set_v4l2_calls sets.
void SetV4l2Calls(const orvel_v4l2_calls* calls);
}  // namespace standin
#endif

#endif
