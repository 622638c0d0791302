#include "platform/video_sources/v4l2/v4l2_identity.h"

#include <linux/videodev2.h>

#include <cstring>
#include <vector>

#include "platform/video_sources/v4l2/v4l2_calls.h"
#include "platform/video_sources/v4l2/v4l2_file.h"

namespace standin {
namespace {

constexpr char kByIdDirectory[] = "/dev/v4l/by-id";

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The by-id link whose target is the device file; "" when udev made none.
std::string ByIdName(const std::string& path) {
  std::vector<std::string> names;
  V4l2Calls().list_directory(
      kByIdDirectory, [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
      &names);
  const std::string file = BaseName(path);
  for (const std::string& name : names) {
    char target[512];
    const ssize_t length = V4l2Calls().readlink((std::string(kByIdDirectory) + "/" + name).c_str(), target,
                                                sizeof target - 1);
    if (length <= 0) continue;
    // udev's links are relative ("../../video2"); either way the file name tells.
    if (BaseName(std::string(target, static_cast<size_t>(length))) == file) return name;
  }
  return std::string();
}

// A sysfs attribute's text without its line end; "" when there is none.
std::string Attribute(const std::string& path) {
  char text[256];
  const ssize_t length = V4l2Calls().read_text(path.c_str(), text, sizeof text);
  if (length <= 0) return std::string();
  std::string value(text, static_cast<size_t>(length));
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

}  // namespace

std::string V4l2DeviceId(const std::string& path, const std::string& card, const std::string& busInfo) {
  const std::string byId = ByIdName(path);
  if (!byId.empty()) return "v4l2:" + byId;
  const std::string node = "/sys/class/video4linux/" + BaseName(path);
  // The video node's device is a USB interface; the serial is its parent's.
  const std::string serial = Attribute(node + "/device/../serial");
  if (!serial.empty()) return "v4l2:" + card + ":" + serial + ":" + Attribute(node + "/index");
  return "v4l2:" + card + "@" + busInfo;
}

std::string V4l2DeviceIdOf(const std::string& path) {
  V4l2File file(path);
  v4l2_capability capability{};
  if (!file.IsOpen() || V4l2Ioctl(file.Fd(), VIDIOC_QUERYCAP, &capability) != 0) return std::string();
  auto text = [](const __u8* field, size_t size) {
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
  };
  return V4l2DeviceId(path, text(capability.card, sizeof capability.card),
                      text(capability.bus_info, sizeof capability.bus_info));
}

}  // namespace standin
