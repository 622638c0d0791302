// One frame as a JPEG file's bytes, from every format a device may deliver.
//
// MJPG frames are already JPEGs: the caller hands their bytes out unchanged
// and never calls EncodeJpeg for them. Everything else is encoded with
// libjpeg-turbo at 4:2:0: YUV frames through their own planes (limited range
// widened to JPEG's full range on the way), RGB frames straight from their
// rows, gray frames as one-component JPEGs. Pure functions, callable from any
// thread at once (the module calls them with the interpreter lock released).
#pragma once

#include <cstddef>
#include <memory>

#include "capture/video_capture.h"

// Whether a frame of `format` is a JPEG already (MJPG).
bool IsJpegFormat(const VideoFormat& format);

// What an encoding works in (the encoder, the frame's planes, the output),
// handed on to the next encoding once its result is let go.
struct JpegScratch;
struct JpegScratchRelease {
  void operator()(JpegScratch* scratch) const;
};

// A JPEG's bytes, [data, data + size), valid while this lives.
struct JpegBytes {
  std::unique_ptr<JpegScratch, JpegScratchRelease> scratch;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// Encodes one frame of `format`, [frame, frame + frameSize), at `quality`
// (1 to 100). Throws IVideoCapture::Exception for a format it cannot encode
// (MJPG included), a frame shorter than its format needs, or a failure of the
// encoder.
JpegBytes EncodeJpeg(const VideoFormat& format, const unsigned char* frame, size_t frameSize, int quality);
