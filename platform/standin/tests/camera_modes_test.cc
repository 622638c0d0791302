// A camera's caps as the capabilities IAMStreamConfig lists.
#include "platform/standin/cameras/camera_modes.h"

#include <gtest/gtest.h>

#include "platform/standin/cameras/camera_filter.h"
#include "platform/standin/media_type.h"

namespace {

using standin::CameraMode;
using standin::CapabilityDescription;
using standin::GstCapsRef;

// Each code holds its four letters from the lowest byte up: 0x32595559 is the bytes 59 55 59 32,
// which read YUY2.
constexpr uint32_t kYUY2 = 0x32595559, kNV12 = 0x3231564E, kI420 = 0x30323449, kMJPG = 0x47504A4D;

// GStreamer has to be up before caps strings are parsed, so it is set up once, ahead of the tests,
// and a failure there fails the suite.
class CameraModesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(standin::EnsureGstreamer()); }

  static std::vector<CameraMode> Modes(const char* caps) {
    GstCapsRef parsed(gst_caps_from_string(caps));
    EXPECT_TRUE(parsed) << caps;
    return standin::ModesOfCaps(parsed.Get());
  }
};

// The rate is the fraction n/d in frames per second, so whole rates leave d at 1, and 30000 with
// 1001 stands for about 29.97.
CameraMode Raw(const char* format, int w, int h, int n, int d = 1) { return {"video/x-raw", format, w, h, n, d}; }

// Comparing whole vectors checks the order and the count as well as the members. Rates {30/1,15/1}
// must come out as 30 before 15, and the modes of the first structure before those of the second.
TEST_F(CameraModesTest, OneModePerFormatSizeAndRateInCapsOrder) {
  struct Case {
    const char* caps;
    std::vector<CameraMode> modes;
  } cases[] = {
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", {Raw("YUY2", 640, 480, 30)}},
      {"video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
       "video/x-raw,format=BGR,width=320,height=240,framerate=60/1",
       {Raw("YUY2", 640, 480, 30), Raw("YUY2", 640, 480, 15), Raw("BGR", 320, 240, 60)}},
      {"video/x-raw,format={NV12,I420},width=320,height=240,framerate=30000/1001",
       {Raw("NV12", 320, 240, 30000, 1001), Raw("I420", 320, 240, 30000, 1001)}},
      // A range of rates: the camera's fastest.
      {"video/x-raw,format=YUY2,width=320,height=240,framerate=[1/1,25/1]", {Raw("YUY2", 320, 240, 25)}},
      {"image/jpeg,width=1280,height=720,framerate=30/1", {{"image/jpeg", "", 1280, 720, 30, 1}}},
      // The same mode twice is listed once.
      {"video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
       "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
       {Raw("YUY2", 320, 240, 30)}},
      // No fixed size, no rate: nothing a capability can state.
      {"video/x-raw,format=YUY2,width=[1,4096],height=[1,4096],framerate=30/1", {}},
      {"video/x-raw,format=YUY2,width=320,height=240", {}},
      {"ANY", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Modes(c.caps), c.modes) << c.caps;
}

TEST_F(CameraModesTest, CapabilitiesKeepTheDevicesBytes) {
  struct Case {
    CameraMode mode;
    bool listed;
    int32_t height;  // rows top-down show as a negative height
    int bits;
    uint32_t fourcc;
    // In units of 100 ns, rounded to the nearest: 10,000,000 * 1001 / 30000 is 333666.67 and gives
    // 333667, while 30 frames per second gives 333333.
    REFERENCE_TIME timePerFrame;
  } cases[] = {
      {Raw("YUY2", 640, 480, 30), true, 480, 16, kYUY2, 333333},
      {Raw("BGR", 640, 480, 15), true, -480, 24, BI_RGB, 666667},
      {Raw("BGRx", 320, 240, 60), true, -240, 32, BI_RGB, 166667},
      {Raw("NV12", 320, 240, 30000, 1001), true, 240, 12, kNV12, 333667},
      {Raw("I420", 320, 240, 25), true, 240, 12, kI420, 400000},
      {{"image/jpeg", "", 1280, 720, 30, 1}, true, 720, 24, kMJPG, 333333},
      // No DirectShow layout has these bytes.
      {Raw("RGB", 320, 240, 30), false, 0, 0, 0, 0},
      {Raw("xRGB", 320, 240, 30), false, 0, 0, 0, 0},
      {{"video/x-bayer", "rggb", 320, 240, 30, 1}, false, 0, 0, 0, 0},
      {Raw("YUY2", 320, 240, 0), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.media + " " + c.mode.format);
    CapabilityDescription cap;
    ASSERT_EQ(standin::CapabilityOfMode(c.mode, &cap), c.listed);
    // A refused mode has no capability to compare; the zeros in its row are only fillers.
    if (!c.listed) continue;
    EXPECT_EQ(cap.width, c.mode.width);
    EXPECT_EQ(cap.height, c.height);
    EXPECT_EQ(cap.bits, c.bits);
    EXPECT_EQ(cap.fourcc, c.fourcc);
    EXPECT_EQ(cap.avgTimePerFrame, c.timePerFrame);
    // A camera offers its sizes and nothing between them.
    EXPECT_EQ(cap.granularityX, 0);
  }
}

// A round trip: a mode turned into caps and read back must give exactly one mode, the same one.
// The 30000/1001 case shows that the rate stays a fraction and is not rounded on the way.
TEST_F(CameraModesTest, CapsOfAModeAdmitThatModeOnly) {
  for (const CameraMode& mode : {Raw("YUY2", 640, 480, 30), Raw("NV12", 320, 240, 30000, 1001),
                                 CameraMode{"image/jpeg", "", 1280, 720, 30, 1}}) {
    GstCapsRef caps = standin::CapsOfMode(mode);
    // Fixed caps have one structure and no ranges or lists, so they leave no room for a second
    // mode.
    EXPECT_TRUE(gst_caps_is_fixed(caps.Get()));
    EXPECT_EQ(standin::ModesOfCaps(caps.Get()), std::vector<CameraMode>{mode});
  }
}

}  // namespace
