// Orvel.Frame: one frame with its number, stamps and format, holding its own
// memory; and the iterator of Capture.frames().
#pragma once

#include "module/capture_object.h"

// Makes the Frame type and the frame iterator's, and enters Frame in the
// module's dictionary as Orvel.Frame; false with an error set.
bool Frame_Register(PyObject* moduleDict);
