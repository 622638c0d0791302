/*
 * Defines the picture and lens controls of a simulated camera and turns their current settings
 * into the numbers of a picture adjustment. The constructor builds two control tables from
 * built-in ranges, after applying the caller's overrides. Adjustment() then reads both tables and
 * scales each setting relative to a neutral value.
 */
#include "platform/standin/devices/virtual_card/card_controls.h"

#include <cmath>
#include <cstdlib>

namespace standin {
namespace {

constexpr long kManual = VideoProcAmp_Flags_Manual;
constexpr long kBoth = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;

// property, min, max, step, default, flags, starts automatic
std::vector<ControlRange> ProcAmpRanges() {
  return {
      {VideoProcAmp_Brightness, -64, 64, 1, 0, kManual, false},
      {VideoProcAmp_Contrast, 0, 100, 1, 50, kManual, false},
      {VideoProcAmp_Hue, -180, 180, 1, 0, kManual, false},
      {VideoProcAmp_Saturation, 0, 200, 1, 100, kManual, false},
      {VideoProcAmp_Sharpness, 0, 10, 1, 5, kManual, false},
      {VideoProcAmp_Gamma, 100, 500, 10, 100, kManual, false},
      {VideoProcAmp_ColorEnable, 0, 1, 1, 1, kManual, false},
      {VideoProcAmp_WhiteBalance, 2800, 6500, 100, CardControls::kNeutralWhiteBalance, kBoth, true},
      {VideoProcAmp_BacklightCompensation, 0, 2, 1, 1, kManual, false},
      {VideoProcAmp_Gain, 0, 100, 1, 0, kManual, false},
  };
}

// Exposure is log2 of seconds, as DirectShow counts it: -6 is 1/64 s.
std::vector<ControlRange> CameraRanges() {
  return {
      {CameraControl_Pan, -180, 180, 1, 0, kManual, false},
      {CameraControl_Tilt, -180, 180, 1, 0, kManual, false},
      {CameraControl_Roll, -180, 180, 1, 0, kManual, false},
      {CameraControl_Zoom, 100, 400, 1, 100, kManual, false},
      {CameraControl_Exposure, -13, -1, 1, -6, kBoth, true},
      {CameraControl_Iris, 0, 100, 1, 50, kManual, false},
      {CameraControl_Focus, 0, 250, 10, CardControls::kSharpFocus, kBoth, true},
  };
}

// Matches the exposure default in CameraRanges(), and is the exposure at which light is 1 without
// gain. An override of the default does not move this reference point.
constexpr long kDefaultExposure = -6;
constexpr long kFocusPerBlurPixel = 20;

}  // namespace

// Works on its own copy of the ranges. An override replaces limits, step and default but keeps the
// flags and the automatic start. If several name the same property, the last one wins; one that
// matches no range has no effect.
static std::vector<ControlRange> Overridden(std::vector<ControlRange> ranges, const std::vector<ControlRangeOverride>& overrides,
                                     bool cameraControl) {
  for (const ControlRangeOverride& o : overrides) {
    // Property numbers of the two interfaces overlap (brightness and pan are both 0), so this flag
    // must separate them.
    if (o.cameraControl != cameraControl) continue;
    for (ControlRange& range : ranges) {
      if (range.property != o.property) continue;
      range.min = o.min;
      range.max = o.max;
      range.step = o.step;
      range.defaultValue = o.defaultValue;
    }
  }
  return ranges;
}

CardControls::CardControls(const std::vector<ControlRangeOverride>& overrides)
    : procAmp_(Overridden(ProcAmpRanges(), overrides, false)), camera_(Overridden(CameraRanges(), overrides, true)) {}

PictureAdjustment CardControls::Adjustment() const {
  // A control that is missing or automatic counts as neutral, so it leaves its part of the picture
  // unchanged.
  auto manual = [](const ControlTable& table, long property, long neutral) {
    ControlTable::Setting s;
    if (!table.Current(property, &s) || s.isAuto) return neutral;
    return s.value;
  };
  PictureAdjustment a;
  // For example, exposure -4 with gain 50 gives 2^2 * (1 + 1) = 8 times the light.
  long exposure = manual(camera_, CameraControl_Exposure, kDefaultExposure);
  long gain = manual(procAmp_, VideoProcAmp_Gain, 0);
  // Each exposure step doubles the light; full gain triples it.
  a.light = std::ldexp(1.0, static_cast<int>(exposure - kDefaultExposure)) * (1 + gain / 50.0);
  a.brightness = static_cast<int>(manual(procAmp_, VideoProcAmp_Brightness, 0));
  // Neutral 50 gives a factor of 1.0, 100 gives 2.0 and 0 gives 0.
  a.contrast = manual(procAmp_, VideoProcAmp_Contrast, 50) / 50.0;
  a.saturation = manual(procAmp_, VideoProcAmp_Saturation, 100) / 100.0;
  // Balanced for a warmer light than the scene's, the picture turns warm.
  a.warmth = static_cast<int>((manual(procAmp_, VideoProcAmp_WhiteBalance, kNeutralWhiteBalance) -
                               kNeutralWhiteBalance) / 50);
  // Distance counts on either side of sharp, and the division drops the remainder: 19 away gives
  // no blur, 30 away gives 1 pixel.
  a.blurRadius = static_cast<int>(std::labs(manual(camera_, CameraControl_Focus, kSharpFocus) - kSharpFocus) /
                                  kFocusPerBlurPixel);
  return a;
}

}  // namespace standin
