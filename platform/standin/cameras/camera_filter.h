// The capture filter of a camera: a "Capture" output pin with IAMStreamConfig
// over the camera's modes, and no crossbar. While the graph is paused or runs,
// a GStreamer pipeline (the device's source element, the chosen mode's caps, an
// appsink) feeds a streaming thread that copies each frame once into the pool's
// sample memory and delivers it; while paused it drops them.
//
// Trouble reaches the graph through IMediaEventSink: EC_DEVICE_LOST when the
// device goes away (its stream ends or fails for want of the device, or it
// stalls and the device monitor no longer lists it), EC_ERRORABORT when the
// stream fails otherwise or never starts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/base_pin.h"
#include "platform/standin/capture_device.h"
#include "platform/standin/cameras/camera_modes.h"
#include "platform/standin/factories.h"
#include "platform/standin/fork_abandonment.h"
#include "platform/standin/cameras/gst_holders.h"
#include "platform/standin/registry.h"
#include "platform/standin/sample_pool.h"

namespace standin {

// What a camera's filter opens; shared by the device list and every filter
// opened on it.
struct CameraDevice {
  ~CameraDevice();

  GstObjectRef<GstDevice> device;  // from the device monitor
  std::string launch;              // else a bin description (tests)
  std::vector<CameraMode> modes;   // parallel to the description's caps

  // A new source element, or null.
  GstElement* CreateSource() const;
  // Whether the monitor's `other` is this device.
  bool Is(GstDevice* other) const;
  // Whether the device monitor still lists it (always, without a device). A
  // probe: takes a few milliseconds.
  bool StillThere() const;
};

// GStreamer initialised once per process; false when it cannot be, and in a
// child forked after it was: GStreamer's threads and locks did not come along.
bool EnsureGstreamer();

// The camera device for a bin description (e.g. "videotestsrc is-live=true"),
// listed with `modes`; for tests of the filter without a camera.
DeviceDescription LaunchedCamera(const std::string& name, const std::string& launch,
                                 const std::vector<CameraMode>& modes);

class CameraFilter;

// Runs on its own thread between Start and Stop; Start, Run, Pause and Stop come
// from the graph's thread, one at a time.
class CameraStream {
 public:
  using Clock = std::chrono::steady_clock;

  CameraStream(const CameraDevice& device, BaseOutputPin& pin, BaseFilter& filter);
  ~CameraStream();
  CameraStream(const CameraStream&) = delete;
  CameraStream& operator=(const CameraStream&) = delete;

  // Builds the pipeline for `mode` and starts it; frames are dropped until Run.
  void Start(const CameraMode& mode);
  void Run() { running_.store(true, std::memory_order_release); }
  void Pause() { running_.store(false, std::memory_order_release); }
  // Returns once the thread has ended and the pipeline is gone.
  void Stop();
  // Frees the idle sample memory; only while stopped.
  void ReleaseMemory() { pool_.Clear(); }
  // In a forked child, for every stream the parent had: its thread and
  // GStreamer's are gone, so the thread and the pipeline are left behind
  // untouched (never joined or released) and the stream is stopped.
  void AbandonAfterFork();

 private:
  void Loop(bool started);
  // The pipeline's messages: the event code to notify, or 0.
  long CheckMessages(HRESULT* hr);
  // False when there is no memory for the frame.
  bool Deliver(GstSample* sample);
  void Notify(long code, HRESULT hr);

  const CameraDevice& device_;
  BaseOutputPin& pin_;
  BaseFilter& filter_;

  GstObjectRef<GstElement> pipeline_;
  GstObjectRef<GstElement> sink_;
  GstObjectRef<GstBus> bus_;
  Clock::duration stallLimit_{};  // no frame this long: look for the device
  SamplePool pool_;  // streaming thread only, while it exists

  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  ForkAbandonment<CameraStream> forkAbandonment_{this};  // last: see its header
};

class CameraPin : public StreamConfigPin {
 public:
  CameraPin(CameraFilter& filter, const DeviceDescription& device);

  HRESULT StartStreaming() override {
    stream_.Start(device_.camera->modes[mode_]);
    return S_OK;
  }
  void RunStreaming() override { stream_.Run(); }
  void PauseStreaming() override { stream_.Pause(); }
  void StopStreaming() override { stream_.Stop(); }

 protected:
  void OnDisconnect() override;
  // The capability's type with its FourCC's subtype.
  MediaType CapabilityType(size_t index) const override;
  int CapsSize() const override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }
  HRESULT ApplyFormat(const AM_MEDIA_TYPE* pmt) override;

 private:
  size_t mode_ = 0;
  CameraStream stream_;
};

class CameraFilter : public CaptureDeviceFilter {
 public:
  explicit CameraFilter(const DeviceDescription& device);

  int PinCount() const override { return 1; }
  BasePin* Pin(int index) const override { return index == 0 ? capture_.get() : nullptr; }

 protected:
  StreamConfigPin& Capture() const override { return *capture_; }

 private:
  ~CameraFilter() override;

  const DeviceDescription device_;  // before the pin, which refers to it
  std::unique_ptr<CameraPin> capture_;
};

}  // namespace standin
