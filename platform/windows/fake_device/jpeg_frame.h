// MJPG frames of the fake device: real JPEGs of a flat grey picture whose level
// stands for the frame, as the raw formats' bytes do. Only in a build with
// libjpeg-turbo (scripts/build-windows-libs.sh); without it the device offers
// no MJPG format.
#pragma once

#include <windows.h>

namespace fake {

bool CanEncodeJpeg();

// A JPEG of width x height pixels of grey `level` in [out, out + capacity);
// its length, or 0 when it cannot be made or does not fit.
long EncodeFlatJpeg(int width, int height, BYTE level, BYTE* out, long capacity);

}  // namespace fake
