// Choosing the device: by position or friendly name, and listing them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "capture/device_identity.h"
#include "capture/tests/engine_fixture.h"

namespace {

// What the constructor throws for a position, path or name that matches no device.
constexpr const char* kNotFound = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";

// The width of the opened engine tells which card was chosen: 640 is the first, 320 the second.
// Tests that add cards give them widths of their own where the choice matters.
class DeviceChoiceTest : public EngineTest {
 protected:
  // Two cards told apart by their one format; the second name is not ASCII.
  void SetUp() override {
    EngineTest::SetUp();
    // The base fixture's setup runs first, then its devices are cleared, so the two cards added
    // here take positions 0 and 1, which the tests use as plain numbers.
    orvel_scenario_clear_devices();
    int first = orvel_scenario_add_device("First Card");
    // The name holds UTF-8 sequences of two, three and four bytes, so a conversion that handles
    // just the shorter ones is caught.
    int second = orvel_scenario_add_device("Kamera \xc3\xbc\xe2\x82\xac\xf0\x9f\x93\xb7");
    // The formats a new card starts with are removed, else the engine could pick one of them and
    // the width would no longer identify the card.
    orvel_scenario_clear_caps(first);
    orvel_scenario_add_cap(first, ORVEL_CAP_VIDEOINFO, 640, 480, 24, 0, 333333);
    orvel_scenario_clear_caps(second);
    orvel_scenario_add_cap(second, ORVEL_CAP_VIDEOINFO, 320, 240, 32, 0, 333333);
  }

  // Sets the friendly name alone; a test that wants a path as well adds it to the result.
  static DeviceChoice ByName(const char* name) {
    DeviceChoice choice;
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
  // No devices is an empty list, not an exception.
  orvel_scenario_clear_devices();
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
    // Closed before the next round, because reset(new ...) builds the new engine before it
    // destroys the old one and two would be open at once.
    engine.reset();
  }
}

TEST_F(DeviceChoiceTest, ListsPathsAndWhichDevicesAreSoftware) {
  // Just the second card gets a path of its own. The first keeps its software device path, so the
  // list shows one virtual device and one that is not.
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
  // The same text goes in as path and as name, so both cards match and the width shows which match
  // won.
  DeviceChoice choice = ByName("First Card");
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
  choice.path = std::string("");
  EXPECT_EQ(MessageOf([&] { DShowVideoCapture capture(choice); }), kNotFound);
  EXPECT_EQ(DShowVideoCapture::ListDeviceInfo()[0].path, "");
  EXPECT_FALSE(DShowVideoCapture::ListDeviceInfo()[0].isVirtual);
}

TEST_F(DeviceChoiceTest, NoSuchDeviceLeavesNothingBehind) {
  // The cards are at 0 and 1, so 2 is the first position past the end, and negative positions do
  // not count from the back or fall back to the default. Names must match whole and in case:
  // neither "first card" nor the beginning "Kamera" finds a card.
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
    // Stops the test if the fault could not be set, since the listing would then succeed and the
    // checks below would mislead.
    ASSERT_EQ(orvel_fault_set(c.call, E_FAIL, 1), 0) << c.call;
    EXPECT_EQ(MessageOf([] { DShowVideoCapture::ListDevices(); }), c.message);
    // Cleared before the next case, so that one failure cannot hide another that comes later in
    // the listing.
    orvel_faults_clear();
    // The depth is back at zero even when the failure came after COM was initialized, so that
    // initialization was undone on the way out.
    EXPECT_EQ(orvel_com_depth(), 0) << c.call;
  }
  // After all the failures a plain listing still finds both cards.
  EXPECT_EQ(DShowVideoCapture::ListDevices().size(), 2u);
}

TEST(DeviceIdTest, ComesFromTheDevicePathElseTheDisplayName) {
  struct Case {
    const char* devicePath;
    const char* displayName;
    const char* id;
  } cases[] = {
      // A Windows interface path: its device instance, whichever interface of it.
      {"\\\\?\\USB#VID_046D&PID_0825&MI_00#6&2A3C&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
       "@device:pnp:\\\\?\\usb#vid_046d&pid_0825&mi_00#6&2a3c&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
       "usb#vid_046d&pid_0825&mi_00#6&2a3c&0&0000"},
      {"\\\\?\\usb#vid_1&pid_2#SERIAL42", "@device:pnp:x", "usb#vid_1&pid_2#serial42"},
      {"v4l2:usb-Maker_Cam_A1-video-index0", "/dev/video4", "v4l2:usb-Maker_Cam_A1-video-index0"},
      {"", "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card",
       "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceIdFrom(c.devicePath, c.displayName), c.id) << c.devicePath;
}

// The first of equal ids stays as it is and the count starts at 2, separately for each id: the
// third "a" becomes "a #3", while the second "b" is "b #2". The vector is changed in place and
// keeps its order.
TEST(DeviceIdTest, EqualIdsAreNumberedInListOrder) {
  std::vector<std::string> ids = {"a", "b", "a", "a", "b", "c"};
  NumberEqualIds(&ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "a #2", "a #3", "b #2", "c"}));
}

TEST_F(DeviceChoiceTest, ListsIdsThatTellTwinsApart) {
  orvel_scenario_set_device_id(0, "v4l2:Cam:1234:0");
  // The twins share name and id, so the number added by the listing is what tells them apart.
  const int third = orvel_scenario_add_device("Twin");
  const int fourth = orvel_scenario_add_device("Twin");
  orvel_scenario_set_device_id(third, "pipewire:Twin");
  orvel_scenario_set_device_id(fourth, "pipewire:Twin");
  const std::vector<DeviceInfo> infos = DShowVideoCapture::ListDeviceInfo();
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].id, "v4l2:Cam:1234:0");
  // Without one of its own a device is its path: the virtual card's names the instance.
  EXPECT_EQ(infos[1].id, infos[1].path);
  // Both cards are virtual and have no id of their own, yet their paths must differ, or their ids
  // would be equal too.
  EXPECT_NE(infos[1].id, infos[0].path);
  EXPECT_EQ(infos[2].id, "pipewire:Twin");
  EXPECT_EQ(infos[3].id, "pipewire:Twin #2");
}

// The order of the search is path, then id, then friendly name. Each case sets up a text that
// could match in more than one way or more than one device, and the width shows the winner.
TEST_F(DeviceChoiceTest, OpensADeviceByItsIdAfterPathsAndBeforeNames) {
  orvel_scenario_set_device_id(1, "First Card");
  const int third = orvel_scenario_add_device("Twin");
  const int fourth = orvel_scenario_add_device("Twin");
  orvel_scenario_clear_caps(third);
  orvel_scenario_add_cap(third, ORVEL_CAP_VIDEOINFO, 800, 600, 24, 0, 333333);
  orvel_scenario_clear_caps(fourth);
  orvel_scenario_add_cap(fourth, ORVEL_CAP_VIDEOINFO, 160, 120, 24, 0, 333333);
  orvel_scenario_set_device_id(third, "twin-id");
  orvel_scenario_set_device_id(fourth, "twin-id");
  struct Case {
    const char* text;
    int32_t width;
  } cases[] = {
      {"First Card", 320},  // the second card's id beats the first's friendly name
      {"twin-id", 800},
      {"twin-id #2", 160},
  };
  for (const Case& c : cases) {
    DeviceChoice choice = ByName(c.text);
    // The caller need not say what kind of text it has: the path field is tried as a path and as
    // an id.
    choice.path = std::string(c.text);
    engine.reset(new DShowVideoCapture(choice));
    EXPECT_EQ(engine->GetWidth(), c.width) << c.text;
    // The number is part of the id, so an engine opened as "twin-id #2" reports it in full and can
    // be found again by it.
    EXPECT_EQ(engine->GetDeviceId(), c.text);
    engine.reset();
  }
  // A path still wins over an id.
  orvel_scenario_set_device_path(0, "twin-id");
  // The text now matches the first card's path and the third card's id; 640 rather than 800 shows
  // that the path won.
  DeviceChoice choice = ByName("twin-id");
  choice.path = std::string("twin-id");
  engine.reset(new DShowVideoCapture(choice));
  EXPECT_EQ(engine->GetWidth(), 640);
}

TEST_F(DeviceChoiceTest, AWaitForADeviceChangeEndsWhenOneComesOrGoesAndNotOtherwise) {
  using Clock = IVideoCapture::Clock;
  std::vector<DeviceInfo> devices;
  // Nothing comes: the deadline ends it.
  Clock::time_point soon = Clock::now() + std::chrono::milliseconds(200);
  EXPECT_FALSE(IVideoCapture::WaitForDeviceChange(&devices, &soon, nullptr, nullptr));
  struct Case {
    const char* change;
    std::function<void()> make;
    // The cases run on the same devices, so the counts add up: two cards, three after the
    // addition, two after the removal, and still two when a path changes.
    size_t listed;
  } cases[] = {
      {"added", [] { orvel_scenario_add_device("Third Card"); }, 3},
      {"removed", [] { orvel_scenario_remove_device(0); }, 2},
      {"moved", [] { orvel_scenario_set_device_path(0, "/dev/video4"); }, 2},
  };
  for (const Case& c : cases) {
    std::thread changer([&c] {
      // Gives the wait time to begin, so that the change normally comes while it is under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.make();
    });
    // A bound for a wait that misses the change; one that notices it returns long before.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    // An EXPECT and not an ASSERT: returning from here would destroy a thread not yet joined,
    // which ends the whole process.
    EXPECT_TRUE(IVideoCapture::WaitForDeviceChange(&devices, &limit, nullptr, nullptr)) << c.change;
    // The thread uses this round's case by reference, so it must end before the loop moves on.
    changer.join();
    EXPECT_EQ(devices.size(), c.listed) << c.change;
  }
  // A list given as known that differs from what is there ends it at once.
  const std::vector<DeviceInfo> known;
  // The known list is empty while two cards exist. With no deadline given, it is this difference
  // that has to end the wait.
  EXPECT_TRUE(IVideoCapture::WaitForDeviceChange(&devices, nullptr, nullptr, nullptr, &known));
  // The first card was removed above, so position 0 is the former second card, with the path the
  // last case gave it.
  EXPECT_EQ(devices[0].path, "/dev/video4");
}

}  // namespace
