"""Cameras from producers other than Orvel's own tests, against real components
in a private PipeWire session: PipeWire's own video test source, GStreamer's
pipewiresink fed by its videotestsrc (raw formats, and MJPG through jpegenc),
and our virtual camera drawing colour bars in each of its formats, MJPG among
them. Each is checked for the modes Orvel lists, frames at the producer's rate,
the colours of converted pictures against what the producer drew (MJPG
decoded), and a lost device when the producer stops.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or a producer is not installed."""
import os
import sys
import time
import unittest

import Orvel
import pipewire_session
import scenario
from camera_testing import LOST, PROGRAM, SessionTestCase, devices, wait_for_devices


def fourcc(code):
    return sum(ord(c) << (8 * i) for i, c in enumerate(code))


YUY2, UYVY, NV12, I420, MJPG = (fourcc(c) for c in ("YUY2", "UYVY", "NV12", "I420", "MJPG"))
WIDTH, HEIGHT = 320, 240
# What Orvel lists for each format at WIDTH x HEIGHT: RGB rows top-down.
LISTED = {
    "YUY2": ((WIDTH, HEIGHT), 16, YUY2), "UYVY": ((WIDTH, HEIGHT), 16, UYVY),
    "NV12": ((WIDTH, HEIGHT), 12, NV12), "I420": ((WIDTH, HEIGHT), 12, I420),
    "BGR": ((WIDTH, -HEIGHT), 24, 0), "BGRx": ((WIDTH, -HEIGHT), 32, 0), "MJPG": ((WIDTH, HEIGHT), 24, MJPG),
}
WHITE, YELLOW, CYAN, GREEN = (255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0)
MAGENTA, RED, BLUE, BLACK = (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)
# Our camera's bars (camera_picture.h) and GStreamer's "smpte100": equal
# columns, left to right.
OUR_BARS = [WHITE, YELLOW, CYAN, GREEN, MAGENTA, RED, BLUE, BLACK]
SMPTE100 = [WHITE, YELLOW, CYAN, GREEN, MAGENTA, RED, BLUE]
# How far a converted colour may be from the drawn one: rounding at limited
# range, and a JPEG's loss at a bar's middle.
RAW_TOLERANCE, JPEG_TOLERANCE = 6, 24


def rgb_at(bgr, width, x, y):
    at = (y * width + x) * 3
    return bgr[at + 2], bgr[at + 1], bgr[at]


def bar_middles(width, bars):
    return [int((i + 0.5) * width / bars) for i in range(bars)]


def limited_rgb(y, u, v):
    """BT.601 at limited range, the reading Orvel gives YUV."""
    c = 1.164 * (y - 16)
    return tuple(max(0, min(255, int(round(value))))
                 for value in (c + 1.596 * (v - 128), c - 0.813 * (v - 128) - 0.391 * (u - 128), c + 2.018 * (u - 128)))


class ProducersTest(SessionTestCase):
    TAG = "producers"

    @classmethod
    def start_cameras(cls):
        sys.stderr.write("\n[producers] session up in %.3f s\n" % cls.session.startup_seconds)

    def setUp(self):
        SessionTestCase.setUp(self)
        self.producer = None

    def tearDown(self):
        if self.producer:
            self.producer.kill()
            wait_for_devices(lambda names: self.producer.name not in names)
        scenario.TestCase.tearDown(self)

    def cannot_run(self, reason):
        """A producer this machine lacks: skipped here, a failure in CI
        (ORVEL_EVERY_SUITE), where every producer must run."""
        if os.environ.get("ORVEL_EVERY_SUITE"):
            self.fail("every producer must run in CI: " + reason)
        self.skipTest(reason)

    def publish(self, producer):
        self.producer = producer
        self.assertTrue(wait_for_devices(lambda names: producer.name in names, limit=10.0),
                        "%s not listed: %s" % (producer.name, devices()))

    def frames(self, capture, seconds, number=None):
        """(frames seen in `seconds`, their numbers by `number`, elapsed, the
        last frame's bytes and its BGR picture)."""
        numbers, count = [], 0
        with self.no_hang(20):
            self.assertTrue(capture.startCapture(timeout=5.0), "no first frame")
            start = time.time()
            while time.time() - start < seconds:
                self.assertTrue(capture.nextFrame(timeout=2.0), "frames stopped")
                count += 1
                if number:
                    numbers.append(number(capture.getFrameAsBuffer()))
            elapsed = time.time() - start
            raw, bgr = scenario.as_bytes(capture.getFrameAsBuffer()), capture.getFrameAsBGR()
        return count, numbers, elapsed, raw, bgr

    def assert_rate(self, count, elapsed, fps):
        rate = count / elapsed
        self.assertGreater(rate, fps * 0.6)
        self.assertLess(rate, fps * 1.4)

    def assert_colours(self, bgr, width, height, bars, tolerance, rows=None):
        """Each bar's middle, in a few rows, is the bar's colour."""
        for y in rows or (1, height // 2, height - 1):
            for x, want in zip(bar_middles(width, len(bars)), bars):
                have = rgb_at(bgr, width, x, y)
                self.assertTrue(all(abs(h - w) <= tolerance for h, w in zip(have, want)),
                                "at (%d, %d): %s, drawn %s" % (x, y, have, want))

    def assert_lost_when_it_stops(self, capture):
        """The producer goes mid-wait: the wait says the device was lost."""
        with self.no_hang(20):
            if not capture.isCapturing():
                capture.startCapture(timeout=5.0)
            capture.nextFrame(timeout=2.0)
            self.producer.kill()
            killed = time.time()
            with self.assertRaises(Orvel.error) as caught:
                while time.time() - killed < 10:
                    capture.nextFrame(timeout=1.0)
        self.assertEqual(caught.exception.args, (LOST,))
        self.assertLess(time.time() - killed, 5.0)
        capture.close()


class OurBarsTest(ProducersTest):
    """Our virtual camera drawing colour bars: every conversion end to end."""

    FORMATS = ["MJPG", "YUY2", "NV12", "I420", "BGR", "BGRx"]
    NAME = "Orvel Bars Camera"

    def test_each_mode_delivers_numbered_frames_whose_pictures_are_the_bars(self):
        if not PROGRAM:
            self.cannot_run("no virtual camera program")
        modes = [(form, WIDTH, HEIGHT, 30) for form in self.FORMATS]
        self.publish(pipewire_session.Camera(PROGRAM, self.NAME, modes, "bars"))
        capture = Orvel.Capture(device=self.NAME)
        self.assertEqual(capture.enumerateNativeFormats(), [LISTED[form] for form in self.FORMATS])
        for index, form in enumerate(self.FORMATS):
            with self.case(form=form):
                capture.setNativeFormat(index)
                # The sequence number: bytes 0-7, or a JPEG's, in its comment segment.
                at = 6 if form == "MJPG" else 0
                number = lambda frame: int.from_bytes(bytes(frame[at:at + 8]), "little")
                count, numbers, elapsed, raw, bgr = self.frames(capture, 1.0, number)
                capture.stopCapture()
                self.assert_rate(count, elapsed, 30)
                self.assertEqual(numbers, sorted(set(numbers)), "frames out of order or repeated")
                self.assertLessEqual(numbers[-1] - numbers[0] + 1 - len(numbers), max(2, len(numbers) // 10))
                if form == "MJPG":
                    self.assertEqual(raw[:4], b"\xff\xd8\xff\xfe", "a JPEG, as the camera wrote it")
                tolerance = JPEG_TOLERANCE if form == "MJPG" else 0 if form.startswith("BGR") else RAW_TOLERANCE
                self.assertEqual(len(bgr), WIDTH * HEIGHT * 3)
                self.assert_colours(bgr, WIDTH, HEIGHT, OUR_BARS, tolerance)
        self.assert_lost_when_it_stops(capture)


class PipeWireTestSourceTest(ProducersTest):
    """PipeWire's own video test source: SMPTE bars in UYVY, at 25 frames a
    second, 320x240 the size it prefers of any."""

    NAME = "PipeWire Test Source"

    def test_its_mode_frames_colours_and_its_loss(self):
        missing = pipewire_session.test_source_missing()
        if missing:
            self.cannot_run(missing)
        self.publish(pipewire_session.test_source(self.session, self.NAME))
        capture = Orvel.Capture(device=self.NAME)
        self.assertEqual(capture.enumerateNativeFormats(), [LISTED["UYVY"]])
        count, _, elapsed, raw, bgr = self.frames(capture, 1.0)
        self.assert_rate(count, elapsed, 25)
        self.assertEqual(len(raw), WIDTH * HEIGHT * 2)
        # The top of the picture: seven bars. Each converted pixel is what its
        # bytes say at limited range, and each bar has its hue.
        for y in (HEIGHT // 8, HEIGHT // 3):
            for x, want in zip(bar_middles(WIDTH, 7), SMPTE100):
                pair = raw[(y * WIDTH + x // 2 * 2) * 2:][:4]  # U Y0 V Y1
                u, v, luma = pair[0], pair[2], pair[1 + 2 * (x % 2)]
                have = rgb_at(bgr, WIDTH, x, y)
                drawn = limited_rgb(luma, u, v)
                self.assertTrue(all(abs(h - d) <= 3 for h, d in zip(have, drawn)),
                                "at (%d, %d): %s from bytes meaning %s" % (x, y, have, drawn))
                for channel, on in zip(have, want):
                    self.assertTrue(channel > 150 if on else channel < 40, "at (%d, %d): %s for %s" % (x, y, have, want))
        self.assert_lost_when_it_stops(capture)


class GStreamerTest(ProducersTest):
    """GStreamer's pipewiresink publishing videotestsrc's 100% SMPTE bars (seven
    columns, the whole height), one pipeline per format."""

    NAME = "GStreamer-Camera"
    # GStreamer's format names; the same bytes as Orvel's names.
    RAW = ["YUY2", "UYVY", "NV12", "I420", "BGR", "BGRx"]

    def setUp(self):
        ProducersTest.setUp(self)
        missing = pipewire_session.gstreamer_missing()
        if missing:
            self.cannot_run(missing)

    def check(self, form, width, height, listed, tolerance):
        self.publish(pipewire_session.gstreamer_camera(self.session, self.NAME, form, width, height, 30))
        capture = Orvel.Capture(device=self.NAME)
        self.assertEqual(capture.enumerateNativeFormats(), [listed])
        count, _, elapsed, raw, bgr = self.frames(capture, 1.0)
        self.assert_rate(count, elapsed, 30)
        self.assertEqual(len(bgr), width * height * 3)
        self.assert_colours(bgr, width, height, SMPTE100, tolerance, rows=(0, height // 2, height - 1))
        self.assert_lost_when_it_stops(capture)
        return raw

    def test_each_raw_format(self):
        for form in self.RAW:
            with self.case(form=form):
                self.check(form, WIDTH, HEIGHT, LISTED[form], RAW_TOLERANCE)
                self.producer = None
                self.assertTrue(wait_for_devices(lambda names: self.NAME not in names))

    def test_mjpg_through_jpegenc(self):
        # pipewiresink sizes its buffers before it sees a JPEG (8 KiB here): a
        # small picture fits them.
        raw = self.check("MJPG", 160, 120, ((160, 120), 24, MJPG), JPEG_TOLERANCE)
        self.assertEqual(raw[:2], b"\xff\xd8")


if __name__ == "__main__":
    unittest.main()
