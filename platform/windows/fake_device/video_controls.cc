#include "platform/windows/fake_device/video_controls.h"

#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"

namespace fake {
namespace {

constexpr long kAuto = VideoProcAmp_Flags_Auto;
constexpr long kManual = VideoProcAmp_Flags_Manual;
constexpr long kBoth = kAuto | kManual;

// property, min, max, step, default, caps, then the setting as it starts.
std::vector<ControlStore::Entry> ProcAmpEntries() {
  return {
      {VideoProcAmp_Brightness, -64, 64, 1, 0, kManual, 0, kManual},
      {VideoProcAmp_Contrast, 0, 100, 1, 50, kManual, 50, kManual},
      {VideoProcAmp_Hue, -180, 180, 1, 0, kManual, 0, kManual},
      {VideoProcAmp_Saturation, 0, 200, 1, 100, kManual, 100, kManual},
      {VideoProcAmp_Sharpness, 0, 10, 1, 5, kManual, 5, kManual},
      {VideoProcAmp_Gamma, 100, 500, 10, 100, kManual, 100, kManual},
      {VideoProcAmp_ColorEnable, 0, 1, 1, 1, kManual, 1, kManual},
      {VideoProcAmp_WhiteBalance, 2800, 6500, 100, 4600, kBoth, 4600, kAuto},
      {VideoProcAmp_BacklightCompensation, 0, 2, 1, 1, kManual, 1, kManual},
      {VideoProcAmp_Gain, 0, 100, 1, 0, kManual, 0, kManual},
  };
}

std::vector<ControlStore::Entry> CameraEntries() {
  return {
      {CameraControl_Pan, -180, 180, 1, 0, kManual, 0, kManual},
      {CameraControl_Tilt, -180, 180, 1, 0, kManual, 0, kManual},
      {CameraControl_Roll, -180, 180, 1, 0, kManual, 0, kManual},
      {CameraControl_Zoom, 100, 400, 1, 100, kManual, 100, kManual},
      {CameraControl_Exposure, -13, -1, 1, -6, kBoth, -6, kAuto},
      {CameraControl_Iris, 0, 100, 1, 50, kManual, 50, kManual},
      {CameraControl_Focus, 0, 250, 10, 120, kBoth, 120, kAuto},
  };
}

}  // namespace

ControlStore::Entry* ControlStore::Find(long property) {
  for (Entry& entry : entries_)
    if (entry.property == property) return &entry;
  return nullptr;
}

HRESULT ControlStore::GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                               long* capsFlags) {
  if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  Entry* entry = Find(property);
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  *min = entry->min;
  *max = entry->max;
  *step = entry->step;
  *defaultValue = entry->defaultValue;
  *capsFlags = entry->capsFlags;
  return S_OK;
}

HRESULT ControlStore::Get(long property, long* value, long* flags) {
  CheckCallerApartment();
  if (!value || !flags) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  Entry* entry = Find(property);
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  *value = entry->value;
  *flags = entry->flags;
  return S_OK;
}

HRESULT ControlStore::Set(long property, long value, long flags) {
  CheckCallerApartment();
  std::lock_guard<std::mutex> hold(lock_);
  Entry* entry = Find(property);
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  if ((flags != kAuto && flags != kManual) || !(entry->capsFlags & flags)) return E_INVALIDARG;
  if (value < entry->min || value > entry->max || (value - entry->min) % entry->step != 0) return E_INVALIDARG;
  entry->value = value;
  entry->flags = flags;
  return S_OK;
}

long ControlStore::Value(long property, long otherwise) {
  std::lock_guard<std::mutex> hold(lock_);
  Entry* entry = Find(property);
  return entry ? entry->value : otherwise;
}

DeviceControls::DeviceControls(IUnknown* owner) : procAmp(owner, ProcAmpEntries()), camera(owner, CameraEntries()) {}

HRESULT DeviceControls::Query(REFIID riid, void** ppv) {
  if (riid == IID_IAMVideoProcAmp) {
    *ppv = static_cast<IAMVideoProcAmp*>(&procAmp);
  } else if (riid == IID_IAMCameraControl) {
    *ppv = static_cast<IAMCameraControl*>(&camera);
  } else {
    return E_NOINTERFACE;
  }
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

}  // namespace fake
