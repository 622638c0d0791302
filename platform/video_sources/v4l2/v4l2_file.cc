/*
 * Opens, controls and closes device files through the V4l2Calls() table, leaving errno for the
 * caller to read.
 */
#include "platform/video_sources/v4l2/v4l2_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/video_sources/v4l2/v4l2_calls.h"

namespace standin {

int OpenV4l2File(const std::string& path) { return V4l2Calls().open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

int V4l2Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = V4l2Calls().ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

bool V4l2GoneError(int error) { return error == ENODEV || error == ENOENT || error == ENXIO; }

// fd_ is declared before openError_, so the open has run by the time errno is read.
V4l2File::V4l2File(const std::string& path) : fd_(OpenV4l2File(path)), openError_(fd_ < 0 ? errno : 0) {}

V4l2File::~V4l2File() {
  if (fd_ < 0) return;
  // V4l2Crossbar::Route reads errno after its file is destroyed, and close may overwrite it.
  int error = errno;
  V4l2Calls().close(fd_);
  errno = error;
}

}  // namespace standin
