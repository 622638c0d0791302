/*
 * Routes the system calls of the V4L2 code through one table of function pointers that can be
 * swapped at run time. The default table forwards to the kernel. Callers fetch the active table
 * with V4l2Calls() and call through it; a reference already fetched keeps pointing at the earlier
 * table after a swap.
 */
#include "platform/standin/devices/v4l2/v4l2_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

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
// Names starting with a dot are skipped, which also drops "." and "..". An empty directory returns
// 0 without a callback.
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
// Does a single read and adds no terminator, so the caller must go by the returned length.
ssize_t KernelReadText(const char* path, char* buffer, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t length = ::read(fd, buffer, size);
  ::close(fd);
  return length;
}

// Filled by position: the order must match the fields of orvel_v4l2_calls.
constexpr orvel_v4l2_calls kKernel = {KernelOpen,   KernelClose,         KernelIoctl,    KernelMmap,
                                      KernelMunmap, KernelPoll,          KernelListDirectory,
                                      KernelReadlink, KernelReadText};

std::atomic<const orvel_v4l2_calls*> current{&kKernel};

}  // namespace

const orvel_v4l2_calls& V4l2Calls() { return *current.load(std::memory_order_acquire); }

}  // namespace standin

// Stores the pointer, not a copy, so the table must outlive its use; null restores the kernel's.
void orvel_scenario_set_v4l2_calls(const orvel_v4l2_calls* calls) {
  standin::current.store(calls ? calls : &standin::kKernel, std::memory_order_release);
}
