// The scenario C interface: edits of the device registry, resets, and what a
// test reads back of a device.
#include "platform/testing/scenario.h"

#include "platform/testing/faults.h"
#include "platform/testing/seam.h"
#include "platform/video_sources/registry.h"

namespace {

using standin::DeviceDescription;
using standin::Seam;

// Edits the device at `position` under the registry's lock; false when there
// is no such device.
template <class Edit>
bool EditDevice(int position, Edit edit) {
  // The captureless lambda fits the seam's function pointer, and `edit` itself goes along as the
  // context, cast back to its own type on the other side.
  return Seam().editDevice(
      position, [](DeviceDescription& d, void* c) { (*static_cast<Edit*>(c))(d); }, &edit);
}

// For use inside an edit, where `d` is the registry's own entry and its caps cannot change between
// check and write.
bool ValidCap(const DeviceDescription& d, int index) {
  return index >= 0 && static_cast<size_t>(index) < d.caps.size();
}

// The observations of device `device`, or null when there is no such device.
std::shared_ptr<standin::DeviceObservations> Observations(int device) {
  // The list is a copy, but its entries share their observations by pointer. The pointer returned
  // keeps them alive once the copy is gone.
  std::vector<DeviceDescription> devices = Seam().devices();
  if (device < 0 || static_cast<size_t>(device) >= devices.size()) return nullptr;
  return devices[device].observations;
}

// Returns the new pin's index among the pins of its own direction: with two inputs present, a
// third gets 2. Stays -1 when the edit never ran because there is no such device.
int AddCrossbarPin(int device, bool input, int32_t connectorType, int infoFails) {
  int index = -1;
  EditDevice(device, [&](DeviceDescription& d) {
    auto& pins = input ? d.crossbarInputs : d.crossbarOutputs;
    standin::CrossbarPinDescription pin;
    pin.connectorType = connectorType;
    pin.infoFails = infoFails != 0;
    pins.push_back(pin);
    index = static_cast<int>(pins.size()) - 1;
  });
  return index;
}

}  // namespace

extern "C" {

// ResetFaults also zeroes the call counts, so counts read after this start from nothing.
void orvel_scenario_reset(void) {
  Seam().resetDevices();
  standin::ResetFaults();
  Seam().resetUnbalancedUninitializations();
  Seam().resetApartmentChecks();
}

void orvel_scenario_clear_devices(void) { Seam().clearDevices(); }

void orvel_scenario_list_cameras(int list) { Seam().listCameras(list != 0); }

// Each name ends with a newline, the last one too: two devices A and B give "A\nB\n", and no
// devices give an empty string.
const char* orvel_enumerated_devices(void) {
  // One buffer per thread: the pointer returned holds until the same thread calls again, and other
  // threads do not disturb it.
  thread_local std::string names;
  names.clear();
  for (const DeviceDescription& d : Seam().devicesToEnumerate()) names += d.friendlyName + "\n";
  return names.c_str();
}

// A null name becomes an empty one. The result is the registry's, from addDevice.
int orvel_scenario_add_device(const char* friendly_name) {
  return Seam().addDevice(Seam().virtualCaptureCard(friendly_name ? friendly_name : ""));
}

// The registry's answer is dropped, so the caller is not told whether there was such a device.
void orvel_scenario_remove_device(int device) { Seam().removeDevice(device); }

// A null path is stored as empty. Like the other setters without a result, this silently does
// nothing for an unknown device.
void orvel_scenario_set_device_path(int device, const char* path) {
  EditDevice(device, [&](DeviceDescription& d) { d.devicePath = path ? path : ""; });
}

void orvel_scenario_set_device_id(int device, const char* id) {
  EditDevice(device, [&](DeviceDescription& d) { d.deviceId = id ? id : ""; });
}

// Any negative rate is stored as -1, so -2.5 and -1 mean the same; 0 is kept as 0.
void orvel_scenario_set_frame_rate(int device, double frames_per_second) {
  EditDevice(device,
                      [&](DeviceDescription& d) { d.frameRate = frames_per_second < 0 ? -1 : frames_per_second; });
}

void orvel_scenario_set_picture(int device, int picture) {
  EditDevice(device, [&](DeviceDescription& d) { d.picture = picture; });
}

// Negative limits collapse to -1 as well, while 0 stays a limit of its own.
void orvel_scenario_set_frame_limit(int device, int64_t frames_per_run) {
  EditDevice(device, [&](DeviceDescription& d) { d.frameLimit = frames_per_run < 0 ? -1 : frames_per_run; });
}

// Both values are stored as given, and a later call replaces them together.
void orvel_scenario_set_source_trouble(int device, int trouble, int64_t nth_sample) {
  EditDevice(device, [&](DeviceDescription& d) {
    d.sourceTrouble = trouble;
    d.troubleAtSample = nth_sample;
  });
}

// Indexes handed out earlier no longer hold; the next capability added gets 0 again.
void orvel_scenario_clear_caps(int device) {
  EditDevice(device, [](DeviceDescription& d) { d.caps.clear(); });
}

// The index returned is what the set_cap functions take; -1 means no such device. Intervals and
// size range keep the description's defaults until those functions set them.
int orvel_scenario_add_cap(int device, int kind, int32_t width, int32_t height, int bits, uint32_t fourcc,
                           int64_t avg_time_per_frame) {
  int index = -1;
  EditDevice(device, [&](DeviceDescription& d) {
    standin::CapabilityDescription cap;
    cap.kind = kind;
    cap.width = width;
    cap.height = height;
    cap.bits = bits;
    cap.fourcc = fourcc;
    cap.avgTimePerFrame = avg_time_per_frame;
    d.caps.push_back(cap);
    index = static_cast<int>(d.caps.size()) - 1;
  });
  return index;
}

// An index outside the device's capabilities changes nothing, and the caller is not told.
void orvel_scenario_set_cap_frame_intervals(int device, int index, int64_t min_interval, int64_t max_interval) {
  EditDevice(device, [&](DeviceDescription& d) {
    if (!ValidCap(d, index)) return;
    d.caps[index].minFrameInterval = min_interval;
    d.caps[index].maxFrameInterval = max_interval;
  });
}

// Replaces all six values at once; a bad index is ignored as in the interval setter.
void orvel_scenario_set_cap_range(int device, int index, int32_t min_width, int32_t min_height,
                                  int32_t max_width, int32_t max_height, int32_t granularity_x,
                                  int32_t granularity_y) {
  EditDevice(device, [&](DeviceDescription& d) {
    if (!ValidCap(d, index)) return;
    standin::CapabilityDescription& cap = d.caps[index];
    cap.minWidth = min_width;
    cap.minHeight = min_height;
    cap.maxWidth = max_width;
    cap.maxHeight = max_height;
    cap.granularityX = granularity_x;
    cap.granularityY = granularity_y;
  });
}

// Stored without a check, so a test can choose any size, a negative one included.
void orvel_scenario_set_caps_size(int device, int size) {
  EditDevice(device, [&](DeviceDescription& d) { d.capsSize = size; });
}

// Not compared with the capabilities present, so it may be set before they are added.
void orvel_scenario_set_default_cap(int device, int index) {
  EditDevice(device, [&](DeviceDescription& d) { d.defaultCap = index; });
}

// Switches the flag only: the pins and route rules described so far stay in the description.
void orvel_scenario_set_crossbar(int device, int present) {
  EditDevice(device, [&](DeviceDescription& d) { d.hasCrossbar = present != 0; });
}

void orvel_scenario_set_controls(int device, int present) {
  EditDevice(device, [&](DeviceDescription& d) { d.hasControls = present != 0; });
}

// Adds an entry and leaves earlier ones in the list, even for the same property. The minimum,
// maximum, step and default are not checked against each other.
void orvel_scenario_set_control_range(int device, int camera_control, long property, long long minimum,
                                      long long maximum, long long step, long long default_value) {
  EditDevice(device, [&](DeviceDescription& d) {
    d.controlRanges.push_back({camera_control != 0, property, static_cast<long>(minimum), static_cast<long>(maximum),
                               static_cast<long>(step), static_cast<long>(default_value)});
  });
}

// Route rules are kept, and since they name pins by number they stand beside whatever pins are
// added next.
void orvel_scenario_clear_crossbar_pins(int device) {
  EditDevice(device, [](DeviceDescription& d) {
    d.crossbarInputs.clear();
    d.crossbarOutputs.clear();
  });
}

// Inputs and outputs are numbered apart, so the first of each is 0.
int orvel_scenario_add_crossbar_input(int device, int32_t connector_type, int info_fails) {
  return AddCrossbarPin(device, true, connector_type, info_fails);
}

int orvel_scenario_add_crossbar_output(int device, int32_t connector_type, int info_fails) {
  return AddCrossbarPin(device, false, connector_type, info_fails);
}

// Appends a rule and keeps earlier ones for the same pair. The pin numbers are not checked, so
// rules may come before their pins.
void orvel_scenario_set_route_allowed(int device, int output, int input, int allowed) {
  EditDevice(device, [&](DeviceDescription& d) {
    standin::RouteRule rule;
    rule.output = output;
    rule.input = input;
    rule.allowed = allowed != 0;
    d.routeRules.push_back(rule);
  });
}

// An unknown device gives 0, the same as one that has delivered nothing.
int64_t orvel_device_frames_delivered(int device) {
  auto observations = Observations(device);
  return observations ? observations->framesDelivered.load() : 0;
}

int64_t orvel_device_last_delivery_ns(int device) {
  auto observations = Observations(device);
  return observations ? observations->lastDeliveryNs.load() : 0;
}

int orvel_device_routed_input(int device, int output) {
  auto observations = Observations(device);
  // sizeof does not evaluate its operand, so a null `observations` is not followed here; the null
  // check comes on the next line.
  constexpr int kOutputs = sizeof(observations->routedInput) / sizeof(observations->routedInput[0]);
  if (!observations || output < 0 || output >= kOutputs) return -1;
  return observations->routedInput[output].load();
}

// Returns 0 and leaves the outputs untouched when the device is unknown or no format has been set.
// Otherwise it returns 1 and fills the outputs given; a caller passes null for those it does not
// want.
int orvel_device_last_set_format(int device, int32_t* width, int32_t* height, int* bits, uint32_t* fourcc,
                                 uint32_t* sample_size, uint32_t* size_image) {
  auto observations = Observations(device);
  if (!observations || !observations->formatSet.load()) return 0;
  if (width) *width = observations->setWidth.load();
  if (height) *height = observations->setHeight.load();
  if (bits) *bits = observations->setBits.load();
  if (fourcc) *fourcc = observations->setFourcc.load();
  if (sample_size) *sample_size = observations->setSampleSize.load();
  if (size_image) *size_image = observations->setSizeImage.load();
  return 1;
}

}  // extern "C"
