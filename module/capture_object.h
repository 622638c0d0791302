// The Capture type: one object per engine, which it owns alone.
#pragma once

#include "module/compat.h"

#include <array>
#include <mutex>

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
  // Held to clear the engine pointer or closePending, and by a CaptureReader
  // while it reads through them without the turn.
  std::mutex engineLock;
  OldStyleExports oldStyleExports;
};

struct CaptureObject {
  PyObject_HEAD
  IVideoCapture* capture;   // set before the object is handed out; NULL once closed
  CaptureSession* session;  // set before the object is handed out
};

// The type, made once by Capture_ReadyType (false with an error set when it
// cannot be).
extern PyTypeObject* CaptureType;
bool Capture_ReadyType();

// A new Capture object with a newly constructed engine, or NULL with an error
// set (the engine's message as Orvel.error).
PyObject* Capture_New(const DeviceChoice& device);

// Sentences that several methods' docstrings share.
#define ORVEL_FRAME_ERRORS \
  "Raises Orvel.error when not capturing, or when the last wait ended without a frame."
#define ORVEL_RECONFIGURES                                                                        \
  "The graph is taken apart and connected again, stopped: capturing stops; call startCapture " \
  "again. Raises Orvel.error with the engine's message when a step fails."

// The methods, in the order of the method table, each with the docstring its
// file defines beside it.
PyObject* Capture_getWidth(CaptureObject* self, PyObject* args);
extern const char Capture_getWidth_doc[];
PyObject* Capture_getHeight(CaptureObject* self, PyObject* args);
extern const char Capture_getHeight_doc[];
PyObject* Capture_getDimensions(CaptureObject* self, PyObject* args);
extern const char Capture_getDimensions_doc[];
PyObject* Capture_getBitsPerPixel(CaptureObject* self, PyObject* args);
extern const char Capture_getBitsPerPixel_doc[];
PyObject* Capture_getFourCC(CaptureObject* self, PyObject* args);
extern const char Capture_getFourCC_doc[];
PyObject* Capture_getFormat(CaptureObject* self, PyObject* args);
extern const char Capture_getFormat_doc[];
PyObject* Capture_enumerateNativeFormats(CaptureObject* self, PyObject* args);
extern const char Capture_enumerateNativeFormats_doc[];
PyObject* Capture_setNativeFormat(CaptureObject* self, PyObject* args);
extern const char Capture_setNativeFormat_doc[];
PyObject* Capture_setFormat(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_setFormat_doc[];
PyObject* Capture_enumerateCrossbarInputs(CaptureObject* self, PyObject* args);
extern const char Capture_enumerateCrossbarInputs_doc[];
PyObject* Capture_enumerateCrossbarOutputs(CaptureObject* self, PyObject* args);
extern const char Capture_enumerateCrossbarOutputs_doc[];
PyObject* Capture_routeCrossbar(CaptureObject* self, PyObject* args);
extern const char Capture_routeCrossbar_doc[];
PyObject* Capture_startCapture(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_startCapture_doc[];
PyObject* Capture_stopCapture(CaptureObject* self, PyObject* args);
extern const char Capture_stopCapture_doc[];
PyObject* Capture_isCapturing(CaptureObject* self, PyObject* args);
extern const char Capture_isCapturing_doc[];
PyObject* Capture_nextFrame(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_nextFrame_doc[];
PyObject* Capture_reopen(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_reopen_doc[];
PyObject* Capture_getFrameAsString(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameAsString_doc[];
PyObject* Capture_getFrameAsBuffer(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameAsBuffer_doc[];
PyObject* Capture_close(CaptureObject* self, PyObject* args);
PyObject* Capture_enter(CaptureObject* self, PyObject* args);
PyObject* Capture_exit(CaptureObject* self, PyObject* args);
PyObject* Capture_getFrameTime(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameTime_doc[];
PyObject* Capture_getFrameNumber(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameNumber_doc[];
PyObject* Capture_getFrameHostTime(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameHostTime_doc[];
PyObject* Capture_enumerateNativeModes(CaptureObject* self, PyObject* args);
extern const char Capture_enumerateNativeModes_doc[];
PyObject* Capture_getFrameRate(CaptureObject* self, PyObject* args);
extern const char Capture_getFrameRate_doc[];
PyObject* Capture_setFrameRate(CaptureObject* self, PyObject* args);
extern const char Capture_setFrameRate_doc[];

// A frame rate argument: a finite number of frames per second above 0; false
// with TypeError or ValueError set otherwise.
bool Capture_frameRate(PyObject* value, double* framesPerSecond);

PyObject* Capture_setQueueLength(CaptureObject* self, PyObject* args);
extern const char Capture_setQueueLength_doc[];
PyObject* Capture_getQueueLength(CaptureObject* self, PyObject* args);
extern const char Capture_getQueueLength_doc[];
PyObject* Capture_getDroppedFrames(CaptureObject* self, PyObject* args);
extern const char Capture_getDroppedFrames_doc[];

PyObject* Capture_nextFrameAsync(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_nextFrameAsync_doc[];
PyObject* Capture_framesAsync(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_framesAsync_doc[];

PyObject* Capture_enumerateControls(CaptureObject* self, PyObject* args);
extern const char Capture_enumerateControls_doc[];
PyObject* Capture_getControl(CaptureObject* self, PyObject* args);
extern const char Capture_getControl_doc[];
PyObject* Capture_setControl(CaptureObject* self, PyObject* args, PyObject* kwargs);
extern const char Capture_setControl_doc[];
