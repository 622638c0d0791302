// The device's picture and camera controls: IAMVideoProcAmp and
// IAMCameraControl on the capture filter, each queried for one call only.
#include <iterator>
#include <string>

#include "capture/dshow_video_capture.h"

namespace {

[[noreturn]] void Fail(const char* operation, const std::string& what) {
  throw IVideoCapture::Exception((std::string("DShowVideoCapture::") + operation + " - " + what).c_str());
}

enum class Interface { ProcAmp, Camera };

struct ControlName {
  const char* name;
  Interface where;
  long property;
};

// In the order the interfaces number their properties.
const ControlName kControls[] = {
    {"Brightness", Interface::ProcAmp, VideoProcAmp_Brightness},
    {"Contrast", Interface::ProcAmp, VideoProcAmp_Contrast},
    {"Hue", Interface::ProcAmp, VideoProcAmp_Hue},
    {"Saturation", Interface::ProcAmp, VideoProcAmp_Saturation},
    {"Sharpness", Interface::ProcAmp, VideoProcAmp_Sharpness},
    {"Gamma", Interface::ProcAmp, VideoProcAmp_Gamma},
    {"ColorEnable", Interface::ProcAmp, VideoProcAmp_ColorEnable},
    {"WhiteBalance", Interface::ProcAmp, VideoProcAmp_WhiteBalance},
    {"BacklightCompensation", Interface::ProcAmp, VideoProcAmp_BacklightCompensation},
    {"Gain", Interface::ProcAmp, VideoProcAmp_Gain},
    {"Pan", Interface::Camera, CameraControl_Pan},
    {"Tilt", Interface::Camera, CameraControl_Tilt},
    {"Roll", Interface::Camera, CameraControl_Roll},
    {"Zoom", Interface::Camera, CameraControl_Zoom},
    {"Exposure", Interface::Camera, CameraControl_Exposure},
    {"Iris", Interface::Camera, CameraControl_Iris},
    {"Focus", Interface::Camera, CameraControl_Focus},
};

// The two interfaces share one flag vocabulary.
constexpr long kAuto = VideoProcAmp_Flags_Auto;
constexpr long kManual = VideoProcAmp_Flags_Manual;
static_assert(kAuto == static_cast<long>(CameraControl_Flags_Auto), "auto flags differ");
static_assert(kManual == static_cast<long>(CameraControl_Flags_Manual), "manual flags differ");

const ControlName* FindControl(const std::string& name) {
  for (const ControlName& control : kControls)
    if (name == control.name) return &control;
  return nullptr;
}

// Both interfaces of one capture filter, for the length of one engine call.
class FilterControls {
 public:
  explicit FilterControls(const ComPtr<IBaseFilter>& filter) {
    filter.Query(IID_IAMVideoProcAmp, procAmp_);
    filter.Query(IID_IAMCameraControl, camera_);
  }

  bool Any() const { return procAmp_ || camera_; }

  // Range and setting; false when the device lacks the control or cannot say.
  bool Read(const ControlName& c, DShowVideoCapture::Control* out) {
    long min = 0, max = 0, step = 0, defaultValue = 0, caps = 0, value = 0, flags = 0;
    if (FAILED(Call(c, [&](auto* i) { return i->GetRange(c.property, &min, &max, &step, &defaultValue, &caps); })))
      return false;
    if (FAILED(Call(c, [&](auto* i) { return i->Get(c.property, &value, &flags); }))) return false;
    out->name = c.name;
    out->min = static_cast<int32_t>(min);
    out->max = static_cast<int32_t>(max);
    out->step = static_cast<int32_t>(step);
    out->defaultValue = static_cast<int32_t>(defaultValue);
    out->value = static_cast<int32_t>(value);
    out->isAuto = (flags & kAuto) != 0;
    out->canAuto = (caps & kAuto) != 0;
    // A device that names neither mode is set by hand.
    out->canManual = (caps & kManual) != 0 || !(caps & kAuto);
    return true;
  }

  HRESULT Set(const ControlName& c, long value, long flags) {
    return Call(c, [&](auto* i) { return i->Set(c.property, value, flags); });
  }

 private:
  template <class F>
  HRESULT Call(const ControlName& c, F f) {
    if (c.where == Interface::ProcAmp) return procAmp_ ? f(procAmp_.Get()) : E_NOINTERFACE;
    return camera_ ? f(camera_.Get()) : E_NOINTERFACE;
  }

  ComPtr<IAMVideoProcAmp> procAmp_;
  ComPtr<IAMCameraControl> camera_;
};

}  // namespace

const std::vector<std::string>& DShowVideoCapture::ControlNames() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> list;
    for (const ControlName& control : kControls) list.push_back(control.name);
    return list;
  }();
  return all;
}

std::vector<DShowVideoCapture::Control> DShowVideoCapture::EnumerateControls() {
  std::vector<Control> controls;
  FilterControls filter(captureFilter);
  if (!filter.Any()) return controls;
  for (const ControlName& name : kControls) {
    Control control;
    if (filter.Read(name, &control)) controls.push_back(control);
  }
  return controls;
}

DShowVideoCapture::Control DShowVideoCapture::ReadControl(const std::string& name, const char* operation) {
  const ControlName* known = FindControl(name);
  if (!known) Fail(operation, "There is no control named " + name);
  Control control;
  FilterControls filter(captureFilter);
  if (!filter.Read(*known, &control)) Fail(operation, "The device has no " + name + " control");
  return control;
}

DShowVideoCapture::Control DShowVideoCapture::GetControl(const std::string& name) {
  return ReadControl(name, "GetControl");
}

std::string DShowVideoCapture::ControlSettingFault(const std::string& name, std::optional<int32_t> value,
                                                   std::optional<bool> automatic) {
  Control control = ReadControl(name, "SetControl");
  if (value) {
    if (*value < control.min || *value > control.max)
      return name + " takes values from " + std::to_string(control.min) + " to " + std::to_string(control.max) +
             ", not " + std::to_string(*value);
    if (control.step > 0 && (static_cast<int64_t>(*value) - control.min) % control.step != 0)
      return name + " takes values in steps of " + std::to_string(control.step) + " from " +
             std::to_string(control.min) + ", not " + std::to_string(*value);
  }
  if (automatic.value_or(false) && !control.canAuto) return name + " has no automatic mode";
  if (!automatic.value_or(!value) && !control.canManual) return name + " has no manual mode";
  return std::string();
}

void DShowVideoCapture::SetControl(const std::string& name, std::optional<int32_t> value,
                                   std::optional<bool> automatic) {
  std::string fault = ControlSettingFault(name, value, automatic);
  if (!fault.empty()) Fail("SetControl", fault);
  if (!value && !automatic) return;
  // A mode alone keeps the value the device has now.
  long setting = value ? *value : GetControl(name).value;
  long flags = automatic.value_or(false) ? kAuto : kManual;
  if (FAILED(FilterControls(captureFilter).Set(*FindControl(name), setting, flags)))
    Fail("SetControl", "Failed to set the " + name + " control");
}
