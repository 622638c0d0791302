// The Capture type: one object per engine, which it owns alone.
#pragma once

#include "module/compat.h"

#include <array>
#include <mutex>
#include <vector>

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
  // Engines that reopen() replaced inside a wait on the same thread (a signal
  // handler's): that wait still runs in one, so each goes when the outermost
  // call leaves. Only the holder of the turn touches it.
  std::vector<IVideoCapture*> retiredEngines;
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

// Each file of methods exports its own table, which Capture_ReadyType joins
// into the type's one in this order: the first twelve entries of the format
// table and the first six of the frame table are the type's original table,
// in its order. The connected format's attributes come with the format methods.
extern PyMethodDef Capture_formatMethods[];       // format_methods.cc
extern PyGetSetDef Capture_formatAttributes[];    // format_methods.cc
extern PyMethodDef Capture_frameMethods[];        // frame_methods.cc
extern PyMethodDef Capture_conversionMethods[];   // conversion_methods.cc
// (close, __enter__ and __exit__: capture_object.cc)
extern PyMethodDef Capture_controlMethods[];      // control_methods.cc
extern PyMethodDef Capture_frameRateMethods[];    // frame_rate_methods.cc
extern PyMethodDef Capture_frameObjectMethods[];  // frame_object.cc
extern PyMethodDef Capture_jpegMethods[];         // jpeg_methods.cc
extern PyMethodDef Capture_queueMethods[];        // queue_methods.cc
extern PyMethodDef Capture_asyncMethods[];        // async_waits.cc
extern PyMethodDef Capture_reopenMethods[];       // reopen_method.cc

// A method table's entry for Capture_name with its docstring Capture_name_doc:
// positional arguments, or keywords too.
#define CAPTURE_METHOD(name) \
  {#name, reinterpret_cast<PyCFunction>(Capture_##name), METH_VARARGS, Capture_##name##_doc}
#define CAPTURE_KEYWORD_METHOD(name)                                                               \
  {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Capture_##name)),          \
   METH_VARARGS | METH_KEYWORDS, Capture_##name##_doc}

// A frame rate argument: a finite number of frames per second above 0; false
// with TypeError or ValueError set otherwise.
bool Capture_frameRate(PyObject* value, double* framesPerSecond);
