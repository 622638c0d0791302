// The capture engine over DirectShow: device -> sample grabber -> null renderer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com_ptr.h"
#include "capture/sample_grabber_callback.h"
#include "capture/video_capture.h"
#include "platform/directshow.h"

class DShowVideoCapture : public IVideoCapture {
 public:
  // Opens the first video input device and connects the graph, stopped. Every
  // failure throws IVideoCapture::Exception and leaves nothing behind: every
  // reference released and COM uninitialised as often as it was initialised.
  DShowVideoCapture();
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

  // Formats of the capture pin, in capability order, leaving out capabilities
  // that are not video with a full VIDEOINFOHEADER. Does not touch the graph.
  std::vector<VideoFormat> EnumerateNativeVideoFormats();
  // Reconfigure to the format at `index` of the last EnumerateNativeVideoFormats
  // result; before any, `index` is the capability index itself.
  void SetNativeFormat(int32_t index);
  // Reconfigure to the nearest native format with exactly this bit count and
  // compression code, at exactly this size.
  void SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC);
  // The list position of that nearest format.
  int32_t FindClosestNativeFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC);

  // Connector type codes of the crossbar's pins; empty without a crossbar.
  // With one, each call takes the graph apart and connects it again, stopped.
  std::vector<int32_t> EnumerateCrossbarInputs();
  std::vector<int32_t> EnumerateCrossbarOutputs();
  // Routes the first input of inputType to the first output of outputType.
  void RouteCrossBar(int32_t inputType, int32_t outputType);

  VideoFormat GetCurrentFormat() const { return currentFormat; }

 private:
  struct NativeFormat {
    VideoFormat format;
    int capabilityIndex;
  };
  struct CrossbarPin {
    int32_t connectorType;
    long pinIndex;
  };

  IBaseFilter* CreateCaptureDevice(int32_t position);
  void CreateFilters();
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
  // Takes the graph apart, reads one direction's pins, connects it again.
  std::vector<CrossbarPin> ListCrossbarPins(bool inputs);
  // False when the interrupt check ended the wait.
  bool WaitForFrameEvent();
  // Reads the graph's queued events; on an error or a lost device stops
  // capturing and throws (std::bad_alloc for E_OUTOFMEMORY).
  void RaiseGraphEvents();
  // Drops what an earlier run left in the queue, so that it cannot end the next.
  void DiscardGraphEvents();
  void ForgetFrames();

  // Initialises COM on construction (throwing the ctor message on failure) and
  // uninitialises it on destruction. Declared first, so that it is destroyed
  // last: after every reference, a throwing constructor included.
  // COM's count belongs to a thread: destroyed on another thread, it leaves
  // the uninitialisation to the thread that initialised, which makes it the
  // next time it builds or destroys an engine. A thread already in the
  // multithreaded apartment (RPC_E_CHANGED_MODE) can use COM and owes nothing.
  class ComInitialization {
   public:
    ComInitialization();
    ~ComInitialization();
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;

   private:
    // The initialising thread's count of owed CoUninitialize calls; empty
    // when there is nothing to balance.
    std::shared_ptr<std::atomic<int>> owed;
  };

  ComInitialization com;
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
  VideoFormat currentFormat;
  bool capturing = false;

  // Whether the last ConnectAllFilters succeeded with no DisconnectAllFilters
  // since: only then can a run deliver frames that currentFormat describes.
  bool readyToRun = false;
  // Owned reference to the current frame; set while capturing.
  ComPtr<ISampleMemory> currentFrame;
  InterruptCheck interruptCheck = nullptr;
  void* interruptContext = nullptr;
  // The last list handed to the caller, with its capability indexes, so that a
  // position means what the caller saw; empty until one is taken.
  std::vector<NativeFormat> listedFormats;
  bool formatsListed = false;
};
