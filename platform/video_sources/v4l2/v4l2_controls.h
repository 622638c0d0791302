// A V4L2 device's controls as IAMVideoProcAmp's and IAMCameraControl's
// properties: the device's own ranges and units, read and set on the device
// (VIDIOC_QUERYCTRL, VIDIOC_G_CTRL, VIDIOC_S_CTRL, VIDIOC_S_EXT_CTRLS) on a
// file opened for the one call, so that it works while another file streams
// and never touches the stream.
#pragma once

#include <string>
#include <vector>

#include "platform/video_sources/v4l2/v4l2_device.h"
#include "platform/video_sources/camera_controls.h"

namespace standin {

// The controls of an open device file that have a property's name: present,
// enabled, writable, of integer or boolean type.
std::vector<V4l2Control> ProbeV4l2Controls(int fd);

// One interface's properties over the device's controls, the device named by
// its path. Any thread; it keeps nothing of the device between calls.
class V4l2ControlBackend : public CameraControlBackend<V4l2Control> {
 public:
  using CameraControlBackend::CameraControlBackend;

  // The device's range now; Auto in the flags when it has an automatic mode.
  HRESULT Range(long property, ControlRange* range) const override;
  HRESULT Get(long property, long* value, long* flags) const override;
  // Manual: the value, leaving automatic mode in the same call. Auto: the
  // automatic mode only; the device picks the value.
  HRESULT Set(long property, long value, long flags) override;
};

}  // namespace standin
