// The virtual camera's picture with the "bars" option and in MJPG: eight
// vertical bars of full-intensity colours, left to right white, yellow, cyan,
// green, magenta, red, blue, black, each a whole eighth of the width (the last
// takes what is left). Raw formats carry them as RGB bytes or, for YUV, as
// BT.601 limited-range values; MJPG as a JPEG of the RGB picture.
#pragma once

#include <spa/param/video/raw.h>

#include <cstdint>
#include <vector>

namespace camera_picture {

struct Rgb {
  uint8_t r, g, b;
};

extern const Rgb kBars[8];

// The bars in a frame of `format` at `width` x `height` whose first plane's
// rows are `stride` bytes apart (NV12's chroma rows likewise, I420's at half
// of it), chroma taken from each pair's left pixel.
void DrawBars(spa_video_format format, uint32_t width, uint32_t height, uint32_t stride, uint8_t* bytes);

// The bars as a baseline 4:2:0 JPEG, with a comment segment right after the
// start marker holding 8 bytes, for the frame's sequence number (little
// endian) at kJpegSequenceAt. Empty when the encoder fails.
std::vector<uint8_t> BarsJpeg(uint32_t width, uint32_t height);
constexpr size_t kJpegSequenceAt = 6;

}  // namespace camera_picture
