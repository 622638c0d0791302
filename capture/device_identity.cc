/*
 * Turns a device's path or display name into an id that can be compared as text, and makes equal
 * ids in one list distinct by counting them in order.
 */
#include "capture/device_identity.h"

#include <cctype>
#include <map>

std::string DeviceIdFrom(const std::string& devicePath, const std::string& displayName) {
  if (devicePath.empty()) return displayName;
  static const std::string kInterfacePrefix = "\\\\?\\";
  if (devicePath.compare(0, kInterfacePrefix.size(), kInterfacePrefix) != 0) return devicePath;
  std::string instance = devicePath.substr(kInterfacePrefix.size());
  // The interface class and reference string name the interface, not the device.
  const size_t classGuid = instance.find("#{");
  if (classGuid != std::string::npos) instance.resize(classGuid);
  for (char& c : instance) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return instance;
}

void NumberEqualIds(std::vector<std::string>* ids) {
  std::map<std::string, int> seen;
  // The count is read before it is raised, under the unnumbered id: three ids "cam" get 0, 1 and 2
  // and become cam, cam #2 and cam #3.
  for (std::string& id : *ids) id = NumberedId(id, seen[id]++);
}

std::string NumberedId(const std::string& id, int earlierEqual) {
  return earlierEqual == 0 ? id : id + " #" + std::to_string(earlierEqual + 1);
}
