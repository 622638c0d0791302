#include "platform/standin/devices/v4l2/v4l2_cameras.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/standin/devices/v4l2/v4l2_calls.h"
#include "platform/standin/devices/v4l2/v4l2_device.h"

namespace standin {
namespace {

// The device files looked at, by number: the kernel numbers from 0 and rarely
// goes far, and a missing file costs one failed open.
constexpr int kDeviceNumbers = 64;

}  // namespace

std::vector<DeviceDescription> V4l2Cameras(const std::vector<std::string>& pathsTakenByPipeWire) {
  const orvel_v4l2_calls& calls = V4l2Calls();
  std::vector<DeviceDescription> cameras;
  for (int n = 0; n < kDeviceNumbers; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    if (std::find(pathsTakenByPipeWire.begin(), pathsTakenByPipeWire.end(), path) != pathsTakenByPipeWire.end()) {
      continue;
    }
    // Without blocking: a device that another program streams still answers.
    int fd = calls.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    V4l2Device device;
    bool capture = ProbeV4l2Device(fd, path, &device);
    calls.close(fd);
    if (!capture) continue;
    DeviceDescription description = DescribeV4l2Device(device);
    // A device with no mode the engine can connect would hide the devices after it.
    if (!description.caps.empty()) cameras.push_back(std::move(description));
  }
  return cameras;
}

}  // namespace standin
