// Choosing the device: by position or friendly name, and listing them.
#include <gtest/gtest.h>

#include "capture/tests/engine_fixture.h"

namespace {

// The constructor's whole message, compared for equality below, so a change of wording in the
// engine has to be made here too.
constexpr const char* kNotFound = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";

class DeviceChoiceTest : public EngineTest {
 protected:
  // Two cards told apart by their one format; the second name is not ASCII.
  void SetUp() override {
    // The fixture's own set-up comes first; the device list is emptied after it, so the two cards
    // added next stand at positions 0 and 1.
    EngineTest::SetUp();
    orvel_scenario_clear_devices();
    int first = orvel_scenario_add_device("First Card");
    // The escapes are UTF-8 sequences of two, three and four bytes, so the name must survive
    // conversion both ways, surrogate pairs included.
    int second = orvel_scenario_add_device("Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7");
    // Clearing the formats first leaves each card with exactly one, so a width of 640 or 320 is
    // enough to tell which card was opened.
    orvel_scenario_clear_caps(first);
    orvel_scenario_add_cap(first, ORVEL_CAP_VIDEOINFO, 640, 480, 24, 0, 333333);
    orvel_scenario_clear_caps(second);
    orvel_scenario_add_cap(second, ORVEL_CAP_VIDEOINFO, 320, 240, 32, 0, 333333);
  }

  static DeviceChoice ByName(const char* name) {
    DeviceChoice choice;
    // An empty text still counts as a name: ByName("") finds no device, while a default
    // DeviceChoice opens the first card.
    choice.friendlyName = std::string(name);
    return choice;
  }
  static DeviceChoice ByPosition(int32_t position) {
    DeviceChoice choice;
    choice.position = position;
    return choice;
  }
};

TEST_F(DeviceChoiceTest, ListsFriendlyNamesInDeviceOrder) {
  EXPECT_EQ(DShowVideoCapture::ListDevices(),
            (std::vector<std::string>{"First Card", "Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7"}));
  orvel_scenario_clear_devices();
  // No devices gives an empty list, not an exception.
  EXPECT_TRUE(DShowVideoCapture::ListDevices().empty());
}

TEST_F(DeviceChoiceTest, OpensTheChosenDevice) {
  struct Case {
    DeviceChoice choice;
    int32_t width;
    const char* name;
  } cases[] = {
      {DeviceChoice(), 640, "First Card"},
      {ByPosition(1), 320, "Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7"},
      {ByName("First Card"), 640, "First Card"},
      {ByName("Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7"), 320, "Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7"},
  };
  for (const Case& c : cases) {
    engine.reset(new DShowVideoCapture(c.choice));
    EXPECT_EQ(engine->GetWidth(), c.width) << c.name;
    EXPECT_EQ(engine->GetDeviceName(), c.name);
    // The next pass constructs its engine before reset() would drop the old one, so the old one is
    // released here and two never overlap.
    engine.reset();
  }
}

TEST_F(DeviceChoiceTest, ListsPathsAndWhichDevicesAreSoftware) {
  // Only the second card gets a path of its own; the first keeps the default one, whose
  // @device:sw: prefix is how DirectShow marks software devices.
  orvel_scenario_set_device_path(1, "/dev/video3");
  const std::vector<DeviceInfo> infos = DShowVideoCapture::ListDeviceInfo();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].friendlyName, "First Card");
  EXPECT_EQ(infos[0].path, "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card");
  EXPECT_TRUE(infos[0].isVirtual);
  EXPECT_EQ(infos[1].friendlyName, "Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7");
  EXPECT_EQ(infos[1].path, "/dev/video3");
  EXPECT_FALSE(infos[1].isVirtual);
  orvel_scenario_clear_devices();
  EXPECT_TRUE(DShowVideoCapture::ListDeviceInfo().empty());
}

TEST_F(DeviceChoiceTest, APathComesBeforeAFriendlyName) {
  // The first card's friendly name is the second one's path.
  orvel_scenario_set_device_path(1, "First Card");
  DeviceChoice choice = ByName("First Card");
  // Name and path hold the same text. The name alone would open the 640 wide card, so a width of
  // 320 shows that the path was matched first.
  choice.path = std::string("First Card");
  engine.reset(new DShowVideoCapture(choice));
  EXPECT_EQ(engine->GetWidth(), 320);
  engine.reset();
  // A text that is no path falls back to the friendly name.
  choice.path = std::string("/dev/video9");
  engine.reset(new DShowVideoCapture(choice));
  EXPECT_EQ(engine->GetWidth(), 640);
}

TEST_F(DeviceChoiceTest, ADeviceWithoutAPathIsNotChosenByAnEmptyOne) {
  orvel_scenario_set_device_path(0, "");
  DeviceChoice choice = ByName("");
  // Both texts are empty: if an empty path matched the first card's empty one, a device would open
  // here instead of the constructor throwing.
  choice.path = std::string("");
  EXPECT_EQ(MessageOf([&] { DShowVideoCapture capture(choice); }), kNotFound);
  EXPECT_EQ(DShowVideoCapture::ListDeviceInfo()[0].path, "");
  EXPECT_FALSE(DShowVideoCapture::ListDeviceInfo()[0].isVirtual);
}

TEST_F(DeviceChoiceTest, NoSuchDeviceLeavesNothingBehind) {
  // Position 2 is the first one past the two cards, and negative positions do not wrap round.
  // Names must match in full and in case, so a prefix or a lower-case spelling finds nothing.
  for (const DeviceChoice& choice : {ByPosition(2), ByPosition(-1), ByPosition(INT32_MIN), ByName("first card"),
                                     ByName(""), ByName("Kamera")}) {
    EXPECT_EQ(MessageOf([&] { DShowVideoCapture capture(choice); }), kNotFound);
  }
}

// Each failure of listing has ListDevices' own message, and leaves COM as it
// found it.
TEST_F(DeviceChoiceTest, ListingFailuresNameListDevices) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"CoInitialize", "DShowVideoCapture::ListDevices - Failed to initialize COM"},
      {"CoCreateInstance(CLSID_SystemDeviceEnum)", "DShowVideoCapture::ListDevices - Could not create SystemDeviceEnum"},
      {"ICreateDevEnum::CreateClassEnumerator",
       "DShowVideoCapture::ListDevices - Could not create enumerator for the VideoInputDeviceCategory"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(orvel_fault_set(c.call, E_FAIL, 1), 0) << c.call;
    EXPECT_EQ(MessageOf([] { DShowVideoCapture::ListDevices(); }), c.message);
    // Cleared before the next pass, so that one case's fault cannot reach another's calls.
    orvel_faults_clear();
    // Zero means that initialising COM was balanced, also when a later step failed.
    EXPECT_EQ(orvel_com_depth(), 0) << c.call;
  }
  // After all the failures, a plain listing still finds both cards.
  EXPECT_EQ(DShowVideoCapture::ListDevices().size(), 2u);
}

}  // namespace
