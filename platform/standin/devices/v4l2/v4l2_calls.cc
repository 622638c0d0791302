/*
 * Keeps one process-wide pointer to the table of system calls in use, which starts at the kernel's
 * own. Each call to V4l2Calls loads it afresh, so a replaced table takes effect at the next
 * lookup, while a reference fetched earlier still names the old one.
 */
#include "platform/standin/devices/v4l2/v4l2_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace standin {
namespace {

// No creation mode is passed on, so `flags` must not hold O_CREAT.
int KernelOpen(const char* path, int flags) { return ::open(path, flags); }
int KernelClose(int fd) { return ::close(fd); }
int KernelIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
void* KernelMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int KernelMunmap(void* address, size_t length) { return ::munmap(address, length); }
int KernelPoll(struct pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }

constexpr orvel_v4l2_calls kKernel = {KernelOpen, KernelClose, KernelIoctl, KernelMmap, KernelMunmap, KernelPoll};

std::atomic<const orvel_v4l2_calls*> current{&kKernel};

}  // namespace

const orvel_v4l2_calls& V4l2Calls() { return *current.load(std::memory_order_acquire); }

}  // namespace standin

void orvel_scenario_set_v4l2_calls(const orvel_v4l2_calls* calls) {
  // The release store pairs with the acquire load in V4l2Calls: a thread that sees the new pointer
  // also sees the table filled in.
  standin::current.store(calls ? calls : &standin::kKernel, std::memory_order_release);
}
