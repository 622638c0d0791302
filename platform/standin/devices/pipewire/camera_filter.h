// The capture filter of a PipeWire camera: a "Capture" output pin with
// IAMStreamConfig over the camera's modes, and no crossbar. While the graph is
// paused or runs, one pw_stream is connected to the camera's node, negotiated
// to the chosen mode; its process callback (on PipeWire's data thread, the one
// the camera's buffers arrive on, so a frame costs no hop to another PipeWire
// thread) delivers each buffer as a sample, and drops it while paused.
//
// Zero copy: a delivered sample's memory holds the camera's buffer and queues
// it back when its last reference goes. At most kMaxHeldBuffers of a stream's
// buffers are held at once; a frame beyond that is copied into the stream's
// pool first, so that held frames never stall the camera.
//
// Trouble reaches the graph through IMediaEventSink: EC_DEVICE_LOST when the
// node leaves the registry, the stream goes to error or the daemon's
// connection fails (and at start, when the node is not there); EC_ERRORABORT
// when the stream cannot be made or there is no memory for a frame.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/standin/com/factories.h"
#include "platform/standin/com/fork_abandonment.h"
#include "platform/standin/devices/capture_device.h"
#include "platform/standin/devices/pipewire/camera_modes.h"
#include "platform/standin/devices/pipewire/pipewire_cameras.h"
#include "platform/standin/devices/pipewire/pipewire_controls.h"
#include "platform/standin/devices/registry.h"
#include "platform/standin/graph/base_pin.h"
#include "platform/standin/graph/sample_pool.h"

namespace standin {

// What a camera's filter opens; shared by the device list and every filter
// opened on it.
struct CameraDevice {
  std::string serial;             // the node's object.serial
  std::vector<CameraMode> modes;  // parallel to the description's caps
};

// How many of a stream's buffers the engine and the script may hold at once.
constexpr int kMaxHeldBuffers = 2;

struct StreamBuffers;  // camera_stream.cc

class CameraStream {
 public:
  CameraStream(const CameraDevice& device, BaseOutputPin& pin, BaseFilter& filter);
  ~CameraStream();
  CameraStream(const CameraStream&) = delete;
  CameraStream& operator=(const CameraStream&) = delete;

  // Connects a stream for `mode`; frames are dropped until Run. Trouble is
  // notified, not returned.
  void Start(const CameraMode& mode);
  void Run() { running_.store(true, std::memory_order_release); }
  void Pause() { running_.store(false, std::memory_order_release); }
  // Leaves the stream: no callback reaches this object after it returns, and
  // nothing more is delivered. The stream itself is destroyed on PipeWire's
  // loop thread as soon as no frame holds one of its buffers (within a second
  // at most: a frame held longer is copied into memory of its own first).
  // Waits only for the loop's lock, never for the daemon.
  void Stop();
  // Frees the idle sample memory; only while stopped.
  void ReleaseMemory() { pool_.Clear(); }
  // In a forked child, for every stream the parent had: PipeWire's thread is
  // gone, so everything of it is left untouched and the stream is stopped.
  void AbandonAfterFork();

 private:
  friend struct StreamBuffers;
  // On the data thread, with the stream's processing lock held.
  void Process(StreamBuffers& buffers);
  // Notifies `code` once per start.
  void Lose(long code, HRESULT hr);

  const CameraDevice& device_;
  BaseOutputPin& pin_;
  BaseFilter& filter_;

  // Between Start and Stop, used with the loop's lock held.
  std::shared_ptr<PipeWireConnection> connection_;
  std::shared_ptr<StreamBuffers> buffers_;
  int watch_ = 0;
  // The data thread's, while the stream is this object's; set before it connects.
  uint32_t frameBytes_ = 0;  // a whole raw frame; 0 when it varies
  SamplePool pool_;

  std::atomic<bool> lost_{false};

  std::atomic<bool> running_{false};
  ForkAbandonment<CameraStream> forkAbandonment_{this};  // last: see its header
};

class CameraFilter;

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
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override;

 private:
  ~CameraFilter() override;
  CameraFilter(const DeviceDescription& device, const std::vector<PipeWireControl>& controls);

  const DeviceDescription device_;  // before the pin, which refers to it
  std::unique_ptr<CameraPin> capture_;
  // The node's controls, as it offered them when the filter was made; null
  // for an interface it has none of.
  std::unique_ptr<PipeWireControlBackend> procAmp_, camera_;
  DeviceControls controls_;
};

}  // namespace standin
