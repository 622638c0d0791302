// What a V4L2 device is, wherever it is plugged in: udev's /dev/v4l/by-id
// name for it where there is one, else what the driver and sysfs say (card,
// bus and the USB serial number).
#pragma once

#include <string>

namespace standin {

// The id of the device file `path` (e.g. "/dev/video2"), whose VIDIOC_QUERYCAP
// gave `card` and `busInfo`: "v4l2:" and its by-id name, else "v4l2:" with
// the card, the USB serial and the node's index on its device where sysfs
// has a serial, else the card and the bus.
std::string V4l2DeviceId(const std::string& path, const std::string& card, const std::string& busInfo);

// The same for a device file that has not been opened yet: "" when it cannot be.
std::string V4l2DeviceIdOf(const std::string& path);

}  // namespace standin
