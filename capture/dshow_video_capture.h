// The capture engine over DirectShow: device -> sample grabber -> null renderer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com_ptr.h"
#include "capture/com_apartment.h"
#include "capture/frame_rates.h"
#include "capture/sample_grabber_callback.h"
#include "capture/video_capture.h"
#include "platform/directshow.h"

// The engine of IVideoCapture::Open; the engine's own tests build it directly.
class DShowVideoCapture : public IVideoCapture {
 public:
  // Open's work: the first video input device, or the chosen one.
  DShowVideoCapture();
  explicit DShowVideoCapture(const DeviceChoice& device);
  ~DShowVideoCapture() override;

  void StartCapture() override;
  void StopCapture() override;
  bool IsCapturing() override;
  void WaitForNextFrame() override;
  const unsigned char* GetCurrentFrame() override;
  int64_t GetCurrentFrameSize() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetFourCC() override;
  FrameMemory GetCurrentFrameMemory() override;

  void SetInterruptCheck(InterruptCheck check, void* context) override;
  std::pair<InterruptCheck, void*> GetInterruptCheck() const override { return {interruptCheck, interruptContext}; }
  bool StartCapture(Clock::time_point deadline) override;
  bool WaitForNextFrame(Clock::time_point deadline) override;
  FrameStamp GetCurrentFrameStamp() override;
  void RequestWaitEnd() override;
  void WithdrawWaitEnd() override;
  int PendingWaitEnds() const override { return waitEndRequests.load(std::memory_order_acquire); }
  void SetQueueLength(int32_t length) override;
  int32_t GetQueueLength() const override;
  int64_t GetDroppedFrames() override;
  bool FrameWaiting() override;
  void SetFrameBell(FrameBell* bell) override;

  std::vector<VideoFormat> EnumerateNativeVideoFormats() override;
  void SetNativeFormat(int32_t index) override;
  void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC) override;
  void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                 double framesPerSecond) override;
  void SetFrameRate(double framesPerSecond) override;
  int32_t FindClosestNativeFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC) override;
  int32_t OfferedBitsPerPixel(int32_t width, int32_t height, int32_t fourCC) override;
  std::vector<VideoMode> EnumerateNativeModes() override;
  VideoFormat GetCurrentFormat() const override;
  double GetFrameRate() const override;
  bool IsConnected() const override { return readyToRun; }
  const std::string& GetDeviceName() const override { return deviceName; }
  const std::string& GetDeviceId() const override { return deviceId; }

  // Reopen's steps: connects in `format`, or the nearest the device has, at
  // `rate` (0: the format's own); starts as StartCapture does with frames
  // numbered on from `lastNumber`, the interrupt check in force meanwhile.
  void ConnectLike(const VideoFormat& format, double rate);
  bool StartNumberedFrom(int64_t lastNumber, const Clock::time_point* deadline, InterruptCheck check,
                         void* context);

  std::vector<int32_t> EnumerateCrossbarInputs() override;
  std::vector<int32_t> EnumerateCrossbarOutputs() override;
  void RouteCrossBar(int32_t inputType, int32_t outputType) override;

  std::vector<Control> EnumerateControls() override;
  Control GetControl(const std::string& name) override;
  std::string ControlSettingFault(const std::string& name, std::optional<int64_t> value,
                                  std::optional<bool> automatic) override;
  void SetControl(const std::string& name, std::optional<int64_t> value, std::optional<bool> automatic) override;

 private:
  // The contract's functions that work on the engine's insides.
  friend size_t IVideoCapture::WaitForAnyFrame(IVideoCapture* const* engines, size_t count,
                                               const Clock::time_point* deadline, InterruptCheck check,
                                               void* context, size_t* got);
  friend std::vector<DeviceInfo> IVideoCapture::ListDeviceInfo();
  friend std::unique_ptr<IVideoCapture> IVideoCapture::Reopen(IVideoCapture& lost, const Clock::time_point* deadline,
                                                              InterruptCheck check, void* context, bool* stopped);

  struct NativeFormat {
    VideoFormat format;
    int capabilityIndex;
    FrameIntervals intervals;
  };
  struct CrossbarPin {
    int32_t connectorType;
    long pinIndex;
  };

  // The constructor's work, inside its ComCall.
  void Assemble(const DeviceChoice& device);
  IBaseFilter* CreateCaptureDevice(const DeviceChoice& device);
  // Connects again when the last connection failed (which took the crossbar).
  void ReconnectAfterFailure();
  void CreateFilters(const DeviceChoice& device);
  void DisconnectAllFilters();
  void ConnectAllFilters();
  void CacheVideoFormat();
  void ReleaseFilters();

  // The capture pin's stream configuration; throws `failure` when there is none.
  ComPtr<IAMStreamConfig> StreamConfig(const char* failure);
  // The kept capabilities with their indexes; false when the count is unavailable.
  bool ListNativeFormats(IAMStreamConfig* config, std::vector<NativeFormat>* formats);
  std::vector<NativeFormat> NativeFormats();
  static size_t ClosestPosition(const std::vector<NativeFormat>& formats, int32_t width, int32_t height,
                                int32_t bitsPerPixel, int32_t fourCC);
  static size_t ClosestPositionAtRate(const std::vector<NativeFormat>& formats, int32_t width, int32_t height,
                                      int32_t bitsPerPixel, int32_t fourCC, double framesPerSecond);
  // SetFormat's work; without a rate the chosen format's own interval stays.
  void ConnectFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                     const double* framesPerSecond);
  // Takes the graph apart, reads one direction's pins, connects it again.
  std::vector<CrossbarPin> ListCrossbarPins(bool inputs);
  // The waits behind the public ones; no deadline means no limit. False when
  // the interrupt check or the deadline ended the wait.
  bool Start(const Clock::time_point* deadline);
  bool Wait(const Clock::time_point* deadline);
  // Throws the "no current frame" failure of `operation` (GetCurrentFrame or
  // GetCurrentFrameSize) when there is none.
  void RequireCurrentFrame(bool sizeMessages);
  // The next frame the callback holds that belongs to this run, if any;
  // frames from before the start are dropped with the look.
  DeliveredFrame TakeFrameOfThisRun();
  // Reads the graph's queued events; on an error or a lost device stops
  // capturing and throws (std::bad_alloc for E_OUTOFMEMORY).
  void RaiseGraphEvents();
  // Drops what an earlier run left in the queue, so that it cannot end the next.
  void DiscardGraphEvents();
  void ForgetFrames();

  // The filters and the graph go, on the calling thread, inside a ComCall.
  void ReleaseAll();

  // Declared first, so that it goes last: after every reference, a throwing
  // constructor's included.
  MultithreadedApartmentUsage apartment{"DShowVideoCapture::ctor - Failed to initialize COM"};
  ComPtr<IBaseFilter> captureFilter;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<IBaseFilter> nullRenderer;
  ComPtr<ISampleGrabber> sampleGrabber;
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> graphBuilder;
  ComPtr<IMediaControl> mediaControl;
  ComPtr<IMediaEvent> mediaEvent;  // may be empty: a graph without events
  ComPtr<IAMCrossbar> crossbar;
  ComPtr<SampleGrabberCallback> callback;
  mutable std::mutex currentFormatMutex;  // held only to copy the format
  VideoFormat currentFormat;
  double currentFrameRate = 0.0;
  std::string deviceName;
  std::string deviceId;
  std::atomic<bool> capturing{false};
  // The last run ended because the device was lost.
  bool lostWhileCapturing = false;
  // What frames are numbered from: the last number of the engine this one
  // took over from (Reopen), 0 once StartCapture is called.
  int64_t numberBase = 0;

  // Whether the last ConnectAllFilters succeeded with no DisconnectAllFilters
  // since: only then can a run deliver frames that currentFormat describes.
  std::atomic<bool> readyToRun{false};
  // The current frame; set while capturing, except after a wait that ended
  // without one, for the reason kept beside it.
  DeliveredFrame currentFrame;
  bool lastWaitTimedOut = false;
  // The callback's sample count when StartCapture last ran the graph: frames
  // are numbered from there, and none at or below it is shown.
  uint64_t startSequence = 0;
  // When a wait over several engines last read this one's graph events.
  Clock::time_point graphEventsReadAt{};
  // The callback's count of dropped frames then.
  uint64_t startDropped = 0;
  InterruptCheck interruptCheck = nullptr;
  void* interruptContext = nullptr;
  std::atomic<int> waitEndRequests{0};
};
