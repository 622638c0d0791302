#include "platform/video_sources/pipewire/pipewire_controls.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>

#include "platform/video_sources/pipewire/pipewire_cameras.h"

namespace standin {
namespace {

// HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), HRESULT_FROM_WIN32(ERROR_TIMEOUT)
constexpr HRESULT kDeviceGone = static_cast<HRESULT>(0x8007048Fu);
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4u);
constexpr long kManual = VideoProcAmp_Flags_Manual;
constexpr long kScale = 1000;

struct ById {
  uint32_t propId;
  bool camera;
  long property;
};
constexpr ById kById[] = {
    {SPA_PROP_brightness, false, VideoProcAmp_Brightness}, {SPA_PROP_contrast, false, VideoProcAmp_Contrast},
    {SPA_PROP_hue, false, VideoProcAmp_Hue},               {SPA_PROP_saturation, false, VideoProcAmp_Saturation},
    {SPA_PROP_sharpness, false, VideoProcAmp_Sharpness},   {SPA_PROP_gamma, false, VideoProcAmp_Gamma},
    {SPA_PROP_gain, false, VideoProcAmp_Gain},             {SPA_PROP_exposure, true, CameraControl_Exposure},
};

struct ByName {
  const char* name;  // lower case, before any ", absolute"
  bool camera;
  long property;
};
constexpr ByName kByName[] = {
    {"brightness", false, VideoProcAmp_Brightness},
    {"contrast", false, VideoProcAmp_Contrast},
    {"hue", false, VideoProcAmp_Hue},
    {"saturation", false, VideoProcAmp_Saturation},
    {"sharpness", false, VideoProcAmp_Sharpness},
    {"gamma", false, VideoProcAmp_Gamma},
    {"white balance temperature", false, VideoProcAmp_WhiteBalance},
    {"backlight compensation", false, VideoProcAmp_BacklightCompensation},
    {"gain", false, VideoProcAmp_Gain},
    {"pan", true, CameraControl_Pan},
    {"tilt", true, CameraControl_Tilt},
    {"zoom", true, CameraControl_Zoom},
    {"exposure", true, CameraControl_Exposure},
    {"exposure time", true, CameraControl_Exposure},
    {"iris", true, CameraControl_Iris},
    {"focus", true, CameraControl_Focus},
};

// "Focus, Absolute" -> "focus".
std::string NameKey(const char* name) {
  std::string key;
  for (const char* c = name; *c && *c != ','; ++c) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

bool MapProperty(uint32_t propId, const char* name, bool* camera, long* property) {
  for (const ById& m : kById) {
    if (m.propId != propId) continue;
    *camera = m.camera;
    *property = m.property;
    return true;
  }
  if (propId < SPA_PROP_START_CUSTOM || !name) return false;
  std::string key = NameKey(name);
  for (const ByName& m : kByName) {
    if (key != m.name) continue;
    *camera = m.camera;
    *property = m.property;
    return true;
  }
  return false;
}

// Scaled values are a DirectShow control's: 32 bits.
constexpr double kScaledLimit = 2147483647.0;

bool Fits(float value) {
  const double scaled = static_cast<double>(value) * kScale;
  return std::isfinite(scaled) && std::fabs(scaled) <= kScaledLimit;
}

// Only for a value that Fits.
long Scaled(float value) { return static_cast<long>(std::llround(static_cast<double>(value) * kScale)); }

// The value a node holding a float reports for `value`.
long AsFloatHolds(long value) { return Scaled(static_cast<float>(static_cast<double>(value) / kScale)); }

// A step through [min, max] whose every value a float holds as it is sent:
// where floats lie less than a thousandth apart, any; else the smallest
// power-of-two fraction of the unit at least as wide as their spacing (as
// thousandths, 125 times a power of two), so that min + k * step is a float
// whenever min is one of its multiples.
long FloatStep(float min, float max) {
  const float far = std::max(std::fabs(min), std::fabs(max));
  const double spacing = (static_cast<double>(std::nextafter(far, INFINITY)) - far) * kScale;
  if (spacing < 1.0) return 1;
  long step = 125;
  while (step < spacing && step <= static_cast<long>(kScaledLimit) / 2) step *= 2;
  return step;
}

// A PropInfo's id, range and type; false for one that is not an Int or Float
// range (a Bool, an Enum, a String) or that has no name we know.
bool ParsePropInfo(const spa_pod* param, PipeWireControl* control) {
  uint32_t propId = 0;
  const char* name = nullptr;
  spa_pod* type = nullptr;
  if (spa_pod_parse_object(param, SPA_TYPE_OBJECT_PropInfo, nullptr, SPA_PROP_INFO_id, SPA_POD_Id(&propId),
                           SPA_PROP_INFO_name, SPA_POD_OPT_String(&name), SPA_PROP_INFO_type,
                           SPA_POD_PodChoice(&type)) < 0) {
    return false;
  }
  if (!MapProperty(propId, name, &control->camera, &control->property)) return false;
  control->propId = propId;
  uint32_t count = 0, choice = 0;
  const spa_pod* values = spa_pod_get_values(type, &count, &choice);
  if (choice != SPA_CHOICE_Range && choice != SPA_CHOICE_Step) return false;
  if (count < 3 || (choice == SPA_CHOICE_Step && count < 4)) return false;
  const void* body = SPA_POD_BODY_CONST(values);
  if (values->type == SPA_TYPE_Int) {
    const auto* v = static_cast<const int32_t*>(body);
    control->isFloat = false;
    control->defaultValue = v[0];
    control->min = v[1];
    control->max = v[2];
    control->step = choice == SPA_CHOICE_Step && v[3] > 0 ? v[3] : 1;
  } else if (values->type == SPA_TYPE_Float) {
    const auto* v = static_cast<const float*>(body);
    // A range past what scaled values hold is no control we can offer.
    if (!Fits(v[0]) || !Fits(v[1]) || !Fits(v[2])) return false;
    control->isFloat = true;
    control->defaultValue = Scaled(v[0]);
    control->min = Scaled(v[1]);
    control->max = Scaled(v[2]);
    const long stated = choice == SPA_CHOICE_Step && Fits(v[3]) ? Scaled(v[3]) : 0;
    const long holdable = FloatStep(v[1], v[2]);
    // A stated step finer than floats go there takes values no float holds.
    control->step = stated >= holdable ? stated : holdable;
  } else {
    return false;
  }
  return control->min <= control->max;
}

bool Passed(const timespec& now, const timespec& deadline) {
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Under the loop's lock: waits for the round trip `sync`, until `deadline`.
HRESULT AwaitSync(pw_thread_loop* loop, PipeWireConnection& connection, int sync, timespec deadline) {
  while (!connection.Failed() && !connection.Synced(sync)) {
    if (pw_thread_loop_timed_wait_full(loop, &deadline) == -ETIMEDOUT) break;
    timespec now;
    pw_thread_loop_get_time(loop, &now, 0);
    if (Passed(now, deadline)) break;
  }
  if (connection.Failed()) return kDeviceGone;
  return connection.Synced(sync) ? S_OK : kTimedOut;
}

// The node's params of `id` now, by one round trip.
HRESULT Fetch(const std::string& serial, uint32_t id, const timespec* until,
              std::vector<std::vector<uint8_t>>* params) {
  PipeWireCameras* cameras = PipeWireCameras::Get();
  if (!cameras) return kDeviceGone;
  pw_thread_loop* loop = cameras->Loop();
  pw_thread_loop_lock(loop);
  timespec deadline;
  if (until) {
    deadline = *until;
  } else {
    pw_thread_loop_get_time(loop, &deadline, kControlLimitNs);
  }
  HRESULT hr = kDeviceGone;
  std::shared_ptr<PipeWireConnection> connection = cameras->Connection();
  if (connection && connection->Stalled()) {
    hr = kTimedOut;  // one control call waits on a stuck daemon, not each
  } else if (int query = connection ? connection->EnumParams(serial, id) : -1; query >= 0) {
    int sync = connection->Sync();
    hr = AwaitSync(loop, *connection, sync, deadline);
    if (hr == kTimedOut) connection->MarkUnanswered(sync);
    *params = connection->TakeParams(query);
  }
  pw_thread_loop_unlock(loop);
  return hr;
}

// The value of `control` in the node's Props.
bool ValueIn(const std::vector<std::vector<uint8_t>>& params, const PipeWireControl& control, long* value) {
  for (const auto& bytes : params) {
    const auto* pod = reinterpret_cast<const spa_pod*>(bytes.data());
    if (!spa_pod_is_object_type(pod, SPA_TYPE_OBJECT_Props)) continue;
    const spa_pod_prop* prop =
        spa_pod_object_find_prop(reinterpret_cast<const spa_pod_object*>(pod), nullptr, control.propId);
    if (!prop) continue;
    int32_t i;
    float f;
    if (!control.isFloat && spa_pod_get_int(&prop->value, &i) == 0) {
      *value = i;
      return true;
    }
    if (control.isFloat && spa_pod_get_float(&prop->value, &f) == 0 && Fits(f)) {
      *value = Scaled(f);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<PipeWireControl> ProbePipeWireControls(const std::string& serial) {
  std::vector<PipeWireControl> controls;
  std::vector<std::vector<uint8_t>> params;
  if (FAILED(Fetch(serial, SPA_PARAM_PropInfo, nullptr, &params))) return controls;
  for (const auto& bytes : params) {
    PipeWireControl control{};
    if (!ParsePropInfo(reinterpret_cast<const spa_pod*>(bytes.data()), &control)) continue;
    bool known = false;
    for (const PipeWireControl& c : controls) known = known || (c.camera == control.camera && c.property == control.property);
    if (!known) controls.push_back(control);
  }
  return controls;
}

HRESULT PipeWireControlBackend::Range(long property, ControlRange* range) const {
  const PipeWireControl* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  *range = ControlRange{property, control->min, control->max, control->step, control->defaultValue, kManual, false};
  return S_OK;
}

HRESULT PipeWireControlBackend::Get(long property, long* value, long* flags) const {
  const PipeWireControl* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  std::vector<std::vector<uint8_t>> params;
  HRESULT hr = Fetch(address_, SPA_PARAM_Props, nullptr, &params);
  if (FAILED(hr)) return hr;
  if (!ValueIn(params, *control, value)) return E_FAIL;
  *flags = kManual;
  return S_OK;
}

HRESULT PipeWireControlBackend::Set(long property, long value, long flags) {
  const PipeWireControl* control = Find(property);
  if (!control) return E_PROP_ID_UNSUPPORTED;
  if (flags != kManual || value < control->min || value > control->max ||
      (value - control->min) % control->step != 0) {
    return E_INVALIDARG;
  }
  PipeWireCameras* cameras = PipeWireCameras::Get();
  if (!cameras) return kDeviceGone;
  pw_thread_loop* loop = cameras->Loop();
  uint8_t storage[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  spa_pod_frame frame;
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  spa_pod_builder_prop(&builder, control->propId, 0);
  if (control->isFloat) {
    spa_pod_builder_float(&builder, static_cast<float>(static_cast<double>(value) / kScale));
  } else {
    spa_pod_builder_int(&builder, static_cast<int32_t>(value));
  }
  const auto* props = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));

  timespec deadline;
  pw_thread_loop_lock(loop);
  pw_thread_loop_get_time(loop, &deadline, kControlLimitNs);
  std::shared_ptr<PipeWireConnection> connection = cameras->Connection();
  // A daemon stuck on an earlier question would apply this one at some later
  // time, after the call failed: it gets none.
  const bool stalled = connection && connection->Stalled();
  const bool sent = connection && !stalled && connection->SetParam(address_, SPA_PARAM_Props, props);
  pw_thread_loop_unlock(loop);
  if (stalled) return kTimedOut;
  if (!sent) return kDeviceGone;
  // The node applies it in its own time; done once its Props say so.
  for (;;) {
    std::vector<std::vector<uint8_t>> params;
    HRESULT hr = Fetch(address_, SPA_PARAM_Props, &deadline, &params);
    if (FAILED(hr)) return hr;
    long now;
    // A float node holds the float nearest the value sent.
    const long held = control->isFloat ? AsFloatHolds(value) : value;
    if (ValueIn(params, *control, &now) && now == held) return S_OK;
    timespec current;
    pw_thread_loop_get_time(loop, &current, 0);
    if (Passed(current, deadline)) return kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace standin
