/*
 * Checks the device registry from both sides: the C calls that edit a scenario or query a device,
 * and the C++ descriptions that Devices() hands back. The tests change the scenario through
 * orvel_scenario_ calls and then take a new list of descriptions to see the result. Observations
 * work the other way: a test writes into a device's observations object and reads it back through
 * the orvel_device_ queries. Device, capability and pin indices count from 0, and the booted
 * machine holds one card at index 0, so the first device a test adds gets index 1.
 */
#include <tuple>
#include <vector>

#include "platform/video_sources/registry.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using standin::CapabilityDescription;
using standin::Devices;

using RegistryTest = StandinTest;

// The codes are compared as plain numbers with cap.fourcc; the RGB entries of the expected list
// use 0 there.
constexpr uint32_t kYUY2 = 0x32595559;
constexpr uint32_t kUYVY = 0x59565955, kNV12 = 0x3231564E, kI420 = 0x30323449, kMJPG = 0x47504A4D;

// The order matters as much as the content: capabilities are addressed by index, and defaultCap 0
// makes the first entry, 640x480 RGB24, the default.
TEST_F(RegistryTest, VirtualCardFormatsInOrder) {
  // Each entry is width, height, bits per pixel and FourCC, in the order of the tuple built from a
  // capability below.
  const std::vector<std::tuple<int32_t, int32_t, int, uint32_t>> expected = {
      {640, 480, 24, 0},  {1920, 1080, 16, kYUY2}, {1280, 720, 24, 0}, {320, 240, 24, 0},
      {1920, 1080, 24, 0}, {640, 480, 32, 0},      {1280, 720, 32, 0}, {320, 240, 32, 0},
      {640, 480, 16, kYUY2}, {1280, 720, 16, kYUY2}, {320, 240, 16, kYUY2},
      {640, 480, 24, kMJPG}, {1280, 720, 24, kMJPG}, {1920, 1080, 24, kMJPG}, {640, 480, 12, kNV12},
      {1280, 720, 12, kNV12}, {640, 480, 12, kI420}, {320, 240, 12, kI420}, {640, 480, 16, kUYVY},
      {1280, 720, 16, kUYVY}};
  std::vector<standin::DeviceDescription> devices = Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, "Virtual Capture Card");
  EXPECT_EQ(devices[0].defaultCap, 0);
  // This stops the test on a size mismatch, so the loop can't index past the end of caps.
  ASSERT_EQ(devices[0].caps.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CapabilityDescription& cap = devices[0].caps[i];
    EXPECT_EQ(std::make_tuple(cap.width, cap.height, cap.bits, cap.fourcc), expected[i]) << i;
    EXPECT_EQ(cap.kind, ORVEL_CAP_VIDEOINFO);
    // Times are in units of 100 ns: 333333 is about 33.3 ms or 30 frames a second, and the longest
    // interval, 2000000, is 200 ms or 5 frames a second.
    EXPECT_EQ(cap.avgTimePerFrame, 333333);
    EXPECT_EQ(std::make_pair(cap.minFrameInterval, cap.maxFrameInterval), std::make_pair(REFERENCE_TIME{333333}, REFERENCE_TIME{2000000}));
    EXPECT_EQ(std::make_tuple(cap.minWidth, cap.minHeight, cap.maxWidth, cap.maxHeight, cap.granularityX,
                              cap.granularityY),
              std::make_tuple(320, 240, 1920, 1080, 8, 8));
  }
  ASSERT_TRUE(devices[0].hasCrossbar);
  ASSERT_EQ(devices[0].crossbarInputs.size(), 3u);
  EXPECT_EQ(devices[0].crossbarInputs[0].connectorType, PhysConn_Video_Tuner);
  EXPECT_EQ(devices[0].crossbarInputs[1].connectorType, PhysConn_Video_Composite);
  EXPECT_EQ(devices[0].crossbarInputs[2].connectorType, PhysConn_Video_SVideo);
  ASSERT_EQ(devices[0].crossbarOutputs.size(), 1u);
  EXPECT_EQ(devices[0].crossbarOutputs[0].connectorType, PhysConn_Video_VideoDecoder);
  EXPECT_TRUE(devices[0].routeRules.empty());
}

// Each setter gets a value that can be told from the booted card's, so that an edit that went to
// the wrong device would show in one of the two descriptions.
TEST_F(RegistryTest, ScenarioEditsReachTheDevice) {
  int d = orvel_scenario_add_device("Second");
  ASSERT_EQ(d, 1);
  // With the list emptied, the next capability gets index 0, which the range and default calls
  // below rely on.
  orvel_scenario_clear_caps(d);
  EXPECT_EQ(orvel_scenario_add_cap(d, ORVEL_CAP_SHORT_BLOCK, 160, 120, 24, 0, 666666), 0);
  orvel_scenario_set_cap_range(d, 0, 80, 60, 320, 240, 4, 2);
  orvel_scenario_set_cap_range(d, 7, 1, 1, 1, 1, 1, 1);  // no such capability: ignored
  orvel_scenario_set_caps_size(d, 64);
  orvel_scenario_set_default_cap(d, 0);
  orvel_scenario_set_frame_rate(d, 0);
  orvel_scenario_set_picture(d, ORVEL_PICTURE_STATIC);
  orvel_scenario_set_frame_limit(d, 3);
  orvel_scenario_set_crossbar(d, 0);
  orvel_scenario_clear_crossbar_pins(d);
  // The last argument, 1, makes the pin's information query fail; it comes back as infoFails.
  EXPECT_EQ(orvel_scenario_add_crossbar_input(d, PhysConn_Video_Composite, 1), 0);
  EXPECT_EQ(orvel_scenario_add_crossbar_output(d, PhysConn_Video_VideoDecoder, 0), 0);
  orvel_scenario_set_route_allowed(d, 0, 0, 0);
  EXPECT_EQ(orvel_scenario_add_cap(5, ORVEL_CAP_VIDEOINFO, 1, 1, 24, 0, 1), -1);  // no device 5
  // A call without a result has to ignore a bad device index too: both devices are checked after
  // it.
  orvel_scenario_set_frame_rate(-1, 5);

  std::vector<standin::DeviceDescription> devices = Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].caps.size(), 20u);  // the first device is untouched
  const standin::DeviceDescription& second = devices[1];
  ASSERT_EQ(second.caps.size(), 1u);
  EXPECT_EQ(second.caps[0].kind, ORVEL_CAP_SHORT_BLOCK);
  EXPECT_EQ(second.caps[0].avgTimePerFrame, 666666);
  EXPECT_EQ(std::make_tuple(second.caps[0].minWidth, second.caps[0].granularityY), std::make_tuple(80, 2));
  EXPECT_EQ(second.capsSize, 64);
  EXPECT_EQ(second.frameRate, 0);
  EXPECT_EQ(second.picture, ORVEL_PICTURE_STATIC);
  EXPECT_EQ(second.frameLimit, 3);
  EXPECT_FALSE(second.hasCrossbar);
  // Pins added after the crossbar was switched off are still recorded: hasCrossbar and the pin
  // lists are separate.
  ASSERT_EQ(second.crossbarInputs.size(), 1u);
  EXPECT_TRUE(second.crossbarInputs[0].infoFails);
  ASSERT_EQ(second.routeRules.size(), 1u);
  EXPECT_FALSE(second.routeRules[0].allowed);
  // Each device has its own observations object; a shared one would mix the frame counts of two
  // cards.
  EXPECT_NE(second.observations, devices[0].observations);
}

TEST_F(RegistryTest, ResetRestoresTheBootedMachineWithFreshObservations) {
  // Taken before the reset and written to, so that the queries below would show 5 frames and input
  // 2 if the restored card went on using this object.
  auto old = Devices()[0].observations;
  old->framesDelivered = 5;
  old->routedInput[0] = 2;
  orvel_scenario_clear_devices();
  orvel_scenario_add_device("Other");
  // A pending fault is part of the scenario as well, and the call count under the same name has to
  // read 0 after the reset.
  orvel_fault_set("IMediaControl::Run", static_cast<int32_t>(E_FAIL), 0);
  orvel_scenario_reset();

  std::vector<standin::DeviceDescription> devices = Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, "Virtual Capture Card");
  EXPECT_EQ(orvel_device_frames_delivered(0), 0);
  // -1 means that no input has been routed to this output, as 0 is a valid input index.
  EXPECT_EQ(orvel_device_routed_input(0, 0), -1);
  // With no format set the query returns 0, and the null outputs are acceptable.
  EXPECT_EQ(orvel_device_last_set_format(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(orvel_call_count("IMediaControl::Run"), 0);
}

TEST_F(RegistryTest, ObservationQueries) {
  auto obs = Devices()[0].observations;
  obs->framesDelivered = 7;
  obs->routedInput[0] = 1;
  obs->setWidth = 320;
  obs->setHeight = 240;
  obs->setBits = 24;
  obs->setSizeImage = 230400;
  obs->formatSet = true;
  EXPECT_EQ(orvel_device_frames_delivered(0), 7);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 1);
  // An output index of 16 and a device index of 3 both get the answer for "nothing routed", not a
  // failure of their own.
  EXPECT_EQ(orvel_device_routed_input(0, 16), -1);
  EXPECT_EQ(orvel_device_routed_input(3, 0), -1);
  int32_t w = 0, h = 0;
  int bits = 0;
  // fourcc and sample start at 1 because 0 is the expected answer: it has to be written by the
  // query. The image size, 230400, is 320 * 240 * 3.
  uint32_t fourcc = 1, sample = 1, image = 0;
  ASSERT_EQ(orvel_device_last_set_format(0, &w, &h, &bits, &fourcc, &sample, &image), 1);
  EXPECT_EQ(std::make_tuple(w, h, bits, fourcc, sample, image), std::make_tuple(320, 240, 24, 0u, 0u, 230400u));
}

}  // namespace
