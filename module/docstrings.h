// What help() shows: the module, its functions, the Capture type and each
// method, with arguments, result and errors. On 3 the signatures become
// __text_signature__.
#pragma once

#include "module/compat.h"

#define ORVEL_FRAME_ERRORS \
  "Raises Orvel.error when not capturing, or when the last wait ended without a frame."
#define ORVEL_RECONFIGURES                                                                        \
  "The graph is taken apart and connected again, stopped: capturing stops; call startCapture " \
  "again. Raises Orvel.error with the engine's message when a step fails."

#define Orvel_doc                                                                                 \
  "Live frames from a video capture device.\n\n"                                                  \
  "Capture() opens the first video input device (listDevices() names them all) and connects "    \
  "it to a sample grabber and a null renderer. Frames are the device's bytes in the connected "  \
  "format, unconverted, handed out without a copy. Every engine failure raises Orvel.error "    \
  "with the engine's message; one the engine does not name, with 'unexpected failure inside "  \
  "the capture engine'."

#define Orvel_Capture_doc                                                                          \
  ORVEL_DOC("Capture(*args, device=None)",                                                        \
            "Open a video input device and connect its capture graph, stopped.\n\n"               \
            "Positional arguments are ignored. device: a position in listDevices() (int) or a "   \
            "friendly name (str, matched exactly); by default the first device.\n"                \
            "Returns a new Capture object. Raises Orvel.error when there is no such device or "   \
            "the graph cannot be built, TypeError for a device of another type.")

#define Orvel_listDevices_doc                                                                     \
  ORVEL_DOC("listDevices()",                                                                      \
            "The friendly names of the video input devices, in device order: position 0 is the " \
            "device Capture() opens.\n\nReturns a list of str (empty without devices). Raises "  \
            "Orvel.error when COM or the device enumerator fails: 'DShowVideoCapture::"          \
            "ListDevices - Failed to initialize COM', '... - Could not create SystemDeviceEnum' " \
            "or '... - Could not create enumerator for the VideoInputDeviceCategory'.")

#define Capture_doc                                                                                \
  "A capture graph bound to one video input device: Capture(), not this type, makes them.\n\n"   \
  "Attributes (read-only, the connected format): width, height, dimensions, bitsPerPixel, "       \
  "fourCC. A negative height is a top-down image; fourCC 0 is uncompressed RGB.\n"                \
  "Buffer interface: memoryview(c) (and buffer(c) on Python 2) shows the current frame, "        \
  "read-only, without a copy; a view keeps its frame's bytes alive and unchanged."

#define Capture_getWidth_doc ORVEL_METHOD_DOC0("getWidth", "The connected format's width (int).")
#define Capture_getHeight_doc \
  ORVEL_METHOD_DOC0("getHeight", "The connected format's height (int; negative for a top-down image).")
#define Capture_getDimensions_doc ORVEL_METHOD_DOC0("getDimensions", "(width, height) of the connected format.")
#define Capture_getBitsPerPixel_doc \
  ORVEL_METHOD_DOC0("getBitsPerPixel", "Bits per pixel of the connected format (int).")
#define Capture_getFourCC_doc                     \
  ORVEL_METHOD_DOC0("getFourCC",                \
            "Compression code of the connected format (int): 0 for uncompressed RGB, else a FourCC " \
            "such as 0x32595559 for YUY2.")
#define Capture_getFormat_doc \
  ORVEL_METHOD_DOC0("getFormat", "The connected format as ((width, height), bitsPerPixel, fourCC).")
#define Capture_enumerateNativeFormats_doc                                                        \
  ORVEL_METHOD_DOC0("enumerateNativeFormats",                                                  \
            "The device's native formats, in its order, as a list of ((width, height), "         \
            "bitsPerPixel, fourCC). Does not touch the graph. Raises Orvel.error when the "      \
            "device's formats cannot be read.")
#define Capture_setNativeFormat_doc                                                               \
  ORVEL_METHOD_DOC("setNativeFormat", "index",                                                  \
            "Switch to the format at position index (int) of the list enumerateNativeFormats() " \
            "would return now. Returns None. " ORVEL_RECONFIGURES)
#define Capture_setFormat_doc                                                                     \
  ORVEL_METHOD_DOC("setFormat", "dimensions, bitsPerPixel, fourCC=0",                           \
            "Switch to the native format nearest dimensions (a (width, height) pair of ints) "   \
            "with exactly this bitsPerPixel and fourCC, at exactly that size. Returns None. "     \
            "Raises Orvel.error when no native format has that bit count and code, or the "      \
            "device refuses the size. " ORVEL_RECONFIGURES)
#define Capture_enumerateCrossbarInputs_doc                                                       \
  ORVEL_METHOD_DOC0("enumerateCrossbarInputs",                                                 \
            "Connector names of the crossbar's inputs (e.g. 'S-Video'), a list of str; empty "   \
            "without a crossbar. With one, the graph is reconnected, stopped.")
#define Capture_enumerateCrossbarOutputs_doc                                                      \
  ORVEL_METHOD_DOC0("enumerateCrossbarOutputs",                                                \
            "Connector names of the crossbar's outputs (e.g. 'Video Decoder'), a list of str; "  \
            "empty without a crossbar. With one, the graph is reconnected, stopped.")
#define Capture_routeCrossbar_doc                                                                 \
  ORVEL_METHOD_DOC("routeCrossbar", "input, output",                                            \
            "Route the first crossbar input named input to the first output named output "       \
            "(str, matched exactly). Returns None; nothing happens without a crossbar. Raises "  \
            "Orvel.error 'could not find desired input' (or output) for a name no pin has. "     \
            ORVEL_RECONFIGURES)
#define Capture_startCapture_doc                                                                   \
  ORVEL_METHOD_DOC_KW("startCapture", "timeout=None",                                                \
            "Run the graph and wait for its first frame, which becomes the current one.\n\n"      \
            "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. " \
            "Returns None without a "                                                            \
            "timeout; with one, True when a frame came and False when the time ran out (still "    \
            "capturing). Ctrl-C raises KeyboardInterrupt and leaves the object not capturing. "    \
            "Raises Orvel.error when the graph cannot run or a failed reconfiguration left it "     \
            "apart, or with the trouble the device met while it was already capturing; "          \
            "ValueError or TypeError for a bad timeout.")
#define Capture_stopCapture_doc \
  ORVEL_METHOD_DOC0("stopCapture", "Stop the graph; afterwards not capturing. Returns None.")
#define Capture_isCapturing_doc ORVEL_METHOD_DOC0("isCapturing", "1 while capturing, else 0.")
#define Capture_nextFrame_doc                                                                      \
  ORVEL_METHOD_DOC_KW("nextFrame", "timeout=None",                                                   \
            "Wait for a frame newer than the current one, which becomes the current one.\n\n"     \
            "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. " \
            "Returns None without a "                                                            \
            "timeout; with one, True when a frame came and False when the time ran out. "          \
            "Ctrl-C raises KeyboardInterrupt. Raises Orvel.error when not capturing, or when the " \
            "capture stopped or failed during the wait; MemoryError when the device ran out of "    \
            "memory for frames.")
#define Capture_getFrameAsString_doc                                                              \
  ORVEL_METHOD_DOC0("getFrameAsString",                                                        \
            "A copy of the current frame's bytes (str on Python 2, bytes on 3). " ORVEL_FRAME_ERRORS)
#define Capture_getFrameAsBuffer_doc                                                              \
  ORVEL_METHOD_DOC0("getFrameAsBuffer",                                                        \
            "The current frame's bytes without a copy: a read-only buffer on Python 2, "         \
            "memoryview on 3. It keeps the frame alive and unchanged for as long as it lives. "  \
            ORVEL_FRAME_ERRORS)
#define Capture_getFrameTime_doc                                                                  \
  ORVEL_METHOD_DOC0("getFrameTime",                                                               \
                    "The current frame's sample time in seconds (float), as the device stamped "  \
                    "it. " ORVEL_FRAME_ERRORS)
#define Capture_getFrameNumber_doc                                                                \
  ORVEL_METHOD_DOC0("getFrameNumber",                                                             \
                    "The current frame's number (int) counted since startCapture: the first "     \
                    "frame is 1, and every frame the device delivered counts, so a gap shows "    \
                    "frames this script never saw. " ORVEL_FRAME_ERRORS)
#define Capture_close_doc                                                                         \
  ORVEL_METHOD_DOC0("close",                                                                      \
                    "Stop capturing and release the graph and the device now. Frames already "   \
                    "exported stay readable. Afterwards every method and attribute raises "       \
                    "Orvel.error; closing again does nothing. Returns None.")
#define Capture_enter_doc \
  ORVEL_METHOD_DOC0("__enter__", "Returns the object itself: `with Orvel.Capture() as c:`.")
#define Capture_exit_doc \
  ORVEL_METHOD_DOC("__exit__", "exc_type, exc, traceback", "Closes the object (see close()); returns False.")
