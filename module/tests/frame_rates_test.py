"""Native modes with frame rates, the connected rate, and choosing a rate."""
import math
import unittest

import Orvel
import scenario

YUY2 = scenario.YUY2
RECONFIGURES = ["IAMStreamConfig::SetFormat"]


def interval(fps):
    return int(round(1e7 / fps))


def rate(interval_100ns):
    """The rate of an interval, as Orvel gives it: to a thousandth of a frame per second."""
    return round(1e7 / interval_100ns, 3)


def rated_caps():
    """Device 0: two 640x480 YUY2 modes that differ only by rate (30 and 15),
    a 640x480 RGB24 one at 30, and 320x240 RGB24 at 30 that takes any rate
    from 5 to 60."""
    scenario.lib.orvel_scenario_clear_caps(0)
    for width, height, bits, fourcc, fps in [(640, 480, 16, YUY2, 30), (640, 480, 16, YUY2, 15),
                                             (640, 480, 24, 0, 30), (320, 240, 24, 0, 30)]:
        scenario.lib.orvel_scenario_add_cap(0, 0, width, height, bits, fourcc, interval(fps))
    scenario.lib.orvel_scenario_set_cap_frame_intervals(0, 3, interval(60), interval(5))
    scenario.lib.orvel_scenario_set_default_cap(0, 0)


class ModesTest(scenario.TestCase):
    def test_modes_are_the_formats_with_their_rates(self):
        rated_caps()
        capture = Orvel.Capture()
        modes = capture.enumerateNativeModes()
        self.assertEqual([mode[:3] for mode in modes], capture.enumerateNativeFormats())
        expected = [rate(interval(fps)) for fps in (30, 15, 30, 30)]
        for (_, _, _, fps), wanted in zip(modes, expected):
            self.assertIsInstance(fps, float)
            self.assertAlmostEqual(fps, wanted, places=9)
        self.assertAlmostEqual(capture.getFrameRate(), rate(interval(30)), places=9)

    def test_rates_are_rounded_to_a_thousandth(self):
        # DirectShow's intervals for the usual rates, and ones just off them.
        cases = [(333333, 30.0), (333334, 30.0), (333667, 29.97), (166833, 59.94), (166667, 60.0),
                 (400000, 25.0), (417083, 23.976), (1333333, 7.5)]
        if not scenario.windows:
            cases.append((0, 0.0))  # the fake Windows device gives such a format 30 frames/s
        scenario.lib.orvel_scenario_clear_caps(0)
        for interval_100ns, _ in cases:
            scenario.lib.orvel_scenario_add_cap(0, 0, 640, 480, 24, 0, interval_100ns)
        capture = Orvel.Capture()
        self.assertEqual([mode[3] for mode in capture.enumerateNativeModes()], [fps for _, fps in cases])
        for index, (interval_100ns, fps) in enumerate(cases):
            with self.case(interval=interval_100ns):
                capture.setNativeFormat(index)
                self.assertEqual(capture.getFrameRate(), fps)
                self.assertEqual(repr(capture.getFrameRate()), repr(fps))

    def test_the_booted_card_lists_its_modes(self):
        capture = Orvel.Capture()
        modes = capture.enumerateNativeModes()
        self.assertEqual([mode[:3] for mode in modes], capture.enumerateNativeFormats())
        self.assertTrue(all(abs(fps - 30) < 0.001 for _, _, _, fps in modes), modes)

    def test_the_booted_card_takes_any_rate_from_5_to_30(self):
        capture = Orvel.Capture()
        for asked, connected in [(15, 15), (29.97, 29.97), (5, 5), (60, 30), (2, 5)]:
            with self.case(asked=asked):
                capture.setFrameRate(asked)
                self.assertAlmostEqual(capture.getFrameRate(), rate(interval(connected)), places=9)
        self.assertEqual(capture.getFormat(), ((320, 240), 24, 0))

    def test_mode_positions_are_those_set_native_format_takes(self):
        # A capability that is not video is left out of both lists alike.
        rated_caps()
        scenario.lib.orvel_scenario_add_cap(0, 1, 800, 600, 32, 0, interval(10))
        scenario.lib.orvel_scenario_add_cap(0, 0, 1280, 720, 16, YUY2, interval(10))
        capture = Orvel.Capture()
        modes = capture.enumerateNativeModes()
        self.assertEqual(modes[-1][:3], ((1280, 720), 16, YUY2))
        capture.setNativeFormat(len(modes) - 1)
        self.assertEqual(capture.getFormat(), ((1280, 720), 16, YUY2))
        self.assertAlmostEqual(capture.getFrameRate(), 10.0, places=6)


class SetFrameRateTest(scenario.TestCase):
    def setUp(self):
        super(SetFrameRateTest, self).setUp()
        rated_caps()
        self.capture = Orvel.Capture()

    def test_the_nearest_of_modes_that_differ_only_by_rate(self):
        # (asked, connected): between 15 and 30 the nearer wins; beyond them the nearer end.
        for asked, connected in [(15, 15), (30, 30), (20, 15), (26, 30), (22.5, 15), (1000, 30), (0.5, 15),
                                 (29.99, 30)]:
            with self.case(asked=asked):
                self.capture.setFrameRate(asked)
                self.assertEqual(self.capture.getFormat(), ((640, 480), 16, YUY2))
                self.assertAlmostEqual(self.capture.getFrameRate(), rate(interval(connected)), places=9)

    def test_a_range_gives_the_exact_rate_within_it(self):
        self.capture.setFormat((320, 240), 24)
        for asked, connected in [(24, 24), (59.94, 59.94), (5, 5), (12.5, 12.5), (100, 60), (1, 5)]:
            with self.case(asked=asked):
                self.capture.setFrameRate(asked)
                self.assertEqual(self.capture.getFormat(), ((320, 240), 24, 0))
                self.assertAlmostEqual(self.capture.getFrameRate(), rate(interval(connected)), places=9)

    def test_it_keeps_a_size_set_inside_a_range(self):
        scenario.lib.orvel_scenario_set_cap_range(0, 3, 160, 120, 640, 480, 8, 8)
        self.capture = Orvel.Capture()
        self.capture.setFormat((336, 248), 24)
        self.capture.setFrameRate(50)
        self.assertEqual(self.capture.getFormat(), ((336, 248), 24, 0))
        self.assertEqual(scenario.last_set_format(), (336, 248, 24, 0))
        self.assertAlmostEqual(self.capture.getFrameRate(), 50.0, places=9)

    def test_the_source_delivers_at_the_chosen_rate(self):
        # Sample times step by the connected interval when the card paces by format.
        scenario.lib.orvel_scenario_set_frame_rate(0, -1)
        self.capture = Orvel.Capture()
        self.capture.setFormat((320, 240), 24)
        self.capture.setFrameRate(60)
        self.capture.startCapture()
        first = self.capture.getFrameTime(), self.capture.getFrameNumber()
        self.capture.nextFrame()
        second = self.capture.getFrameTime(), self.capture.getFrameNumber()
        self.assertGreater(second[1], first[1])
        self.assertAlmostEqual((second[0] - first[0]) / (second[1] - first[1]), interval(60) / 1e7, places=6)

    def test_it_reconfigures_and_leaves_the_capture_stopped(self):
        self.capture.startCapture()
        self.capture.setFrameRate(15)
        self.assertEqual(self.capture.isCapturing(), 0)
        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture",
                              self.capture.getFrameAsString)
        self.capture.startCapture()
        self.assertEqual(len(self.capture.getFrameAsString()), 640 * 480 * 2)

    def test_set_format_takes_a_rate_as_a_keyword(self):
        self.capture.setFormat((640, 480), 16, YUY2, frameRate=15)
        self.assertAlmostEqual(self.capture.getFrameRate(), rate(interval(15)), places=9)
        self.capture.setFormat((640, 480), 16, "YUY2", frameRate=None)  # the nearest format's own rate
        self.assertAlmostEqual(self.capture.getFrameRate(), rate(interval(30)), places=9)
        self.capture.setFormat((320, 240), 24, frameRate=7.5)
        self.assertEqual(self.capture.getFormat(), ((320, 240), 24, 0))
        self.assertAlmostEqual(self.capture.getFrameRate(), rate(interval(7.5)), places=9)

    def test_bad_rates_reach_nothing(self):
        calls = scenario.total_calls()
        for value, error in [(0, ValueError), (-30, ValueError), (float("nan"), ValueError),
                             (float("inf"), ValueError), ("30", TypeError), (None, TypeError), (b"30", TypeError),
                             (True, TypeError), (False, TypeError), (10 ** 400, ValueError),
                             (-10 ** 400, ValueError)]:
            with self.case(value=value):
                self.assertRaises(error, self.capture.setFrameRate, value)
                if value is not None:
                    self.assertRaises(error, self.capture.setFormat, (640, 480), 16, YUY2, frameRate=value)
        self.assertRaises(TypeError, self.capture.setFormat, (640, 480), 16, YUY2, 30)
        self.assertRaises(TypeError, self.capture.setFormat, (640, 480), 16, YUY2, fps=30)
        self.assertEqual(scenario.total_calls(), calls)

    def test_a_device_that_refuses_the_rate(self):
        scenario.fault("IAMStreamConfig::SetFormat")
        self.assertOrvelError("DShowVideoCapture::SetFormat - Failed to set video format",
                              self.capture.setFrameRate, 15)


if __name__ == "__main__":
    unittest.main()
