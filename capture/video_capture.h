// The contract between the scripting module and the capture engine: what an
// engine does, how one is opened, and what the engine tells of the devices.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/frame_bell.h"
#include "capture/frame_memory.h"

// A video format as the bitmap header of a VIDEOINFOHEADER gives it.
struct VideoFormat {
  int32_t width = 0;
  int32_t height = 0;         // sign included: negative for top-down images
  int32_t bitsPerPixel = 0;   // biBitCount, widened without sign extension
  int32_t fourCC = 0;         // biCompression's 32 bits: 0 (BI_RGB) or a FourCC
};

inline bool operator==(const VideoFormat& a, const VideoFormat& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel && a.fourCC == b.fourCC;
}
inline bool operator!=(const VideoFormat& a, const VideoFormat& b) { return !(a == b); }

// Which video input device to open.
struct DeviceChoice {
  // A position in the device enumerator's order; used when there is no name.
  int32_t position = 0;
  // The first device whose friendly name is exactly this (UTF-8).
  std::optional<std::string> friendlyName;
  // The device whose path (DeviceInfo::path) is exactly this, else whose id
  // (DeviceInfo::id) is, before any friendly name is looked at.
  std::optional<std::string> path;
};

// A video input device as the device enumerator lists it.
struct DeviceInfo {
  std::string friendlyName;  // "" when it cannot be read
  // The moniker's display name (UTF-8): the device's own while others come
  // and go; "" when it cannot be read.
  std::string path;
  // What the device is, wherever it is plugged in: the same after a replug
  // that gives it another path, distinct for twins (DeviceIdFrom, numbered
  // in list order where equal). DeviceChoice::path takes it too.
  std::string id;
  // A software device (its moniker is one of the "@device:sw:" kind), not
  // hardware behind a driver.
  bool isVirtual = false;
};

// An engine that captures frames from one device. Not copyable. Calls come one
// at a time, from any thread (a caller with several threads takes turns, e.g.
// through the module's CallGate), except where a call says otherwise; frames
// arrive on the platform's streaming thread and are handed over inside the
// engine.
class IVideoCapture {
 public:
  // The engine's one failure type. Deliberately not a std::exception, so only a
  // handler for this type catches it. Carries only its text, which it owns.
  class Exception {
   public:
    explicit Exception(const char* text) : message(text ? text : "") {}
    std::string message;
  };

  using Clock = std::chrono::steady_clock;

  // Opens the chosen device and connects the graph, stopped. Every failure
  // throws IVideoCapture::Exception and leaves nothing behind: every
  // reference released and COM uninitialised as often as it was initialised.
  // No such device throws the CreateCaptureDevice "Failed to find capture
  // device" message. Destruction stops the graph, releases everything, then
  // uninitialises COM; frames held as FrameMemory stay readable after it.
  static std::unique_ptr<IVideoCapture> Open(const DeviceChoice& device);

  // The friendly names of the video input devices in the enumerator's order, so
  // position 0 is the device a default DeviceChoice opens. A device whose name
  // cannot be read is listed as "". Initialises COM for the call.
  static std::vector<std::string> ListDevices();
  // The same devices in the same order, with their paths.
  static std::vector<DeviceInfo> ListDeviceInfo();
  // Whether the cameras are reached through the desktop's Camera portal (on
  // Linux; in a sandbox it is the default), and how long a request for access
  // waits for the desktop's answer. Listing and opening devices then throw
  // the "Camera access was refused by the desktop" messages on a refusal.
  // Does not block.
  static void UsePortal(bool use, double answerLimitSeconds);

  // The host clock FrameStamp::hostTime is read on, in seconds: one clock for
  // every device's frames. Any thread.
  static double HostTimeSeconds();

  IVideoCapture() = default;
  IVideoCapture(const IVideoCapture&) = delete;
  IVideoCapture& operator=(const IVideoCapture&) = delete;
  virtual ~IVideoCapture() {}

  /* Capturing and frames */

  // Runs the graph and returns once a first frame has arrived.
  virtual void StartCapture() = 0;
  // Stops the graph; afterwards the engine is not capturing. Never fails.
  virtual void StopCapture() = 0;
  virtual bool IsCapturing() = 0;
  // Gives the current frame back, then blocks until a newer frame has arrived,
  // which becomes the current one.
  virtual void WaitForNextFrame() = 0;
  // The current frame: the latest one when StartCapture or WaitForNextFrame
  // last returned. Both describe the same frame; its bytes stay valid until the
  // next of those calls, StopCapture, a reconfiguration or destruction. After a
  // wait that ended without a frame (interrupted, or out of time) there is
  // none, and they throw.
  virtual const unsigned char* GetCurrentFrame() = 0;
  virtual int64_t GetCurrentFrameSize() = 0;
  // Fields of the cached format of the connected stream; never fail.
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  virtual int32_t GetFourCC() = 0;

  // A new reference to the current frame's memory (the bytes GetCurrentFrame
  // points at), for a consumer that keeps them past the next frame. Throws the
  // GetCurrentFrame message when not capturing.
  virtual FrameMemory GetCurrentFrameMemory() = 0;

  // Waits in StartCapture and WaitForNextFrame have no time limit, but call
  // `check` every 100 ms while they block; when it returns true the wait ends
  // without a frame (StartCapture then stops the graph again), leaving the
  // caller to report why. Not called when a frame is already there.
  using InterruptCheck = bool (*)(void* context);
  virtual void SetInterruptCheck(InterruptCheck check, void* context) = 0;
  // The check in force with its context, to put back after a nested wait.
  virtual std::pair<InterruptCheck, void*> GetInterruptCheck() const = 0;

  // The same waits with a limit: false when `deadline` passed first. The
  // engine stays capturing then, with no current frame (the wait gave it back
  // when it began); the interrupt check ends these waits as it ends the others.
  virtual bool StartCapture(Clock::time_point deadline) = 0;
  virtual bool WaitForNextFrame(Clock::time_point deadline) = 0;

  // The current frame's sample time (seconds, as BufferCB received it) and its
  // number since StartCapture (the first frame is 1; samples nobody waited for
  // count too), with the host clock when BufferCB received it. Same frame and
  // same failures as GetCurrentFrameSize.
  struct FrameStamp {
    double sampleTime;
    int64_t number;
    double hostTime;
  };
  virtual FrameStamp GetCurrentFrameStamp() = 0;

  // At most this many engines in one WaitForAnyFrame (the platform's
  // MAXIMUM_WAIT_OBJECTS).
  static constexpr size_t kMaxWaitAnyEngines = 64;
  // Waits until at least one of `engines` (opened by Open, capturing,
  // distinct, at most kMaxWaitAnyEngines, each with its turn held by the
  // caller) has a frame newer than its current one; on each that has one that
  // frame becomes the current one, the others keep theirs. Returns the indexes
  // of those, in order; empty when `deadline` (null: none) passed or `check`
  // (as SetInterruptCheck's, every 100 ms while it blocks) ended the wait.
  // Fails as WaitForNextFrame does, for the first engine it concerns.
  static std::vector<size_t> WaitForAnyFrame(const std::vector<IVideoCapture*>& engines,
                                             const Clock::time_point* deadline, InterruptCheck check,
                                             void* context) {
    std::vector<size_t> got(engines.size());
    got.resize(WaitForAnyFrame(engines.data(), engines.size(), deadline, check, context, got.data()));
    return got;
  }
  // The same without allocating: the indexes go to got[0..count), the number
  // of them is returned. The graphs' event queues are read every 100 ms of a
  // wait, not on every frame.
  static size_t WaitForAnyFrame(IVideoCapture* const* engines, size_t count, const Clock::time_point* deadline,
                                InterruptCheck check, void* context, size_t* got);

  // Waits until a video input device appears or goes, against the devices
  // there as the call begins: true with the devices there now in *devices
  // (ListDeviceInfo's), false when `deadline` (null: none) passed or `check`
  // (every 100 ms) ended the wait. Told by the platform's device interface
  // notifications, and looks by itself every kDeviceLookInterval in case the
  // platform tells nothing. Fails as ListDeviceInfo does.
  // With `known` given, the wait is against it instead (and ends at once when
  // the devices there differ from it already).
  static bool WaitForDeviceChange(std::vector<DeviceInfo>* devices, const Clock::time_point* deadline,
                                  InterruptCheck check, void* context,
                                  const std::vector<DeviceInfo>* known = nullptr);

  // After `lost` lost its device (or at any time): waits until a device with
  // its id (GetDeviceId) is there, opens it and connects it in `lost`'s
  // format, or the nearest it has, at its rate; when `lost` was capturing (or
  // lost its device while it was), starts capturing with frame numbers going
  // on from its last and waits for the first frame. Null when `deadline`
  // (null: none) passed or `check` (every 100 ms) ended the wait first, or
  // `lost` was asked to end its waits (RequestWaitEnd): *stopped is then set.
  // Fails as Open and StartCapture do.
  static std::unique_ptr<IVideoCapture> Reopen(IVideoCapture& lost, const Clock::time_point* deadline,
                                               InterruptCheck check, void* context, bool* stopped);
  // How many RequestWaitEnd calls are not withdrawn yet.
  virtual int PendingWaitEnds() const = 0;
  // The id (DeviceInfo::id) of the device the engine opened.
  virtual const std::string& GetDeviceId() const = 0;
  static constexpr std::chrono::milliseconds kDeviceLookInterval{2000};

  // The only calls another thread may make while a call is inside the engine.
  // While a request is outstanding, a wait in progress ends at once, and any
  // wait that begins ends before it blocks, with "Capturing stopped while
  // waiting for a frame"; StartCapture then stops the graph. Each request is
  // withdrawn once, by the thread that made it.
  virtual void RequestWaitEnd() = 0;
  virtual void WithdrawWaitEnd() = 0;

  // How many frames wait for the script: 0 (the default) keeps only the
  // newest, so a slow script sees the latest frame; n > 0 keeps up to n in
  // arrival order, each wait taking the oldest, and drops (and counts) those
  // that find the queue full. Frames waiting still hold their sample memory
  // (the platform copies beyond what a device can lend), never the device.
  // Throws while capturing; frames that wait are given back.
  virtual void SetQueueLength(int32_t length) = 0;
  virtual int32_t GetQueueLength() const = 0;
  // Frames since StartCapture that the engine received but could not keep (a
  // full queue, no memory for them).
  virtual int64_t GetDroppedFrames() = 0;

  // For a waiter that does not block in the engine: whether the next wait
  // would get a frame at once, without taking it; throws what a wait would
  // (not capturing, the device's trouble, a wait-end request).
  virtual bool FrameWaiting() = 0;
  // Rung from the streaming thread after every frame kept (it must not
  // block), until detached with null. Any thread; it must outlive its
  // attachment.
  virtual void SetFrameBell(FrameBell* bell) = 0;

  /* Formats and frame rates */

  // Formats of the capture pin, in capability order, leaving out capabilities
  // that are not video with a full VIDEOINFOHEADER. Does not touch the graph.
  virtual std::vector<VideoFormat> EnumerateNativeVideoFormats() = 0;
  // Reconfigure to the format at `index` of the list EnumerateNativeVideoFormats
  // would return now.
  virtual void SetNativeFormat(int32_t index) = 0;
  // Reconfigure to the nearest native format with exactly this bit count and
  // compression code, at exactly this size.
  virtual void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC) = 0;
  // The same at the rate nearest framesPerSecond (> 0): among the formats of
  // the nearest size, the one whose rates (its default, or its range) come
  // nearest, connected at that nearest rate.
  virtual void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                         double framesPerSecond) = 0;
  // SetFormat at the connected size, bit count and code.
  virtual void SetFrameRate(double framesPerSecond) = 0;
  // The bit count of the native format with this compression code nearest
  // this size (the earliest among equals), for a caller that names only the
  // code; throws FindClosestNativeFormat's message when no format has it.
  virtual int32_t OfferedBitsPerPixel(int32_t width, int32_t height, int32_t fourCC) = 0;
  // The list position of that nearest format.
  virtual int32_t FindClosestNativeFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC) = 0;

  // A native format with the rate its format block states (frames per second,
  // from AvgTimePerFrame; 0 when it states none).
  struct VideoMode {
    VideoFormat format;
    double framesPerSecond;
  };
  // EnumerateNativeVideoFormats with rates: the same list, whose positions
  // SetNativeFormat takes alike.
  virtual std::vector<VideoMode> EnumerateNativeModes() = 0;

  // The cached format, its rate, the device's name, IsConnected and IsCapturing may be read
  // from any thread at any time, also while another thread is inside the engine.
  virtual VideoFormat GetCurrentFormat() const = 0;
  // The connected format's rate, as VideoMode states it.
  virtual double GetFrameRate() const = 0;
  // Whether the graph is connected: false after a reconfiguration that
  // failed, until one succeeds; the cached format and rate are then the last
  // connection's.
  virtual bool IsConnected() const = 0;
  // The opened device's friendly name (UTF-8); empty when it has none. Set
  // once, when the engine is opened.
  virtual const std::string& GetDeviceName() const = 0;

  /* Crossbar */

  // Connector type codes of the crossbar's pins; empty without a crossbar.
  // With one, each call takes the graph apart and connects it again, stopped.
  // After a failed connection these connect first, to find the crossbar again.
  virtual std::vector<int32_t> EnumerateCrossbarInputs() = 0;
  virtual std::vector<int32_t> EnumerateCrossbarOutputs() = 0;
  // Routes the first input of inputType to the first output of outputType.
  virtual void RouteCrossBar(int32_t inputType, int32_t outputType) = 0;

  /* Controls */

  // A control of the device through IAMVideoProcAmp or IAMCameraControl on
  // the capture filter, in the device's own units (the platform's long, which
  // is 64 bits on the stand-in, 32 on Windows: kept in 64 here, never narrowed). Queried afresh for each
  // call and never kept; none of these touches the graph, so they work while
  // capturing and the frames after the call show a change.
  struct Control {
    std::string name;
    int64_t min = 0, max = 0, step = 0, defaultValue = 0, value = 0;
    bool isAuto = false;
    bool canAuto = false;
    bool canManual = true;
  };
  // The names a device may have, in list order: IAMVideoProcAmp's, then
  // IAMCameraControl's.
  static const std::vector<std::string>& ControlNames();
  // The controls the device has, in that order; empty with neither interface.
  // A control whose range or setting cannot be read is left out.
  virtual std::vector<Control> EnumerateControls() = 0;
  // The named control's range and setting. A name outside ControlNames, or
  // one the device lacks, throws a message naming it.
  virtual Control GetControl(const std::string& name) = 0;
  // Why setting `value` and/or `automatic` on the named control would be
  // refused (out of range, off the step, a mode it lacks), or "" when it would
  // not; the name as for SetControl.
  virtual std::string ControlSettingFault(const std::string& name, std::optional<int64_t> value,
                                          std::optional<bool> automatic) = 0;
  // Sets the value (manual, unless `automatic` is true) and/or the automatic
  // mode; with neither only the name is checked. A refused setting throws and
  // changes nothing.
  virtual void SetControl(const std::string& name, std::optional<int64_t> value, std::optional<bool> automatic) = 0;
};
