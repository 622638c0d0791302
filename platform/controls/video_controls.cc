/*
 * Keeps a device's property settings in memory and hands out the COM interfaces that reach them.
 * The constructor pairs each range with its starting setting; afterwards the list keeps its size
 * and only settings change, under mutex_. Interface calls go to a ControlBackend, which may be
 * this table, while Query just picks the interface.
 */
#include "platform/controls/video_controls.h"

namespace orvel {
namespace {

constexpr long kAuto = VideoProcAmp_Flags_Auto;
constexpr long kManual = VideoProcAmp_Flags_Manual;
static_assert(kAuto == static_cast<long>(CameraControl_Flags_Auto) && kManual == static_cast<long>(CameraControl_Flags_Manual),
              "one flag vocabulary serves both interfaces");

}  // namespace

ControlTable::ControlTable(std::vector<ControlRange> controls) {
  entries_.reserve(controls.size());
  for (const ControlRange& range : controls) entries_.push_back({range, {range.defaultValue, range.startsAuto}});
}

// Takes no lock: callers that touch settings already hold mutex_, which is not recursive. The
// pointer stays valid because entries_ never grows after construction.
const ControlTable::Entry* ControlTable::Find(long property) const {
  for (const Entry& entry : entries_)
    if (entry.range.property == property) return &entry;
  return nullptr;
}

HRESULT ControlTable::Range(long property, ControlRange* range) const {
  const Entry* entry = Find(property);  // ranges never change
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  *range = entry->range;
  return S_OK;
}

HRESULT ControlTable::Get(long property, long* value, long* flags) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = Find(property);
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  *value = entry->setting.value;
  *flags = entry->setting.isAuto ? kAuto : kManual;
  return S_OK;
}

HRESULT ControlTable::Set(long property, long value, long flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = const_cast<Entry*>(Find(property));
  if (!entry) return E_PROP_ID_UNSUPPORTED;
  const ControlRange& range = entry->range;
  if (flags != kAuto && flags != kManual) return E_INVALIDARG;
  if (!(range.capsFlags & flags)) return E_INVALIDARG;
  if (value < range.min || value > range.max) return E_INVALIDARG;
  // Unsigned: the distance of a value from the minimum fits however wide the range.
  const unsigned long distance = static_cast<unsigned long>(value) - static_cast<unsigned long>(range.min);
  // With min -10 and step 5, value 0 is 10 away and passes; 3 is 13 away, leaves 3 and is refused.
  // A step of zero or less skips the test, so nothing divides by zero.
  if (range.step > 0 && distance % static_cast<unsigned long>(range.step) != 0) return E_INVALIDARG;
  entry->setting = {value, flags == kAuto};
  return S_OK;
}

bool ControlTable::Current(long property, Setting* setting) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = Find(property);
  if (!entry) return false;
  *setting = entry->setting;
  return true;
}

void ControlTable::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) entry.setting = {entry.range.defaultValue, entry.range.startsAuto};
}

HRESULT DeviceControls::Query(REFIID riid, void** ppv) {
  IUnknown* part = nullptr;
  // procAmp_ exists even without a backend, answering from none_, so the flag decides whether it
  // is offered.
  if (riid == IID_IAMVideoProcAmp && hasProcAmp_) part = static_cast<IAMVideoProcAmp*>(&procAmp_);
  if (riid == IID_IAMCameraControl && hasCamera_) part = static_cast<IAMCameraControl*>(&camera_);
  if (!part) return E_NOINTERFACE;
  // Forwards to the owner's AddRef, so the reference counts on the filter; the E_NOINTERFACE path
  // leaves *ppv unwritten.
  part->AddRef();
  *ppv = part;
  return S_OK;
}

}  // namespace orvel
