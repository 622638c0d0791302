// A frame kept alive for a script: holds one reference to the frame's sample
// memory and exports its bytes read-only, without copying.
#pragma once

#include "module/compat.h"

#include "capture/frame_memory.h"

// The type, made once by FrameBuffer_ReadyType (false with an error set when it
// cannot be).
extern PyTypeObject* FrameBufferType;
bool FrameBuffer_ReadyType();

// A new holder of `memory`, taking over the reference; NULL with an error set
// when `memory` is empty or the holder cannot be made.
PyObject* FrameBuffer_New(FrameMemory memory);

// A read-only view of the frame's bytes (a buffer object on 2, a memoryview on
// 3) that keeps `memory` alive for as long as the view lives. Takes over the
// reference; NULL with an error set on failure.
PyObject* FrameBuffer_View(FrameMemory memory);
