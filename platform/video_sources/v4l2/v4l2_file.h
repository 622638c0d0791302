// How Orvel reaches a V4L2 device file, always through the calls table
// (v4l2_calls.h).
#pragma once

#include <string>

namespace standin {

// Opens the device file at `path` for reading and writing, without blocking (a
// device that another file streams still answers) and closed on exec: its
// descriptor, or -1 with errno set.
int OpenV4l2File(const std::string& path);

// An ioctl, made again when a signal interrupts it: -1 with errno set when it
// fails.
int V4l2Ioctl(int fd, unsigned long request, void* argument);

// Whether the errno `error` says the device is gone.
bool V4l2GoneError(int error);

// A file of the device's own for a few calls, closed with it; closing keeps
// errno as the last call left it.
class V4l2File {
 public:
  explicit V4l2File(const std::string& path);
  ~V4l2File();
  V4l2File(const V4l2File&) = delete;
  V4l2File& operator=(const V4l2File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The errno of the failed open; 0 when it is open.
  int OpenError() const { return openError_; }
  int Fd() const { return fd_; }

 private:
  int fd_;
  int openError_;
};

}  // namespace standin
