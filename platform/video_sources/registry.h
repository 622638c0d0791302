// The stand-in machine: which capture devices exist and how each behaves. The
// scenario C interface (scenario.h) edits it; the device enumerator and the
// virtual capture card read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/emulation/graph/strmif.h"

namespace standin {

struct CapabilityDescription {
  int kind = 0;  // ORVEL_CAP_*
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;
  uint32_t fourcc = 0;
  REFERENCE_TIME avgTimePerFrame = 333333;  // 100 ns units
  // Intervals SetFormat accepts besides avgTimePerFrame; none when both are 0.
  REFERENCE_TIME minFrameInterval = 0, maxFrameInterval = 0;
  // Sizes SetFormat accepts besides width x height; no range when granularity is 0.
  int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  int32_t granularityX = 0, granularityY = 0;
};

struct CrossbarPinDescription {
  int32_t connectorType = 0;
  bool infoFails = false;
};

struct RouteRule {
  int output = 0;
  int input = 0;
  bool allowed = true;
};

// What a test observes of a device while it works; shared by the description and
// every filter opened on it, so it outlives either.
struct DeviceObservations {
  std::atomic<int64_t> framesDelivered{0};
  std::atomic<int64_t> lastDeliveryNs{0};  // steady_clock, just before Receive
  std::atomic<int> routedInput[16];  // by output pin; -1 when unrouted
  // Last media type accepted by IAMStreamConfig::SetFormat.
  std::atomic<bool> formatSet{false};
  std::atomic<int32_t> setWidth{0}, setHeight{0};
  std::atomic<int> setBits{0};
  std::atomic<uint32_t> setFourcc{0}, setSampleSize{0}, setSizeImage{0};
  DeviceObservations() {
    for (auto& r : routedInput) r.store(-1);
  }
};

struct PipeWireDevice;  // pipewire/pipewire_stream.h
struct V4l2Device;      // v4l2/v4l2_device.h

// A range that a card's control takes in place of its own.
struct ControlRangeOverride {
  bool cameraControl;  // the property is IAMCameraControl's, else IAMVideoProcAmp's
  long property;
  long min, max, step, defaultValue;
};

struct DeviceDescription {
  std::string friendlyName;
  // A name that stays the device's own while others come and go (the moniker's
  // display name): the node's path on PipeWire, /dev/videoN on V4L2.
  std::string devicePath;
  // What the device is, wherever it is plugged in (the property bag's
  // "DevicePath"): the same for the same camera after a replug, different for
  // twins where the hardware tells them apart. "" for the virtual card, whose
  // path is its identity.
  std::string deviceId;
  std::vector<CapabilityDescription> caps;
  int capsSize = 128;
  int defaultCap = 0;
  double frameRate = -1;      // <0: each format's AvgTimePerFrame; 0: unthrottled
  int picture = 0;            // ORVEL_PICTURE_*
  int64_t frameLimit = -1;    // per run; -1: unlimited
  int sourceTrouble = 0;      // ORVEL_TROUBLE_*
  int64_t troubleAtSample = 0;  // which sample of each start of streaming meets it, from 1
  bool hasCrossbar = true;
  std::vector<CrossbarPinDescription> crossbarInputs;
  std::vector<CrossbarPinDescription> crossbarOutputs;
  std::vector<RouteRule> routeRules;  // later rules win; unlisted routes allowed
  // Whether the card offers IAMVideoProcAmp and IAMCameraControl.
  bool hasControls = true;
  std::vector<ControlRangeOverride> controlRanges;
  std::shared_ptr<DeviceObservations> observations = std::make_shared<DeviceObservations>();
  // Set for a PipeWire camera: what its capture filter opens. `caps` then
  // lists its modes in the same order.
  std::shared_ptr<const PipeWireDevice> pipewire;
  // Set for a V4L2 device opened directly: its modes (parallel to `caps`) and
  // inputs (parallel to `crossbarInputs`).
  std::shared_ptr<const V4l2Device> v4l2;
};

// The display name of the virtual card at `position` of the device list, as
// AddDevice gives it to a device without a path: the booted card's is
// "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card",
// a software device of the video input category; later ones add " #n".
std::string VirtualCardPath(int position);

// The virtual capture card as it boots: formats from 320x240 to 1920x1080 in
// RGB24, RGB32, YUY2 and UYVY, NV12, I420, MJPG, at 30 frames a second or any rate down to 5;
// crossbar Tuner, Composite, S-Video -> Video Decoder.
DeviceDescription VirtualCaptureCard(const std::string& friendlyName);

// A copy of the device list, in device order. Thread-safe.
std::vector<DeviceDescription> Devices();

// What the device enumerator lists: the machine's cameras, when they are listed,
// ahead of the device list. Thread-safe; looks for cameras on each call.
std::vector<DeviceDescription> DevicesToEnumerate();
// Whether DevicesToEnumerate looks for the machine's cameras: yes as the machine
// boots; ResetDevices and ClearDevices turn it off, so a test's own devices are
// all it sees unless it asks.
void ListCameras(bool list);

// Edits the device at `position` under the registry's lock; false when there is
// no such device.
template <class Edit>
bool EditDevice(int position, Edit edit);

// One VirtualCaptureCard("Virtual Capture Card") with fresh observations, and
// no cameras listed.
void ResetDevices();
// Removes every device.
void ClearDevices();
// Appends a device (a virtual card's path when it has none); returns its position.
int AddDevice(DeviceDescription device);
// Removes the device at `position`, as an unplug does; false when there is none.
bool RemoveDevice(int position);

// Implementation detail of EditDevice.
bool EditDeviceImpl(int position, void (*edit)(DeviceDescription&, void*), void* context);

template <class Edit>
bool EditDevice(int position, Edit edit) {
  return EditDeviceImpl(
      position, [](DeviceDescription& d, void* c) { (*static_cast<Edit*>(c))(d); }, &edit);
}

}  // namespace standin
