"""Capture control and frames: starting and stopping, frames as strings and
buffers, frames kept past what follows them, Ctrl-C and failures."""
import decimal
import fractions
import gc
import itertools
import os
import signal
import time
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
]

# Crossbar queries and routes that fail: the graph is connected again on the way
# out, so the object captures as before.
FAILED_CROSSBAR_CALLS = [
    ("IAMCrossbar::Route", 1, lambda capture: capture.routeCrossbar("S-Video", "Video Decoder"),
     "DShowVideoCapture::RouteCrossBar - failed to route desired input to desired output"),
    ("IAMCrossbar::get_PinCounts", 1, lambda capture: capture.routeCrossbar("S-Video", "Video Decoder"),
     "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts"),
    ("IAMCrossbar::get_PinCounts", 1, lambda capture: capture.enumerateCrossbarInputs(),
     "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts"),
    ("IAMCrossbar::get_PinCounts", 1, lambda capture: capture.enumerateCrossbarOutputs(),
     "DShowVideoCapture::EnumerateCrossbarOutputs - Failed to get the crossbar pin counts"),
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

    def test_a_failed_crossbar_call_leaves_the_graph_connected(self):
        for call, nth, crossbar_call, message in FAILED_CROSSBAR_CALLS:
            for capturing in (False, True):
                with self.case(message=message, capturing=capturing):
                    scenario.reset()
                    capture = Orvel.Capture()
                    routed = scenario.routed_input()
                    if capturing:
                        capture.startCapture()
                    scenario.fault(call, nth=nth)
                    self.assertOrvelError(message, crossbar_call, capture)
                    scenario.lib.orvel_faults_clear()
                    self.assertEqual(scenario.lib.orvel_graph_is_connected(), 1)
                    self.assertEqual(capture.isCapturing(), 0)
                    self.assertEqual(scenario.routed_input(), routed)
                    with self.no_hang():
                        capture.startCapture()
                        capture.nextFrame()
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

    @scenario.stand_in_only("the fake device's empty samples reach no frame under Wine's sample grabber (not yet "
                            "understood)")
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


@scenario.posix_signals
class InterruptTest(scenario.TestCase):
    """Ctrl-C while a wait blocks, sent from a timer's handler on the waiting
    thread itself (threads_test sends it from another thread)."""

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


class TimeoutTest(scenario.TestCase):
    def test_a_limited_wait_says_whether_a_frame_came(self):
        # (method, frames per run, True for a frame)
        for method, frames, expected in [("startCapture", 0, False), ("startCapture", -1, True),
                                         ("nextFrame", 1, False), ("nextFrame", -1, True)]:
            for how in ["positional", "keyword"]:
                with self.case(method=method, frames=frames, how=how):
                    scenario.reset()
                    if frames >= 0:
                        scenario.lib.orvel_scenario_set_frame_limit(0, frames)
                    capture = Orvel.Capture()
                    if method == "nextFrame":
                        capture.startCapture()
                    wait = getattr(capture, method)
                    began = time.time()
                    with self.no_hang():
                        result = wait(0.3) if how == "positional" else wait(timeout=0.3)
                    self.assertIs(result, expected)
                    if not expected:
                        self.assertGreaterEqual(time.time() - began, 0.29)
                        self.assertLess(time.time() - began, 2.0)
                        self.assertEqual(capture.isCapturing(), 1)  # still capturing, as asked
                        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - There is no current frame: "
                                              "the wait for it timed out", capture.getFrameAsString)
                    else:
                        self.assertEqual(len(capture.getFrameAsString()), FRAME_SIZE)

    def test_a_frame_already_there_counts_even_without_time(self):
        capture = Orvel.Capture()
        capture.startCapture()
        time.sleep(0.05)  # frames arrived meanwhile
        self.assertIs(capture.nextFrame(0), True)

    def test_without_a_limit_the_result_is_none(self):
        capture = Orvel.Capture()
        self.assertIsNone(capture.startCapture())
        self.assertIsNone(capture.nextFrame())
        self.assertIsNone(capture.nextFrame(None))

    def test_bad_timeouts_raise_and_do_not_wait(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        capture.startCapture()
        for value, error in [(-1, ValueError), (-0.001, ValueError), (float("nan"), ValueError),
                             (-10 ** 400, ValueError), (decimal.Decimal("-1e400"), ValueError),
                             (float("-inf"), ValueError), ("1", TypeError), (b"1", TypeError), ([], TypeError)]:
            for method in ["startCapture", "nextFrame"]:
                with self.case(value=value, method=method):
                    with self.no_hang(5):
                        self.assertRaises(error, getattr(capture, method), value)
        self.assertRaises(TypeError, capture.nextFrame, time=1)


    def test_any_non_negative_real_is_a_timeout_and_one_beyond_a_double_has_no_limit(self):
        # A frame comes after 0.2 s, a few slices of the wait later.
        for value in [10 ** 400, decimal.Decimal("1e400"), float("inf"), 10 ** 12, decimal.Decimal("30"),
                      fractions.Fraction(61, 2), True]:
            for method in ["startCapture", "nextFrame"]:
                with self.case(value=value, method=method):
                    scenario.reset()
                    scenario.lib.orvel_scenario_set_frame_rate(0, 5)
                    capture = Orvel.Capture()
                    if method == "nextFrame":
                        capture.startCapture()
                    with self.no_hang(10):
                        self.assertIs(getattr(capture, method)(value), True)
                    self.assertEqual(len(capture.getFrameAsString()), FRAME_SIZE)
        capture.close()
        scenario.reset()
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        capture.startCapture()
        for value in [fractions.Fraction(1, 5), decimal.Decimal("0.2")]:
            with self.case(value=value):
                self.assertIs(capture.nextFrame(value), False)


class FrameStampTest(scenario.TestCase):
    def test_frames_are_numbered_from_each_start(self):
        # The first frame is 1, but a late wake-up shows a later one; what holds
        # on a loaded machine too is that each start counts afresh.
        capture = Orvel.Capture()
        last = None
        for _ in range(2):
            capture.startCapture()
            first = capture.getFrameNumber()
            self.assertGreaterEqual(first, 1)
            if last is not None:
                self.assertLess(first, last)
            time.sleep(0.2)  # some 100 frames at 500 a second
            capture.nextFrame()
            last = capture.getFrameNumber()
            self.assertGreater(last, first + 20)
            capture.stopCapture()

    def test_number_and_time_belong_to_the_frame_and_show_a_gap(self):
        # The virtual card at 500 frames a second stamps frame n at n / 500 s.
        capture = Orvel.Capture()
        capture.startCapture()
        first = capture.getFrameNumber(), capture.getFrameTime()
        time.sleep(0.1)  # fall behind by some 50 frames
        capture.nextFrame()
        later = capture.getFrameNumber(), capture.getFrameTime()
        self.assertGreater(later[0] - first[0], 10)
        self.assertAlmostEqual(later[1] - first[1], (later[0] - first[0]) / 500.0, places=6)
        self.assertEqual(type(first[1]), float)

    def test_each_run_stamps_from_its_own_start(self):
        # Stream time restarts at each run, as a DirectShow graph's does: the
        # first frame of a second run is stamped near 0, not where the first
        # run left off, and never before the run's start.
        capture = Orvel.Capture()
        for run in range(2):
            with self.case(run=run):
                capture.startCapture()
                first, number = capture.getFrameTime(), capture.getFrameNumber()
                self.assertGreaterEqual(first, 0.0)
                self.assertLess(first, 0.25)
                if not scenario.windows:
                    self.assertAlmostEqual(first, (number - 1) / 500.0, places=6)
                time.sleep(0.3)
                capture.nextFrame()
                self.assertGreater(capture.getFrameTime(), first)
                capture.stopCapture()

    def test_no_frame_raises_like_the_frame_methods(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        for name in ["getFrameTime", "getFrameNumber"]:
            with self.case(method=name):
                self.assertOrvelError(NOT_CAPTURING[1][1], getattr(capture, name))
        capture.startCapture()
        capture.nextFrame(0.05)
        for name in ["getFrameTime", "getFrameNumber"]:
            with self.case(method=name):
                self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait "
                                      "for it timed out", getattr(capture, name))


# Every method with arguments it accepts, for the closed object.
CALLS = [
    ("getWidth", ()), ("getHeight", ()), ("getDimensions", ()), ("getBitsPerPixel", ()), ("getFourCC", ()),
    ("getFormat", ()), ("enumerateNativeFormats", ()), ("setNativeFormat", (0,)), ("setFormat", ((320, 240), 24)),
    ("enumerateCrossbarInputs", ()), ("enumerateCrossbarOutputs", ()),
    ("routeCrossbar", ("S-Video", "Video Decoder")), ("startCapture", ()), ("stopCapture", ()),
    ("isCapturing", ()), ("nextFrame", ()), ("getFrameAsString", ()), ("getFrameAsBuffer", ()),
    ("getFrameTime", ()), ("getFrameNumber", ()), ("__enter__", ()),
]


class CloseTest(scenario.TestCase):
    CLOSED = "the Capture object is closed"

    def test_close_releases_the_device_at_once_and_every_call_raises(self):
        gc.collect()
        before = scenario.lib.orvel_live_objects()
        capture = Orvel.Capture()
        capture.startCapture()
        view, kept = capture.getFrameAsBuffer(), capture.getFrameAsString()
        self.assertIsNone(capture.close())
        self.assertEqual(scenario.lib.orvel_live_objects(), before)
        self.assertEqual(scenario.lib.orvel_graph_is_running(), -1)
        self.assertEqual(scenario.as_bytes(view), kept)  # exported frames stay readable
        for name, args in CALLS:
            with self.case(method=name):
                self.assertOrvelError(self.CLOSED, getattr(capture, name), *args)
        for name in ["width", "height", "dimensions", "bitsPerPixel", "fourCC"]:
            with self.case(attribute=name):
                self.assertOrvelError(self.CLOSED, getattr, capture, name)
        self.assertOrvelError(self.CLOSED, memoryview, capture)
        self.assertIsNone(capture.close())  # twice is fine
        self.assertIs(capture.__exit__(None, None, None), False)

    def test_with_closes_at_the_end_of_the_block(self):
        with Orvel.Capture() as capture:
            self.assertEqual(type(capture).__name__, "Capture")
            capture.startCapture()
        self.assertOrvelError(self.CLOSED, capture.isCapturing)
        with self.assertRaises(KeyError):
            with Orvel.Capture() as capture:
                raise KeyError("inside")
        self.assertOrvelError(self.CLOSED, capture.isCapturing)

    def test_enter_returns_the_object(self):
        capture = Orvel.Capture()
        self.assertIs(capture.__enter__(), capture)


if __name__ == "__main__":
    unittest.main()
