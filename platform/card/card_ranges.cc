/*
 * Builds the two control tables, one for picture controls and one for camera controls, as rows of
 * limits, default and flags. Each call returns a new vector, so a caller may change its copy
 * without touching another's.
 */
#include "platform/card/card_ranges.h"

namespace orvel {
namespace {

constexpr long kManual = VideoProcAmp_Flags_Manual;
// Only the rows with both flags start automatic; a row with kManual alone must keep its last field
// false.
constexpr long kBoth = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;

}  // namespace

// property, min, max, step, default, flags, starts automatic
std::vector<ControlRange> CardProcAmpRanges() {
  // Defaults lie on their own step grid, counted from the minimum: white balance is 2800 + 18 *
  // 100 = 4600.
  return {
      {VideoProcAmp_Brightness, -64, 64, 1, 0, kManual, false},
      {VideoProcAmp_Contrast, 0, 100, 1, 50, kManual, false},
      {VideoProcAmp_Hue, -180, 180, 1, 0, kManual, false},
      {VideoProcAmp_Saturation, 0, 200, 1, 100, kManual, false},
      {VideoProcAmp_Sharpness, 0, 10, 1, 5, kManual, false},
      {VideoProcAmp_Gamma, 100, 500, 10, 100, kManual, false},
      {VideoProcAmp_ColorEnable, 0, 1, 1, 1, kManual, false},
      {VideoProcAmp_WhiteBalance, 2800, 6500, 100, kCardNeutralWhiteBalance, kBoth, true},
      {VideoProcAmp_BacklightCompensation, 0, 2, 1, 1, kManual, false},
      {VideoProcAmp_Gain, 0, 100, 1, 0, kManual, false},
  };
}

// Exposure is log2 of seconds, as DirectShow counts it: -6 is 1/64 s.
std::vector<ControlRange> CardCameraRanges() {
  // Focus moves in tens from 0, so the sharp value, 120, is reached exactly, at the twelfth step.
  return {
      {CameraControl_Pan, -180, 180, 1, 0, kManual, false},
      {CameraControl_Tilt, -180, 180, 1, 0, kManual, false},
      {CameraControl_Roll, -180, 180, 1, 0, kManual, false},
      {CameraControl_Zoom, 100, 400, 1, 100, kManual, false},
      {CameraControl_Exposure, -13, -1, 1, -6, kBoth, true},
      {CameraControl_Iris, 0, 100, 1, 50, kManual, false},
      {CameraControl_Focus, 0, 250, 10, kCardSharpFocus, kBoth, true},
  };
}

}  // namespace orvel
