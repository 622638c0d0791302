#include "platform/video_sources/virtual_card/card_controls.h"

#include <cmath>
#include <cstdlib>

#include "platform/card/card_ranges.h"

namespace standin {
namespace {

constexpr long kDefaultExposure = -6;
constexpr long kFocusPerBlurPixel = 20;

}  // namespace

static std::vector<ControlRange> Overridden(std::vector<ControlRange> ranges, const std::vector<ControlRangeOverride>& overrides,
                                     bool cameraControl) {
  for (const ControlRangeOverride& o : overrides) {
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
    : procAmp_(Overridden(orvel::CardProcAmpRanges(), overrides, false)),
      camera_(Overridden(orvel::CardCameraRanges(), overrides, true)) {}

PictureAdjustment CardControls::Adjustment() const {
  auto manual = [](const ControlTable& table, long property, long neutral) {
    ControlTable::Setting s;
    if (!table.Current(property, &s) || s.isAuto) return neutral;
    return s.value;
  };
  PictureAdjustment a;
  long exposure = manual(camera_, CameraControl_Exposure, kDefaultExposure);
  long gain = manual(procAmp_, VideoProcAmp_Gain, 0);
  // Each exposure step doubles the light; full gain triples it.
  a.light = std::ldexp(1.0, static_cast<int>(exposure - kDefaultExposure)) * (1 + gain / 50.0);
  a.brightness = static_cast<int>(manual(procAmp_, VideoProcAmp_Brightness, 0));
  a.contrast = manual(procAmp_, VideoProcAmp_Contrast, 50) / 50.0;
  a.saturation = manual(procAmp_, VideoProcAmp_Saturation, 100) / 100.0;
  // Balanced for a warmer light than the scene's, the picture turns warm.
  a.warmth = static_cast<int>((manual(procAmp_, VideoProcAmp_WhiteBalance, kNeutralWhiteBalance) -
                               kNeutralWhiteBalance) / 50);
  a.blurRadius = static_cast<int>(std::labs(manual(camera_, CameraControl_Focus, kSharpFocus) - kSharpFocus) /
                                  kFocusPerBlurPixel);
  return a;
}

}  // namespace standin
