"""Frames stamped on the host's clock: getFrameHostTime() and Orvel.hostTime()."""
import unittest

import Orvel
import scenario


class HostTimeTest(scenario.TestCase):
    def test_the_clock_is_monotonic(self):
        readings = [Orvel.hostTime() for _ in range(1000)]
        self.assertEqual(readings, sorted(readings))
        self.assertIsInstance(readings[0], float)
        self.assertGreater(readings[-1], 0)

    def test_stamps_rise_and_fall_between_the_calls_around_them(self):
        capture = Orvel.Capture()
        before = Orvel.hostTime()
        capture.startCapture()
        stamps = []
        for _ in range(20):
            stamp = capture.getFrameHostTime()
            self.assertLessEqual(before, stamp)
            self.assertLessEqual(stamp, Orvel.hostTime())
            stamps.append(stamp)
            capture.nextFrame()
        self.assertEqual(stamps, sorted(set(stamps)))

    def test_the_stamp_stays_with_its_frame(self):
        capture = Orvel.Capture()
        capture.startCapture()
        stamp, number = capture.getFrameHostTime(), capture.getFrameNumber()
        deadline = Orvel.hostTime() + 10
        while scenario.lib.orvel_device_frames_delivered(0) < number + 3 and Orvel.hostTime() < deadline:
            pass  # later frames arrive meanwhile
        self.assertEqual((capture.getFrameHostTime(), capture.getFrameNumber()), (stamp, number))
        capture.nextFrame()
        self.assertGreater(capture.getFrameHostTime(), stamp)

    def test_two_devices_share_the_clock(self):
        scenario.lib.orvel_scenario_add_device(b"Second Card")
        scenario.lib.orvel_scenario_set_default_cap(1, scenario.SMALL_CAP)
        scenario.lib.orvel_scenario_set_frame_rate(1, 200)
        first, second = Orvel.Capture(device=0), Orvel.Capture(device=1)
        before = Orvel.hostTime()
        first.startCapture()
        second.startCapture()
        after = Orvel.hostTime()
        for capture in (first, second):
            self.assertTrue(before <= capture.getFrameHostTime() <= after)

    def test_no_frame_no_stamp(self):
        capture = Orvel.Capture()
        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture",
                              capture.getFrameHostTime)
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        capture.startCapture()
        self.assertFalse(capture.nextFrame(timeout=0.05))
        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it "
                              "timed out", capture.getFrameHostTime)


if __name__ == "__main__":
    unittest.main()
