// The machine's cameras through GStreamer's device monitor.
#include "platform/standin/camera_devices.h"


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/standin/cameras/camera_filter.h"
#include "platform/standin/fork_safety.h"

namespace standin {
namespace {

// A device property as text, or empty.
std::string Property(GstDevice* device, const char* key) {
  GstStructureRef properties(gst_device_get_properties(device));
  if (!properties) return std::string();
  const gchar* value = gst_structure_get_string(properties.Get(), key);
  if (value) return value;
  guint64 number = 0;
  if (gst_structure_get_uint64(properties.Get(), key, &number)) return std::to_string(number);
  gint integer = 0;
  if (gst_structure_get_int(properties.Get(), key, &integer)) return std::to_string(integer);
  return std::string();
}

// The camera's description, with only the modes that have a DirectShow meaning.
DeviceDescription Describe(const std::string& name, std::shared_ptr<CameraDevice> camera,
                           const std::vector<CameraMode>& modes) {
  DeviceDescription description;
  description.friendlyName = name;
  description.hasCrossbar = false;
  for (const CameraMode& mode : modes) {
    CapabilityDescription cap;
    if (!CapabilityOfMode(mode, &cap)) continue;
    description.caps.push_back(cap);
    camera->modes.push_back(mode);
  }
  description.camera = std::move(camera);
  return description;
}

// How long a look at the devices may take. Answers come in milliseconds; a
// PipeWire daemon that is stuck would otherwise hold the caller forever.
constexpr std::chrono::seconds kProbeLimit{2};

// Every Video/Source device, or false when the probe did not answer in time
// (it then finishes, or not, on its own thread, and its answer is dropped).
bool ProbeDevices(GstDeviceListRef* devices) {
  struct Probe {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    GstDeviceListRef devices;
  };
  auto probe = std::make_shared<Probe>();
  try {
    std::thread([probe] {
      GstObjectRef<GstDeviceMonitor> monitor(gst_device_monitor_new());
      gst_device_monitor_add_filter(monitor.Get(), "Video/Source", nullptr);
      // Probes each provider once, without starting it.
      GstDeviceListRef found(gst_device_monitor_get_devices(monitor.Get()));
      std::lock_guard<std::mutex> lock(probe->mutex);
      probe->devices = std::move(found);
      probe->finished = true;
      probe->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to look with
  }
  std::unique_lock<std::mutex> lock(probe->mutex);
  if (!probe->done.wait_for(lock, kProbeLimit, [&] { return probe->finished; })) return false;
  *devices = std::move(probe->devices);
  return true;
}

}  // namespace

namespace {
std::atomic<bool> gstreamerForgotten{false};
std::atomic<bool> gstreamerStarted{false};

// In a forked child: GStreamer, if it was in use, is not to be touched.
void ForgetGstreamerAfterFork() {
  if (gstreamerStarted.load()) gstreamerForgotten.store(true);
}
}  // namespace

bool EnsureGstreamer() {
  static bool ready = [] {
    if (gstreamerForgotten.load()) return false;
    RunInChildAfterFork(ForgetGstreamerAfterFork);
    GError* raw = nullptr;
    bool ok = gst_init_check(nullptr, nullptr, &raw);
    GErrorRef error(raw);
    gstreamerStarted.store(true);
    return ok;
  }();
  return ready && !gstreamerForgotten.load();
}

CameraDevice::~CameraDevice() {
  // A forked child's copy: GStreamer may not be touched, so the device stays.
  if (gstreamerForgotten.load()) device.Release();
}

GstElement* CameraDevice::CreateSource() const {
  if (device) return gst_device_create_element(device.Get(), nullptr);
  GError* raw = nullptr;
  GstElement* bin = gst_parse_bin_from_description(launch.c_str(), TRUE, &raw);
  GErrorRef error(raw);
  return error ? nullptr : bin;
}

bool CameraDevice::Is(GstDevice* other) const {
  if (!device || !other) return false;
  if (device.Get() == other) return true;
  // The same node or device file, seen by another monitor.
  for (const char* key : {"object.serial", "device.path", "api.v4l2.path"}) {
    std::string mine = Property(device.Get(), key);
    if (!mine.empty()) return mine == Property(other, key);
  }
  GText a(gst_device_get_display_name(device.Get())), b(gst_device_get_display_name(other));
  return a && b && g_strcmp0(a.Get(), b.Get()) == 0;
}

bool CameraDevice::StillThere() const {
  if (!device) return true;
  // A monitor that cannot say within the limit has lost the device too.
  GstDeviceListRef devices;
  if (!ProbeDevices(&devices)) return false;
  for (GList* item = devices.Get(); item; item = item->next) {
    if (Is(GST_DEVICE(item->data))) return true;
  }
  return false;
}

DeviceDescription LaunchedCamera(const std::string& name, const std::string& launch,
                                 const std::vector<CameraMode>& modes) {
  auto camera = std::make_shared<CameraDevice>();
  camera->launch = launch;
  return Describe(name, std::move(camera), modes);
}

std::vector<DeviceDescription> MachineCameras() {
  std::vector<DeviceDescription> cameras;
  if (!EnsureGstreamer()) return cameras;
  // Answers at once where there is no PipeWire and no device file.
  GstDeviceListRef devices;
  if (!ProbeDevices(&devices)) return cameras;
  for (GList* item = devices.Get(); item; item = item->next) {
    GstDevice* device = GST_DEVICE(item->data);
    GText name(gst_device_get_display_name(device));
    GstCapsRef caps(gst_device_get_caps(device));
    auto camera = std::make_shared<CameraDevice>();
    camera->device = KeepRef(device);
    DeviceDescription description = Describe(name ? name.Get() : "", std::move(camera), ModesOfCaps(caps.Get()));
    // A camera with no mode the engine can connect would hide the devices after it.
    if (!description.caps.empty()) cameras.push_back(std::move(description));
  }
  return cameras;
}

}  // namespace standin
