// A video input device's id: what it is, wherever it is plugged in, so that a
// script finds the same camera after a replug renumbers it.
#pragma once

#include <string>
#include <vector>

// The id of a device whose property bag has `devicePath` ("" when it has
// none) and whose moniker is named `displayName`. A Windows device interface
// path ("\\?\usb#vid_..&pid_..#instance#{class}\ref") gives its device
// instance part, lower case ("usb#vid_..&pid_..#instance"); another
// "DevicePath" is an id as it stands; without one (a software device) the
// display name is.
std::string DeviceIdFrom(const std::string& devicePath, const std::string& displayName);

// Makes the ids of a device list, in order, distinct: the second of equal
// ids becomes "id #2", the third "id #3" (twins the hardware cannot tell
// apart are told apart by the order they appeared in).
void NumberEqualIds(std::vector<std::string>* ids);
// `id` as NumberEqualIds gives it after `earlierEqual` equal ones.
std::string NumberedId(const std::string& id, int earlierEqual);
