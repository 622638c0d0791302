#include "platform/video_sources/v4l2/v4l2_cameras.h"

#include <algorithm>

#include "platform/video_sources/v4l2/v4l2_device.h"
#include "platform/video_sources/v4l2/v4l2_file.h"

namespace standin {
namespace {

// The device files looked at, by number: the kernel numbers from 0 and rarely
// goes far, and a missing file costs one failed open.
constexpr int kDeviceNumbers = 64;

}  // namespace

std::vector<DeviceDescription> V4l2Cameras(const std::vector<std::string>& pathsTakenByPipeWire) {
  std::vector<DeviceDescription> cameras;
  for (int n = 0; n < kDeviceNumbers; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    if (std::find(pathsTakenByPipeWire.begin(), pathsTakenByPipeWire.end(), path) != pathsTakenByPipeWire.end()) {
      continue;
    }
    V4l2Device device;
    {
      V4l2File file(path);
      if (!file.IsOpen() || !ProbeV4l2Device(file.Fd(), path, &device)) continue;
    }
    DeviceDescription description = DescribeV4l2Device(device);
    // A device with no mode the engine can connect would hide the devices after it.
    if (!description.caps.empty()) cameras.push_back(std::move(description));
  }
  return cameras;
}

}  // namespace standin
