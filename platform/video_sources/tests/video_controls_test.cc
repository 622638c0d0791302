// The capture filter's IAMVideoProcAmp and IAMCameraControl as COM objects:
// identity, references, and what a driver would answer.
#include "platform/video_sources/virtual_card/card_controls.h"
#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

using VideoControlsTest = CardTest;

// COM identity: whichever interface a caller starts from, asking for IBaseFilter gives the same
// pointer, and asking for the other control interface gives the pointer that the filter itself
// gave.
TEST_F(VideoControlsTest, BothInterfacesBelongToTheCaptureFilter) {
  Open();
  ComPtr<IAMVideoProcAmp> procAmp;
  ComPtr<IAMCameraControl> camera;
  ASSERT_EQ(capture->QueryInterface(IID_IAMVideoProcAmp, procAmp.ReceiveVoid()), S_OK);
  ASSERT_EQ(capture->QueryInterface(IID_IAMCameraControl, camera.ReceiveVoid()), S_OK);
  // Each leads back to the filter, and to the other.
  ComPtr<IBaseFilter> back;
  ASSERT_EQ(procAmp->QueryInterface(IID_IBaseFilter, back.ReceiveVoid()), S_OK);
  EXPECT_EQ(back.Get(), capture.Get());
  ComPtr<IAMCameraControl> other;
  ASSERT_EQ(procAmp->QueryInterface(IID_IAMCameraControl, other.ReceiveVoid()), S_OK);
  EXPECT_EQ(other.Get(), camera.Get());
  // They hold the filter: it outlives the engine's own reference.
  back.Reset();
  other.Reset();
  capture.Reset();
  card.Reset();
  capturePin.Reset();
  config.Reset();
  // procAmp and camera are the references this test still holds, so the call below works only if
  // an interface reference keeps the whole filter alive.
  long value = 0, flags = 0;
  EXPECT_EQ(camera->Get(CameraControl_Exposure, &value, &flags), S_OK);
  // The untouched state: the default exposure, in automatic mode.
  EXPECT_EQ(value, -6);
  EXPECT_EQ(flags, CameraControl_Flags_Auto);
}

TEST_F(VideoControlsTest, ACardWithoutControlsOffersNeither) {
  // Set before Open(), so that the card is opened from a description without controls.
  device.hasControls = false;
  Open();
  ComPtr<IAMVideoProcAmp> procAmp;
  ComPtr<IAMCameraControl> camera;
  EXPECT_EQ(capture->QueryInterface(IID_IAMVideoProcAmp, procAmp.ReceiveVoid()), E_NOINTERFACE);
  EXPECT_EQ(capture->QueryInterface(IID_IAMCameraControl, camera.ReceiveVoid()), E_NOINTERFACE);
  // The capture pin has neither: controls belong to the filter.
  EXPECT_EQ(capturePin->QueryInterface(IID_IAMVideoProcAmp, procAmp.ReceiveVoid()), E_NOINTERFACE);
}

TEST_F(VideoControlsTest, AnswersAsADriverDoes) {
  Open();
  ComPtr<IAMVideoProcAmp> procAmp;
  ASSERT_EQ(capture->QueryInterface(IID_IAMVideoProcAmp, procAmp.ReceiveVoid()), S_OK);
  long min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
  // The default lies on the step: 4600 = 2800 + 18 * 100. The capability flags say that this
  // property takes either mode.
  ASSERT_EQ(procAmp->GetRange(VideoProcAmp_WhiteBalance, &min, &max, &step, &def, &caps), S_OK);
  EXPECT_EQ(min, 2800);
  EXPECT_EQ(max, 6500);
  EXPECT_EQ(step, 100);
  EXPECT_EQ(def, 4600);
  EXPECT_EQ(caps, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual);

  // 42 names no property. All three methods answer with the same property error, which differs
  // from the E_INVALIDARG that a bad value gets further down.
  EXPECT_EQ(procAmp->GetRange(42, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(procAmp->Get(42, &value, &flags), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(procAmp->Set(42, 0, VideoProcAmp_Flags_Manual), E_PROP_ID_UNSUPPORTED);
  // One missing output pointer is enough for E_POINTER, even when the property exists.
  EXPECT_EQ(procAmp->GetRange(VideoProcAmp_Gain, nullptr, &max, &step, &def, &caps), E_POINTER);
  EXPECT_EQ(procAmp->Get(VideoProcAmp_Gain, &value, nullptr), E_POINTER);

  // Refused settings change nothing.
  struct Refused {
    // Each entry breaks one rule: the range, the modes the property has, the step, or exactly one
    // mode flag per call.
    long property, value, flags;
  } refused[] = {
      {VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_Brightness, -65, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto},   // manual only
      {VideoProcAmp_Gamma, 105, VideoProcAmp_Flags_Manual},    // off the step of 10
      {VideoProcAmp_WhiteBalance, 4600, 0},                    // no mode
      {VideoProcAmp_WhiteBalance, 4600, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.property);
    // Read afresh for each entry, so the check compares with the state just before the refused
    // call and doesn't depend on the defaults.
    long before = 0, beforeFlags = 0;
    ASSERT_EQ(procAmp->Get(r.property, &before, &beforeFlags), S_OK);
    EXPECT_EQ(procAmp->Set(r.property, r.value, r.flags), E_INVALIDARG);
    ASSERT_EQ(procAmp->Get(r.property, &value, &flags), S_OK);
    EXPECT_EQ(value, before);
    EXPECT_EQ(flags, beforeFlags);
  }
  // An accepted setting changes value and mode together: 3000 is two steps above 2800, and the
  // manual flag replaces the former mode.
  ASSERT_EQ(procAmp->Set(VideoProcAmp_WhiteBalance, 3000, VideoProcAmp_Flags_Manual), S_OK);
  ASSERT_EQ(procAmp->Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
  EXPECT_EQ(value, 3000);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
}

// What the card's settings mean for its picture, before any frame is drawn.
TEST(CardControls, DefaultsAndAutomaticModesLeaveThePictureAlone) {
  // Used directly, without a filter or a graph: Adjustment() turns the current settings into what
  // the picture needs.
  standin::CardControls controls;
  EXPECT_TRUE(controls.Adjustment().IsNeutral());
  // Exposure, white balance and focus are given values that would alter the picture in manual
  // mode. Because they are set as automatic, the adjustment has to stay neutral.
  ASSERT_EQ(controls.Camera().Set(CameraControl_Exposure, -1, CameraControl_Flags_Auto), S_OK);
  ASSERT_EQ(controls.ProcAmp().Set(VideoProcAmp_WhiteBalance, 6500, VideoProcAmp_Flags_Auto), S_OK);
  ASSERT_EQ(controls.Camera().Set(CameraControl_Focus, 0, CameraControl_Flags_Auto), S_OK);
  EXPECT_TRUE(controls.Adjustment().IsNeutral()) << "automatic modes follow the scene";
  // The same focus value, 0, now with the manual flag: the mode alone turns the blur on.
  ASSERT_EQ(controls.Camera().Set(CameraControl_Focus, 0, CameraControl_Flags_Manual), S_OK);
  EXPECT_EQ(controls.Adjustment().blurRadius, 6);
  ASSERT_EQ(controls.Camera().Set(CameraControl_Exposure, -8, CameraControl_Flags_Manual), S_OK);
  // Two steps below the default of -6, each halving the light: 1 / 2 / 2 = 0.25. This is a power
  // of two, so an exact comparison of doubles holds.
  EXPECT_EQ(controls.Adjustment().light, 0.25);
  // Resetting the camera side is enough for a neutral picture, as the white balance left on the
  // other side is automatic.
  controls.Camera().Reset();
  EXPECT_TRUE(controls.Adjustment().IsNeutral());
}

}  // namespace
}  // namespace filters_test
