"""Cameras when the camera service misbehaves, against real components: a
private PipeWire session per test (dbus-daemon, pipewire, wireplumber) and our
virtual cameras in it. Two cameras and the captured one goes; WirePlumber
killed; PipeWire stopped, then resumed; PipeWire killed; a camera restarted in
a loop under threads that open, start, wait and close; chunks that lie about
their frame; twelve cameras at once; open/close cycles with memory,
descriptors and threads flat; children of fork() that capture while the
parent does.

In each the process survives, each call returns within its bound, and a
heartbeat thread that wakes every 20 ms keeps beating: no call holds the
interpreter lock while it waits on the daemon.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or the build has no cameras."""
import contextlib
import faulthandler
import os
import resource
import select
import signal
import sys
import threading
import time
import unittest

import Orvel
import pipewire_session
import scenario
from camera_testing import (CALL, CARD, FIRST, HEARTBEAT_GAP, LOST, PROGRAM, SECOND, devices, lib, sequence,
                            start_session, wait_for_devices)

MODE = [("YUY2", 160, 120, 60)]
FRAME_BYTES = 160 * 120 * 2
# The most buffers the camera program lets a stream have.
CAMERA_BUFFERS = 16

# Beside camera_testing.CALL, in seconds:
START = 2.0       # startCapture(timeout=1.0)
LOSS_SEEN = 1.0   # from the loss to the wait's error



class TroubleTest(scenario.TestCase):
    def setUp(self):
        scenario.TestCase.setUp(self)
        self.session = start_session(self.skipTest)
        self.cameras = []
        self.heartbeat = scenario.Heartbeat()
        self.heartbeat.__enter__()
        # A call that never returns ends the test run with every thread's stack.
        faulthandler.dump_traceback_later(90, exit=True)

    def tearDown(self):
        faulthandler.cancel_dump_traceback_later()
        self.heartbeat.__exit__()
        for camera in self.cameras:
            camera.kill()
        self.session.stop()
        sys.stderr.write("\n[trouble] %s: longest heartbeat gap %.3f s\n" % (self.id().split(".")[-1],
                                                                               self.heartbeat.longest))
        scenario.TestCase.tearDown(self)
        self.assertLess(self.heartbeat.longest, HEARTBEAT_GAP, "a call held the interpreter lock while it waited")

    def camera(self, name=FIRST, modes=MODE, option=None):
        camera = pipewire_session.Camera(PROGRAM, name, modes, option)
        self.cameras.append(camera)
        return camera

    def wait_for_devices(self, condition, limit=5.0):
        names = wait_for_devices(condition, limit)
        self.assertIsNotNone(names, "devices now: %s" % devices())
        return names

    @contextlib.contextmanager
    def within(self, seconds, what):
        start = time.time()
        yield
        elapsed = time.time() - start
        self.assertLess(elapsed, seconds, "%s took %.3f s" % (what, elapsed))

    def open(self, name):
        """A capture of the camera `name`, started, with a first frame."""
        with self.within(CALL, "Capture()"):
            capture = Orvel.Capture(device=name)
        with self.within(START, "startCapture(1.0)"):
            self.assertTrue(capture.startCapture(timeout=1.0))
        self.assertTrue(capture.nextFrame(timeout=1.0))
        return capture

    def close(self, capture):
        with self.within(CALL, "stopCapture()"):
            capture.stopCapture()
        with self.within(CALL, "close()"):
            capture.close()

    def assert_lost(self, capture):
        """The next waits end, soon, with the lost-device error."""
        start = time.time()
        with self.assertRaises(Orvel.error) as caught:
            while time.time() - start < 5:
                capture.nextFrame(timeout=1.0)
        self.assertEqual(caught.exception.args, (LOST,))
        self.assertLess(time.time() - start, LOSS_SEEN)

    def assert_card_captures(self):
        with self.within(CALL, "Capture()"):
            capture = Orvel.Capture(device=CARD)
        capture.startCapture()
        capture.nextFrame()
        capture.close()


class LosingTest(TroubleTest):
    def test_two_cameras_and_the_captured_one_goes(self):
        self.camera(FIRST)
        second = self.camera(SECOND)
        self.wait_for_devices(lambda names: names == [FIRST, SECOND, CARD])
        capture = self.open(SECOND)
        second.kill()
        self.assert_lost(capture)
        self.close(capture)
        with self.within(CALL, "Capture()"):
            self.assertEqual(devices(), [FIRST, CARD])
        self.close(self.open(FIRST))

    def test_two_cameras_and_the_other_one_goes(self):
        first = self.camera(FIRST)
        self.camera(SECOND)
        self.wait_for_devices(lambda names: names == [FIRST, SECOND, CARD])
        capture = self.open(SECOND)
        first.kill()
        numbers = []
        for _ in range(20):
            self.assertTrue(capture.nextFrame(timeout=1.0))
            numbers.append(sequence(capture.getFrameAsBuffer())[0])
        self.assertEqual(numbers, sorted(set(numbers)))
        self.close(capture)

    def test_wireplumber_killed_mid_capture(self):
        self.camera(FIRST)
        self.wait_for_devices(lambda names: FIRST in names)
        capture = self.open(FIRST)
        self.session.process("wireplumber").kill()
        self.session.process("wireplumber").wait()
        # The link was the session manager's: frames stop or go on, but no call hangs.
        capture.nextFrame(timeout=0.5)
        self.close(capture)
        self.session.restart("wireplumber")
        self.close(self.open(FIRST))

    def test_pipewire_stopped_then_resumed(self):
        self.camera(FIRST)
        self.wait_for_devices(lambda names: FIRST in names)
        capture = self.open(FIRST)
        daemon = self.session.process("pipewire")
        daemon.send_signal(signal.SIGSTOP)
        try:
            # Frames the camera had handed over before the stop may still come
            # (a loaded machine delivers some behind), as many as the stream
            # has buffers; then the wait ends without one.
            for _ in range(CAMERA_BUFFERS + 1):
                if not capture.nextFrame(timeout=0.3):
                    break
            else:
                self.fail("frames go on with the daemon stopped")
            with self.within(CALL, "stopCapture()"):
                capture.stopCapture()
            with self.within(START, "startCapture(1.0)"):
                self.assertFalse(capture.startCapture(timeout=1.0))
            self.close(capture)
            with self.within(CALL, "listDevices()"):
                self.assertEqual(Orvel.listDevices(), [CARD], "a daemon that does not answer has no camera")
            self.assert_card_captures()
        finally:
            daemon.send_signal(signal.SIGCONT)
        # Once it answers again, what is there is there again.
        resumed = time.time()
        self.assertTrue(self.session.answers(), "PipeWire does not answer since it was resumed")
        sys.stderr.write("\n[trouble] PipeWire answered %.3f s after it was resumed\n" % (time.time() - resumed))
        self.wait_for_devices(lambda names: names == [FIRST, CARD])
        self.close(self.open(FIRST))

    def test_pipewire_killed_mid_capture(self):
        self.camera(FIRST)
        self.wait_for_devices(lambda names: FIRST in names)
        capture = self.open(FIRST)
        self.session.process("pipewire").kill()
        self.assert_lost(capture)
        self.close(capture)
        with self.within(CALL, "listDevices()"):
            self.assertEqual(Orvel.listDevices(), [CARD])
        self.assert_card_captures()

    def test_a_camera_restarted_in_a_loop_under_threads(self):
        self.camera(FIRST)
        self.wait_for_devices(lambda names: FIRST in names)
        stop = threading.Event()
        failures, slowest = [], [0.0]

        def user():
            while not stop.is_set():
                try:
                    start = time.time()
                    capture = Orvel.Capture()
                    if capture.startCapture(timeout=1.0):
                        capture.nextFrame(timeout=0.5)
                    capture.stopCapture()
                    capture.close()
                    slowest[0] = max(slowest[0], time.time() - start)
                except Orvel.error:
                    pass  # the camera went while it was used: an answer, in time
                except Exception as error:  # noqa: B902 anything else is a fault
                    failures.append(repr(error))

        threads = [threading.Thread(target=user) for _ in range(3)]
        for thread in threads:
            thread.start()
        try:
            for _ in range(20):
                self.cameras.pop().kill()
                time.sleep(0.02)
                self.camera(FIRST)
                time.sleep(0.05)
        finally:
            stop.set()
            for thread in threads:
                thread.join(30)
        self.assertFalse(any(thread.is_alive() for thread in threads), "a user thread is stuck")
        self.assertEqual(failures, [])
        # Capture(), a start that may time out (1 s) and a wait (0.5 s), stop and close.
        self.assertLess(slowest[0], CALL + START + 0.5 + 2 * CALL)
        self.wait_for_devices(lambda names: names == [FIRST, CARD])
        self.close(self.open(FIRST))


class ChunkTest(TroubleTest):
    def test_chunks_that_lie_are_refused_and_the_rest_delivered(self):
        for lie in ("oversize", "short", "offset", "empty"):
            with self.case(lie=lie):
                camera = self.camera(FIRST, option=lie)
                self.wait_for_devices(lambda names: FIRST in names)
                refused = lib.orvel_camera_frames_refused()
                capture = self.open(FIRST)
                numbers = []
                for _ in range(10):
                    self.assertTrue(capture.nextFrame(timeout=1.0))
                    frame = capture.getFrameAsBuffer()
                    number, whole = sequence(frame)
                    self.assertTrue(whole)
                    self.assertEqual(len(frame), FRAME_BYTES)
                    numbers.append(number)
                self.close(capture)
                # Only the honest (even) frames get through; the others are counted.
                self.assertEqual([n for n in numbers if n % 2], [])
                self.assertGreaterEqual(lib.orvel_camera_frames_refused() - refused, 5)
                camera.kill()
                self.cameras.remove(camera)
                self.wait_for_devices(lambda names: FIRST not in names)


class ManyTest(TroubleTest):
    def test_twelve_cameras_at_once(self):
        names = ["Orvel Camera %02d" % i for i in range(12)]
        for name in names:
            self.camera(name)
        self.wait_for_devices(lambda listed: listed == names + [CARD])
        captures = [self.open(name) for name in names]
        for _ in range(5):
            for capture in captures:
                self.assertTrue(capture.nextFrame(timeout=1.0))
                self.assertTrue(sequence(capture.getFrameAsBuffer())[1])
        for capture in captures:
            self.close(capture)

    def test_open_close_cycles_leave_memory_descriptors_and_threads_flat(self):
        self.camera(FIRST)
        self.wait_for_devices(lambda names: FIRST in names)

        def census():
            return (len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task")),
                    resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)

        def cycles(count):
            for _ in range(count):
                capture = Orvel.Capture()
                capture.startCapture()
                capture.nextFrame()
                view = capture.getFrameAsBuffer()
                capture.close()
                del view

        cycles(50)  # warm: the loop thread, the pools, the interpreter's own
        fds, threads, rss = census()
        cycles(500)
        fds_after, threads_after, rss_after = census()
        self.assertLessEqual(fds_after, fds + 2)
        self.assertEqual(threads_after, threads)
        if "libasan" not in os.environ.get("LD_PRELOAD", ""):  # its quarantine keeps freed memory
            self.assertLess(rss_after - rss, 16 * 1024, "kB more at the peak after 500 cycles")


INHERITED = "belongs to the process that created it"


def child_frames(name, count=10):
    """In a child: `count` frames from the camera `name`, each whole and each
    after the last; an exit code (0 when so)."""
    capture = Orvel.Capture(device=name)
    if not capture.startCapture(timeout=1.0):
        return 10
    numbers = []
    for _ in range(count):
        if not capture.nextFrame(timeout=1.0):
            return 11
        number, whole = sequence(capture.getFrameAsBuffer())
        if not whole:
            return 12
        numbers.append(number)
    capture.close()
    return 0 if numbers == sorted(set(numbers)) else 13


def refuses_inherited(capture):
    """Whether every call on `capture`, the parent's, is refused as not ours."""
    for call in [capture.isCapturing, lambda: capture.nextFrame(timeout=0.1), capture.close]:
        try:
            call()
            return False
        except Orvel.error as error:
            if INHERITED not in error.args[0]:
                return False
    return True


class ForkTest(TroubleTest):
    """A child of fork() (as multiprocessing makes on Linux) leaves the
    parent's PipeWire alone and reaches the cameras through its own, made on
    its first use, while the parent captures on."""

    def setUp(self):
        TroubleTest.setUp(self)
        self.camera(FIRST)
        self.camera(SECOND)
        self.wait_for_devices(lambda names: names == [FIRST, SECOND, CARD])
        self.capture = self.open(FIRST)

    def run_child(self, body, while_waiting=None, seconds=30):
        """Runs `body` in a child (its result the exit code) while the parent
        takes frames, and `while_waiting()` between them; the child's exit
        code, after which the parent's capture still delivers."""
        pid = os.fork()
        if pid == 0:
            code = 99
            try:
                code = body()
            except BaseException:
                import traceback
                traceback.print_exc()
            finally:
                os._exit(code)
        deadline = time.time() + seconds
        while time.time() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            self.assertTrue(self.capture.nextFrame(timeout=1.0))
            if while_waiting:
                while_waiting()
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            self.fail("the child is stuck")
        for _ in range(5):
            self.assertTrue(self.capture.nextFrame(timeout=1.0))
            self.assertTrue(sequence(self.capture.getFrameAsBuffer())[1])
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)

    def test_a_child_lists_the_cameras_and_captures_one_while_the_parent_captures(self):
        held = self.capture.getFrameAsBuffer()  # in one of the camera's buffers, across the fork
        before = bytes(held)

        def child():
            if not refuses_inherited(self.capture):
                return 2
            if bytes(held) != before:
                return 3
            if Orvel.listDevices() != [FIRST, SECOND, CARD]:
                return 4
            return child_frames(SECOND)

        self.assertEqual(self.run_child(child), 0)
        self.assertEqual(bytes(held), before)
        del held  # the parent's own: back to its camera, which goes on
        for _ in range(10):
            self.assertTrue(self.capture.nextFrame(timeout=1.0))
        self.close(self.capture)

    def test_each_first_call_in_a_child_reaches_the_cameras(self):
        third = []
        pipe = []

        def toggle_a_camera():
            # Any change ends the child's wait once it has begun: one a second.
            if pipe and (not third or time.time() - third[-1][1] > 1.0):
                if third and third[-1][0]:
                    third[-1][0].kill()
                    third.append((None, time.time()))
                else:
                    third.append((self.camera("Orvel Third Camera"), time.time()))

        def waits():
            os.close(pipe[0])
            os.write(pipe[1], b"w")
            listed = Orvel.waitDeviceChange(timeout=20)
            return 0 if listed is not None and FIRST in [d["name"] for d in listed] else 5

        cases = [
            ("listDevices", lambda: 0 if Orvel.listDevices()[:2] == [FIRST, SECOND] else 5),
            ("listDeviceInfo", lambda: 0 if [d["name"] for d in Orvel.listDeviceInfo()][:2] == [FIRST, SECOND] else 5),
            ("Capture", lambda: child_frames(SECOND, 3)),
            ("waitDeviceChange", waits),
        ]
        for first, body in cases:
            with self.subTest(first=first):
                if first == "waitDeviceChange":
                    pipe[:] = os.pipe()

                    def toggle():
                        # Only once the child says it is about to wait.
                        if pipe and pipe[0] is not None:
                            ready, _, _ = select.select([pipe[0]], [], [], 0)
                            if not ready:
                                return
                            os.read(pipe[0], 1)
                            os.close(pipe[0])
                            pipe[0] = None
                        toggle_a_camera()
                    code = self.run_child(body, toggle)
                    os.close(pipe[1])
                else:
                    code = self.run_child(body)
                self.assertEqual(code, 0)
        self.close(self.capture)

    def test_a_child_of_a_child_makes_its_own_again(self):
        def child():
            own = Orvel.Capture(device=SECOND)
            if not own.startCapture(timeout=1.0) or not own.nextFrame(timeout=1.0):
                return 20
            held = own.getFrameAsBuffer()
            pid = os.fork()
            if pid == 0:
                code = 99
                try:
                    code = 21
                    if refuses_inherited(own) and refuses_inherited(self.capture):
                        code = child_frames(FIRST)  # the one the first parent captures
                finally:
                    os._exit(code)
            deadline = time.time() + 20
            while time.time() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                if not own.nextFrame(timeout=1.0):
                    return 22
            else:
                os.kill(pid, signal.SIGKILL)
                return 23
            # The child's frames given back in the child, as the parent's are in the parent.
            del held
            for _ in range(10):
                if not own.nextFrame(timeout=1.0) or not sequence(own.getFrameAsBuffer())[1]:
                    return 24
            own.close()
            return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 25

        self.assertEqual(self.run_child(child), 0)
        self.close(self.capture)


if __name__ == "__main__":
    unittest.main()
