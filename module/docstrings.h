// What help() shows: the module, its functions, the Capture type and each
// method, with arguments, result and errors. On 3 the signatures become
// __text_signature__.
#pragma once

#include "module/compat.h"

// The macros here are only text: string pieces that the compiler joins into one docstring where a
// macro is used. Sentences that several methods need are macros of their own, so one edit changes
// the help of each method that includes them. Joining adds nothing between pieces, so each has to
// bring its own space or line break. Expansion happens at the point of use, which means a shared
// piece must be defined before that point, not before the macro that mentions it. The format
// macros wrap a signature and a body, while the module and type texts are plain literals.
#define ORVEL_FRAME_ERRORS \
  "Raises Orvel.error when not capturing, or when the last wait ended without a frame."
// Shared by setNativeFormat, setFormat, setFrameRate and routeCrossbar. The two crossbar listings
// word it themselves, because they reconnect only when there is a crossbar.
#define ORVEL_RECONFIGURES                                                                        \
  "The graph is taken apart and connected again, stopped: capturing stops; call startCapture " \
  "again. Raises Orvel.error with the engine's message when a step fails."

// A plain literal, since a module has no signature to show. The quoted 'unexpected failure'
// message has to stay word for word what the engine wrapper raises, or scripts that look for it
// are misled.
#define Orvel_doc                                                                                 \
  "Live frames from a video capture device.\n\n"                                                  \
  "Capture() opens the first video input device (listDevices() names them all) and connects "    \
  "it to a sample grabber and a null renderer. Frames are the device's bytes in the connected "  \
  "format, unconverted, handed out without a copy; getFrameAsBGR(), getFrameAsRGB(), "          \
  "getFrameAsGray() and getFrameAsArray() convert them. Every engine failure raises "          \
  "Orvel.error with the engine's message; one the engine does not name, with 'unexpected "    \
  "failure inside the capture engine'.\n\n"                                                    \
  "listDeviceInfo() gives each device's path, hostTime() the clock frames are stamped on, "      \
  "waitAny() waits for frames of several devices at once, fourcc() and fourccName() translate " \
  "compression codes and their names."

// Because *args swallows positional arguments, device works only as a keyword: Capture(1) opens
// the first device, while Capture(device=1) asks for the second. A string is taken as a path first
// and as a friendly name after that, which matters when two devices share a name.
#define Orvel_Capture_doc                                                                          \
  ORVEL_DOC("Capture(*args, device=None)",                                                        \
            "Open a video input device and connect its capture graph, stopped.\n\n"               \
            "Positional arguments are ignored. device: a position in listDevices() (int), or a "  \
            "device's path from listDeviceInfo() or else its friendly name (str, matched "        \
            "exactly); by default the first device.\n"                                            \
            "Returns a new Capture object (its methods: help(Orvel.CaptureType)). Raises Orvel.error when there is no such device or "   \
            "the graph cannot be built, TypeError for a device of another type.")

// The list positions are the numbers that Capture(device=...) accepts, so the order is part of the
// contract. The first quoted message is split over two literals after 'DShowVideoCapture::', so a
// search for the whole message does not find it here.
#define Orvel_listDevices_doc                                                                     \
  ORVEL_DOC("listDevices()",                                                                      \
            "The friendly names of the video input devices, in device order: position 0 is the " \
            "device Capture() opens.\n\nReturns a list of str (empty without devices). Raises "  \
            "Orvel.error when COM or the device enumerator fails: 'DShowVideoCapture::"          \
            "ListDevices - Failed to initialize COM', '... - Could not create SystemDeviceEnum' " \
            "or '... - Could not create enumerator for the VideoInputDeviceCategory'.")

// The same words stand beside the function in module/device_functions.cc; a change to one has to
// be made in the other to keep them equal.
#define Orvel_hostTime_doc                                                                        \
  ORVEL_DOC("hostTime()",                                                                         \
            "The host's monotonic clock in seconds (float): CLOCK_MONOTONIC on Linux, "           \
            "QueryPerformanceCounter on Windows. getFrameHostTime() reads the same clock.")

// A module function's positional-only mark, where signatures can show one.
#if ORVEL_PY3
#define ORVEL_POSITIONAL_ONLY ", /"
#else
// Python 2 has no syntax for positional-only parameters, so nothing is added there: the signature
// reads fourcc(name) on 2 and fourcc(name, /) on 3.
#define ORVEL_POSITIONAL_ONLY ""
#endif

// The example worked through: 'Y' is 0x59, 'U' is 0x55 and '2' is 0x32, so 0x59 + 0x55 * 256 +
// 0x59 * 65536 + 0x32 * 16777216 = 844715353.
#define Orvel_fourcc_doc                                                                          \
  ORVEL_DOC("fourcc(name" ORVEL_POSITIONAL_ONLY ")",                                                                       \
            "The compression code (int) of a FourCC's 4 characters, lowest byte first: "          \
            "fourcc('YUY2') is 844715353. Raises ValueError unless name is 4 ASCII characters.")

// Undoes fourcc() for codes with printable characters. The other two results do not go back
// through it: 'RGB' has 3 characters and '0x00000003' has 10, and fourcc() takes exactly 4.
#define Orvel_fourccName_doc                                                                      \
  ORVEL_DOC("fourccName(code" ORVEL_POSITIONAL_ONLY ")",                                                                   \
            "The name of a compression code (int): its 4 characters ('YUY2' for 844715353), "     \
            "'RGB' for 0 (uncompressed RGB), or hex such as '0x00000003' when they are not "      \
            "printable.")

// Also written out in module/device_functions.cc, where the dict is built; the three keys named
// here must be the ones set there.
#define Orvel_listDeviceInfo_doc                                                                  \
  ORVEL_DOC("listDeviceInfo()",                                                                   \
            "The video input devices in listDevices() order, one dict each: 'name' (the "         \
            "friendly name), 'path' (a name that stays the device's own while others come and "   \
            "go, which Capture(device=...) also takes), 'virtual' (bool: a software device, not " \
            "hardware). Devices are listed in the order they appeared, oldest first.")

// An object listed twice in captures appears at most once in the result. A timeout gives an empty
// list, which is false in a condition, so a script can test the result directly without comparing
// lengths.
#define Orvel_waitAny_doc                                                                         \
  ORVEL_DOC("waitAny(captures, timeout=None)",                                                    \
            "Wait until at least one of captures (a sequence of capturing Capture objects) has "   \
            "a frame newer than its current one; on each that has one, that frame becomes the "   \
            "current one, as nextFrame() does, and the others keep theirs.\n\n"                   \
            "timeout: seconds (a number >= 0) or None for no limit. Returns the objects that got " \
            "a frame, a list in the given order, each once; [] when the time ran out. Ctrl-C raises "        \
            "KeyboardInterrupt. Raises Orvel.error when one is not capturing, or its capture "     \
            "stopped or failed during the wait; MemoryError when a device ran out of memory for " \
            "frames.")

// Describes the type, whereas Orvel_Capture_doc describes the function that makes its objects;
// this one has no signature because the type is not what a script calls.
#define Capture_doc                                                                                \
  "A capture graph bound to one video input device: Capture(), not this type, makes them.\n\n"   \
  "Attributes (read-only, the connected format): width, height, dimensions, bitsPerPixel, "       \
  "fourCC. A negative height is a top-down image; fourCC 0 is uncompressed RGB.\n"                \
  "Buffer interface: memoryview(c) (and buffer(c) on Python 2) shows the current frame, "        \
  "read-only, without a copy; a view keeps its frame's bytes alive and unchanged."

#define Capture_getWidth_doc ORVEL_METHOD_DOC0("getWidth", "The connected format's width (int).")
// The sign is kept, so a script that computes a size from it has to take the absolute value first,
// as getFrameAsArray does for its row count.
#define Capture_getHeight_doc \
  ORVEL_METHOD_DOC0("getHeight", "The connected format's height (int; negative for a top-down image).")
#define Capture_getDimensions_doc ORVEL_METHOD_DOC0("getDimensions", "(width, height) of the connected format.")
#define Capture_getBitsPerPixel_doc \
  ORVEL_METHOD_DOC0("getBitsPerPixel", "Bits per pixel of the connected format (int).")
// 0x32595559 is the hex form of 844715353, the number in the fourcc() text; the bytes read from
// the lowest up spell Y, U, Y, 2.
#define Capture_getFourCC_doc                     \
  ORVEL_METHOD_DOC0("getFourCC",                \
            "Compression code of the connected format (int): 0 for uncompressed RGB, else a FourCC " \
            "such as 0x32595559 for YUY2.")
// The three parts come in the order of setFormat's first three parameters and have the shape of an
// entry of enumerateNativeFormats(), so the result can be compared with that list directly.
#define Capture_getFormat_doc \
  ORVEL_METHOD_DOC0("getFormat", "The connected format as ((width, height), bitsPerPixel, fourCC).")
// An entry's position is what setNativeFormat takes as its index, so the device's own order must
// be kept and not sorted.
#define Capture_enumerateNativeFormats_doc                                                        \
  ORVEL_METHOD_DOC0("enumerateNativeFormats",                                                  \
            "The device's native formats, in its order, as a list of ((width, height), "         \
            "bitsPerPixel, fourCC). Does not touch the graph. Raises Orvel.error when the "      \
            "device's formats cannot be read.")
// The word "now" matters: the index refers to the list as it stands at the time of the call, so a
// position remembered from an earlier listing fits only while the list is unchanged.
#define Capture_setNativeFormat_doc                                                               \
  ORVEL_METHOD_DOC("setNativeFormat", "index",                                                  \
            "Switch to the format at position index (int) of the list enumerateNativeFormats() " \
            "would return now. Returns None. " ORVEL_RECONFIGURES)
#if ORVEL_PY3
// CPython reads __text_signature__ from this line: $self marks the bound object and is hidden in
// help(), the slash ends the positional-only parameters, and the star makes frameRate
// keyword-only.
#define ORVEL_SET_FORMAT_SIGNATURE "setFormat($self, dimensions, bitsPerPixel, fourCC=0, /, *, frameRate=None)"
#else
// Python 2 can write neither the slash nor the star and has no __text_signature__, so there this
// line is merely read by people.
#define ORVEL_SET_FORMAT_SIGNATURE "setFormat(dimensions, bitsPerPixel, fourCC=0, frameRate=None)"
#endif
// "Nearest" picks the native format and "exactly" is the size then asked of it. Asking for 650 x
// 480 when 640 x 480 is the nearest format still requests 650 x 480, which the device may refuse.
// The rate only decides among formats of that nearest size; it never outweighs the size.
#define Capture_setFormat_doc                                                                     \
  ORVEL_DOC(ORVEL_SET_FORMAT_SIGNATURE,                                                         \
            "Switch to the native format nearest dimensions (a (width, height) pair of ints) "   \
            "with exactly this bitsPerPixel and fourCC, at exactly that size. fourCC: an int or " \
            "its 4 characters ('YUY2'). frameRate: frames per second (a number > 0); among the "  \
            "formats of the nearest size, the one whose rate comes nearest is connected at that " \
            "nearest rate; None keeps the format's own. Returns None. Raises Orvel.error when "   \
            "no native format has that bit count and code, or the device refuses the size; "      \
            "ValueError for a name that is not 4 ASCII characters or a rate not above 0. "        \
            ORVEL_RECONFIGURES)
// AvgTimePerFrame counts units of 100 nanoseconds, so a rate is 10000000 divided by it: 333333
// gives about 30.00003, which is why rates should be compared with a tolerance. Positions match
// enumerateNativeFormats(), so an index found here suits setNativeFormat too.
#define Capture_enumerateNativeModes_doc                                                          \
  ORVEL_METHOD_DOC0("enumerateNativeModes",                                                    \
            "The native formats with their frame rates: a list of ((width, height), "            \
            "bitsPerPixel, fourCC, framesPerSecond), at the positions of "                       \
            "enumerateNativeFormats(), the rate a float from the format's AvgTimePerFrame (0.0 " \
            "when it states none). Does not touch the graph. Raises Orvel.error when the "      \
            "device's formats cannot be read.")
// 0.0 stands for "not stated" and not for a stopped device; a script that divides by the rate to
// get a frame's duration must test for it first.
#define Capture_getFrameRate_doc                                                                  \
  ORVEL_METHOD_DOC0("getFrameRate",                                                            \
            "The connected format's frame rate in frames per second (float; 0.0 when it states " \
            "none).")
// With a format whose range is 5 to 30, asking for 20 connects at 20, while asking for 60 ends at
// 30 if nothing nearer is offered. getFrameRate() tells which rate was connected.
#define Capture_setFrameRate_doc                                                                  \
  ORVEL_METHOD_DOC("setFrameRate", "framesPerSecond",                                           \
            "Connect the current size and format at the frame rate nearest framesPerSecond (a "  \
            "number > 0) that the device offers: exactly that rate when a format's range holds " \
            "it. Returns None. Raises ValueError for a rate not above 0. " ORVEL_RECONFIGURES)
// Unlike the format listings, this one can touch the graph: with a crossbar, listing the inputs
// during capture ends the capture, and startCapture has to be called again.
#define Capture_enumerateCrossbarInputs_doc                                                       \
  ORVEL_METHOD_DOC0("enumerateCrossbarInputs",                                                 \
            "Connector names of the crossbar's inputs (e.g. 'S-Video'), a list of str; empty "   \
            "without a crossbar. With one, the graph is reconnected, stopped.")
// Has the same side effect as the listing of inputs, so a script should read both lists before it
// starts capturing.
#define Capture_enumerateCrossbarOutputs_doc                                                      \
  ORVEL_METHOD_DOC0("enumerateCrossbarOutputs",                                                \
            "Connector names of the crossbar's outputs (e.g. 'Video Decoder'), a list of str; "  \
            "empty without a crossbar. With one, the graph is reconnected, stopped.")
// Names are matched from the first pin on, so when two connectors carry the same name only the
// first can be chosen. The names come from the two listing methods and have to be passed
// unchanged, upper and lower case included.
#define Capture_routeCrossbar_doc                                                                 \
  ORVEL_METHOD_DOC("routeCrossbar", "input, output",                                            \
            "Route the first crossbar input named input to the first output named output "       \
            "(str, matched exactly). Returns None; nothing happens without a crossbar. Raises "  \
            "Orvel.error 'could not find desired input' (or output) for a name no pin has. "     \
            ORVEL_RECONFIGURES)
// The result means something only with a timeout: without one, success returns None, which is
// false in a condition. False does not undo the start, so after a timeout the script either waits
// on with nextFrame or calls stopCapture.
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
// Documented as the ints 1 and 0, not as True and False; both work in a condition, but they print
// differently.
#define Capture_isCapturing_doc ORVEL_METHOD_DOC0("isCapturing", "1 while capturing, else 0.")
// Follows startCapture's rule for timeout and result. It differs on Ctrl-C: startCapture promises
// to leave the object not capturing, and this text makes no such promise.
#define Capture_nextFrame_doc                                                                      \
  ORVEL_METHOD_DOC_KW("nextFrame", "timeout=None",                                                   \
            "Wait for a frame newer than the current one, which becomes the current one.\n\n"     \
            "timeout: seconds (a real number >= 0, counted from the call) or None for no limit. " \
            "Returns None without a "                                                            \
            "timeout; with one, True when a frame came and False when the time ran out. "          \
            "Ctrl-C raises KeyboardInterrupt. Raises Orvel.error when not capturing, or when the " \
            "capture stopped or failed during the wait; MemoryError when the device ran out of "    \
            "memory for frames.")
// The copy stands apart from the frame, so it suits data kept for long; getFrameAsBuffer avoids
// the copy but holds on to the frame's memory.
#define Capture_getFrameAsString_doc                                                              \
  ORVEL_METHOD_DOC0("getFrameAsString",                                                        \
            "A copy of the current frame's bytes (str on Python 2, bytes on 3). " ORVEL_FRAME_ERRORS)
// Each view that a script stores keeps a whole frame in memory, so a long list of views grows by a
// full frame for every entry.
#define Capture_getFrameAsBuffer_doc                                                              \
  ORVEL_METHOD_DOC0("getFrameAsBuffer",                                                        \
            "The current frame's bytes without a copy: a read-only buffer on Python 2, "         \
            "memoryview on 3. It keeps the frame alive and unchanged for as long as it lives. "  \
            ORVEL_FRAME_ERRORS)
// This is the device's own stamp. It isn't on the clock of hostTime(), so the two must not be
// subtracted from each other; getFrameHostTime is the one for that.
#define Capture_getFrameTime_doc                                                                  \
  ORVEL_METHOD_DOC0("getFrameTime",                                                               \
                    "The current frame's sample time in seconds (float), as the device stamped "  \
                    "it. " ORVEL_FRAME_ERRORS)
// Numbers 2 and then 5 mean that frames 3 and 4 were delivered but not seen: 5 - 2 - 1 = 2. The
// count begins again with each startCapture, so numbers from two runs cannot be compared.
#define Capture_getFrameNumber_doc                                                                \
  ORVEL_METHOD_DOC0("getFrameNumber",                                                             \
                    "The current frame's number (int) counted since startCapture: the first "     \
                    "frame is 1, and every frame the device delivered counts, so a gap shows "    \
                    "frames this script never saw. " ORVEL_FRAME_ERRORS)
// Two devices with frames at 12.500 and 12.517 received them 17 milliseconds apart. The moment is
// that of arrival, so it includes whatever delay the device had before delivering.
#define Capture_getFrameHostTime_doc                                                              \
  ORVEL_METHOD_DOC0("getFrameHostTime",                                                           \
                    "When the current frame reached Orvel, in seconds (float) on the clock of "  \
                    "Orvel.hostTime(), the same for every device, so frames of several devices " \
                    "can be lined up. " ORVEL_FRAME_ERRORS)
// Ends the texts of the three control methods. The same definition stands in
// module/control_methods.cc, and C++ allows a macro to be defined twice in one translation unit
// only with identical tokens, so both have to change together.
#define ORVEL_CONTROL_UNITS                                                                       \
  "Values are ints in the device's own units, as its driver reports them. Controls never stop " \
  "or reconnect the graph: capturing goes on, and the next frames show a change."
// The keys named here are the ones Capture_controlDict builds in module/control_methods.cc; a key
// added or renamed there has to be carried over to this text.
#define Capture_enumerateControls_doc                                                             \
  ORVEL_METHOD_DOC0("enumerateControls",                                                          \
                    "The device's picture and camera controls, in the order Brightness, Contrast, " \
                    "Hue, Saturation, Sharpness, Gamma, ColorEnable, WhiteBalance, "               \
                    "BacklightCompensation, Gain, Pan, Tilt, Roll, Zoom, Exposure, Iris, Focus: a " \
                    "list of dicts with keys name, min, max, step, default, value (ints but name), " \
                    "auto and canAuto (bools); empty for a device without controls. "               \
                    ORVEL_CONTROL_UNITS)
// Gives the present setting only. The limits and canAuto come from enumerateControls(), which a
// script needs before it can choose a valid value.
#define Capture_getControl_doc                                                                    \
  ORVEL_METHOD_DOC("getControl", "name",                                                          \
                   "The named control's setting as (value, auto). Raises Orvel.error for a name "  \
                   "that is no control's or a control the device lacks. " ORVEL_CONTROL_UNITS)
// "Setting nothing" holds because the method asks the engine for a fault before it calls
// SetControl. With min 0 and step 8, 16 is on the step and 20 is off it. An int beyond 32 bits
// raises ValueError as well.
#define Capture_setControl_doc                                                                    \
  ORVEL_METHOD_DOC_KW("setControl", "name, value=None, auto=None",                                \
                      "Set the named control's value (by hand, unless auto is true) and/or its "   \
                      "automatic mode; returns None. Raises ValueError, setting nothing, for a "  \
                      "value outside [min, max] or off the step, or a mode the control lacks; "    \
                      "Orvel.error for a name that is no control's or a control the device "      \
                      "lacks. " ORVEL_CONTROL_UNITS)
// Ends the texts of the four converting methods and brings ORVEL_FRAME_ERRORS with it, so they
// must not add that piece again. The last literal starts with a space because ORVEL_FRAME_ERRORS
// ends at its full stop. A copy of this definition stands in module/conversion_methods.cc.
#define ORVEL_PICTURE                                                                           \
  "Packed rows, top row first, whatever the device's row order, padding or format (RGB24, "   \
  "RGB32, YUY2, UYVY, YVYU, NV12, NV21, I420, GREY/Y800; MJPG decoded; YUV read as BT.601 limited range). " \
  "Converted with the interpreter lock released. " ORVEL_FRAME_ERRORS                           \
  " Raises Orvel.error naming the FourCC for a format it cannot convert."
// A pure red pixel is stored as 0, 0, 255. The height is taken without its sign, so 640 x -480
// gives 921600 bytes.
#define Capture_getFrameAsBGR_doc                                                                 \
  ORVEL_METHOD_DOC0("getFrameAsBGR",                                                              \
                    "The current frame as a new picture of width x |height| x 3 bytes, blue, "    \
                    "green, red (bytes on Python 3, str on 2). " ORVEL_PICTURE)
// The same size as the BGR picture with the first and third byte of each pixel exchanged: pure red
// is 255, 0, 0.
#define Capture_getFrameAsRGB_doc                                                                 \
  ORVEL_METHOD_DOC0("getFrameAsRGB",                                                              \
                    "The current frame as a new picture of width x |height| x 3 bytes, red, "     \
                    "green, blue (bytes on Python 3, str on 2). " ORVEL_PICTURE)
// Full range means that limited-range luma is stretched: 16 becomes 0 and 235 becomes 255, since
// (235 - 16) * 255 / 219 = 255. The raw luma bytes of a YUV frame therefore differ from this
// picture.
#define Capture_getFrameAsGray_doc                                                                \
  ORVEL_METHOD_DOC0("getFrameAsGray",                                                             \
                    "The current frame as a new picture of width x |height| bytes of full-range " \
                    "luma (bytes on Python 3, str on 2). " ORVEL_PICTURE)
// The default in the signature repeats the "BGR" that Capture_getFrameAsArray starts from, and the
// shapes follow ConversionMethods_newArray: (480, 640, 3) for a colour order, (480, 640) for gray.
#define Capture_getFrameAsArray_doc                                                               \
  ORVEL_METHOD_DOC_KW("getFrameAsArray", "order='BGR'",                                           \
                      "The current frame as a new, writable, C-contiguous numpy.uint8 array of "  \
                      "shape (h, w, 3) for order 'BGR' or 'RGB', (h, w) for 'GRAY'. numpy is "    \
                      "imported only by this call: ImportError without it; ValueError for "       \
                      "another order. " ORVEL_PICTURE)
// Closing twice is harmless by contract, so a script may call close() inside a with block that
// closes the object again at its end.
#define Capture_close_doc                                                                         \
  ORVEL_METHOD_DOC0("close",                                                                      \
                    "Stop capturing and release the graph and the device now. Frames already "   \
                    "exported stay readable. Afterwards every method and attribute raises "       \
                    "Orvel.error; closing again does nothing. Returns None.")
#define Capture_enter_doc \
  ORVEL_METHOD_DOC0("__enter__", "Returns the object itself: `with Orvel.Capture() as c:`.")
// Returning False lets an exception from the with block go on to the caller; a true result would
// swallow it.
#define Capture_exit_doc \
  ORVEL_METHOD_DOC("__exit__", "exc_type, exc, traceback", "Closes the object (see close()); returns False.")
