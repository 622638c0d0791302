// The virtual card's controls (platform/card/card_ranges.h). Brightness,
// Contrast, Saturation, Gain and Exposure change the levels of the frames; a
// manual WhiteBalance tints them; a manual Focus away from the sharp setting
// blurs them; the others are kept and reported only.
#pragma once

#include <vector>

#include "platform/card/card_ranges.h"
#include "platform/video_sources/registry.h"
#include "platform/video_sources/video_controls.h"
#include "platform/video_sources/virtual_card/picture_adjustment.h"

namespace standin {

class CardControls {
 public:
  // With `overrides` in place of the card's own ranges (each at its default).
  explicit CardControls(const std::vector<ControlRangeOverride>& overrides = {});

  ControlTable& ProcAmp() { return procAmp_; }
  ControlTable& Camera() { return camera_; }
  // What the settings of now do to a frame. Any thread.
  PictureAdjustment Adjustment() const;

  // The Focus value at which the picture is sharp, and the WhiteBalance value
  // that leaves it untinted.
  static constexpr long kSharpFocus = orvel::kCardSharpFocus;
  static constexpr long kNeutralWhiteBalance = orvel::kCardNeutralWhiteBalance;

 private:
  ControlTable procAmp_;
  ControlTable camera_;
};

}  // namespace standin
