// Orvel.Mode: a native format with its frame rate, still the tuple
// ((width, height), bitsPerPixel, fourCC, framesPerSecond) it always was.
#pragma once

#include "module/compat.h"

#include <vector>

#include "capture/video_capture.h"

// Makes the class and puts it in the module's dict as "Mode"; false with an
// error set. Needs the dict's fourccName.
bool OrvelMakeModeType(PyObject* moduleDict);

// A new Mode, or NULL with an error set.
PyObject* OrvelMode_New(const IVideoCapture::VideoMode& mode);

// The list enumerateNativeModes returns for `modes`, rates rounded as it
// rounds them (frame_rate_methods.cc), or NULL with an error set.
PyObject* OrvelModeList(const std::vector<IVideoCapture::VideoMode>& modes);
