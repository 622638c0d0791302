// A V4L2 device's controls as IAMVideoProcAmp and IAMCameraControl on its
// capture filter, against the fake V4L2 device: which controls take which
// property's name, their ranges, reading and setting each with its automatic
// mode, what is refused, and a device without controls or gone.
#include <linux/videodev2.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/video_sources/v4l2/tests/fake_v4l2/fake_v4l2.h"
#include "platform/video_sources/v4l2/v4l2_cameras.h"

namespace {

// Compares what a capture filter's two control interfaces say with what the fake device behind
// them holds. Controls are registered on the fake before OpenFilter, which runs discovery, creates
// the filter and queries both interfaces into the fixture. Calls then go through Controls, which
// picks the interface from the Property row, while DeviceValue reads the fake directly, so a set
// is judged by the device and not by the filter's own answer. The same tables feed the fake and
// the expectations, and one process-wide fake is shared by the tests, so the fixture resets it
// before and after each.
constexpr char kCamera[] = "/dev/video3";
// The VideoProcAmp flags serve for both interfaces, because CameraControl's automatic and manual
// flags have the same values, 1 and 2.
constexpr long kAuto = VideoProcAmp_Flags_Auto;
constexpr long kManual = VideoProcAmp_Flags_Manual;
// HRESULT is signed: the cast turns the unsigned literal, whose top bit is set, into the negative
// number a failing call returns.
constexpr HRESULT kDeviceGone = static_cast<HRESULT>(0x8007048Fu);

// A row is both what the fake is given and what the tests expect back, so editing a number changes
// the device and the expectation together.
struct FakeControl {
  uint32_t id, type;
  // For a menu control the range is of item numbers: 0 to 3 for the exposure mode, where single
  // items inside it may still be hidden.
  int32_t min, max, step, defaultValue;
};

// A webcam's controls, as a UVC camera offers them: its exposure modes are
// manual and aperture priority only.
const FakeControl kWebcamControls[] = {
    {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0},
    {V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, 0, 95, 1, 32},
    {V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, -40, 40, 1, 0},
    {V4L2_CID_HUE_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0},
    {V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 64},
    {V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, 0, 7, 1, 2},
    {V4L2_CID_GAMMA, V4L2_CTRL_TYPE_INTEGER, 72, 500, 1, 100},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600},
    {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1},
    {V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, 0, 2, 1, 1},
    {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0},
    {V4L2_CID_AUTOGAIN, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0},
    {V4L2_CID_COLOR_KILLER, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0},
    {V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, -36000, 36000, 3600, 0},
    {V4L2_CID_TILT_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, -36000, 36000, 3600, 0},
    {V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 100, 500, 1, 100},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250},
    {V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0},
    {V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1},
};

// An ASSERT in a helper returns from the helper alone; the test that called it runs on with the
// failure recorded. The last argument, 0, sets no flags, so tests that need a read-only or
// disabled control call the fake themselves.
void AddControls(const char* path, const std::vector<FakeControl>& controls) {
  for (const FakeControl& c : controls)
    ASSERT_EQ(fake_v4l2_add_control(path, c.id, c.type, c.min, c.max, c.step, c.defaultValue, 0), 0);
}

// Of the exposure items 0 to 3, hiding automatic (0) and shutter priority (2) leaves manual (1)
// and aperture priority (3). That is why kMapped expects aperture priority as exposure's automatic
// mode.
void AddWebcamControls(const char* path) {
  AddControls(path, std::vector<FakeControl>(std::begin(kWebcamControls), std::end(kWebcamControls)));
  // Hiding names the control by its id, so it comes after the control was added.
  ASSERT_EQ(fake_v4l2_hide_menu_item(path, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO), 0);
  ASSERT_EQ(fake_v4l2_hide_menu_item(path, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY), 0);
}

// Asks the fake without going through the filter. A failed read is recorded but does not stop the
// test, as EXPECT also works in a function that returns a value.
int32_t DeviceValue(uint32_t id) {
  // If the fake writes nothing, this number comes back, and no test here expects it of a control.
  int32_t value = -12345;
  EXPECT_EQ(fake_v4l2_control(kCamera, id, &value), 0) << id;
  return value;
}

// One property: its interface, number, the V4L2 control, the control of its
// automatic mode (0: none) and that control's values for manual and automatic.
struct Property {
  const char* name;
  // Needed beside the number because the two property lists overlap: Brightness and Pan are both
  // 0.
  bool camera;
  long property;
  // With an autoId of 0 the tests expect manual as the one capability and don't read the two mode
  // values below.
  uint32_t id, autoId;
  // Plain on/off controls use 0 and 1; exposure is a menu, so its modes are item numbers, 1 and 3.
  int32_t manualMode, autoMode;
};

// Tests take rows by position: 0 is brightness, 9 pan, 12 exposure and 13 focus. A row inserted
// before one of these shifts them, so the indexes in the tests must move with it.
const Property kMapped[] = {
    {"Brightness", false, VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS, 0, 0, 0},
    {"Contrast", false, VideoProcAmp_Contrast, V4L2_CID_CONTRAST, 0, 0, 0},
    {"Hue", false, VideoProcAmp_Hue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0, 1},
    {"Saturation", false, VideoProcAmp_Saturation, V4L2_CID_SATURATION, 0, 0, 0},
    {"Sharpness", false, VideoProcAmp_Sharpness, V4L2_CID_SHARPNESS, 0, 0, 0},
    {"Gamma", false, VideoProcAmp_Gamma, V4L2_CID_GAMMA, 0, 0, 0},
    {"WhiteBalance", false, VideoProcAmp_WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
     V4L2_CID_AUTO_WHITE_BALANCE, 0, 1},
    {"BacklightCompensation", false, VideoProcAmp_BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0, 0, 0},
    {"Gain", false, VideoProcAmp_Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 0, 1},
    {"Pan", true, CameraControl_Pan, V4L2_CID_PAN_ABSOLUTE, 0, 0, 0},
    {"Tilt", true, CameraControl_Tilt, V4L2_CID_TILT_ABSOLUTE, 0, 0, 0},
    {"Zoom", true, CameraControl_Zoom, V4L2_CID_ZOOM_ABSOLUTE, 0, 0, 0},
    {"Exposure", true, CameraControl_Exposure, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO,
     V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY},
    {"Focus", true, CameraControl_Focus, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0, 1},
};

const FakeControl& FakeOf(uint32_t id) {
  for (const FakeControl& c : kWebcamControls)
    if (c.id == id) return c;
  // ADD_FAILURE is used because the fatal macros return without a value and don't compile here;
  // the first row then keeps the returned reference valid.
  ADD_FAILURE() << "no fake control " << id;
  return kWebcamControls[0];
}

// Either interface through one signature.
struct Controls {
  // Both pointers are null until OpenFilter, and stay so for an interface the filter lacks. The
  // methods below use them unchecked, so a property may be passed only when its interface is
  // there.
  ComPtr<IAMVideoProcAmp> procAmp;
  ComPtr<IAMCameraControl> camera;

  HRESULT GetRange(const Property& p, long* min, long* max, long* step, long* def, long* caps) {
    return p.camera ? camera->GetRange(p.property, min, max, step, def, caps)
                    : procAmp->GetRange(p.property, min, max, step, def, caps);
  }
  HRESULT Get(const Property& p, long* value, long* flags) {
    return p.camera ? camera->Get(p.property, value, flags) : procAmp->Get(p.property, value, flags);
  }
  HRESULT Set(const Property& p, long value, long flags) {
    return p.camera ? camera->Set(p.property, value, flags) : procAmp->Set(p.property, value, flags);
  }
};

class V4l2ControlsTest : public ::testing::Test {
 protected:
  V4l2ControlsTest() {
    // The calls table goes in before anything touches a device, and the reset then drops whatever
    // an earlier test left in the fake.
    orvel_scenario_set_v4l2_calls(fake_v4l2_calls());
    fake_v4l2_reset();
    fake_v4l2_add_device(kCamera, "Fake Webcam", 0);
    // The device needs a mode to be listed at all: discovery leaves out one without modes, and
    // OpenFilter would then find nothing.
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_YUYV, 64, 48, 1, 200);
  }
  ~V4l2ControlsTest() override {
    // Interfaces and filter are released while the fake's calls are still in place, so whatever
    // their release does reaches the fake. Only then is the fake emptied and the table taken away.
    controls = Controls();
    filter.Reset();
    fake_v4l2_reset();
    orvel_scenario_set_v4l2_calls(nullptr);
  }

  // The device as discovery finds it now, as a filter, and its interfaces
  // (each null when the filter has none).
  void OpenFilter() {
    // The empty argument excludes no device path.
    std::vector<standin::DeviceDescription> found = standin::V4l2Cameras({});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(standin::CreateV4l2CaptureFilter(found[0], IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
    // The results are not checked, since a refused interface is a valid outcome; the null pointer
    // is what tests look at.
    filter.Query(IID_IAMVideoProcAmp, controls.procAmp);
    filter.Query(IID_IAMCameraControl, controls.camera);
  }

  ComPtr<IBaseFilter> filter;
  Controls controls;
};

// Within a pass the order counts: the first read expects the default, so it precedes the sets.
// Nothing is reset between properties, which works because no two rows share a control.
TEST_F(V4l2ControlsTest, EachMappedControlHasTheDevicesRangeAndReadsAndSetsTheDevice) {
  AddWebcamControls(kCamera);
  OpenFilter();
  ASSERT_TRUE(controls.procAmp);
  ASSERT_TRUE(controls.camera);
  for (const Property& p : kMapped) {
    SCOPED_TRACE(p.name);
    const FakeControl& fake = FakeOf(p.id);
    long min, max, step, def, caps;
    ASSERT_EQ(controls.GetRange(p, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(min, fake.min);
    EXPECT_EQ(max, fake.max);
    EXPECT_EQ(step, fake.step);
    EXPECT_EQ(def, fake.defaultValue);
    EXPECT_EQ(caps, p.autoId ? kAuto | kManual : kManual);

    long value, flags;
    ASSERT_EQ(controls.Get(p, &value, &flags), S_OK);
    EXPECT_EQ(value, fake.defaultValue);
    // White balance, exposure and focus start automatic, as their mode controls default to the
    // automatic value; hue and gain default to 0 and start manual.
    bool startsAuto = p.autoId && FakeOf(p.autoId).defaultValue == p.autoMode;
    EXPECT_EQ(flags, startsAuto ? kAuto : kManual);

    // A manual value reaches the device, leaves its automatic mode, and is
    // what the device reports back.
    const long wanted = fake.max - fake.step;
    // One step below the maximum is in range and on the step grid: 245 for focus (250 - 5), 32400
    // for pan (36000 - 3600).
    ASSERT_EQ(controls.Set(p, wanted, kManual), S_OK);
    EXPECT_EQ(DeviceValue(p.id), wanted);
    if (p.autoId) {
      EXPECT_EQ(DeviceValue(p.autoId), p.manualMode);
    }
    ASSERT_EQ(controls.Get(p, &value, &flags), S_OK);
    EXPECT_EQ(value, wanted);
    EXPECT_EQ(flags, kManual);

    if (p.autoId) {
      // The minimum is a valid value unlike the one just set, so a value written by mistake would
      // show in the device: -40 against 39 for hue.
      ASSERT_EQ(controls.Set(p, fake.min, kAuto), S_OK);
      EXPECT_EQ(DeviceValue(p.autoId), p.autoMode);
      EXPECT_EQ(DeviceValue(p.id), wanted) << "in automatic mode the device picks the value";
      ASSERT_EQ(controls.Get(p, &value, &flags), S_OK);
      EXPECT_EQ(flags, kAuto);
    } else {
      // The value itself is acceptable here, so the refusal can only be about the flag.
      EXPECT_EQ(controls.Set(p, fake.min, kAuto), E_INVALIDARG);
      EXPECT_EQ(DeviceValue(p.id), wanted);
    }
  }
}

TEST_F(V4l2ControlsTest, PropertiesWithoutAControlOfTheirMeaningAreUnsupported) {
  AddWebcamControls(kCamera);  // its colour killer is no ColorEnable
  OpenFilter();
  long min, max, step, def, caps, value, flags;
  // ColorEnable is a real property without a mapped control, 99 is no property at all; both get
  // the same answer. The casts give the braced list one element type.
  for (long property : {static_cast<long>(VideoProcAmp_ColorEnable), 99L}) {
    EXPECT_EQ(controls.procAmp->GetRange(property, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(controls.procAmp->Get(property, &value, &flags), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(controls.procAmp->Set(property, 0, kManual), E_PROP_ID_UNSUPPORTED);
  }
  for (long property : {static_cast<long>(CameraControl_Roll), static_cast<long>(CameraControl_Iris)}) {
    EXPECT_EQ(controls.camera->GetRange(property, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(controls.camera->Set(property, 0, kManual), E_PROP_ID_UNSUPPORTED);
  }
}

// The cases run on one device without a reset, so each also relies on the earlier ones having left
// the defaults alone.
TEST_F(V4l2ControlsTest, RefusedSettingsChangeNothingOnTheDevice) {
  AddWebcamControls(kCamera);
  OpenFilter();
  const Property& focus = kMapped[13];
  const Property& brightness = kMapped[0];
  const Property& pan = kMapped[9];
  struct {
    const char* name;
    // A reference, so each row points into kMapped and copies nothing.
    const Property& p;
    long value, flags;
  } cases[] = {
      {"above the range", brightness, 65, kManual},
      {"below the range", brightness, -65, kManual},
      {"off the step", focus, 7, kManual},
      {"off a coarse step", pan, 100, kManual},
      {"no flag", brightness, 1, 0},
      {"both flags", focus, 10, kAuto | kManual},
      {"automatic without such a mode", brightness, 1, kAuto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Steps count from the minimum: focus takes 5 or 10 but not 7, and pan's 100 is 36100 above
    // -36000, no multiple of 3600.
    EXPECT_EQ(controls.Set(c.p, c.value, c.flags), E_INVALIDARG);
    EXPECT_EQ(DeviceValue(c.p.id), FakeOf(c.p.id).defaultValue);
    if (c.p.autoId) {
      // Focus starts automatic, so a refused manual value must not have switched that mode off
      // first.
      EXPECT_EQ(DeviceValue(c.p.autoId), FakeOf(c.p.autoId).defaultValue);
    }
  }
}

// Automatic takes the automatic item if offered, else aperture priority. Leaving an automatic mode
// takes the manual item if offered, else shutter priority.
TEST_F(V4l2ControlsTest, ExposureModesFollowTheMenuItemsTheDeviceOffers) {
  struct {
    const char* name;
    std::vector<int32_t> hidden;
    long caps;
    int32_t autoMode, manualMode;  // -1: none
  } cases[] = {
      {"every mode", {}, kAuto | kManual, V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
      {"aperture priority for auto", {V4L2_EXPOSURE_AUTO}, kAuto | kManual, V4L2_EXPOSURE_APERTURE_PRIORITY,
       V4L2_EXPOSURE_MANUAL},
      {"shutter priority for manual", {V4L2_EXPOSURE_MANUAL}, kAuto | kManual, V4L2_EXPOSURE_AUTO,
       V4L2_EXPOSURE_SHUTTER_PRIORITY},
      {"automatic only", {V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_SHUTTER_PRIORITY}, kAuto, V4L2_EXPOSURE_AUTO, -1},
      // No automatic mode to leave: the mode stays as the device has it.
      {"manual only", {V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, kManual, -1,
       V4L2_EXPOSURE_SHUTTER_PRIORITY},
  };
  const Property exposure = kMapped[12];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds the device again at the same path and counts on a fresh one: a single device
    // found, in shutter priority, with an exposure time of 250.
    fake_v4l2_add_device(kCamera, "Fake Webcam", 0);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_YUYV, 64, 48, 1, 200);
    AddControls(kCamera, {{V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250},
                          {V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, V4L2_EXPOSURE_SHUTTER_PRIORITY}});
    for (int32_t item : c.hidden) fake_v4l2_hide_menu_item(kCamera, V4L2_CID_EXPOSURE_AUTO, item);
    OpenFilter();
    ASSERT_TRUE(controls.camera);
    EXPECT_FALSE(controls.procAmp) << "no picture controls";
    long min, max, step, def, caps, value, flags;
    ASSERT_EQ(controls.GetRange(exposure, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(caps, c.caps);
    ASSERT_EQ(controls.Get(exposure, &value, &flags), S_OK);
    EXPECT_EQ(flags, kManual) << "shutter priority leaves the exposure time to the script";
    if (c.autoMode >= 0) {
      // This leaves the device in an automatic mode, so the manual set below has one to leave.
      // Without it, as in the last case, the mode stays at shutter priority although the manual
      // item is offered.
      ASSERT_EQ(controls.Set(exposure, 250, kAuto), S_OK);
      EXPECT_EQ(DeviceValue(V4L2_CID_EXPOSURE_AUTO), c.autoMode);
    } else {
      EXPECT_EQ(controls.Set(exposure, 250, kAuto), E_INVALIDARG);
    }
    if (c.manualMode >= 0) {
      // 100 differs from the default 250, so the write is visible; where manual is refused, 250
      // must remain.
      ASSERT_EQ(controls.Set(exposure, 100, kManual), S_OK);
      EXPECT_EQ(DeviceValue(V4L2_CID_EXPOSURE_AUTO), c.manualMode);
      EXPECT_EQ(DeviceValue(V4L2_CID_EXPOSURE_ABSOLUTE), 100);
    } else {
      EXPECT_EQ(controls.Set(exposure, 100, kManual), E_INVALIDARG);
      EXPECT_EQ(DeviceValue(V4L2_CID_EXPOSURE_ABSOLUTE), 250);
    }
    // The filter of this case goes before the next pass replaces the device and opens another.
    controls = Controls();
    filter.Reset();
  }
}

TEST_F(V4l2ControlsTest, ControlsTheScriptCannotSetAreNotOffered) {
  // Contrast and focus are added plain here and again below with a flag, the later definition
  // being the one that counts. Gain has a 64-bit type, which is not offered either.
  AddControls(kCamera, {{V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128},
                        {V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128},
                        {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER64, 0, 255, 1, 0},
                        {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0},
                        {V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1}});
  // Read-only and disabled ones, as a driver marks them.
  ASSERT_EQ(fake_v4l2_add_control(kCamera, V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128,
                                  V4L2_CTRL_FLAG_READ_ONLY), 0);
  ASSERT_EQ(fake_v4l2_add_control(kCamera, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0,
                                  V4L2_CTRL_FLAG_DISABLED), 0);
  OpenFilter();
  ASSERT_TRUE(controls.procAmp);
  // The automatic focus switch is still enabled, but without a usable focus value it does not
  // bring the interface.
  EXPECT_FALSE(controls.camera) << "a disabled focus is no control";
  long min, max, step, def, caps;
  EXPECT_EQ(controls.procAmp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
  EXPECT_EQ(controls.procAmp->GetRange(VideoProcAmp_Contrast, &min, &max, &step, &def, &caps),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(controls.procAmp->GetRange(VideoProcAmp_Gain, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
}

TEST_F(V4l2ControlsTest, ADeviceWithoutControlsHasNeitherInterface) {
  OpenFilter();
  EXPECT_FALSE(controls.procAmp);
  EXPECT_FALSE(controls.camera);
}

// The filter is opened while the device exists. Even GetRange fails afterwards, so ranges are not
// answered from what was read earlier.
TEST_F(V4l2ControlsTest, AGoneDeviceFailsEveryCall) {
  AddWebcamControls(kCamera);
  OpenFilter();
  ASSERT_EQ(fake_v4l2_unplug(kCamera), 0);
  for (const Property& p : {kMapped[0], kMapped[12]}) {
    SCOPED_TRACE(p.name);
    long min, max, step, def, caps, value, flags;
    EXPECT_EQ(controls.GetRange(p, &min, &max, &step, &def, &caps), kDeviceGone);
    EXPECT_EQ(controls.Get(p, &value, &flags), kDeviceGone);
    // 100 is above brightness's maximum of 64, yet the answer is the missing device: that is
    // reported ahead of the range.
    EXPECT_EQ(controls.Set(p, 100, kManual), kDeviceGone);
    // Asking for automatic where the property has no such mode is refused without the device, so
    // brightness gives E_INVALIDARG and exposure the lost device.
    EXPECT_EQ(controls.Set(p, 100, kAuto), p.autoId ? kDeviceGone : E_INVALIDARG);
  }
}

TEST_F(V4l2ControlsTest, EachCallLetsGoOfTheFileItOpened) {
  AddWebcamControls(kCamera);
  OpenFilter();
  long value, flags;
  ASSERT_EQ(controls.camera->Get(CameraControl_Focus, &value, &flags), S_OK);
  ASSERT_EQ(controls.camera->Set(CameraControl_Focus, 50, kManual), S_OK);
  // The filter and both interfaces are still alive here, so the count shows that none of them
  // keeps the device open between calls.
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0);
}

}  // namespace
