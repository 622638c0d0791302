// What a driver sets when asked for a mode: its frame interval may differ
// from the one asked (a driver rounds to what its clock can do), and the
// connection must state the rate the frames come at.
#pragma once

#include <string>

#include "platform/video_sources/v4l2/v4l2_device.h"

namespace standin {

// Sets `mode` on the device at `path` (VIDIOC_S_FMT, VIDIOC_S_PARM) and puts
// the interval the driver answers into it. False, with `mode` as it was, when
// the device cannot say now: busy streaming for another file, gone, or
// without frame interval control.
bool AskV4l2DeviceForMode(const std::string& path, V4l2Mode* mode);

}  // namespace standin
