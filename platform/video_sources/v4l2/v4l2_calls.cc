#include "platform/video_sources/v4l2/v4l2_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace standin {
namespace {

int KernelOpen(const char* path, int flags) { return ::open(path, flags); }
int KernelClose(int fd) { return ::close(fd); }
int KernelIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
void* KernelMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int KernelMunmap(void* address, size_t length) { return ::munmap(address, length); }
int KernelPoll(struct pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }
int KernelListDirectory(const char* path, void (*each)(const char* name, void* context), void* context) {
  DIR* directory = ::opendir(path);
  if (!directory) return -1;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') each(entry->d_name, context);
  }
  ::closedir(directory);
  return 0;
}
ssize_t KernelReadlink(const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); }
ssize_t KernelReadText(const char* path, char* buffer, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t length = ::read(fd, buffer, size);
  ::close(fd);
  return length;
}
// udev makes the file and then gives it its group and mode: a user may open
// it only after the second.
int KernelWatchDevices() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (::inotify_add_watch(fd, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
int KernelDevicesChanged(int fd) {
  alignas(inotify_event) char events[4096];
  int changed = 0;
  for (;;) {
    const ssize_t length = ::read(fd, events, sizeof events);
    if (length <= 0) return changed;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len && std::strncmp(event->name, "video", 5) == 0) changed = 1;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

constexpr orvel_v4l2_calls kKernel = {KernelOpen,   KernelClose,         KernelIoctl,    KernelMmap,
                                      KernelMunmap, KernelPoll,          KernelListDirectory,
                                      KernelReadlink, KernelReadText,    KernelWatchDevices,
                                      KernelDevicesChanged};

std::atomic<const orvel_v4l2_calls*> current{&kKernel};

}  // namespace

const orvel_v4l2_calls& V4l2Calls() { return *current.load(std::memory_order_acquire); }

void SetV4l2Calls(const orvel_v4l2_calls* calls) {
  current.store(calls ? calls : &kKernel, std::memory_order_release);
}

}  // namespace standin
