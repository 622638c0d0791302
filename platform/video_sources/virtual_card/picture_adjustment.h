// What the virtual card's controls do to a frame it has drawn: applied to the
// finished frame, so the drawing itself knows nothing of them.
#pragma once

#include "platform/video_sources/virtual_card/picture.h"

namespace standin {

struct PictureAdjustment {
  double light = 1;       // exposure times gain: scales every level
  int brightness = 0;     // added to every level
  double contrast = 1;    // around mid grey
  double saturation = 1;  // colour's distance from grey
  int warmth = 0;         // red up and blue down by this much (negative: cooler)
  int blurRadius = 0;     // out of focus: a box of this many pixels each way

  bool IsNeutral() const {
    return light == 1 && brightness == 0 && contrast == 1 && saturation == 1 && warmth == 0 && blurRadius == 0;
  }
};

// Adjusts a frame of `format` (RGB24, RGB32 or YUY2; others are left alone)
// whose rows are `stride` bytes apart, in place.
void AdjustPicture(BYTE* frame, const FrameFormat& format, long stride, const PictureAdjustment& adjustment);

}  // namespace standin
