#include "platform/video_sources/v4l2/v4l2_controls.h"

#include <linux/videodev2.h>

#include <cerrno>

#include "platform/video_sources/v4l2/v4l2_file.h"

namespace standin {
namespace {

constexpr long kAuto = VideoProcAmp_Flags_Auto;
constexpr long kManual = VideoProcAmp_Flags_Manual;
// HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)
constexpr HRESULT kDeviceGone = static_cast<HRESULT>(0x8007048Fu);

struct Mapping {
  bool camera;
  long property;
  uint32_t id;
  uint32_t autoId;
};

// ColorEnable and Roll have no V4L2 control of their meaning (the colour
// killer acts on a weak signal only), so a V4L2 device never offers them.
constexpr Mapping kMappings[] = {
    {false, VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS, 0},
    {false, VideoProcAmp_Contrast, V4L2_CID_CONTRAST, 0},
    {false, VideoProcAmp_Hue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {false, VideoProcAmp_Saturation, V4L2_CID_SATURATION, 0},
    {false, VideoProcAmp_Sharpness, V4L2_CID_SHARPNESS, 0},
    {false, VideoProcAmp_Gamma, V4L2_CID_GAMMA, 0},
    {false, VideoProcAmp_WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {false, VideoProcAmp_BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {false, VideoProcAmp_Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {true, CameraControl_Pan, V4L2_CID_PAN_ABSOLUTE, 0},
    {true, CameraControl_Tilt, V4L2_CID_TILT_ABSOLUTE, 0},
    {true, CameraControl_Zoom, V4L2_CID_ZOOM_ABSOLUTE, 0},
    {true, CameraControl_Exposure, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {true, CameraControl_Iris, V4L2_CID_IRIS_ABSOLUTE, 0},
    {true, CameraControl_Focus, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
};

HRESULT FromErrno(int error) {
  if (V4l2GoneError(error)) return kDeviceGone;
  if (error == ERANGE || error == EINVAL) return E_INVALIDARG;
  return E_FAIL;
}

// A file of the device's own for one call, its failures as a control's.
class DeviceFile {
 public:
  explicit DeviceFile(const std::string& path) : file_(path) {}

  // S_OK, or the failure to open it.
  HRESULT Opened() const {
    return file_.IsOpen() ? S_OK : V4l2GoneError(file_.OpenError()) ? kDeviceGone : E_FAIL;
  }
  // 0, or the errno of the failed call.
  int Call(unsigned long request, void* argument) const {
    return V4l2Ioctl(file_.Fd(), request, argument) == 0 ? 0 : errno;
  }

 private:
  V4l2File file_;
};

// A control the script can read and set.
bool Usable(const v4l2_queryctrl& query) {
  if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return false;
  return query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN;
}

// The automatic mode of `control` from its control `autoId`; false when the
// device has none that can be set.
bool ProbeAuto(int fd, uint32_t autoId, V4l2Control* control) {
  v4l2_queryctrl query{};
  query.id = autoId;
  if (V4l2Ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0) return false;
  if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return false;
  control->autoId = autoId;
  if (query.type == V4L2_CTRL_TYPE_BOOLEAN || query.type == V4L2_CTRL_TYPE_INTEGER) {
    if (query.minimum > 0 || query.maximum < 1) return false;
    control->autoOn = 1;
    control->autoOff = 0;
    control->autoValues = 1u << 1;
    return true;
  }
  if (query.type != V4L2_CTRL_TYPE_MENU || autoId != V4L2_CID_EXPOSURE_AUTO) return false;
  // The exposure time is the device's in full auto and aperture priority, the
  // script's in manual and shutter priority. A driver lists the items it has.
  auto offered = [&](int32_t item) {
    if (item < query.minimum || item > query.maximum) return false;
    v4l2_querymenu menu{};
    menu.id = autoId;
    menu.index = static_cast<uint32_t>(item);
    return V4l2Ioctl(fd, VIDIOC_QUERYMENU, &menu) == 0;
  };
  control->autoValues = 1u << V4L2_EXPOSURE_AUTO | 1u << V4L2_EXPOSURE_APERTURE_PRIORITY;
  if (offered(V4L2_EXPOSURE_AUTO)) {
    control->autoOn = V4L2_EXPOSURE_AUTO;
  } else if (offered(V4L2_EXPOSURE_APERTURE_PRIORITY)) {
    control->autoOn = V4L2_EXPOSURE_APERTURE_PRIORITY;
  } else {
    return false;
  }
  if (offered(V4L2_EXPOSURE_MANUAL)) {
    control->autoOff = V4L2_EXPOSURE_MANUAL;
  } else if (offered(V4L2_EXPOSURE_SHUTTER_PRIORITY)) {
    control->autoOff = V4L2_EXPOSURE_SHUTTER_PRIORITY;
  } else {
    control->canManual = false;
  }
  return true;
}

}  // namespace

std::vector<V4l2Control> ProbeV4l2Controls(int fd) {
  std::vector<V4l2Control> controls;
  for (const Mapping& mapping : kMappings) {
    v4l2_queryctrl query{};
    query.id = mapping.id;
    if (V4l2Ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || !Usable(query)) continue;
    V4l2Control control;
    control.camera = mapping.camera;
    control.property = mapping.property;
    control.id = mapping.id;
    V4l2Control withAuto = control;
    if (mapping.autoId && ProbeAuto(fd, mapping.autoId, &withAuto)) control = withAuto;
    controls.push_back(control);
  }
  return controls;
}

HRESULT V4l2ControlBackend::Range(long property, ControlRange* range) const {
  const V4l2Control* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  DeviceFile file(address_);
  if (FAILED(file.Opened())) return file.Opened();
  v4l2_queryctrl query{};
  query.id = control->id;
  if (int error = file.Call(VIDIOC_QUERYCTRL, &query)) return error == EINVAL ? E_PROP_ID_UNSUPPORTED : FromErrno(error);
  range->property = property;
  range->min = query.minimum;
  range->max = query.maximum;
  range->step = query.step;
  range->defaultValue = query.default_value;
  range->capsFlags = (control->canManual ? kManual : 0) | (control->autoId ? kAuto : 0);
  range->startsAuto = false;  // the device's setting is what Get reads
  return S_OK;
}

HRESULT V4l2ControlBackend::Get(long property, long* value, long* flags) const {
  const V4l2Control* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  DeviceFile file(address_);
  if (FAILED(file.Opened())) return file.Opened();
  v4l2_control current{};
  current.id = control->id;
  if (int error = file.Call(VIDIOC_G_CTRL, &current)) return FromErrno(error);
  bool isAuto = false;
  if (control->autoId) {
    v4l2_control mode{};
    mode.id = control->autoId;
    if (int error = file.Call(VIDIOC_G_CTRL, &mode)) return FromErrno(error);
    isAuto = mode.value >= 0 && mode.value < 32 && (control->autoValues >> mode.value & 1u);
  }
  *value = current.value;
  *flags = isAuto ? kAuto : kManual;
  return S_OK;
}

HRESULT V4l2ControlBackend::Set(long property, long value, long flags) {
  const V4l2Control* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  if (flags != kAuto && flags != kManual) return E_INVALIDARG;
  if (flags == kAuto && !control->autoId) return E_INVALIDARG;
  if (flags == kManual && !control->canManual) return E_INVALIDARG;
  DeviceFile file(address_);
  if (FAILED(file.Opened())) return file.Opened();
  if (flags == kAuto) {
    v4l2_control mode{};
    mode.id = control->autoId;
    mode.value = control->autoOn;
    int error = file.Call(VIDIOC_S_CTRL, &mode);
    return error ? FromErrno(error) : S_OK;
  }
  // A driver would round a value off its step; the script's is refused instead.
  v4l2_queryctrl query{};
  query.id = control->id;
  if (int error = file.Call(VIDIOC_QUERYCTRL, &query)) return FromErrno(error);
  if (value < query.minimum || value > query.maximum) return E_INVALIDARG;
  if (query.step > 0 && (value - query.minimum) % query.step != 0) return E_INVALIDARG;
  if (!control->autoId) {
    v4l2_control setting{};
    setting.id = control->id;
    setting.value = static_cast<int32_t>(value);
    int error = file.Call(VIDIOC_S_CTRL, &setting);
    return error ? FromErrno(error) : S_OK;
  }
  // Manual mode and the value in one call: the device takes both or neither,
  // and a driver that refuses a value while automatic sees the mode first.
  v4l2_ext_control both[2] = {};
  both[0].id = control->autoId;
  both[0].value = control->autoOff;
  both[1].id = control->id;
  both[1].value = static_cast<int32_t>(value);
  v4l2_ext_controls request{};
  request.which = V4L2_CTRL_WHICH_CUR_VAL;
  request.count = 2;
  request.controls = both;
  int error = file.Call(VIDIOC_S_EXT_CTRLS, &request);
  return error ? FromErrno(error) : S_OK;
}

}  // namespace standin
