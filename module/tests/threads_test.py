"""Threads, Ctrl-C, fork and old-style buffer exports: whoever is waiting or
holding a frame, no thread freezes the others and no consumer reads memory that
was given back."""
import gc
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

import Orvel
import scenario


def run_script(script, seconds):
    """The exit code of `script` run by this interpreter beside these tests, or
    the kill's when it is still running after `seconds`."""
    process = subprocess.Popen([sys.executable, "-c", script], cwd=os.path.dirname(os.path.abspath(__file__)))
    deadline = time.time() + seconds
    while process.poll() is None and time.time() < deadline:
        time.sleep(0.05)
    if process.poll() is None:
        process.kill()
        process.wait()
    return process.returncode


FRAME_SIZE = 320 * 240 * 3
STOPPED = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame"
NOT_STARTED = "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture"
CLOSED = "the Capture object is closed"

# Calls from another thread that end a wait in progress, then take effect.
ENDS_A_WAIT = [
    ("stopCapture", lambda c: c.stopCapture()),
    ("setFormat", lambda c: c.setFormat((640, 480), 24)),
    ("setNativeFormat", lambda c: c.setNativeFormat(scenario.SMALL_CAP)),
    ("enumerateCrossbarInputs", lambda c: c.enumerateCrossbarInputs()),
    ("routeCrossbar", lambda c: c.routeCrossbar("S-Video", "Video Decoder")),
    ("close", lambda c: c.close()),
]


class Waiter(threading.Thread):
    """Calls `wait` once on its own thread and keeps what it raised."""

    def __init__(self, wait):
        super(Waiter, self).__init__()
        self.daemon = True
        self.wait = wait
        self.error = None
        self.ended = None

    def run(self):
        try:
            self.wait()
        except Exception as error:  # noqa: B902 (kept for the test to look at)
            self.error = error
        self.ended = time.time()


def start_waiting(wait):
    """A Waiter inside `wait`: started, then given time to get there (2.7's
    lock does not hand over to a new thread by itself)."""
    waiter = Waiter(wait)
    waiter.start()
    time.sleep(0.2)
    return waiter


def stalled_capture():
    """Capturing, with no frame after the first: a wait blocks until ended."""
    scenario.lib.orvel_scenario_set_frame_limit(0, 1)
    capture = Orvel.Capture()
    capture.startCapture()
    return capture


def busy_work(seconds):
    """Python bytecode for `seconds`: how many rounds ran."""
    rounds, end = 0, time.time() + seconds
    while time.time() < end:
        sum(range(1000))
        rounds += 1
    return rounds


class ThreadTest(scenario.TestCase):
    def test_a_wait_lets_other_threads_run_and_a_call_from_another_thread_ends_it(self):
        for name, call in ENDS_A_WAIT:
            with self.case(call=name):
                scenario.reset()
                capture = stalled_capture()
                waiter = start_waiting(capture.nextFrame)
                self.assertGreater(busy_work(0.3), 100)  # the interpreter is not frozen
                self.assertTrue(waiter.is_alive())
                asked = time.time()
                call(capture)
                waiter.join(5)
                self.assertFalse(waiter.is_alive())
                self.assertEqual(waiter.error.args, (STOPPED,))
                self.assertLess(waiter.ended - asked, 1.0)
                if name == "close":
                    self.assertOrvelError(CLOSED, capture.isCapturing)
                else:
                    self.assertEqual(capture.isCapturing(), 0)
                    capture.startCapture()  # still usable
                    self.assertEqual(capture.getFrameNumber(), 1)

    def test_a_second_wait_waits_its_turn(self):
        scenario.lib.orvel_scenario_set_frame_rate(0, 200)
        capture = Orvel.Capture()
        capture.startCapture()
        waiters = [Waiter(lambda: [capture.nextFrame() for _ in range(20)]) for _ in range(2)]
        for waiter in waiters:
            waiter.start()
        for waiter in waiters:
            waiter.join(10)
            self.assertFalse(waiter.is_alive())
            self.assertIsNone(waiter.error)
        # Both stalled, then stopped: neither waits on.
        scenario.reset()
        capture = stalled_capture()
        waiters = [Waiter(capture.nextFrame) for _ in range(2)]
        for waiter in waiters:
            waiter.start()
        time.sleep(0.2)
        capture.stopCapture()
        for waiter in waiters:
            waiter.join(5)
            self.assertFalse(waiter.is_alive())
            self.assertIn(waiter.error.args, [(STOPPED,), (NOT_STARTED,)])

    def test_calls_from_other_threads_wait_for_a_wait_with_frames(self):
        # A wait that gets its frame, while another thread reads the object.
        scenario.lib.orvel_scenario_set_frame_rate(0, 200)
        capture = Orvel.Capture()
        capture.startCapture()
        frames = Waiter(lambda: [capture.nextFrame() for _ in range(50)])
        frames.start()
        while frames.is_alive():
            self.assertEqual(capture.width, 320)
            self.assertEqual(capture.isCapturing(), 1)
        self.assertIsNone(frames.error)


# What the object knows without its engine: read at once while another thread waits.
KNOWN_AT_ONCE = [
    ("width", lambda c: c.width),
    ("height", lambda c: c.height),
    ("dimensions", lambda c: c.dimensions),
    ("bitsPerPixel", lambda c: c.bitsPerPixel),
    ("fourCC", lambda c: c.fourCC),
    ("getWidth", lambda c: c.getWidth()),
    ("getHeight", lambda c: c.getHeight()),
    ("getDimensions", lambda c: c.getDimensions()),
    ("getBitsPerPixel", lambda c: c.getBitsPerPixel()),
    ("getFourCC", lambda c: c.getFourCC()),
    ("getFrameRate", lambda c: c.getFrameRate()),
    ("getFormat", lambda c: c.getFormat()),
    ("isCapturing", lambda c: c.isCapturing()),
    ("repr", repr),
]


class QueuedCallTest(scenario.TestCase):
    """A call behind another thread's untimed wait on a stalled device."""

    def rescue(self, capture):
        """Stops the wait after 5 s, should a call be stuck behind it."""
        timer = threading.Timer(5, capture.stopCapture)
        timer.start()
        self.addCleanup(timer.join)
        self.addCleanup(timer.cancel)

    def test_what_the_object_knows_is_read_at_once(self):
        capture = stalled_capture()
        waiter = start_waiting(capture.nextFrame)
        self.rescue(capture)
        for name, read in KNOWN_AT_ONCE:
            with self.case(read=name):
                began = time.time()
                value = read(capture)
                self.assertLess(time.time() - began, 0.1)
                self.assertTrue(waiter.is_alive())
                if name == "isCapturing":
                    self.assertEqual(value, 1)
                if name == "repr":
                    self.assertEqual(value, "<Capture 'Virtual Capture Card' 320x240 24-bit RGB, capturing>")
                if name == "getFormat":
                    self.assertEqual(value, ((320, 240), 24, 0))
        capture.stopCapture()
        waiter.join(5)
        self.assertEqual(waiter.error.args, (STOPPED,))
        self.assertEqual(repr(capture), "<Capture 'Virtual Capture Card' 320x240 24-bit RGB, not capturing>")

    def test_a_queued_wait_keeps_its_own_timeout(self):
        for method in ["nextFrame", "startCapture"]:
            with self.case(method=method):
                scenario.reset()
                capture = stalled_capture()
                waiter = start_waiting(capture.nextFrame)
                self.rescue(capture)
                began = time.time()
                self.assertIs(getattr(capture, method)(timeout=0.5), False)
                self.assertGreaterEqual(time.time() - began, 0.49)
                self.assertLess(time.time() - began, 2.0)
                self.assertTrue(waiter.is_alive())
                self.assertEqual(capture.isCapturing(), 1)
                capture.stopCapture()
                waiter.join(5)
                self.assertEqual(waiter.error.args, (STOPPED,))


TIMED_OUT = "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it timed out"


class TurnTimeoutTest(scenario.TestCase):
    """A timed wait whose time runs out while another thread holds the turn
    gives what a timed-out wait gives. Behind another wait it returns at its
    time; behind any other call (which returns on its own) it takes its turn
    after that call and then takes only a frame already there."""

    SLOW = "IAMStreamConfig::GetNumberOfCapabilities"

    # (holder's call, capturing with a stalled device before it, the queued
    # call, its result or the message it raises, returns behind the holder,
    # isCapturing() after it, the current frame once the holder is done)
    CASES = [
        ("nextFrame(1.5)", True, "nextFrame", False, False, 1, TIMED_OUT),
        ("nextFrame(1.5)", True, "startCapture", False, False, 1, TIMED_OUT),
        ("startCapture(1.5)", False, "startCapture", False, False, 1, TIMED_OUT),
        ("startCapture(1.5)", False, "nextFrame", False, False, 1, TIMED_OUT),
        ("a slow call", True, "nextFrame", False, True, 1, TIMED_OUT),
        ("a slow call", False, "startCapture", False, True, 1, TIMED_OUT),
        ("a slow call", False, "nextFrame", NOT_STARTED, True, 0, NOT_STARTED.replace(
            "WaitForNextFrame", "GetCurrentFrameSize")),
    ]

    def holder_call(self, name, capture):
        if name == "a slow call":
            scenario.slow_call(self.SLOW, 1000)
            return capture.enumerateNativeFormats
        seconds = float(name[name.index("(") + 1:-1])
        method = getattr(capture, name[:name.index("(")])
        return lambda: method(timeout=seconds)

    def test_a_turn_that_times_out_gives_the_result_of_a_timed_out_wait(self):
        for holder, capturing, queued, expected, after_holder, still_capturing, frame in self.CASES:
            with self.case(holder=holder, queued=queued):
                scenario.reset()
                scenario.lib.orvel_scenario_set_frame_limit(0, 1 if capturing else 0)
                capture = Orvel.Capture()
                if capturing:
                    capture.startCapture()
                waiter = start_waiting(self.holder_call(holder, capture))
                rescue = threading.Timer(10, capture.stopCapture)
                rescue.start()
                began = time.time()
                try:
                    result = getattr(capture, queued)(timeout=0.3)
                except Orvel.error as error:
                    result = error.args[0]
                returned = time.time()
                waited = returned - began
                holder_alive = waiter.is_alive()
                waiter.join(10)
                scenario.lib.orvel_faults_clear()
                rescue.cancel()
                rescue.join()
                self.assertEqual(result, expected)
                self.assertGreaterEqual(waited, 0.29)
                if after_holder:
                    # Against the holder's own end, not the clock: a loaded
                    # machine may start the queued call late. (The holder notes
                    # its end just after giving the turn back.)
                    self.assertGreaterEqual(returned, waiter.ended - 0.1, "returned before the holder's call")
                else:
                    self.assertTrue(holder_alive, "waited for the holder's wait to end")
                self.assertIsNone(waiter.error)
                self.assertEqual(capture.isCapturing(), still_capturing)
                self.assertOrvelError(frame, capture.getFrameAsString)
                capture.close()


class SigintTestCase(scenario.TestCase):
    """Ctrl-C raises KeyboardInterrupt during each test, as in a script."""

    def setUp(self):
        super(SigintTestCase, self).setUp()
        self.previous = signal.signal(signal.SIGINT, signal.default_int_handler)

    def tearDown(self):
        super(SigintTestCase, self).tearDown()
        signal.signal(signal.SIGINT, self.previous)


class QueuedCtrlCTest(SigintTestCase):

    def test_ctrl_c_reaches_a_call_queued_behind_a_background_wait(self):
        for name, call in [("nextFrame", lambda c: c.nextFrame()), ("nextFrame(timeout)", lambda c: c.nextFrame(30)),
                           ("getFrameNumber", lambda c: c.getFrameNumber()),
                           ("getFrameAsString", lambda c: c.getFrameAsString()),
                           ("enumerateNativeFormats", lambda c: c.enumerateNativeFormats())]:
            with self.case(call=name):
                scenario.reset()
                capture = stalled_capture()
                waiter = start_waiting(capture.nextFrame)
                sent = []

                def send():
                    sent.append(time.time())
                    scenario.send_ctrl_c()

                # Should the signal not come through, stopping the wait frees the call.
                # Started first: the signal must not land while a thread is starting.
                rescue = threading.Timer(5, capture.stopCapture)
                rescue.start()
                timer = threading.Timer(0.2, send)
                timer.start()
                self.assertRaises(KeyboardInterrupt, call, capture)
                self.assertLess(time.time() - sent[0], 1.0)
                rescue.cancel()
                timer.join()
                rescue.join()
                self.assertTrue(waiter.is_alive())
                capture.stopCapture()
                waiter.join(5)
                self.assertEqual(waiter.error.args, (STOPPED,))


class UnlockedEngineCallTest(scenario.TestCase):
    """Engine calls that may block on the platform let other threads run: each
    is made slow at one platform call, while a heartbeat thread counts."""

    def beats_during(self, call):
        beats, done = [0], threading.Event()

        def heartbeat():
            while not done.is_set():
                beats[0] += 1
                time.sleep(0.01)

        thread = threading.Thread(target=heartbeat)
        thread.start()
        time.sleep(0.05)
        before = beats[0]
        try:
            call()
        finally:
            done.set()
            thread.join()
        return beats[0] - before

    def test_slow_platform_calls_do_not_hold_the_interpreter(self):
        def delete(capture):
            del capture[:]
            gc.collect()

        cases = [
            ("Capture()", "ICreateDevEnum::CreateClassEnumerator", None, lambda c: Orvel.Capture()),
            ("listDevices", "ICreateDevEnum::CreateClassEnumerator", None, lambda c: Orvel.listDevices()),
            ("listDeviceInfo", "ICreateDevEnum::CreateClassEnumerator", None, lambda c: Orvel.listDeviceInfo()),
            ("enumerateNativeFormats", "IAMStreamConfig::GetNumberOfCapabilities", None,
             lambda c: c[0].enumerateNativeFormats()),
            ("enumerateNativeModes", "IAMStreamConfig::GetNumberOfCapabilities", None,
             lambda c: c[0].enumerateNativeModes()),
            ("setFrameRate", "ICaptureGraphBuilder2::RenderStream", None, lambda c: c[0].setFrameRate(30)),
            ("setNativeFormat", "ICaptureGraphBuilder2::RenderStream", None, lambda c: c[0].setNativeFormat(0)),
            ("setFormat", "ICaptureGraphBuilder2::RenderStream", None, lambda c: c[0].setFormat((640, 480), 24)),
            ("enumerateCrossbarInputs", "ICaptureGraphBuilder2::RenderStream", None,
             lambda c: c[0].enumerateCrossbarInputs()),
            ("routeCrossbar", "IAMCrossbar::Route", None, lambda c: c[0].routeCrossbar("S-Video", "Video Decoder")),
            ("startCapture", "IMediaControl::Run", None, lambda c: c[0].startCapture()),
            ("stopCapture", "IMediaControl::Stop", "capturing", lambda c: c[0].stopCapture()),
            ("close", "IMediaControl::Stop", "capturing", lambda c: c[0].close()),
            ("deallocation", "IMediaControl::Stop", "capturing", delete),
        ]
        for name, call, state, action in cases:
            with self.case(call=name):
                scenario.reset()
                capture = [Orvel.Capture()]
                if state == "capturing":
                    capture[0].startCapture()
                scenario.slow_call(call, 300)
                beats = self.beats_during(lambda: action(capture))
                scenario.lib.orvel_faults_clear()
                self.assertGreater(beats, 10)
                del capture[:]
                gc.collect()


class ExitTest(scenario.TestCase):
    def test_the_interpreter_exits_while_a_daemon_thread_waits(self):
        # Finalizing, the interpreter ends a thread that takes its lock back:
        # the wait must let that through, not abort the process.
        script = "\n".join([
            "import sys, threading, time, Orvel, scenario",
            "scenario.lib.orvel_scenario_set_frame_limit(0, 1)",
            "capture = Orvel.Capture()",
            "capture.startCapture()",
            "waiter = threading.Thread(target=capture.nextFrame)",
            "waiter.daemon = True",
            "waiter.start()",
            "time.sleep(0.3)",
        ])
        self.assertEqual(run_script(script, 30), 0)


class CtrlCTest(SigintTestCase):

    def send_sigint_soon(self, sent):
        # The delay counts from the return, not the thread's start: on a busy
        # machine the signal could otherwise land inside start() itself.
        armed = threading.Event()

        def send():
            armed.wait(10)
            time.sleep(0.2)
            sent.append(time.time())
            scenario.send_ctrl_c()
        timer = threading.Thread(target=send)
        timer.start()
        armed.set()
        return timer

    def test_ctrl_c_ends_a_wait_in_the_main_thread_promptly(self):
        for method in ["startCapture", "nextFrame"]:
            with self.case(method=method):
                scenario.reset()
                scenario.lib.orvel_scenario_set_frame_limit(0, 1 if method == "nextFrame" else 0)
                capture = Orvel.Capture()
                if method == "nextFrame":
                    capture.startCapture()
                sent = []
                timer = self.send_sigint_soon(sent)  # another thread: the lock is free while we wait
                self.assertRaises(KeyboardInterrupt, getattr(capture, method))
                self.assertLess(time.time() - sent[0], 2.0)
                timer.join()

    def test_a_background_wait_does_not_keep_ctrl_c_from_the_main_thread(self):
        capture = stalled_capture()
        waiter = start_waiting(capture.nextFrame)
        sent = []
        timer = self.send_sigint_soon(sent)
        deadline = time.time() + 10  # a lost signal fails the test, not hangs it
        with self.assertRaises(KeyboardInterrupt):
            while waiter.is_alive() and time.time() < deadline:
                waiter.join(0.05)
        self.assertLess(time.time() - sent[0], 2.0)
        timer.join()
        capture.stopCapture()
        waiter.join(5)
        self.assertEqual(waiter.error.args, (STOPPED,))

    def test_a_handler_may_wait_on_the_object_it_interrupts(self):
        # The first Ctrl-C's handler waits on the object itself (in vain);
        # the interrupted wait must still see the second Ctrl-C afterwards.
        capture = stalled_capture()
        calls, results = [], []

        def handler(signum, frame):
            calls.append(signum)
            if len(calls) == 1:
                results.append(capture.nextFrame(timeout=0.05))
            else:
                raise KeyboardInterrupt

        signal.signal(signal.SIGINT, handler)
        # A wait deaf to signals would never end: another thread ends it instead
        # (started first, so no signal lands inside a thread's start).
        timers = [threading.Timer(5, capture.stopCapture)]
        timers += [threading.Timer(delay, scenario.send_ctrl_c) for delay in (0.2, 0.6)]
        for timer in timers:
            timer.start()
        self.assertRaises(KeyboardInterrupt, capture.nextFrame)
        for timer in timers:
            timer.cancel()
            timer.join()
        self.assertEqual((len(calls), results), (2, [False]))

    def test_a_handler_that_closes_the_object_ends_the_wait(self):
        gc.collect()
        before = scenario.lib.orvel_live_objects()
        capture = stalled_capture()

        def handler(signum, frame):
            capture.close()

        signal.signal(signal.SIGINT, handler)
        sent = []
        timer = self.send_sigint_soon(sent)
        self.assertOrvelError(STOPPED, capture.nextFrame)
        timer.join()
        self.assertOrvelError(CLOSED, capture.isCapturing)
        self.assertEqual(scenario.lib.orvel_live_objects(), before)  # the device is released


@unittest.skipUnless(hasattr(os, "fork"), "no fork")
class ForkTest(scenario.TestCase):
    def run_child(self, body, seconds=20):
        """Runs `body` in a child; its exit code (0 for success), -1 when it had
        to be killed."""
        pid = os.fork()
        if pid == 0:
            code = 99
            try:
                code = body()
            finally:
                os._exit(code)
        deadline = time.time() + seconds
        while time.time() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -2
            time.sleep(0.02)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return -1

    def test_a_child_leaves_the_inherited_object_alone_and_makes_its_own(self):
        capture = Orvel.Capture()
        capture.startCapture()

        def child():
            for call in [capture.isCapturing, capture.nextFrame, capture.getFrameAsString, capture.stopCapture,
                         capture.close]:
                try:
                    call()
                    return 1
                except Orvel.error as error:
                    if "belongs to the process that created it" not in error.args[0]:
                        return 2
            own = Orvel.Capture()
            own.startCapture()
            own.nextFrame()
            if len(own.getFrameAsString()) != FRAME_SIZE:
                return 3
            own.close()
            del own
            gc.collect()
            return 0

        self.assertEqual(self.run_child(child), 0)
        capture.nextFrame()  # the parent keeps capturing
        self.assertEqual(len(capture.getFrameAsString()), FRAME_SIZE)

    def test_a_child_deallocates_an_inherited_object_without_blocking(self):
        holder = [Orvel.Capture()]
        holder[0].startCapture()

        def deletes_it():
            del holder[:]  # the child's last reference: deallocation in the child
            gc.collect()
            return 0

        self.assertEqual(self.run_child(deletes_it), 0)
        holder[0].nextFrame()

    def test_a_child_exits_through_the_interpreter_with_an_inherited_object(self):
        # The interpreter's own shutdown in the child, the inherited object and
        # one of the child's own still alive and capturing: a script of its
        # own, so the child's exit is an ordinary one.
        script = "\n".join([
            "import os, sys, time, Orvel",
            "capture = Orvel.Capture()",
            "capture.startCapture()",
            "pid = os.fork()",
            "if pid == 0:",
            "    own = Orvel.Capture()",  # and one of its own, capturing
            "    own.startCapture()",
            "    own.nextFrame()",
            "    sys.exit(0)",
            "deadline = time.time() + 20",
            "while time.time() < deadline:",
            "    done, status = os.waitpid(pid, os.WNOHANG)",
            "    if done:",
            "        capture.nextFrame()",
            "        sys.exit(0 if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 else 3)",
            "    time.sleep(0.02)",
            "os.kill(pid, 9)",
            "sys.exit(4)",
        ])
        self.assertEqual(run_script(script, 40), 0)


@unittest.skipIf(scenario.py3, "the old buffer slots are Python 2's")
class OldStyleBufferTest(scenario.TestCase):
    """What an old-style consumer got stays readable and unchanged while it can
    use it, whatever the object does meanwhile."""

    def setUp(self):
        super(OldStyleBufferTest, self).setUp()
        self.capture = Orvel.Capture()
        self.capture.startCapture()
        self.capture.nextFrame()
        self.frame = self.capture.getFrameAsString()

    def move_on(self):
        capture = self.capture
        capture.stopCapture()
        capture.setFormat((640, 480), 24)
        capture.startCapture()
        for _ in range(8):
            capture.nextFrame()

    def test_memoryview_of_a_buffer_object(self):
        view = memoryview(buffer(self.capture))  # noqa: F821
        self.move_on()
        self.assertEqual(view.tobytes(), self.frame)

    def written_while_moving_on(self, write):
        """`write(fd)` runs on another thread into a pipe that fills up, so it
        blocks with the frame's address while this thread moves on."""
        read_end, write_end = os.pipe()
        writer = Waiter(lambda: write(write_end))
        writer.start()
        time.sleep(0.1)  # the pipe is full: the writer holds the address
        self.move_on()
        received = []
        while sum(len(part) for part in received) < FRAME_SIZE:
            part = os.read(read_end, 65536)
            if not part:
                break
            received.append(part)
        writer.join(5)
        os.close(read_end)
        self.assertIsNone(writer.error)
        self.assertEqual(b"".join(received)[:FRAME_SIZE], self.frame)

    def test_text_file_write(self):
        def write(fd):
            with os.fdopen(fd, "w") as text_file:
                text_file.write(self.capture)

        self.written_while_moving_on(write)

    def test_os_write_of_a_buffer_object(self):
        def write(fd):
            # A blocking pipe takes it all in one call (a buffer object looks
            # the frame up again on each use, so it is used once).
            written = os.write(fd, buffer(self.capture))  # noqa: F821
            os.close(fd)
            if written != FRAME_SIZE:
                raise AssertionError("wrote %d bytes" % written)

        self.written_while_moving_on(write)

    def test_repeated_exports_keep_a_bounded_number_of_frames(self):
        live = scenario.lib.orvel_live_sample_memory()
        for _ in range(3):
            buffer(self.capture)  # noqa: F821 (the same frame: no new pin)
        self.assertEqual(scenario.lib.orvel_live_sample_memory(), live)
        for _ in range(50):
            self.capture.nextFrame()
            str(buffer(self.capture))  # noqa: F821
        self.assertLessEqual(scenario.lib.orvel_live_sample_memory(), live + 8)
        del self.capture
        gc.collect()
        self.assertEqual(scenario.lib.orvel_live_sample_memory(), 0)

    @staticmethod
    def buffer_slot(index, *argtypes):
        """The type's old buffer slot `index` (0 read, 2 segment count), called
        with the interpreter lock held; an error it sets is raised."""
        import ctypes
        word = ctypes.sizeof(ctypes.c_void_p)
        # tp_as_buffer follows the head (3 words) and 17 more slots.
        procs = ctypes.c_void_p.from_address(id(Orvel.CaptureType) + 20 * word).value
        address = ctypes.c_void_p.from_address(procs + index * word).value
        return ctypes.PYFUNCTYPE(ctypes.c_ssize_t, ctypes.py_object, *argtypes)(address)

    def test_the_read_slot_has_segment_0_only(self):
        import ctypes
        read = self.buffer_slot(0, ctypes.c_ssize_t, ctypes.POINTER(ctypes.c_void_p))
        pointer = ctypes.c_void_p()
        self.assertEqual(read(self.capture, 0, ctypes.byref(pointer)), FRAME_SIZE)
        self.assertEqual(ctypes.string_at(pointer.value, FRAME_SIZE), self.frame)
        for segment in [1, -1, 2 ** 31]:
            with self.case(segment=segment):
                self.assertRaises(SystemError, read, self.capture, segment, ctypes.byref(pointer))

    @scenario.posix_signals
    def test_ctrl_c_while_the_segment_count_waits_for_the_turn_is_raised(self):
        import ctypes
        count = self.buffer_slot(2, ctypes.POINTER(ctypes.c_ssize_t))
        length = ctypes.c_ssize_t(-5)
        self.assertEqual(count(self.capture, ctypes.byref(length)), 1)
        self.assertEqual(length.value, FRAME_SIZE)
        self.assertEqual(count(self.capture, None), 1)
        self.capture.close()
        self.assertEqual(count(self.capture, ctypes.byref(length)), 1)  # closed: empty, no error
        self.assertEqual(length.value, 0)

        previous = signal.signal(signal.SIGINT, signal.default_int_handler)
        self.addCleanup(signal.signal, signal.SIGINT, previous)
        capture = stalled_capture()
        waiter = start_waiting(capture.nextFrame)
        timer = threading.Timer(0.2, scenario.send_ctrl_c)
        timer.start()
        rescue = threading.Timer(5, capture.stopCapture)
        rescue.start()
        try:
            self.assertRaises(KeyboardInterrupt, count, capture, ctypes.byref(length))
        finally:
            rescue.cancel()
            timer.join()
            rescue.join()
        self.assertTrue(waiter.is_alive())
        capture.stopCapture()
        waiter.join(5)
        self.assertEqual(waiter.error.args, (STOPPED,))


if __name__ == "__main__":
    unittest.main()
