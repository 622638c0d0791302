// The virtual card's controls, which the fake Windows device has too: every
// property of IAMVideoProcAmp and IAMCameraControl, in units a webcam driver
// might use, each at its default.
#pragma once

#include <vector>

#include "platform/controls/video_controls.h"

namespace orvel {

// The Focus value at which the card's picture is sharp, and the WhiteBalance
// value that leaves it untinted.
constexpr long kCardSharpFocus = 120;
constexpr long kCardNeutralWhiteBalance = 4600;

std::vector<ControlRange> CardProcAmpRanges();
std::vector<ControlRange> CardCameraRanges();

}  // namespace orvel
