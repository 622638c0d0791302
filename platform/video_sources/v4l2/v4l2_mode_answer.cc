/*
 * Sets the format first and then the frame interval on a freshly opened device, judging each by
 * what the driver writes back into the request.
 */
#include "platform/video_sources/v4l2/v4l2_mode_answer.h"

#include <linux/videodev2.h>

#include "platform/video_sources/v4l2/v4l2_file.h"

namespace standin {
namespace {

bool Ask(int fd, V4l2Mode* mode) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = mode->pixelformat;
  format.fmt.pix.width = mode->width;
  format.fmt.pix.height = mode->height;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (V4l2Ioctl(fd, VIDIOC_S_FMT, &format) != 0) return false;
  // VIDIOC_S_FMT can succeed with a substitute: 1920x1080 answered as 1280x720 counts as a refusal
  // here.
  if (format.fmt.pix.pixelformat != mode->pixelformat || format.fmt.pix.width != mode->width ||
      format.fmt.pix.height != mode->height) {
    return false;
  }
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = mode->intervalNumerator;
  parm.parm.capture.timeperframe.denominator = mode->intervalDenominator;
  if (V4l2Ioctl(fd, VIDIOC_S_PARM, &parm) != 0) return false;
  const v4l2_fract set = parm.parm.capture.timeperframe;
  // Without the capability flag the driver has no settable interval, and a zero in either part
  // gives no rate.
  if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) || set.numerator == 0 || set.denominator == 0)
    return false;
  // Written only after the last check; 1/60 answered as 1/30 leaves 1/30 in the mode.
  mode->intervalNumerator = set.numerator;
  mode->intervalDenominator = set.denominator;
  return true;
}

}  // namespace

bool AskV4l2DeviceForMode(const std::string& path, V4l2Mode* mode) {
  V4l2File file(path);
  return file.IsOpen() && Ask(file.Fd(), mode);
}

}  // namespace standin
