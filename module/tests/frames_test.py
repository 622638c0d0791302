"""Capture control and frames: starting and stopping, frames as strings and
buffers, frames kept past what follows them, Ctrl-C and failures."""
import gc
import itertools
import os
import signal
import unittest

import Orvel
import scenario

FRAME_SIZE = 320 * 240 * 3

NOT_CAPTURING = [
    ("nextFrame", "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture"),
    ("getFrameAsString", "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture"),
    ("getFrameAsBuffer", "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture"),
]

# The ways to hold a frame without copying it.
VIEWS = [
    ("getFrameAsBuffer", lambda capture: capture.getFrameAsBuffer()),
    ("memoryview", memoryview),
]

# What can follow a frame while a script still holds it.
AFTERWARDS = [
    ("nextFrame", lambda capture: capture.nextFrame()),
    ("stopCapture", lambda capture: capture.stopCapture()),
    ("setFormat", lambda capture: capture.setFormat((640, 480), 24)),
    ("setNativeFormat", lambda capture: capture.setNativeFormat(0)),
    ("routeCrossbar", lambda capture: capture.routeCrossbar("S-Video", "Video Decoder")),
    ("startCapture", lambda capture: capture.startCapture()),
    ("del", None),
]

# Reconfigurations: each stops the graph, so the object is no longer capturing.
RECONFIGURATIONS = [
    ("setFormat", lambda capture: capture.setFormat((320, 240), 24)),
    ("setNativeFormat", lambda capture: capture.setNativeFormat(scenario.SMALL_CAP)),
    ("enumerateCrossbarInputs", lambda capture: capture.enumerateCrossbarInputs()),
    ("enumerateCrossbarOutputs", lambda capture: capture.enumerateCrossbarOutputs()),
    ("routeCrossbar", lambda capture: capture.routeCrossbar("Video Tuner", "Video Decoder")),
]

# Reconfigurations that fail and leave the graph unconnected: (fault or None,
# the call, its message).
FAILED_RECONFIGURATIONS = [
    (None, lambda capture: capture.setNativeFormat(-1),
     "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index"),
    (None, lambda capture: capture.setFormat((320, 240), 12),
     "DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native "
     "formats by this device"),
    ("ICaptureGraphBuilder2::RenderStream", lambda capture: capture.setNativeFormat(0),
     "DShowVideoCapture::ConnectAllFilters - Could not render stream"),
    ("IAMCrossbar::Route", lambda capture: capture.routeCrossbar("S-Video", "Video Decoder"),
     "DShowVideoCapture::RouteCrossBar - failed to route desired input to desired output"),
]


def churn(capture, frames=8):
    """Enough new frames that memory given back would have been written again."""
    if not capture.isCapturing():
        capture.startCapture()
    for _ in range(frames):
        capture.nextFrame()


class CaptureStateTest(scenario.TestCase):
    def setUp(self):
        super(CaptureStateTest, self).setUp()
        self.capture = Orvel.Capture()

    def test_new_object_is_not_capturing(self):
        self.assertEqual(self.capture.isCapturing(), 0)
        for name, message in NOT_CAPTURING:
            with self.case(method=name):
                self.assertOrvelError(message, getattr(self.capture, name))

    def test_start_and_stop(self):
        capture = self.capture
        self.assertIsNone(capture.stopCapture())  # never started: harmless
        self.assertEqual(capture.isCapturing(), 0)
        self.assertIsNone(capture.startCapture())
        self.assertEqual(capture.isCapturing(), 1)
        self.assertIsNone(capture.nextFrame())
        self.assertIsNone(capture.stopCapture())
        self.assertEqual(capture.isCapturing(), 0)
        for name, message in NOT_CAPTURING:
            with self.case(method=name):
                self.assertOrvelError(message, getattr(capture, name))

    def test_run_failure(self):
        scenario.fault("IMediaControl::Run")
        self.assertOrvelError("DShowVideoCapture::StartCapture - Failed to start the filter graph",
                              self.capture.startCapture)
        self.assertEqual(self.capture.isCapturing(), 0)
        self.capture.startCapture()  # the object stays usable
        self.assertEqual(self.capture.isCapturing(), 1)

    def test_reconfiguration_ends_capturing(self):
        for name, reconfigure in RECONFIGURATIONS:
            with self.case(reconfiguration=name):
                self.capture.startCapture()
                reconfigure(self.capture)
                self.assertEqual(self.capture.isCapturing(), 0)
                self.assertOrvelError(NOT_CAPTURING[1][1], self.capture.getFrameAsString)
                self.assertOrvelError(NOT_CAPTURING[0][1], self.capture.nextFrame)

    def test_start_after_failed_reconfiguration_raises(self):
        for call, reconfigure, message in FAILED_RECONFIGURATIONS:
            with self.case(message=message):
                scenario.reset()
                capture = Orvel.Capture()
                capture.startCapture()
                if call:
                    scenario.fault(call)
                self.assertOrvelError(message, reconfigure, capture)
                self.assertEqual(scenario.lib.orvel_graph_is_connected(), 0)
                with self.no_hang():
                    self.assertRaises(Orvel.error, capture.startCapture)
                self.assertEqual(capture.isCapturing(), 0)
                capture.setNativeFormat(scenario.SMALL_CAP)  # connects again
                capture.startCapture()
                self.assertEqual(len(capture.getFrameAsString()), FRAME_SIZE)


class FrameTest(scenario.TestCase):
    def setUp(self):
        super(FrameTest, self).setUp()
        self.capture = Orvel.Capture()
        self.capture.startCapture()

    def test_string_and_buffer_show_the_current_frame(self):
        frame = self.capture.getFrameAsString()
        view = self.capture.getFrameAsBuffer()
        self.assertEqual(type(frame), scenario.bytes_type)
        self.assertEqual(type(view), scenario.view_type)
        self.assertEqual((len(frame), len(view)), (FRAME_SIZE, FRAME_SIZE))
        self.assertEqual(scenario.as_bytes(view), frame)

    def test_empty_frames(self):
        scenario.lib.orvel_scenario_clear_caps(0)
        scenario.lib.orvel_scenario_add_cap(0, 0, 320, 240, 0, 0, 333333)  # 0 bits per pixel: no bytes
        scenario.lib.orvel_scenario_set_default_cap(0, 0)
        capture = Orvel.Capture()
        capture.startCapture()
        self.assertEqual(capture.getFrameAsString(), scenario.bytes_type())
        self.assertEqual(len(capture.getFrameAsBuffer()), 0)
        self.assertEqual(len(memoryview(capture)), 0)

    def test_buffer_is_read_only(self):
        view = self.capture.getFrameAsBuffer()
        with self.assertRaises(TypeError):
            view[0:1] = b"x"

    def test_frames_move(self):
        first = self.capture.getFrameAsString()
        self.capture.nextFrame()
        self.assertNotEqual(self.capture.getFrameAsString(), first)

    def test_frames_are_kept_past_what_follows(self):
        for (view_name, make_view), (name, afterwards) in itertools.product(VIEWS, AFTERWARDS):
            with self.case(view=view_name, afterwards=name):
                scenario.reset()
                capture = Orvel.Capture()
                capture.startCapture()
                capture.nextFrame()
                frame = capture.getFrameAsString()
                view = make_view(capture)  # the only one: nothing else may keep its frame
                if afterwards:
                    afterwards(capture)
                    churn(capture)
                else:
                    del capture
                    gc.collect()
                churn(Orvel.Capture())
                self.assertEqual(scenario.as_bytes(view), frame)

    def test_kept_frames_are_given_back(self):
        capture = self.capture
        views = [capture.getFrameAsBuffer(), memoryview(capture)]
        capture.nextFrame()
        views.append(capture.getFrameAsBuffer())
        del capture, self.capture
        gc.collect()
        self.assertGreater(scenario.lib.orvel_live_sample_memory(), 0)
        for view in views:
            if isinstance(view, memoryview) and hasattr(view, "release"):
                view.release()
        del views, view
        gc.collect()
        self.assertEqual(scenario.lib.orvel_live_sample_memory(), 0)
        self.assertEqual(scenario.lib.orvel_live_objects(), 0)


class InterruptTest(scenario.TestCase):
    """Ctrl-C while a wait blocks. The lock stays held while the engine waits,
    so no thread of ours can send the signal: a timer's handler does."""

    def setUp(self):
        super(InterruptTest, self).setUp()
        self.handlers = signal.signal(signal.SIGINT, signal.default_int_handler), signal.getsignal(signal.SIGALRM)

    def tearDown(self):
        super(InterruptTest, self).tearDown()
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGINT, self.handlers[0])
        signal.signal(signal.SIGALRM, self.handlers[1])

    def interrupt_soon(self):
        signal.signal(signal.SIGALRM, lambda signum, frame: os.kill(os.getpid(), signal.SIGINT))
        signal.setitimer(signal.ITIMER_REAL, 0.2)

    def test_ctrl_c_ends_a_wait_that_would_never_end(self):
        # (method, frames the source delivers per run, capturing afterwards)
        for method, frames, capturing in [("startCapture", 0, 0), ("nextFrame", 1, 1)]:
            with self.case(method=method):
                scenario.reset()
                scenario.lib.orvel_scenario_set_frame_limit(0, frames)
                capture = Orvel.Capture()
                if method == "nextFrame":
                    capture.startCapture()
                runs = scenario.count("IMediaControl::Run")
                self.interrupt_soon()
                self.assertRaises(KeyboardInterrupt, getattr(capture, method))
                self.assertEqual(scenario.count("IMediaControl::Run"), runs + (method == "startCapture"))
                self.assertEqual(capture.isCapturing(), capturing)
                if capturing:
                    # The wait gave its frame back when it began; a new run brings the next one.
                    self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - There is no current frame: "
                                          "the wait for it was interrupted", capture.getFrameAsString)
                    capture.stopCapture()
                    capture.startCapture()
                    self.assertEqual(len(capture.getFrameAsString()), FRAME_SIZE)

    def test_a_handler_that_stops_capturing_ends_the_wait(self):
        # A handler that shuts the capture down cleanly and returns: the wait it
        # interrupted can never get a frame, so it must end.
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        capture.startCapture()
        calls = []

        def handler(signum, frame):
            calls.append(signum)
            if len(calls) > 1:
                raise AssertionError("still waiting after the capture was stopped")
            capture.stopCapture()

        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.2, 1.0)
        self.assertOrvelError("DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame",
                              capture.nextFrame)
        self.assertEqual(len(calls), 1)
        self.assertEqual(capture.isCapturing(), 0)

if __name__ == "__main__":
    unittest.main()
