// The Capture type: one object per engine, which it owns alone.
#pragma once

#include "module/compat.h"

#include <array>

#include "capture/video_capture.h"
#include "module/call_gate.h"
#include "module/fork_guard.h"

// Frames handed to Python 2's old buffer slots, which have no release call: the
// object keeps each alive itself (see Capture_getreadbuffer).
class OldStyleExports {
 public:
  // Keeps `memory` unless it is one of the frames already kept; then the
  // oldest kept frame is let go.
  void Keep(FrameMemory memory);

 private:
  // A per-frame loop of buffer(c) keeps at most this many frames alive: a
  // consumer on another thread (a write with the interpreter lock released)
  // stays safe while this object moves three frames further, and the cost is
  // bounded (4 frames of 1080p RGB32 are 33 MB). The source never waits for
  // them: its pool replaces a block someone holds with a new one.
  static constexpr size_t kFrames = 4;
  std::array<FrameMemory, kFrames> frames_;
  size_t next_ = 0;
};

// The C++ side of a Capture object.
struct CaptureSession {
  CallGate gate;
  // An object inherited through fork() never calls its engine.
  unsigned forkGeneration = OrvelForkGeneration();
  bool Inherited() const { return forkGeneration != OrvelForkGeneration(); }
  bool closePending = false;  // close() inside a wait on the same thread
  OldStyleExports oldStyleExports;
};

struct CaptureObject {
  PyObject_HEAD
  IVideoCapture* capture;   // set before the object is handed out; NULL once closed
  CaptureSession* session;  // set before the object is handed out
};

extern PyTypeObject CaptureType;

// A new Capture object with a newly constructed engine, or NULL with an error
// set (the engine's message as Orvel.error).
PyObject* Capture_New(const DeviceChoice& device);

// The methods, in the order of the method table.
PyObject* Capture_getWidth(CaptureObject* self, PyObject* args);
PyObject* Capture_getHeight(CaptureObject* self, PyObject* args);
PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args);
PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args);
PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args);
PyObject* Capture_getFormat(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateNativeFormats(CaptureObject* self, PyObject* args);
PyObject* Capture_setNativeFormat(CaptureObject* self, PyObject* args);
PyObject* Capture_setFormat(CaptureObject* self, PyObject* args, PyObject* kwargs);
PyObject* Capture_enumerateCrossbarInputs(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateCrossbarOutputs(CaptureObject* self, PyObject* args);
PyObject* Capture_routeCrossbar(CaptureObject* self, PyObject* args);
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs);
PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args);
PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args);
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs);
PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args);
PyObject* Capture_close(CaptureObject* self, PyObject* args);
PyObject* Capture_enter(CaptureObject* self, PyObject* args);
PyObject* Capture_exit(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameTime(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameNumber(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameHostTime(CaptureObject* self, PyObject* args);
PyObject* Capture_enumerateNativeModes(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameRate(CaptureObject* self, PyObject* args);
PyObject* Capture_setFrameRate(CaptureObject* self, PyObject* args);

// A frame rate argument: a finite number of frames per second above 0; false
// with TypeError or ValueError set otherwise.
bool Capture_frameRate(PyObject* value, double* framesPerSecond);

PyObject* Capture_enumerateControls(CaptureObject* self, PyObject* args);
PyObject* Capture_getControl(CaptureObject* self, PyObject* args);
PyObject* Capture_setControl(CaptureObject* self, PyObject* args, PyObject* kwargs);
