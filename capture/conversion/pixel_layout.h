// How the frames of the formats a device may deliver lie in memory, which the
// picture conversions and the JPEG encoding read alike.
#pragma once

#include <cstddef>

#include "capture/video_capture.h"

enum class PixelLayout { kRgb24, kRgb32, kYuy2, kUyvy, kYvyu, kNv12, kNv21, kI420, kYv12, kGrey, kMjpg };

// false for a format of none of these: uncompressed RGB of another bit count
// (fourCC 0), or another FourCC.
bool FindPixelLayout(const VideoFormat& format, PixelLayout* layout);

struct FrameExtent {
  size_t stride;  // bytes from one row of the first plane to the next (MJPG: 0)
  size_t needed;  // bytes a whole frame occupies (MJPG: any, 0)
};

FrameExtent FrameExtentOf(PixelLayout layout, size_t width, size_t rows);
