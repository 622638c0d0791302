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
#include "capture/frame_rates.h"
#include "capture/sample_grabber_callback.h"
#include "capture/video_capture.h"
#include "platform/directshow.h"

// Which video input device to open.
struct DeviceChoice {
  // A position in the device enumerator's order; used when there is no name.
  int32_t position = 0;
  // The first device whose friendly name is exactly this (UTF-8).
  std::optional<std::string> friendlyName;
  // The device whose path (DeviceInfo::path) is exactly this, before any
  // friendly name is looked at.
  std::optional<std::string> path;
};

// A video input device as the device enumerator lists it.
struct DeviceInfo {
  std::string friendlyName;  // "" when it cannot be read
  // The moniker's display name (UTF-8): the device's own while others come
  // and go; "" when it cannot be read.
  std::string path;
  // A software device (its moniker is one of the "@device:sw:" kind), not
  // hardware behind a driver.
  bool isVirtual = false;
};

class DShowVideoCapture : public IVideoCapture {
 public:
  // Opens the first video input device and connects the graph, stopped. Every
  // failure throws IVideoCapture::Exception and leaves nothing behind: every
  // reference released and COM uninitialised as often as it was initialised.
  DShowVideoCapture();
  // The same for the chosen device; none such throws the CreateCaptureDevice
  // "Failed to find capture device" message.
  explicit DShowVideoCapture(const DeviceChoice& device);
  // Stops the graph, releases everything, then uninitialises COM. Frames handed
  // out as ISampleMemory references stay readable after it.
  ~DShowVideoCapture() override;

  void StartCapture() override;
  void StopCapture() override;
  bool IsCapturing() override;
  void WaitForNextFrame() override;
  const unsigned char* GetCurrentFrame() override;
  int32_t GetCurrentFrameSize() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetFourCC() override;

  // A new reference to the current frame's memory (the bytes GetCurrentFrame
  // points at), for a consumer that keeps them past the next frame. Throws the
  // GetCurrentFrame message when not capturing.
  ComPtr<ISampleMemory> GetCurrentFrameMemory();

  // Waits in StartCapture and WaitForNextFrame have no time limit, but call
  // `check` every 100 ms while they block; when it returns true the wait ends
  // without a frame (StartCapture then stops the graph again), leaving the
  // caller to report why. Not called when a frame is already there.
  using InterruptCheck = bool (*)(void* context);
  void SetInterruptCheck(InterruptCheck check, void* context);
  // The check in force with its context, to put back after a nested wait.
  std::pair<InterruptCheck, void*> GetInterruptCheck() const { return {interruptCheck, interruptContext}; }

  // The same waits with a limit: false when `deadline` passed first. The
  // engine stays capturing then, with no current frame (the wait gave it back
  // when it began); the interrupt check ends these waits as it ends the others.
  using Clock = std::chrono::steady_clock;
  bool StartCapture(Clock::time_point deadline);
  bool WaitForNextFrame(Clock::time_point deadline);

  // The current frame's sample time (seconds, as BufferCB received it) and its
  // number since StartCapture (the first frame is 1; samples nobody waited for
  // count too), with the host clock when BufferCB received it. Same frame and
  // same failures as GetCurrentFrameSize.
  struct FrameStamp {
    double sampleTime;
    int64_t number;
    double hostTime;
  };
  FrameStamp GetCurrentFrameStamp();

  // Waits until at least one of `engines` (capturing, distinct, at most
  // MAXIMUM_WAIT_OBJECTS, each with its turn held by the caller) has a frame
  // newer than its current one; on each that has one that frame becomes the
  // current one, the others keep theirs. Returns the indexes of those, in
  // order; empty when `deadline` (null: none) passed or `check` (as
  // SetInterruptCheck's, every 100 ms while it blocks) ended the wait. Fails
  // as WaitForNextFrame does, for the first engine it concerns.
  static std::vector<size_t> WaitForAnyFrame(const std::vector<DShowVideoCapture*>& engines,
                                             const Clock::time_point* deadline, InterruptCheck check,
                                             void* context);

  // The only calls another thread may make while a call is inside the engine.
  // While a request is outstanding, a wait in progress ends at once, and any
  // wait that begins ends before it blocks, with "Capturing stopped while
  // waiting for a frame"; StartCapture then stops the graph. Each request is
  // withdrawn once, by the thread that made it.
  void RequestWaitEnd();
  void WithdrawWaitEnd();

  // Formats of the capture pin, in capability order, leaving out capabilities
  // that are not video with a full VIDEOINFOHEADER. Does not touch the graph.
  std::vector<VideoFormat> EnumerateNativeVideoFormats();
  // Reconfigure to the format at `index` of the list EnumerateNativeVideoFormats
  // would return now.
  void SetNativeFormat(int32_t index);
  // Reconfigure to the nearest native format with exactly this bit count and
  // compression code, at exactly this size.
  void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC);
  // The same at the rate nearest framesPerSecond (> 0): among the formats of
  // the nearest size, the one whose rates (its default, or its range) come
  // nearest, connected at that nearest rate.
  void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC, double framesPerSecond);
  // SetFormat at the connected size, bit count and code.
  void SetFrameRate(double framesPerSecond);
  // The list position of that nearest format.
  int32_t FindClosestNativeFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC);

  // Connector type codes of the crossbar's pins; empty without a crossbar.
  // With one, each call takes the graph apart and connects it again, stopped.
  // After a failed connection these connect first, to find the crossbar again.
  std::vector<int32_t> EnumerateCrossbarInputs();
  std::vector<int32_t> EnumerateCrossbarOutputs();
  // Routes the first input of inputType to the first output of outputType.
  void RouteCrossBar(int32_t inputType, int32_t outputType);

  // A control of the device through IAMVideoProcAmp or IAMCameraControl on
  // the capture filter, in the device's own units. Queried afresh for each
  // call and never kept; none of these touches the graph, so they work while
  // capturing and the frames after the call show a change.
  struct Control {
    std::string name;
    int32_t min = 0, max = 0, step = 0, defaultValue = 0, value = 0;
    bool isAuto = false;
    bool canAuto = false;
    bool canManual = true;
  };
  // The names a device may have, in list order: IAMVideoProcAmp's, then
  // IAMCameraControl's.
  static const std::vector<std::string>& ControlNames();
  // The controls the device has, in that order; empty with neither interface.
  // A control whose range or setting cannot be read is left out.
  std::vector<Control> EnumerateControls();
  // The named control's range and setting. A name outside ControlNames, or
  // one the device lacks, throws a message naming it.
  Control GetControl(const std::string& name);
  // Why setting `value` and/or `automatic` on the named control would be
  // refused (out of range, off the step, a mode it lacks), or "" when it would
  // not; the name as for SetControl.
  std::string ControlSettingFault(const std::string& name, std::optional<int32_t> value,
                                  std::optional<bool> automatic);
  // Sets the value (manual, unless `automatic` is true) and/or the automatic
  // mode; with neither only the name is checked. A refused setting throws and
  // changes nothing.
  void SetControl(const std::string& name, std::optional<int32_t> value, std::optional<bool> automatic);

  // A native format with the rate its format block states (frames per second,
  // from AvgTimePerFrame; 0 when it states none).
  struct VideoMode {
    VideoFormat format;
    double framesPerSecond;
  };
  // EnumerateNativeVideoFormats with rates: the same list, whose positions
  // SetNativeFormat takes alike.
  std::vector<VideoMode> EnumerateNativeModes();

  // The cached format, its rate, the device's name and IsCapturing may be read
  // from any thread at any time, also while another thread is inside the engine.
  VideoFormat GetCurrentFormat() const;
  // The connected format's rate, as VideoMode states it.
  double GetFrameRate() const;
  // The opened device's friendly name (UTF-8); empty when it has none. Set
  // once, by the constructor.
  const std::string& GetDeviceName() const { return deviceName; }

  // The friendly names of the video input devices in the enumerator's order, so
  // position 0 is the device the default constructor opens. A device whose name
  // cannot be read is listed as "". Initialises COM for the call.
  static std::vector<std::string> ListDevices();
  // The same devices in the same order, with their paths.
  static std::vector<DeviceInfo> ListDeviceInfo();
 private:
  struct NativeFormat {
    VideoFormat format;
    int capabilityIndex;
    FrameIntervals intervals;
  };
  struct CrossbarPin {
    int32_t connectorType;
    long pinIndex;
  };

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
  // Reads the graph's queued events; on an error or a lost device stops
  // capturing and throws (std::bad_alloc for E_OUTOFMEMORY).
  void RaiseGraphEvents();
  // Drops what an earlier run left in the queue, so that it cannot end the next.
  void DiscardGraphEvents();
  void ForgetFrames();

  // Initialises COM on construction (throwing `failure` when it cannot) and
  // uninitialises it on destruction. Declared first, so that it is destroyed
  // last: after every reference, a throwing constructor included.
  // COM's count belongs to a thread: destroyed on another thread, it leaves
  // the uninitialisation to the thread that initialised, which makes it the
  // next time it builds or destroys an engine. A thread already in the
  // multithreaded apartment (RPC_E_CHANGED_MODE) can use COM and owes nothing.
  class ComInitialization {
   public:
    explicit ComInitialization(const char* failure);
    ~ComInitialization();
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;

   private:
    // The initialising thread's count of owed CoUninitialize calls; empty
    // when there is nothing to balance.
    std::shared_ptr<std::atomic<int>> owed;
  };

  ComInitialization com{"DShowVideoCapture::ctor - Failed to initialize COM"};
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
  std::atomic<bool> capturing{false};

  // Whether the last ConnectAllFilters succeeded with no DisconnectAllFilters
  // since: only then can a run deliver frames that currentFormat describes.
  bool readyToRun = false;
  // The current frame; set while capturing, except after a wait that ended
  // without one, for the reason kept beside it.
  DeliveredFrame currentFrame;
  bool lastWaitTimedOut = false;
  // The callback's sample count when StartCapture last ran the graph: frames
  // are numbered from there, and none at or below it is shown.
  uint64_t startSequence = 0;
  InterruptCheck interruptCheck = nullptr;
  void* interruptContext = nullptr;
  std::atomic<int> waitEndRequests{0};
};
