// What the virtual card's controls do to the frames the engine receives: the
// card draws one still picture, so each frame can be compared with the frame
// of the default settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Saturates as a byte picture must: 250 + 40 = 290 becomes 255 and 30 - 64 = -34 becomes 0. The
// limits are applied while the value is still a long, as the cast alone would wrap 290 to 34.
unsigned char Clamp(long v) { return static_cast<unsigned char>(std::min(255L, std::max(0L, v))); }

// The third wait after a setting brings a frame drawn after it at the latest:
// the first takes the newest frame, which may have come before the setting,
// and the second may take the one that was being drawn then.
void WaitPastTheSet(DShowVideoCapture& capture) {
  for (int i = 0; i < 3; ++i) capture.WaitForNextFrame();
}

// One RGB pixel (blue, green, red) as the adjusted frame should have it.
using PixelRule = std::function<void(const unsigned char* ref, unsigned char* out)>;

// The rule reads from ref and writes to out, so one channel's result does not feed the next. Three
// bytes are written even for a 32-bit pixel; the fourth keeps what the caller put in out, here the
// reference's own byte.
void PerChannel(const unsigned char* ref, unsigned char* out, const std::function<long(long)>& f) {
  for (int c = 0; c < 3; ++c) out[c] = Clamp(f(ref[c]));
}

// One setting and the picture it should give. Both optionals go to SetControl as they are, so an
// empty one reaches the engine as empty, not as zero or false.
struct PictureCase {
  const char* name;
  const char* control;
  std::optional<int64_t> value;
  std::optional<bool> automatic;
  PixelRule rule;  // null: the picture stays as it was
};

// Sum of squared differences between horizontal neighbours: how sharp the
// picture is (squared, as a blurred edge keeps its total rise).
long Sharpness(const Bytes& frame, int bytesPerPixel) {
  long sum = 0;
  for (size_t i = static_cast<size_t>(bytesPerPixel); i < frame.size(); ++i) {
    // The byte one pixel back belongs to the same colour channel. Row ends get no special
    // treatment: a row's first pixel is compared with the last of the row before, which is the
    // same pairing in frames of one format, so their sums can be compared. A step of 100 counts
    // 10000, the same rise in two steps of 50 counts 5000.
    long d = static_cast<long>(frame[i]) - frame[i - static_cast<size_t>(bytesPerPixel)];
    sum += d * d;
  }
  return sum;
}

// The rules work in integers and the test compares exact bytes, so rounding has to match the
// card's. Contrast turns about 128: doubled, 100 becomes 72, and 200 becomes 272, cut to 255.
// Exposure -5 doubles the light and -7 halves it rounding up, so 101 becomes 51. An empty {}
// leaves the automatic flag unset.
const PictureCase kPictureCases[] = {
    {"BrightnessUp", "Brightness", 40, {}, [](auto r, auto o) { PerChannel(r, o, [](long v) { return v + 40; }); }},
    {"BrightnessDown", "Brightness", -64, {}, [](auto r, auto o) { PerChannel(r, o, [](long v) { return v - 64; }); }},
    {"ContrastDoubled", "Contrast", 100, {},
     [](auto r, auto o) { PerChannel(r, o, [](long v) { return (v - 128) * 2 + 128; }); }},
    {"ContrastNone", "Contrast", 0, {}, [](auto r, auto o) { PerChannel(r, o, [](long) { return 128; }); }},
    {"GainFull", "Gain", 100, {}, [](auto r, auto o) { PerChannel(r, o, [](long v) { return v * 3; }); }},
    {"ExposureOneStepLonger", "Exposure", -5, {},
     [](auto r, auto o) { PerChannel(r, o, [](long v) { return v * 2; }); }},
    {"ExposureOneStepShorter", "Exposure", -7, {},
     [](auto r, auto o) { PerChannel(r, o, [](long v) { return (v + 1) / 2; }); }},
    {"SaturationNone", "Saturation", 0, {},
     [](auto r, auto o) {
       // The weights add up to 256, so the shift gives a grey pixel its own value back and keeps
       // white at 255. Pure red gives 255 * 77 >> 8 = 76.
       long grey = (r[2] * 77 + r[1] * 150 + r[0] * 29) >> 8;
       o[0] = o[1] = o[2] = Clamp(grey);
     }},
    {"WhiteBalanceWarm", "WhiteBalance", 6500, {},
     [](auto r, auto o) {
       // Blue loses what red gains and green stays. The clamp matters at both ends: blue 20 ends
       // at 0 and red 240 at 255.
       o[0] = Clamp(r[0] - 38);
       o[1] = r[1];
       o[2] = Clamp(r[2] + 38);
     }},
    {"WhiteBalanceCool", "WhiteBalance", 2800, {},
     [](auto r, auto o) {
       // Signs are the other way round from the warm case: blue 10 becomes 46 and red 10 becomes
       // 0.
       o[0] = Clamp(r[0] + 36);
       o[1] = r[1];
       o[2] = Clamp(r[2] - 36);
     }},
    // Automatic modes, the sharp focus and the stored-only controls leave the picture alone.
    {"WhiteBalanceAutomatic", "WhiteBalance", 6500, true, nullptr},
    {"ExposureAutomatic", "Exposure", -1, true, nullptr},
    {"FocusSharp", "Focus", 120, false, nullptr},
    {"Hue", "Hue", 90, {}, nullptr},
    {"Gamma", "Gamma", 300, {}, nullptr},
    {"Zoom", "Zoom", 200, {}, nullptr},
    {"Pan", "Pan", 30, {}, nullptr},
    {"Sharpness", "Sharpness", 10, {}, nullptr},
};

// The int of the parameter is the bits per pixel, so a picture case is run once with three-byte
// and once with four-byte pixels.
class CardPictureTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<PictureCase, int>> {
 protected:
  // The default settings' frame, then the frame after the setting.
  void Capture(const std::function<void(DShowVideoCapture&)>& set, Bytes* reference, Bytes* adjusted) {
    UseCaps({Format(64, 48, std::get<1>(GetParam()))});
    // With a moving picture two frames would differ whatever the control did, and no rule could be
    // checked against the reference.
    orvel_scenario_set_picture(0, ORVEL_PICTURE_STATIC);
    // At 200 frames a second the three waits after the setting take about 15 ms, which keeps the
    // whole table quick.
    orvel_scenario_set_frame_rate(0, 200);
    DShowVideoCapture& capture = Open();
    capture.StartCapture();
    *reference = Frame(capture);
    set(capture);
    // A failed ASSERT returns from this helper but not from the test. adjusted is then still
    // empty, and the size check in the test body ends the run.
    ASSERT_TRUE(capture.IsCapturing());
    WaitPastTheSet(capture);
    *adjusted = Frame(capture);
    capture.StopCapture();
  }
  // Copies the bytes, because the reference is compared after later frames have replaced the
  // engine's current one.
  static Bytes Frame(DShowVideoCapture& capture) {
    return Bytes(capture.GetCurrentFrame(), capture.GetCurrentFrame() + capture.GetCurrentFrameSize());
  }
};

TEST_P(CardPictureTest, TheFramesShowTheSetting) {
  const PictureCase& c = std::get<0>(GetParam());
  const int bytesPerPixel = std::get<1>(GetParam()) / 8;
  Bytes reference, adjusted;
  Capture([&](DShowVideoCapture& capture) { capture.SetControl(c.control, c.value, c.automatic); }, &reference,
          &adjusted);
  ASSERT_EQ(adjusted.size(), reference.size());
  // Starting from a copy covers the null rule, which expects no change, and the fourth byte of
  // 32-bit pixels, which no rule writes.
  Bytes expected = reference;
  if (c.rule) {
    const size_t rowBytes = 64 * static_cast<size_t>(bytesPerPixel);  // 64 pixels: no row padding
    // Steps over whole pixels within the 48 rows, 9216 bytes at three per pixel and 12288 at four,
    // so a rule is not handed a pixel that runs past the end.
    for (size_t i = 0; i + static_cast<size_t>(bytesPerPixel) <= expected.size() && i < 48 * rowBytes;
         i += static_cast<size_t>(bytesPerPixel))
      c.rule(&reference[i], &expected[i]);
    // If a rule left this still picture as it was, the comparison below would pass even with a
    // control that does nothing.
    EXPECT_NE(expected, reference) << "a case that shows nothing";
  }
  EXPECT_EQ(adjusted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    RGB, CardPictureTest, ::testing::Combine(::testing::ValuesIn(kPictureCases), ::testing::Values(24, 32)),
    [](const ::testing::TestParamInfo<std::tuple<PictureCase, int>>& info) {
      // Gives names such as BrightnessUp_RGB24; the bit count keeps the two runs of a case apart,
      // as gtest wants unique names.
      return std::string(std::get<0>(info.param).name) + "_RGB" + std::to_string(std::get<1>(info.param));
    });

class CardControlsTest : public EngineTest {
 protected:
  static Bytes Frame(DShowVideoCapture& capture) {
    return Bytes(capture.GetCurrentFrame(), capture.GetCurrentFrame() + capture.GetCurrentFrameSize());
  }
  // A frame drawn after `set`, with the still picture of `format`.
  Bytes FrameAfter(DShowVideoCapture& capture, const std::function<void()>& set) {
    set();
    WaitPastTheSet(capture);
    return Frame(capture);
  }
  // Returns with the engine capturing, so a test can take its reference frame at once and change
  // controls on the running graph.
  DShowVideoCapture& StartStill(const VideoFormat& format) {
    UseCaps({format});
    orvel_scenario_set_picture(0, ORVEL_PICTURE_STATIC);
    orvel_scenario_set_frame_rate(0, 200);
    DShowVideoCapture& capture = Open();
    capture.StartCapture();
    return capture;
  }
};

TEST_F(CardControlsTest, FocusAwayFromSharpBlursMoreTheFurtherItIs) {
  DShowVideoCapture& capture = StartStill(Format(64, 48, 24));
  const long sharp = Sharpness(Frame(capture), 3);
  long last = sharp;
  // The FocusSharp case shows 120 to be sharp, so these positions are 40 and 130 away from it.
  // last carries the previous result, which makes the second step prove more blur than the first.
  for (int32_t focus : {160, 250}) {
    Bytes frame = FrameAfter(capture, [&] { capture.SetControl("Focus", focus, std::nullopt); });
    long now = Sharpness(frame, 3);
    EXPECT_LT(now, last) << "focus " << focus;
    last = now;
  }
  // Back to automatic: sharp again.
  EXPECT_EQ(Sharpness(FrameAfter(capture, [&] { capture.SetControl("Focus", std::nullopt, true); }), 3), sharp);
}

TEST_F(CardControlsTest, OnYUY2BrightnessMovesLumaAndSaturationMovesChroma) {
  DShowVideoCapture& capture = StartStill(Format(64, 48, 16, 0x32595559));
  const Bytes reference = Frame(capture);
  Bytes frame = FrameAfter(capture, [&] { capture.SetControl("Brightness", 30, std::nullopt); });
  ASSERT_EQ(frame.size(), reference.size());
  // YUY2 stores luma in the even bytes and chroma in the odd ones. Brightness must move the even
  // bytes by 30 and leave the odd ones untouched.
  for (size_t i = 0; i < frame.size(); ++i)
    ASSERT_EQ(frame[i], i % 2 == 0 ? Clamp(reference[i] + 30) : reference[i]) << "byte " << i;
  frame = FrameAfter(capture, [&] {
    // Settings stay until changed, so brightness goes back to 0 first; otherwise luma would still
    // carry the 30 from above.
    capture.SetControl("Brightness", 0, std::nullopt);
    capture.SetControl("Saturation", 0, std::nullopt);
  });
  // 128 is the neutral chroma value, so without saturation the odd bytes all become 128 while luma
  // equals the reference again.
  for (size_t i = 0; i < frame.size(); ++i)
    ASSERT_EQ(frame[i], i % 2 == 0 ? reference[i] : 128) << "byte " << i;
}

TEST_F(CardControlsTest, SettingsAddUpAndBackToDefaultsGiveThePictureBack) {
  DShowVideoCapture& capture = StartStill(Format(64, 48, 24));
  const Bytes reference = Frame(capture);
  Bytes frame = FrameAfter(capture, [&] {
    capture.SetControl("Gain", 50, std::nullopt);        // light x2
    capture.SetControl("Brightness", -20, std::nullopt);
  });
  // Gain comes before brightness and the limits are applied once, at the end: 100 gives 180, where
  // the other order would give 160, and 130 gives 260 - 20 = 240, not 235.
  for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], Clamp(reference[i] * 2 - 20)) << "byte " << i;
  frame = FrameAfter(capture, [&] {
    capture.SetControl("Gain", 0, std::nullopt);
    capture.SetControl("Brightness", 0, std::nullopt);
  });
  // An exact match shows that settings work on the drawn picture, not on the last output: a byte
  // of 200 was cut to 255 above and could not be recovered from that.
  EXPECT_EQ(frame, reference);
  EXPECT_TRUE(capture.IsCapturing());
}

TEST_F(CardControlsTest, EachEngineStartsFromTheDefaults) {
  // 10 differs from the default 0, so a value carried over into the second engine would show. The
  // first engine is destroyed before the next one opens.
  Open().SetControl("Brightness", 10, std::nullopt);
  engine.reset();
  EXPECT_EQ(Open().GetControl("Brightness").value, 0);
}

TEST_F(CardControlsTest, ACardWithoutControlsListsNoneAndNamesTheOneAsked) {
  orvel_scenario_set_controls(0, 0);
  DShowVideoCapture& capture = Open();
  EXPECT_TRUE(capture.EnumerateControls().empty());
  EXPECT_EQ(MessageOf([&] { capture.GetControl("Exposure"); }),
            "DShowVideoCapture::GetControl - The device has no Exposure control");
  EXPECT_EQ(MessageOf([&] { capture.SetControl("Exposure", -6, std::nullopt); }),
            "DShowVideoCapture::SetControl - The device has no Exposure control");
}

TEST_F(CardControlsTest, ControlsNeitherStopNorReconnectTheGraph) {
  DShowVideoCapture& capture = StartStill(Format(64, 48, 24));
  ASSERT_EQ(orvel_graph_is_running(), 1);
  // Taken before the control calls, so that the later number has to exceed it without a restart of
  // the numbering.
  const int64_t before = capture.GetCurrentFrameStamp().number;
  capture.EnumerateControls();
  capture.SetControl("Exposure", -8, std::nullopt);
  capture.GetControl("Exposure");
  capture.WaitForNextFrame();
  EXPECT_TRUE(capture.IsCapturing());
  // A restarted graph would number its frames from 1 again.
  EXPECT_GT(capture.GetCurrentFrameStamp().number, before);
  EXPECT_EQ(orvel_graph_is_running(), 1);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

}  // namespace
