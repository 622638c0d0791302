/*
 * Checks the frame rate arithmetic twice: directly on the interval functions, then through an
 * engine opened on a scripted device. Intervals are in 100 ns units, so a rate is 1e7 divided by
 * the interval. What UsableIntervals makes of a driver's figures is the input of IntervalNearest
 * and RateDistance. The engine tests rely on the order and rates of the three modes the fixture
 * sets up.
 */
#include "capture/frame_rates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture/tests/engine_fixture.h"

namespace {

TEST(FrameRates, RangesAsDriversStateThem) {
  struct Case {
    const char* name;
    int64_t average, shortest, longest;
    int64_t wantShortest, wantLongest;
  };
  // A range counts only if both ends are positive, in order and around the average; otherwise both
  // ends collapse to the average. With an average of 0 there is nothing to compare, so the range
  // stands.
  const Case cases[] = {
      {"a range", 333333, 166667, 2000000, 166667, 2000000},
      {"no range", 333333, 0, 0, 333333, 333333},
      {"the average alone", 333333, 333333, 333333, 333333, 333333},
      {"inverted", 333333, 2000000, 166667, 333333, 333333},
      {"the average outside", 100000, 166667, 2000000, 100000, 100000},
      {"no average", 0, 166667, 2000000, 166667, 2000000},
      {"negative", 333333, -1, 2000000, 333333, 333333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameIntervals intervals = UsableIntervals(c.average, c.shortest, c.longest);
    EXPECT_EQ(intervals.average, c.average);
    EXPECT_EQ(intervals.shortest, c.wantShortest);
    EXPECT_EQ(intervals.longest, c.wantLongest);
  }
}

TEST(FrameRates, TheNearestRateWithinARange) {
  const FrameIntervals range = UsableIntervals(333333, 166667, 2000000);  // 60 to 5 per second
  const FrameIntervals fixed = UsableIntervals(333333, 0, 0);
  struct Case {
    const FrameIntervals* intervals;
    double asked;
    int64_t interval;
  };
  // The interval is rounded, then held within the range: 1e7 / 24 = 416666.7 gives 416667, while
  // 1000 per second would need 10000 and stops at 166667. At 1e-300 the quotient does not fit an
  // int64_t, so the limit has to apply before the conversion.
  const Case cases[] = {
      {&range, 30, 333333},  {&range, 24, 416667},    {&range, 59.94, 166834}, {&range, 60, 166667},
      {&range, 5, 2000000},  {&range, 1000, 166667},  {&range, 1, 2000000},    {&range, 1e-300, 2000000},
      {&range, 1e300, 166667}, {&fixed, 15, 333333},  {&fixed, 30, 333333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(IntervalNearest(*c.intervals, c.asked), c.interval);
  }
  // The distance is taken from the rate the rounded interval really gives, so even a rate within
  // the range is a tiny bit off.
  EXPECT_DOUBLE_EQ(RateDistance(range, 24), std::fabs(1e7 / 416667 - 24));
  EXPECT_NEAR(RateDistance(fixed, 15), 1e7 / 333333 - 15, 1e-9);
  EXPECT_EQ(FramesPerSecond(0), 0.0);
  EXPECT_EQ(FramesPerSecond(-5), 0.0);
  EXPECT_DOUBLE_EQ(FramesPerSecond(400000), 25.0);
}

class FrameRateEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    orvel_scenario_clear_caps(0);
    // Two modes that differ only by rate, then one with a range.
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 640, 480, 16, 0x32595559, 333333);
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 640, 480, 16, 0x32595559, 666667);
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, 24, 0, 400000);
    // Index 2 is the mode added last, so this has to follow the three additions.
    orvel_scenario_set_cap_frame_intervals(0, 2, 166667, 2000000);
    orvel_scenario_set_frame_rate(0, 0);
  }
};

TEST_F(FrameRateEngineTest, ModesCarryTheirRatesAtTheFormatsPositions) {
  DShowVideoCapture& capture = Open();
  const std::vector<DShowVideoCapture::VideoMode> modes = capture.EnumerateNativeModes();
  const std::vector<VideoFormat> formats = capture.EnumerateNativeVideoFormats();
  ASSERT_EQ(modes.size(), formats.size());
  const double rates[] = {1e7 / 333333, 1e7 / 666667, 25.0};
  for (size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].format, formats[i]);
    EXPECT_DOUBLE_EQ(modes[i].framesPerSecond, rates[i]);
  }
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), rates[0]);
}

TEST_F(FrameRateEngineTest, SetFrameRateChoosesAmongModesAndWithinARange) {
  DShowVideoCapture& capture = Open();
  struct Case {
    double asked;
    double connected;
  };
  // Between 15 and 30 per second the choice turns at 22.5: 21 goes down, 24 goes up. 120 stays at
  // 30 in the current format, although the 320x240 mode could reach 60.
  for (const Case& c : {Case{15, 1e7 / 666667}, Case{21, 1e7 / 666667}, Case{24, 1e7 / 333333},
                        Case{120, 1e7 / 333333}}) {
    SCOPED_TRACE(c.asked);
    capture.SetFrameRate(c.asked);
    EXPECT_EQ(capture.GetCurrentFormat(), Format(640, 480, 16, 0x32595559));
    EXPECT_DOUBLE_EQ(capture.GetFrameRate(), c.connected);
  }
  capture.SetFormat(320, 240, 24, 0);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 25.0);
  capture.SetFrameRate(50);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 50.0);
  // 200 per second needs an interval of 50000, below the shortest, so 166667 is connected.
  capture.SetFormat(320, 240, 24, 0, 200);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 1e7 / 166667);
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
}

}  // namespace
