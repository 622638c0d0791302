// Turning a frame's raw bytes into a picture a script can use: packed rows,
// top row first, in BGR, RGB or gray, from every format a device may deliver.
//
// YUV is read as BT.601 limited range (what webcams send); gray is full-range
// luma whatever the source. Pure functions: no lock, no state, callable from
// any thread at once (the module calls them with the interpreter lock
// released).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/video_capture.h"

enum class PixelOrder { kBgr, kRgb, kGray };

// 3 for BGR and RGB, 1 for gray.
int BytesPerPixel(PixelOrder order);

// The bytes of `format`'s picture in `order`: width x |height| x BytesPerPixel.
// Throws IVideoCapture::Exception, naming the FourCC, for a format it cannot
// convert, and for a size it cannot hold.
size_t ConvertedFrameSize(const VideoFormat& format, PixelOrder order);

// Converts one frame of `format`, [frame, frame + frameSize), into `out`,
// which has ConvertedFrameSize(format, order) bytes. Throws
// IVideoCapture::Exception for a format it cannot convert, a frame shorter than
// its format needs, or an MJPG frame that does not decode to the format's size.
void ConvertFrame(const VideoFormat& format, const unsigned char* frame, size_t frameSize, PixelOrder order,
                  unsigned char* out);

// A FourCC as a script would write it: 'YUY2', or its number when its four
// bytes are not printable.
std::string FourccText(int32_t fourCC);
