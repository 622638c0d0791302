"""One wait on eight PipeWire cameras at once: Orvel.waitAny over a private
session's virtual cameras (as cameras_pipewire starts them), each frame
checked against its camera's sequence, and a camera lost among cameras that
keep delivering.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or the build has no cameras."""
import sys
import time
import unittest

import Orvel
import pipewire_session
from camera_testing import LOST, PROGRAM, SessionTestCase, devices, sequence, wait_for_devices

COUNT = 8
MODE = ("YUY2", 320, 240, 30)


def name(i):
    return "Orvel Set Camera %d" % i


class EightCamerasTest(SessionTestCase):
    cameras = []

    @classmethod
    def start_cameras(cls):
        cls.cameras = [pipewire_session.Camera(PROGRAM, name(i), [MODE]) for i in range(COUNT)]
        if not wait_for_devices(lambda names: all(name(i) in names for i in range(COUNT)), 10):
            cls.skip("Orvel does not see the cameras: %s" % devices())

    @classmethod
    def stop_cameras(cls):
        for camera in cls.cameras:
            camera.kill()
        cls.cameras = []

    def open_all(self):
        captures = [Orvel.Capture(device=name(i)) for i in range(COUNT)]
        for capture in captures:
            self.addCleanup(capture.close)
            capture.startCapture()
        return captures

    def test_every_camera_moves_on_and_only_the_ones_listed(self):
        captures = self.open_all()
        last = {}
        for capture in captures:
            last[capture] = sequence(capture.getFrameAsBuffer())[0]
        moved = dict((capture, 0) for capture in captures)
        with self.no_hang(30):
            start = time.time()
            # Until each camera has moved a few times, or long past when it should have.
            while min(moved.values()) < 10 and time.time() - start < 20:
                ready = Orvel.waitAny(captures, timeout=5)
                self.assertTrue(ready, "no camera of %d had a frame in 5 s" % COUNT)
                self.assertEqual(len(ready), len(set(ready)))
                self.assertEqual(ready, [c for c in captures if c in ready], "in the order given")
                for capture in captures:
                    frame = capture.getFrameAsBuffer()
                    number, whole = sequence(frame)
                    self.assertTrue(whole)
                    self.assertEqual(len(frame), MODE[1] * MODE[2] * 2)
                    if capture in ready:
                        self.assertGreater(number, last[capture])
                        moved[capture] += 1
                    else:
                        self.assertEqual(number, last[capture], "a capture not listed kept its frame")
                    last[capture] = number
        self.assertGreaterEqual(min(moved.values()), 10, [moved[c] for c in captures])
        # Nothing newer than what each shows: a zero timeout finds at most what came since.
        for capture in Orvel.waitAny(captures, timeout=0):
            self.assertGreater(sequence(capture.getFrameAsBuffer())[0], last[capture])

    def test_a_camera_lost_among_seven_that_deliver_ends_the_wait(self):
        captures = self.open_all()
        lost = COUNT - 1
        with self.no_hang(30):
            for _ in range(COUNT * 3):
                Orvel.waitAny(captures, timeout=5)
            self.cameras[lost].kill()
            killed = time.time()
            with self.assertRaises(Orvel.error) as caught:
                while time.time() - killed < 10:
                    Orvel.waitAny(captures, timeout=5)
            waited = time.time() - killed
        sys.stderr.write("\n[cameras] lost camera seen by waitAny after %.3f s\n" % waited)
        self.assertEqual(caught.exception.args, (LOST,))
        self.assertLess(waited, 5.0)
        self.assertEqual([c.isCapturing() for c in captures], [1] * lost + [0])
        # The others wait on without it.
        self.assertTrue(Orvel.waitAny(captures[:lost], timeout=5))
        type(self).cameras[lost] = pipewire_session.Camera(PROGRAM, name(lost), [MODE])
        wait_for_devices(lambda names: name(lost) in names, 10)


if __name__ == "__main__":
    unittest.main()
