// The contract between the scripting module and the capture engine.
#pragma once

#include <cstdint>
#include <string>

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

// An engine that captures frames from one device. Not copyable. Calls come one
// at a time, from any thread (a caller with several threads takes turns, e.g.
// through a CallGate); frames arrive on the platform's streaming thread and are
// handed over inside the engine.
class IVideoCapture {
 public:
  // The engine's one failure type. Deliberately not a std::exception, so only a
  // handler for this type catches it. Carries only its text, which it owns.
  class Exception {
   public:
    explicit Exception(const char* text) : message(text ? text : "") {}
    std::string message;
  };

  IVideoCapture() = default;
  IVideoCapture(const IVideoCapture&) = delete;
  IVideoCapture& operator=(const IVideoCapture&) = delete;
  virtual ~IVideoCapture() {}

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
  virtual int32_t GetCurrentFrameSize() = 0;
  // Fields of the cached format of the connected stream; never fail.
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  virtual int32_t GetFourCC() = 0;
};
