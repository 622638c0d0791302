"""The examples run from the source tree and write the pictures they promise."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import Orvel

import scenario
from jpeg_test import frame_header

try:
    import av
except ImportError:
    av = None
try:
    import cv2
except ImportError:
    cv2 = None

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "examples")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head
    return struct.unpack(">II", head[16:24])


class ExamplesTest(scenario.TestCase):
    def setUp(self):
        super(ExamplesTest, self).setUp()
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)
        super(ExamplesTest, self).tearDown()

    def run_example(self, *args):
        return subprocess.check_output([sys.executable, os.path.join(EXAMPLES, args[0])] + list(args[1:]),
                                       cwd=self.scratch, stderr=subprocess.STDOUT)

    def test_snapshot_in_every_format_of_the_card(self):
        # The example runs in a process of its own, which sees the device as it is unset.
        for mode in ("",) + scenario.UNSET_DEVICE_MODES:
            with self.case(mode=mode):
                out = self.run_example("snapshot.py", "shot.png", "2", *([mode] if mode else []))
                self.assertIn(b"snapshot written", out)
                size = tuple(int(n) for n in mode.split("/")[0].split("x")) if mode else (640, 480)
                self.assertEqual(png_size(os.path.join(self.scratch, "shot.png")), size)

    def test_snapshot_as_jpeg(self):
        for mode in ("", "640x480/YUY2", "640x480/MJPG"):
            with self.case(mode=mode):
                out = self.run_example("snapshot.py", "shot.jpg", "2", *([mode] if mode else []))
                self.assertIn(b"snapshot written", out)
                with open(os.path.join(self.scratch, "shot.jpg"), "rb") as f:
                    self.assertEqual(frame_header(f.read())[:2], (640, 480))

    def record_with(self, writer, path, drop):
        """Records 24 frame intervals of the card at 30 frames/s in this
        process, leaving out the frames whose number `drop` accepts (and any the
        loop misses by itself on a busy machine); returns (frames written,
        frames missed, the numbers of the frames written)."""
        sys.path.insert(0, EXAMPLES)
        try:
            import record
        finally:
            sys.path.remove(EXAMPLES)
        scenario.lib.orvel_scenario_set_frame_rate(0, 30)
        numbers = []

        def kept(frames):
            for frame in frames:
                if not drop(frame.number):
                    numbers.append(frame.number)
                    yield frame

        with Orvel.Capture() as capture:
            out = getattr(record, writer)(path, capture.width, abs(capture.height), 30.0)
            try:
                written, missed = record.record(kept(capture.frames(timeout=2.0)), out, 23.5 / 30)
            finally:
                out.close()
        numbers = numbers[:written]  # the one past the time limit is not written
        self.assertEqual(missed, numbers[-1] - numbers[0] + 1 - written)
        self.assertFalse(set([5, 11, 12]) & set(numbers), numbers)
        self.assertEqual(numbers[0], 1)
        return written, missed, numbers

    @unittest.skipUnless(av, "needs PyAV (Debian's python3-av, for /usr/bin/python3)")
    def test_record_through_pyav_keeps_the_devices_times(self):
        path = os.path.join(self.scratch, "out.mkv")
        written, missed, numbers = self.record_with("PyAvWriter", path, lambda number: number in (5, 11, 12))
        self.assertGreaterEqual(missed, 3)
        with av.open(path) as container:
            times = [float(frame.pts * frame.time_base) for frame in container.decode(video=0)]
        self.assertEqual(len(times), written)
        # One frame interval apart, and a gap of its true length where frames were missed:
        # the card stamps each frame one interval after the one before.
        steps = [round((b - a) * 30, 1) for a, b in zip(times, times[1:])]
        self.assertEqual(steps, [float(b - a) for a, b in zip(numbers, numbers[1:])])
        self.assertGreater(max(steps), 1.0)

    @unittest.skipUnless(cv2, "needs OpenCV (Debian's python3-opencv, for /usr/bin/python3)")
    def test_record_through_opencv_fills_gaps_to_their_length(self):
        path = os.path.join(self.scratch, "out.avi")
        written, missed, numbers = self.record_with("OpenCvWriter", path, lambda number: number in (5, 11, 12))
        capture = cv2.VideoCapture(path)
        count = 0
        while capture.read()[0]:
            count += 1
        self.assertEqual(count, numbers[-1])  # every slot from the first frame to the last

    @unittest.skipUnless(av or cv2, "needs PyAV or OpenCV (python3-av, python3-opencv) for /usr/bin/python3")
    def test_record_writes_a_file(self):
        out = self.run_example("record.py", "out.mkv" if av else "out.avi", "0.5")
        self.assertIn(b"written to", out)
        self.assertGreater(os.path.getsize(os.path.join(self.scratch, "out.mkv" if av else "out.avi")), 0)

    def test_crossbar_writes_one_picture_per_input(self):
        self.run_example("crossbar.py")
        self.assertEqual(sorted(name for name in os.listdir(self.scratch) if name.endswith(".png")),
                         ["input-S-Video.png", "input-Video-Composite.png", "input-Video-Tuner.png"])

    def test_controls_writes_a_picture_after_each_setting(self):
        out = self.run_example("controls.py")
        self.assertNotIn(b"still capturing: 0", out)
        pictures = [name for name in os.listdir(self.scratch) if name.startswith("control-")]
        self.assertEqual(len(pictures), 4, pictures)
        for name in pictures:
            self.assertEqual(png_size(os.path.join(self.scratch, name)), (320, 240))

    def test_two_cameras_pairs_frames_by_host_time(self):
        out = self.run_example("two_cameras.py", "0.5")
        self.assertIn(b"pairs apart by", out)

    def test_two_cameras_on_devices_without_rgb(self):
        # As most webcams: YUY2 and MJPG only. Run in this process, where the
        # scenario holds.
        scenario.lib.orvel_scenario_clear_caps(0)
        scenario.lib.orvel_scenario_add_cap(0, 0, 640, 480, 16, scenario.YUY2, 333333)
        scenario.lib.orvel_scenario_add_cap(0, 0, 320, 240, 24, scenario.MJPG, 333333)
        scenario.lib.orvel_scenario_set_default_cap(0, 0)
        sys.path.insert(0, EXAMPLES)
        try:
            import two_cameras
        finally:
            sys.path.remove(EXAMPLES)
        printed = []
        setattr(two_cameras, "print", lambda *args: printed.append(" ".join(str(arg) for arg in args)))
        try:
            two_cameras.main(["two_cameras.py", "0.3"])
        finally:
            delattr(two_cameras, "print")
        self.assertIn("pairs apart by", printed[-1])

    def test_numpy_view(self):
        try:
            import numpy  # noqa: F401
        except ImportError:
            self.skipTest("needs numpy (Debian's python3-numpy, for /usr/bin/python3)")
        out = self.run_example("numpy_view.py", "view.png")
        self.assertIn(b"unchanged: True", out)
        self.assertEqual(png_size(os.path.join(self.scratch, "view.png")), (640, 480))


if __name__ == "__main__":
    unittest.main()
