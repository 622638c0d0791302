// Small helpers every engine test uses, on either platform.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "capture/video_capture.h"

// The message of the IVideoCapture::Exception that `f` throws, or a marker.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const IVideoCapture::Exception& e) {
    return e.message;
  }
  return "<no exception>";
}

inline VideoFormat Format(int32_t width, int32_t height, int32_t bits, int32_t fourCC = 0) {
  VideoFormat f;
  f.width = width;
  f.height = height;
  f.bitsPerPixel = bits;
  f.fourCC = fourCC;
  return f;
}

inline std::ostream& operator<<(std::ostream& os, const VideoFormat& f) {
  return os << f.width << "x" << f.height << "x" << f.bitsPerPixel << " fourCC " << f.fourCC;
}
