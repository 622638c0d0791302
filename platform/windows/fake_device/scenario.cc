// The fake device's test interface (fake_device.h): the stand-in's scenario
// calls it can serve, and its own.
#include <cstring>
#include <string>

#include "platform/card/card_modes.h"
#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"
#include "platform/windows/fake_device/fake_device.h"

using namespace fake;

namespace {

bool Valid(int device) { return device >= 0 && device < kDevices; }

// Runs `change` on the device's configuration, under the table's lock.
template <class Change>
void Configure(int device, Change change) {
  // A bad device number makes the call do nothing: `change` never runs, so a caller that has to
  // return something must preset its answer.
  if (!Valid(device)) return;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  change(TheDevices().config[device]);
}

// The device's format `index`, or null.
Format* FormatAt(DeviceConfig& config, int index) {
  // The pointer returned leads into the vector, so it holds only under the table's lock and until
  // formats are added or cleared.
  if (index < 0 || static_cast<size_t>(index) >= config.formats.size()) return nullptr;
  return &config.formats[index];
}

std::wstring Wide(const char* utf8) {
  wchar_t wide[MAX_FILTER_NAME] = {};
  // The conversion may fill all but the last element, which stays zero and ends the string. A null
  // name gives an empty string.
  if (utf8) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, MAX_FILTER_NAME - 1);
  return wide;
}

// The device as the virtual card: its modes, pacing and crossbar, as the
// stand-in's scenario gives them.
void MakeCard(DeviceConfig& config) {
  // The caller holds the table's lock. Every field of DeviceConfig is written below, so nothing a
  // test set earlier survives; a field added to the struct needs its line here too.
  config.formats.clear();
  for (const orvel::CardMode& mode : orvel::CardModes()) {
    Format format{mode.width,          mode.height,         mode.bits,          mode.fourcc,
                  orvel::kCardFrameInterval, orvel::kCardMinWidth, orvel::kCardMinHeight, orvel::kCardMaxWidth,
                  orvel::kCardMaxHeight, orvel::kCardGranularity, orvel::kCardGranularity};
    // The interval range starts at the format's own avgTimePerFrame, set just above.
    format.minFrameInterval = orvel::kCardFrameInterval;
    format.maxFrameInterval = orvel::kCardSlowestFrameInterval;
    config.formats.push_back(format);
  }
  config.defaultFormat = 0;
  config.capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  config.crossbar = true;
  config.controls = true;
  // With both lists empty, the pins a test adds are numbered from 0 in each direction.
  config.crossbarInputs.clear();
  config.crossbarOutputs.clear();
  config.framesPerSecond = -1;
  config.framesPerRun = -1;
  config.trouble = ORVEL_TROUBLE_NONE;
  config.troubleAt = 0;
}

int AddCrossbarPin(int device, bool input, int32_t connector_type, int info_fails) {
  // A pin whose info is to fail is refused before the list is touched, so it uses up no index.
  if (!Valid(device) || info_fails) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  DeviceConfig& config = TheDevices().config[device];
  std::vector<long>& pins = input ? config.crossbarInputs : config.crossbarOutputs;
  pins.push_back(connector_type);
  // Inputs and outputs count separately: from empty lists, two inputs and then an output return 0,
  // 1 and 0.
  return static_cast<int>(pins.size()) - 1;
}

// The device's newest live filter, referenced, or null.
CaptureFilter* NewestFilter(int device) {
  if (!Valid(device)) return nullptr;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  if (TheDevices().live[device].empty()) return nullptr;
  // Filters are listed in creation order, so the last one is the newest.
  CaptureFilter* newest = TheDevices().live[device].back();
  // The reference is taken while the lock is still held, so that the caller can go on using the
  // filter without the lock. Each caller must release it.
  newest->AddRef();
  return newest;
}

}  // namespace

// ---- As the stand-in's scenario interface ------------------------------------

void orvel_scenario_reset(void) {
  // This has to come before the block below: it takes the same lock, which is not recursive, and
  // it gives both devices the fake's own formats. Device 0 then becomes the card, while device 1
  // keeps those formats.
  orvel_fake_reset();
  {
    std::lock_guard<std::mutex> hold(TheDevices().lock);
    MakeCard(TheDevices().config[0]);
    TheDevices().name[0] = Wide(orvel::kCardName);
  }
  // Registration comes last because it is what makes the stored name visible, and it is called
  // with the lock released.
  RegisterDevices(1);
}

void orvel_scenario_clear_devices(void) { RegisterDevices(0); }

int orvel_scenario_add_device(const char* friendly_name) {
  // Registered devices are always the first ones, so their count is also the number of the next.
  // With one registered this is device 1; with two it is 2, which Valid refuses.
  const int device = TheDevices().registered.load();
  if (!Valid(device)) return -1;
  {
    std::lock_guard<std::mutex> hold(TheDevices().lock);
    MakeCard(TheDevices().config[device]);
    TheDevices().name[device] = Wide(friendly_name);
  }
  // The argument is a count, not a device number: adding device 1 registers two devices. If
  // registration fails, the configuration and name stored above stay in the table.
  return SUCCEEDED(RegisterDevices(device + 1)) ? device : -1;
}

void orvel_scenario_set_frame_rate(int device, double frames_per_second) {
  Configure(device, [&](DeviceConfig& config) { config.framesPerSecond = frames_per_second; });
}

void orvel_scenario_set_frame_limit(int device, int64_t frames_per_run) {
  Configure(device, [&](DeviceConfig& config) { config.framesPerRun = frames_per_run; });
}

void orvel_scenario_set_source_trouble(int device, int trouble, int64_t nth_sample) {
  Configure(device, [&](DeviceConfig& config) {
    // Both fields change under one hold of the lock, so whoever reads them under it never sees a
    // new trouble with the old sample number.
    config.trouble = trouble;
    config.troubleAt = nth_sample;
  });
}

void orvel_scenario_set_crossbar(int device, int present) {
  Configure(device, [&](DeviceConfig& config) { config.crossbar = present != 0; });
}

void orvel_scenario_set_controls(int device, int present) {
  Configure(device, [&](DeviceConfig& config) { config.controls = present != 0; });
}

void orvel_scenario_clear_caps(int device) {
  Configure(device, [](DeviceConfig& config) { config.formats.clear(); });
}

int orvel_scenario_add_cap(int device, int kind, int32_t width, int32_t height, int bits, uint32_t fourcc,
                           int64_t avg_time_per_frame) {
  // This remains the answer for another kind, and also for a bad device, since Configure then
  // never runs the lambda.
  int index = -1;
  if (kind != 0) return index;  // VIDEOINFOHEADER capabilities only
  Configure(device, [&](DeviceConfig& config) {
    // The six zeros are the size limits, left unset until orvel_scenario_set_cap_range fills them.
    // The frame interval fields keep their defaults of 0, 0, which means no range.
    config.formats.push_back(Format{width, height, bits, fourcc, avg_time_per_frame, 0, 0, 0, 0, 0, 0});
    index = static_cast<int>(config.formats.size()) - 1;
  });
  return index;
}

void orvel_scenario_set_cap_range(int device, int index, int32_t min_width, int32_t min_height, int32_t max_width,
                                  int32_t max_height, int32_t granularity_x, int32_t granularity_y) {
  Configure(device, [&](DeviceConfig& config) {
    Format* f = FormatAt(config, index);
    // An index outside the list changes nothing, and the caller is not told.
    if (!f) return;
    f->minWidth = min_width;
    f->minHeight = min_height;
    f->maxWidth = max_width;
    f->maxHeight = max_height;
    f->granularityX = granularity_x;
    f->granularityY = granularity_y;
  });
}

void orvel_scenario_set_cap_frame_intervals(int device, int index, int64_t min_interval, int64_t max_interval) {
  Configure(device, [&](DeviceConfig& config) {
    Format* f = FormatAt(config, index);
    if (!f) return;
    // The format's own avgTimePerFrame is not touched by this range.
    f->minFrameInterval = min_interval;
    f->maxFrameInterval = max_interval;
  });
}

void orvel_scenario_set_caps_size(int device, int size) {
  Configure(device, [&](DeviceConfig& config) { config.capsSize = size; });
}

void orvel_scenario_set_default_cap(int device, int index) {
  Configure(device, [&](DeviceConfig& config) {
    // The index is checked against the list as it stands now, so capabilities must be added first:
    // with three of them, 2 is taken and 3 leaves the default as it was.
    if (FormatAt(config, index)) config.defaultFormat = index;
  });
}

void orvel_scenario_clear_crossbar_pins(int device) {
  // Only the pin lists are emptied. Whether the device has a crossbar at all is a separate
  // setting, changed by orvel_scenario_set_crossbar.
  Configure(device, [](DeviceConfig& config) {
    config.crossbarInputs.clear();
    config.crossbarOutputs.clear();
  });
}

int orvel_scenario_add_crossbar_input(int device, int32_t connector_type, int info_fails) {
  return AddCrossbarPin(device, true, connector_type, info_fails);
}

int orvel_scenario_add_crossbar_output(int device, int32_t connector_type, int info_fails) {
  return AddCrossbarPin(device, false, connector_type, info_fails);
}

int64_t orvel_live_objects(void) { return gLiveObjects.load(); }

int64_t orvel_call_count(const char* call) {
  // The null test must come first, as strcmp cannot take a null pointer; a null name is answered
  // like an unknown one.
  if (call && std::strcmp(call, "IAMCrossbar::Route") == 0) return gRouteCalls.load();
  return -1;
}

int orvel_graph_is_running(void) {
  CaptureFilter* filter = NewestFilter(0);
  if (!filter) return -1;
  // The result of GetState is not examined, so this starting value makes a call that writes
  // nothing count as not running. The timeout of 0 asks for the state without waiting for a change
  // to finish.
  FILTER_STATE state = State_Stopped;
  filter->GetState(0, &state);
  filter->Release();
  return state == State_Running ? 1 : 0;
}

int orvel_graph_notify(int32_t code, int64_t param1, int64_t param2) {
  CaptureFilter* filter = NewestFilter(0);
  if (!filter) return -1;
  // LONG_PTR has the width of a pointer, so in a 32-bit build only the low 32 bits of each
  // parameter get through.
  HRESULT hr = filter->NotifyGraph(code, static_cast<LONG_PTR>(param1), static_cast<LONG_PTR>(param2));
  filter->Release();
  // A filter outside a graph makes NotifyGraph fail, so the caller sees the same -1 as when there
  // is no filter.
  return SUCCEEDED(hr) ? 0 : -1;
}

// The counter is atomic and is read without the table's lock.
int64_t orvel_device_frames_delivered(int device) { return Valid(device) ? TheDevices().delivered[device].load() : -1; }

int orvel_device_routed_input(int device, int output) {
  if (!Valid(device) || output != 0) return -1;
  // The filter is used straight from the table without a reference, so the lock is held until the
  // route has been read.
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  const auto& live = TheDevices().live[device];
  if (live.empty() || !live.back()->crossbar()) return -1;
  return static_cast<int>(RoutedInput(live.back()->crossbar()));
}

int orvel_device_last_set_format(int device, int32_t* width, int32_t* height, int* bits, uint32_t* fourcc,
                                 uint32_t* sample_size, uint32_t* size_image) {
  if (!Valid(device)) return 0;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  const SetFormatSeen& seen = TheDevices().lastSetFormat[device];
  // The caller's variables are left unwritten in this case, so the return value must be checked
  // before they are read. Any pointer may be null if its value is not wanted.
  if (!seen.seen) return 0;
  if (width) *width = seen.width;
  if (height) *height = seen.height;
  if (bits) *bits = seen.bits;
  if (fourcc) *fourcc = seen.fourcc;
  if (sample_size) *sample_size = seen.sampleSize;
  if (size_image) *size_image = seen.sizeImage;
  return 1;
}

// ---- The fake device's own -----------------------------------------------------

void orvel_fake_reset(void) {
  Devices& devices = TheDevices();
  // The caller must not hold this lock already. One hold covers both devices, so no one reading
  // under it finds only one of them reset.
  std::lock_guard<std::mutex> hold(devices.lock);
  for (int device = 0; device < kDevices; ++device) {
    ResetConfig(devices.config[device]);
    devices.delivered[device] = 0;
    // Only the table's name changes here; the category shows it after the next RegisterDevices.
    devices.name[device] = kInstanceName[device];
    devices.lastSetFormat[device] = SetFormatSeen();
  }
  gRouteCalls = 0;
  ResetApartmentViolations();
}

int32_t orvel_fake_set_device_count(int count) {
  // Both ends are allowed: 0 unregisters every device and kDevices registers them all.
  if (count < 0 || count > kDevices) return E_INVALIDARG;
  return RegisterDevices(count);
}

void orvel_fake_set_device_name(int device, const char* utf8_name) {
  // A null name is ignored here, whereas orvel_scenario_add_device takes it as an empty one.
  if (!Valid(device) || !utf8_name) return;
  std::wstring wide = Wide(utf8_name);
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  TheDevices().name[device] = wide;
}

int64_t orvel_fake_live_filters(int device) {
  if (!Valid(device)) return -1;
  std::lock_guard<std::mutex> hold(TheDevices().lock);
  return static_cast<int64_t>(TheDevices().live[device].size());
}

int orvel_fake_graph_filters(int device, char* buf, int size) {
  CaptureFilter* newest = NewestFilter(device);
  if (!newest) return -1;
  std::vector<std::wstring> names;
  bool inGraph = newest->GraphFilterNames(&names);
  // The names are copies in a vector of our own, so the filter can be released before they are
  // used, and is released on the failing path too.
  newest->Release();
  if (!inGraph) return -1;
  std::string text;
  for (const std::wstring& name : names) {
    // UTF-8 needs at most three bytes for a UTF-16 unit, so these 512 bytes hold 170 units and the
    // terminator.
    char narrow[MAX_FILTER_NAME * 4] = {};
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
    text += narrow;
    text += '\n';
  }
  if (buf && size > 0) {
    // One byte is kept for the terminator: size 10 takes at most 9 bytes of text, and size 1 gives
    // an empty string. The cut is made by bytes, not at the end of a line.
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  // This counts all the names, even when the text was cut or no buffer was given.
  return static_cast<int>(names.size());
}
