// The engine's controls against a capture device: the same tests over the
// stand-in's virtual card and, under Windows (Wine), the fake capture filter
// DLL. What the card's controls do to its picture is in card_controls_test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/dshow_video_capture.h"
#include "capture/tests/device_fixture.h"
#include "capture/tests/engine_expectations.h"
#include "capture/tests/test_device.h"

using Control = DShowVideoCapture::Control;

// These two operators stand outside the unnamed namespace because gtest and std::vector find them
// by argument-dependent lookup. That searches the global namespace, where DShowVideoCapture lives,
// and ignores names that are merely visible through an unnamed one.
static bool operator==(const Control& a, const Control& b) {
  return a.name == b.name && a.min == b.min && a.max == b.max && a.step == b.step &&
         a.defaultValue == b.defaultValue && a.value == b.value && a.isAuto == b.isAuto && a.canAuto == b.canAuto &&
         a.canManual == b.canManual;
}

// Lets gtest print a failed comparison in readable form, also for the elements of a vector;
// without it the message would show raw bytes.
static std::ostream& operator<<(std::ostream& os, const Control& c) {
  return os << c.name << " [" << c.min << ", " << c.max << "] step " << c.step << " default " << c.defaultValue
            << " value " << c.value << (c.isAuto ? " auto" : " manual") << (c.canAuto ? " canAuto" : "")
            << (c.canManual ? " canManual" : "");
}

namespace {

class ControlsTest : public DeviceFixture {
 protected:
  // Null means that the device has no such control. The pointer leads into expected_, so the next
  // call, which refills that vector, leaves an earlier result dangling.
  const Control* Expected(const std::string& name) {
    expected_ = device->Controls();
    for (const Control& c : expected_)
      if (c.name == name) return &c;
    return nullptr;
  }

 private:
  std::vector<Control> expected_;
};

TEST_F(ControlsTest, EnumerateListsTheDevicesControlsInInterfaceOrder) {
  std::vector<Control> listed = Open().EnumerateControls();
  EXPECT_EQ(listed, device->Controls());
  // The order is the interfaces' own, whatever subset the device has.
  const std::vector<std::string>& names = DShowVideoCapture::ControlNames();
  // Positions in the name table must not fall from one listed control to the next. A device with
  // Brightness, Gain and Exposure gives 0, 9 and 14.
  size_t last = 0;
  for (const Control& c : listed) {
    size_t at = 0;
    while (at < names.size() && names[at] != c.name) ++at;
    // A name outside the table runs the search to its end; stopping here keeps that position out
    // of `last`.
    ASSERT_LT(at, names.size()) << c.name;
    EXPECT_GE(at, last) << c.name;
    last = at;
  }
}

// The names are spelled out because the test above takes its order from ControlNames itself and
// could not notice a change there. The first ten belong to IAMVideoProcAmp, the seven from Pan on
// to IAMCameraControl.
TEST_F(ControlsTest, ControlNamesAreThoseOfBothInterfaces) {
  EXPECT_EQ(DShowVideoCapture::ControlNames(),
            (std::vector<std::string>{"Brightness", "Contrast", "Hue", "Saturation", "Sharpness", "Gamma",
                                      "ColorEnable", "WhiteBalance", "BacklightCompensation", "Gain", "Pan", "Tilt",
                                      "Roll", "Zoom", "Exposure", "Iris", "Focus"}));
}

// Every control name: one the device has is read, set by hand to each end of
// its range and, where it has one, switched to automatic and back.
class ControlTableTest : public ControlsTest, public ::testing::WithParamInterface<std::string> {};

// The steps build on each other: the value left by one block is what the next one expects to find.
TEST_P(ControlTableTest, GetSetRangeAndAuto) {
  const Control* expected = Expected(GetParam());
  DShowVideoCapture& capture = Open();
  if (!expected) {
    // A control the device lacks is named in the message.
    EXPECT_EQ(MessageOf([&] { capture.GetControl(GetParam()); }),
              "DShowVideoCapture::GetControl - The device has no " + GetParam() + " control");
    EXPECT_EQ(MessageOf([&] { capture.SetControl(GetParam(), 0, std::nullopt); }),
              "DShowVideoCapture::SetControl - The device has no " + GetParam() + " control");
    return;
  }
  EXPECT_EQ(capture.GetControl(GetParam()), *expected);

  // The order matters: the loop ends on min + step, which the check after the switch to automatic
  // relies on. A range of 0 to 255 in steps of 5 is set to 255, 0 and then 5. The range must hold
  // at least one step.
  for (int64_t value : {expected->max, expected->min, expected->min + expected->step}) {
    capture.SetControl(GetParam(), value, std::nullopt);
    Control now = capture.GetControl(GetParam());
    EXPECT_EQ(now.value, value);
    EXPECT_FALSE(now.isAuto) << "a value set by hand is manual";
  }

  if (expected->canAuto) {
    capture.SetControl(GetParam(), std::nullopt, true);
    Control now = capture.GetControl(GetParam());
    EXPECT_TRUE(now.isAuto);
    EXPECT_EQ(now.value, expected->min + expected->step) << "switching mode keeps the value";
    capture.SetControl(GetParam(), std::nullopt, false);
    EXPECT_FALSE(capture.GetControl(GetParam()).isAuto);
    // Value and mode in one call: both must take effect, so a value given along with automatic is
    // neither ignored nor a reason to turn manual.
    capture.SetControl(GetParam(), expected->defaultValue, true);
    now = capture.GetControl(GetParam());
    EXPECT_TRUE(now.isAuto);
    EXPECT_EQ(now.value, expected->defaultValue);
  } else {
    // Asks for the fault without setting anything; the text comes back bare, with no method name
    // before it.
    EXPECT_EQ(capture.ControlSettingFault(GetParam(), std::nullopt, true), GetParam() + " has no automatic mode");
  }
  // Neither value nor mode: nothing changes.
  Control before = capture.GetControl(GetParam());
  capture.SetControl(GetParam(), std::nullopt, std::nullopt);
  EXPECT_EQ(capture.GetControl(GetParam()), before);
}

// The control's name becomes the test's suffix. gtest accepts letters, digits and underscores
// there, so a name with a space would need converting first.
INSTANTIATE_TEST_SUITE_P(EveryName, ControlTableTest, ::testing::ValuesIn(DShowVideoCapture::ControlNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(ControlsTest, ARefusedSettingThrowsAndChangesNothing) {
  DShowVideoCapture& capture = Open();
  for (const Control& c : device->Controls()) {
    SCOPED_TRACE(c.name);
    const std::string range = c.name + " takes values from " + std::to_string(c.min) + " to " + std::to_string(c.max);
    struct Case {
      int64_t value;
      std::string fault;
    };
    // One below and one above the range: for 0 to 255 these are -1 and 256.
    std::vector<Case> cases = {{c.min - 1, range + ", not " + std::to_string(c.min - 1)},
                               {c.max + 1, range + ", not " + std::to_string(c.max + 1)}};
    // With a step of 1 no value inside the range can be off the grid. With 0 to 255 in steps of 5,
    // the value 1 is in range but refused for its step.
    if (c.step > 1)
      cases.push_back({c.min + 1, c.name + " takes values in steps of " + std::to_string(c.step) + " from " +
                                      std::to_string(c.min) + ", not " + std::to_string(c.min + 1)});
    for (const Case& k : cases) {
      // A bad value is refused whichever mode comes with it, automatic included, and the mode must
      // not be applied on its own.
      for (std::optional<bool> mode : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        Control before = capture.GetControl(c.name);
        // Both ways of asking must agree: ControlSettingFault returns the text, SetControl throws
        // it behind its own name.
        EXPECT_EQ(capture.ControlSettingFault(c.name, k.value, mode), k.fault);
        EXPECT_EQ(MessageOf([&] { capture.SetControl(c.name, k.value, mode); }),
                  "DShowVideoCapture::SetControl - " + k.fault);
        EXPECT_EQ(capture.GetControl(c.name), before) << "a refused setting changed the control";
      }
    }
  }
}

TEST_F(ControlsTest, UnknownAndMisspelledNamesAreNamedInTheMessage) {
  DShowVideoCapture& capture = Open();
  // Names are matched exactly, so a different case or a trailing space makes a name unknown. That
  // is another message than the one for a known control which the device lacks.
  for (const char* name : {"Exposure2", "brightness", "Brightness ", "", "WhiteBalanceAuto"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MessageOf([&] { capture.GetControl(name); }),
              std::string("DShowVideoCapture::GetControl - There is no control named ") + name);
    EXPECT_EQ(MessageOf([&] { capture.SetControl(name, 0, std::nullopt); }),
              std::string("DShowVideoCapture::SetControl - There is no control named ") + name);
    // An unknown name is thrown here, not returned as a fault, and the message carries
    // SetControl's name.
    EXPECT_EQ(MessageOf([&] { capture.ControlSettingFault(name, 0, std::nullopt); }),
              std::string("DShowVideoCapture::SetControl - There is no control named ") + name);
  }
}

TEST_F(ControlsTest, ASetWhileCapturingKeepsCapturingAndTheNextFramesShowIt) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  // One frame first, so that there is a frame number to count from.
  capture.WaitForNextFrame();
  const int64_t before = capture.GetCurrentFrameStamp().number;
  capture.SetControl("Brightness", 40, std::nullopt);
  EXPECT_TRUE(capture.IsCapturing());
  // The third wait brings a frame drawn after the set at the latest: the
  // first takes the newest frame, which may have come before the set, and
  // the second may take the one that was being drawn then.
  for (int i = 0; i < 3; ++i) capture.WaitForNextFrame();
  // At least, not exactly: each wait moves on by one frame or more, since frames that came between
  // waits may be skipped.
  EXPECT_GE(capture.GetCurrentFrameStamp().number, before + 3);
  EXPECT_TRUE(capture.IsCapturing());
  std::vector<unsigned char> frame(capture.GetCurrentFrame(), capture.GetCurrentFrame() + capture.GetCurrentFrameSize());
  // Empty when the picture cannot tell its brightness; the setting is then checked by reading the
  // control back.
  std::optional<int32_t> shown = device->BrightnessShown(frame);
  if (shown) {
    EXPECT_EQ(*shown, 40);
  }
  EXPECT_EQ(capture.GetControl("Brightness").value, 40);
  capture.StopCapture();
}

}  // namespace
