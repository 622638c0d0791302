// The device's picture and camera controls: IAMVideoProcAmp and
// IAMCameraControl on the capture filter, each queried for one call only.
#include <iterator>
#include <string>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

namespace {

// The messages, by operation; each names the control.
struct Messages {
  const char* unknown;
  // Covers failures other than the two codes Unanswered knows, including E_NOINTERFACE when the
  // filter lacks the whole interface.
  const char* absent;
  const char* unanswered;
};
constexpr Messages kGetMessages = {"DShowVideoCapture::GetControl - There is no control named %s",
                                   "DShowVideoCapture::GetControl - The device has no %s control",
                                   "DShowVideoCapture::GetControl - The device did not answer for its %s control"};
constexpr Messages kSetMessages = {"DShowVideoCapture::SetControl - There is no control named %s",
                                   "DShowVideoCapture::SetControl - The device has no %s control",
                                   "DShowVideoCapture::SetControl - The device did not answer for its %s control"};
constexpr char kEnumerateUnanswered[] =
    "DShowVideoCapture::EnumerateControls - The device did not answer for its %s control";
constexpr char kSetFailed[] = "DShowVideoCapture::SetControl - Failed to set the %s control";
// A refused setting: SetControl's message, and ControlSettingFault's text
// (the same after the " - ").
constexpr char kOutOfRange[] = "DShowVideoCapture::SetControl - %s takes values from %lld to %lld, not %lld";
constexpr char kOffStep[] = "DShowVideoCapture::SetControl - %s takes values in steps of %lld from %lld, not %lld";
constexpr char kNoAuto[] = "DShowVideoCapture::SetControl - %s has no automatic mode";
constexpr char kNoManual[] = "DShowVideoCapture::SetControl - %s has no manual mode";

enum class Interface { ProcAmp, Camera };

// The property number means something only together with its interface, since both interfaces
// number their properties from zero.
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
// Read, RefusalOf and SetControl use kAuto and kManual for either interface, so a mismatch would
// send the camera interface a wrong mode.
static_assert(kAuto == static_cast<long>(CameraControl_Flags_Auto), "auto flags differ");
static_assert(kManual == static_cast<long>(CameraControl_Flags_Manual), "manual flags differ");

// A device that is gone (ERROR_DEVICE_NOT_CONNECTED) or does not answer in
// time (ERROR_TIMEOUT) has not said that it lacks a control: that is a
// failure to report, not a control to leave out.
bool Unanswered(HRESULT hr) {
  // The low 16 bits hold the Win32 codes, 0x48F = 1167 and 0x5B4 = 1460. HRESULT is signed, hence
  // the casts.
  return hr == static_cast<HRESULT>(0x8007048Fu) || hr == static_cast<HRESULT>(0x800705B4u);
}

// The match is exact, case included. The pointer leads into the static table, so callers may keep
// it; an unknown name gives null.
const ControlName* FindControl(const std::string& name) {
  for (const ControlName& control : kControls)
    if (name == control.name) return &control;
  return nullptr;
}

// Both interfaces of one capture filter, for the length of one engine call.
class FilterControls {
 public:
  // Query results are not checked, because a filter may offer only one of the interfaces. The
  // missing one shows later, as an empty pointer in Any and Call.
  explicit FilterControls(const ComPtr<IBaseFilter>& filter) {
    filter.Query(IID_IAMVideoProcAmp, procAmp_);
    filter.Query(IID_IAMCameraControl, camera_);
  }

  bool Any() const { return procAmp_ || camera_; }

  // Range and setting; a failure when the device lacks the control or cannot say.
  HRESULT Read(const ControlName& c, DShowVideoCapture::Control* out) {
    long min = 0, max = 0, step = 0, defaultValue = 0, caps = 0, value = 0, flags = 0;
    HRESULT hr = Call(c, [&](auto* i) { return i->GetRange(c.property, &min, &max, &step, &defaultValue, &caps); });
    if (FAILED(hr)) return hr;
    hr = Call(c, [&](auto* i) { return i->Get(c.property, &value, &flags); });
    if (FAILED(hr)) return hr;
    out->name = c.name;
    out->min = min;
    out->max = max;
    out->step = step;
    out->defaultValue = defaultValue;
    out->value = value;
    out->isAuto = (flags & kAuto) != 0;
    out->canAuto = (caps & kAuto) != 0;
    // A device that names neither mode is set by hand.
    out->canManual = (caps & kManual) != 0 || !(caps & kAuto);
    return S_OK;
  }

  // Passes the value on without checking it against range, step or modes; SetControl does that
  // first through RefusalOf.
  HRESULT Set(const ControlName& c, long value, long flags) {
    return Call(c, [&](auto* i) { return i->Set(c.property, value, flags); });
  }

 private:
  // The interfaces are separate types, so f is a generic lambda compiled once for each; whatever
  // it calls must exist with fitting arguments on both. E_NOINTERFACE is not an Unanswered code,
  // so a missing interface reads as a missing control.
  template <class F>
  HRESULT Call(const ControlName& c, F f) {
    if (c.where == Interface::ProcAmp) return procAmp_ ? f(procAmp_.Get()) : E_NOINTERFACE;
    return camera_ ? f(camera_.Get()) : E_NOINTERFACE;
  }

  ComPtr<IAMVideoProcAmp> procAmp_;
  ComPtr<IAMCameraControl> camera_;
};

}  // namespace

const std::vector<std::string>& IVideoCapture::ControlNames() {
  // Built on the first call, in table order, and kept until the program ends, so the returned
  // reference stays valid.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> list;
    for (const ControlName& control : kControls) list.push_back(control.name);
    return list;
  }();
  return all;
}

std::vector<DShowVideoCapture::Control> DShowVideoCapture::EnumerateControls() {
  ComCall call;
  std::vector<Control> controls;
  FilterControls filter(captureFilter);
  if (!filter.Any()) return controls;
  for (const ControlName& name : kControls) {
    Control control;
    const HRESULT hr = filter.Read(name, &control);
    if (SUCCEEDED(hr))
      controls.push_back(control);
    else if (Unanswered(hr))
      Fail(kEnumerateUnanswered, name.name);
  }
  return controls;
}

// The named control for an operation with these messages.
static DShowVideoCapture::Control ReadNamed(const ComPtr<IBaseFilter>& captureFilter, const std::string& name,
                                            const Messages& messages) {
  const ControlName* known = FindControl(name);
  // Fail must not return here, since known is dereferenced below.
  if (!known) Fail(messages.unknown, name.c_str());
  DShowVideoCapture::Control control;
  const HRESULT hr = FilterControls(captureFilter).Read(*known, &control);
  // Must come before the FAILED test: the unanswered codes are failures too, and would otherwise
  // be reported as a missing control.
  if (Unanswered(hr)) Fail(messages.unanswered, name.c_str());
  if (FAILED(hr)) Fail(messages.absent, name.c_str());
  return control;
}

DShowVideoCapture::Control DShowVideoCapture::GetControl(const std::string& name) {
  ComCall call;
  return ReadNamed(captureFilter, name, kGetMessages);
}

// SetControl's message for a refused setting, or "".
// Worked out in 64 bits: the distance from the minimum of a range as wide as
// the platform's long (32 bits on Windows) does not fit that long. A value
// inside the range fits it, so only such a value reaches the device.
static std::string RefusalOf(const DShowVideoCapture::Control& control, std::optional<int64_t> value,
                             std::optional<bool> automatic) {
  if (value) {
    const long long v = *value, min = control.min, max = control.max, step = control.step;
    if (v < min || v > max) return FormatFailure(kOutOfRange, control.name.c_str(), min, max, v);
    // Unsigned: with v >= min the distance fits, even across the whole of 64 bits.
    const unsigned long long distance = static_cast<unsigned long long>(v) - static_cast<unsigned long long>(min);
    if (step > 0 && distance % static_cast<unsigned long long>(step) != 0)
      return FormatFailure(kOffStep, control.name.c_str(), step, min, v);
  }
  if (automatic.value_or(false) && !control.canAuto) return FormatFailure(kNoAuto, control.name.c_str());
  if (!automatic.value_or(!value) && !control.canManual) return FormatFailure(kNoManual, control.name.c_str());
  return std::string();
}

std::string DShowVideoCapture::ControlSettingFault(const std::string& name, std::optional<int64_t> value,
                                                   std::optional<bool> automatic) {
  ComCall call;
  std::string refusal = RefusalOf(ReadNamed(captureFilter, name, kSetMessages), value, automatic);
  return refusal.empty() ? refusal : refusal.substr(refusal.find(" - ") + 3);
}

void DShowVideoCapture::SetControl(const std::string& name, std::optional<int64_t> value,
                                   std::optional<bool> automatic) {
  ComCall call;
  const Control control = ReadNamed(captureFilter, name, kSetMessages);
  const std::string refusal = RefusalOf(control, value, automatic);
  if (!refusal.empty()) throw IVideoCapture::Exception(refusal.c_str());
  if (!value && !automatic) return;
  // A mode alone keeps the value the device has now.
  // Inside [min, max], which the device gave as longs: no narrowing.
  const long setting = static_cast<long>(value ? *value : control.value);
  const long flags = automatic.value_or(false) ? kAuto : kManual;
  const HRESULT hr = FilterControls(captureFilter).Set(*FindControl(name), setting, flags);
  if (Unanswered(hr)) Fail(kSetMessages.unanswered, name.c_str());
  if (FAILED(hr)) Fail(kSetFailed, name.c_str());
}
