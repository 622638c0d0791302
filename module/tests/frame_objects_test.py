"""Frames as objects: Capture.getFrame() and Orvel.Frame (its bytes without a
copy, its stamps, its conversions, kept after what follows it), iteration with
Capture.frames(), and getFrameAsArray filling a caller's array."""
import gc
import sys
import threading
import time
import unittest

import Orvel
import scenario

FRAME_SIZE = 320 * 240 * 3
W, H = 320, 240

# What can follow a frame while a script still holds its Frame.
AFTERWARDS = [
    ("nextFrame", lambda capture: [capture.nextFrame() for _ in range(3)]),
    ("stopCapture", lambda capture: capture.stopCapture()),
    ("setFormat", lambda capture: capture.setFormat((640, 480), 24)),
    ("close", lambda capture: capture.close()),
]


def shaped(width, height, channels, fill=0):
    """A writable, C-contiguous buffer of that shape without numpy (3 only)."""
    shape = [height, width] + ([channels] if channels > 1 else [])
    return memoryview(bytearray([fill]) * (width * height * channels)).cast("B", shape)


class FrameTest(scenario.TestCase):
    def capturing(self):
        scenario.lib.orvel_scenario_set_picture(0, 0)  # moving: each frame differs
        self.capture = Orvel.Capture()
        with self.no_hang():
            self.capture.startCapture()
        return self.capture

    def test_a_frame_is_the_current_frame(self):
        capture = self.capturing()
        frame = capture.getFrame()
        self.assertIsInstance(frame, Orvel.Frame)
        self.assertEqual(scenario.as_bytes(memoryview(frame)), capture.getFrameAsString())
        if not scenario.py3:  # the old buffer slots too
            self.assertEqual(str(buffer(frame)), capture.getFrameAsString())  # noqa: F821 (Python 2 only)
        self.assertEqual(frame.number, capture.getFrameNumber())
        self.assertEqual(frame.time, capture.getFrameTime())
        self.assertEqual(frame.hostTime, capture.getFrameHostTime())
        self.assertEqual(frame.format, capture.getFormat())
        self.assertEqual((frame.width, frame.height, frame.fourCC), (capture.width, capture.height, capture.fourCC))
        # The host stamp on the wall clock: as far from now as on the host clock.
        age = Orvel.hostTime() - frame.hostTime
        self.assertAlmostEqual(time.time() - frame.wallTime, age, delta=0.25)
        self.assertIn("%d: 320x240 RGB" % frame.number, repr(frame))

    def test_conversions_of_a_frame_are_those_of_the_current_frame(self):
        capture = self.capturing()
        frame = capture.getFrame()
        self.assertEqual(frame.asBGR(), capture.getFrameAsBGR())
        self.assertEqual(frame.asRGB(), capture.getFrameAsRGB())
        self.assertEqual(frame.asGray(), capture.getFrameAsGray())
        self.assertEqual(frame.asJPEG(), capture.getFrameAsJPEG())
        self.assertEqual(frame.asJPEG(quality=30), capture.getFrameAsJPEG(30))

    def test_a_frame_keeps_its_bytes_and_conversions_after_what_follows(self):
        for name, afterwards in AFTERWARDS:
            with self.case(afterwards=name):
                capture = self.capturing()
                frame = capture.getFrame()
                raw, bgr, jpeg, number = capture.getFrameAsString(), frame.asBGR(), frame.asJPEG(), frame.number
                view = memoryview(frame)
                with self.no_hang():
                    afterwards(capture)
                if name == "nextFrame":
                    self.assertNotEqual(capture.getFrameAsString(), raw)  # the picture moved on
                del capture
                self.__dict__.pop("capture")
                gc.collect()
                self.assertEqual(scenario.as_bytes(view), raw)
                self.assertEqual(scenario.as_bytes(memoryview(frame)), raw)
                self.assertEqual((frame.asBGR(), frame.asJPEG(), frame.number), (bgr, jpeg, number))

    @scenario.stand_in_only("counts the stand-in's sample memory")
    def test_a_frame_holds_its_memory_until_it_goes(self):
        capture = self.capturing()
        frames = [capture.getFrame()]
        for _ in range(3):
            capture.nextFrame()
            frames.append(capture.getFrame())
        capture.close()
        held = scenario.lib.orvel_live_sample_memory()
        self.assertGreaterEqual(held, 4)
        numbers = list(map(lambda kept: kept.number, frames))  # (2.7 would leak a loop variable)
        self.assertEqual(numbers, sorted(set(numbers)))
        del frames
        gc.collect()
        self.assertLessEqual(scenario.lib.orvel_live_sample_memory(), held - 4)

    def test_a_frame_is_read_only_and_made_only_by_a_capture(self):
        frame = self.capturing().getFrame()
        self.assertTrue(memoryview(frame).readonly)
        self.assertRaises(TypeError, Orvel.Frame)
        for name in ("number", "time", "width", "format"):
            with self.case(attribute=name):
                self.assertRaises((AttributeError, TypeError), setattr, frame, name, 1)
        self.assertRaises(TypeError, frame.asBGR, 1)
        self.assertRaises(ValueError, frame.asArray, "BGRA")

    def test_get_frame_needs_a_current_frame(self):
        capture = Orvel.Capture()
        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture",
                              capture.getFrame)
        self.assertRaises(TypeError, capture.getFrame, 1)
        capture.close()
        self.assertOrvelError("the Capture object is closed", capture.getFrame)

    @unittest.skipUnless(sys.version_info >= (3,), "memoryview.cast is Python 3's")
    def test_arrays_fill_a_callers_buffer(self):
        capture = self.capturing()
        frame = capture.getFrame()
        for order, channels, picture in (("BGR", 3, frame.asBGR()), ("RGB", 3, frame.asRGB()),
                                         ("GRAY", 1, frame.asGray())):
            with self.case(order=order):
                out = shaped(W, H, channels)
                self.assertIs(frame.asArray(order, out=out), out)
                self.assertEqual(out.tobytes(), picture)
                out = shaped(W, H, channels)
                self.assertIs(capture.getFrameAsArray(order=order, out=out), out)
                self.assertEqual(out.tobytes(), picture)

    @unittest.skipUnless(sys.version_info >= (3,), "memoryview.cast is Python 3's")
    def test_a_callers_buffer_of_the_wrong_kind_is_refused_and_left_alone(self):
        capture = self.capturing()
        wrong = [
            ("another shape", shaped(H, W, 3), ValueError, "shape"),
            ("gray's shape for BGR", shaped(W, H, 1), ValueError, "shape"),
            ("flat", bytearray(FRAME_SIZE), ValueError, "shape"),
            ("read-only", memoryview(bytes(FRAME_SIZE)).cast("B", [H, W, 3]), ValueError, "writable"),
            ("two-byte items", memoryview(bytearray(FRAME_SIZE * 2)).cast("H", [H, W, 3]), TypeError, "uint8"),
            ("signed bytes", memoryview(bytearray(FRAME_SIZE)).cast("b", [H, W, 3]), TypeError, "uint8"),
            ("every other row", shaped(W, H * 2, 3, fill=7)[::2], ValueError, "contiguous"),
            ("not a buffer", [0] * FRAME_SIZE, TypeError, "(240, 320, 3)"),
        ]
        for name, out, error, says in wrong:
            for call in (capture.getFrameAsArray, capture.getFrame().asArray):
                with self.case(out=name, call=call.__name__):
                    before = bytes(out.tobytes()) if isinstance(out, memoryview) else None
                    with self.assertRaises(error) as caught:
                        call("BGR", out)
                    self.assertIn(says, str(caught.exception))
                    if before is not None:
                        self.assertEqual(out.tobytes(), before)


class FramesTest(scenario.TestCase):
    def assertIncreasingUpTo(self, numbers, last):
        self.assertTrue(numbers, "no frame")
        self.assertEqual(numbers, sorted(set(numbers)))
        self.assertEqual(numbers[-1], last)

    def test_frames_start_capturing_and_come_in_order_until_stopped(self):
        capture = Orvel.Capture()
        numbers = []
        with self.no_hang():
            for frame in capture.frames():
                self.assertIsInstance(frame, Orvel.Frame)
                self.assertEqual(len(memoryview(frame)), FRAME_SIZE)
                numbers.append(frame.number)
                if len(numbers) == 5:
                    capture.stopCapture()
        self.assertEqual(len(numbers), 5)
        self.assertEqual(numbers, sorted(set(numbers)))
        self.assertGreaterEqual(numbers[0], 1)  # started by the loop (a busy machine may supersede the first)
        self.assertEqual(capture.isCapturing(), 0)

    def test_frames_of_a_capturing_object_are_new_ones(self):
        capture = Orvel.Capture()
        with self.no_hang():
            capture.startCapture()
            current = capture.getFrameNumber()
            iterator = iter(capture.frames())
            first = next(iterator)
            second = next(iterator)
        self.assertGreater(first.number, current)
        self.assertGreater(second.number, first.number)

    def test_frames_end_when_no_frame_comes_in_time(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 3)  # three frames a run, then nothing
        capture = Orvel.Capture()
        began = time.time()
        with self.no_hang():
            frames = list(capture.frames(timeout=0.3))
        # Without a queue a frame may be superseded before the loop takes it
        # (a device that delivers in bursts): the loop's end is what counts.
        self.assertIncreasingUpTo([frame.number for frame in frames], 3)
        self.assertGreaterEqual(time.time() - began, 0.29)
        self.assertEqual(capture.isCapturing(), 1)  # only the loop ended

    def test_frames_end_when_another_thread_stops_or_closes(self):
        for name in ("stopCapture", "close", "setFormat"):
            with self.case(by=name):
                scenario.reset()
                scenario.lib.orvel_scenario_set_frame_limit(0, 2)  # the wait after them never ends by itself
                capture = Orvel.Capture()
                call = {"stopCapture": capture.stopCapture, "close": capture.close,
                        "setFormat": lambda: capture.setFormat((640, 480), 24)}[name]
                timer = threading.Timer(0.3, call)
                timer.start()
                try:
                    with self.no_hang():
                        frames = list(capture.frames())
                finally:
                    timer.join()
                self.assertIncreasingUpTo([frame.number for frame in frames], 2)
                if name != "close":
                    self.assertEqual(capture.isCapturing(), 0)

    def test_frames_raise_what_the_device_meets(self):
        scenario.set_source_trouble(scenario.TROUBLE_DEVICE_LOST, 3)
        capture = Orvel.Capture()
        numbers = []
        with self.no_hang():
            with self.assertRaises(Orvel.error) as caught:
                for frame in capture.frames():
                    numbers.append(frame.number)
        self.assertEqual(caught.exception.args, ("DShowVideoCapture::WaitForNextFrame - The capture device was lost",))
        self.assertIncreasingUpTo(numbers, 2)

    def test_frames_refuse_bad_timeouts_and_closed_objects_at_once(self):
        capture = Orvel.Capture()
        for value, error in ((-1, ValueError), ("1", TypeError), (float("nan"), ValueError)):
            with self.case(timeout=value):
                self.assertRaises(error, capture.frames, value)
        self.assertEqual(capture.isCapturing(), 0)
        capture.close()
        self.assertOrvelError("the Capture object is closed", capture.frames)


if __name__ == "__main__":
    unittest.main()
