// MJPG frames of the fake device: real JPEGs of the colour bars the raw
// formats show, under a grey band whose level stands for the frame. Only in a build with
// libjpeg-turbo (scripts/build-windows-libs.sh); without it the device offers
// no MJPG format.
#pragma once

#include <windows.h>

namespace fake {

bool CanEncodeJpeg();

// A JPEG of width x height pixels in [out, out + capacity): the bars, their
// top eighth grey `level`. Its length, or 0 when it cannot be made or does
// not fit.
long EncodeBarsJpeg(int width, int height, BYTE level, BYTE* out, long capacity);

}  // namespace fake
