// Sample memory on Windows: the grabber's BufferCB lends the sample's own buffer
// for the length of the call, so AcquireSampleMemory copies each frame once
// into a block of the calling streaming thread's own pool (platform/sample_pool.h).
#pragma once

#include <cstdint>

#include "platform/sample_pool.h"

namespace orvel_windows {

// Frames dropped for want of a block (any time).
int64_t DroppedFrames();

}  // namespace orvel_windows
