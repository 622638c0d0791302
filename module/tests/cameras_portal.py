"""Cameras through the desktop's Camera portal: a fake portal of our own
(platform/video_sources/pipewire/tests/fake_portal.cc) on the private
session's bus that grants, refuses or never answers, handing out a socket of
the session's PipeWire. The process's own way to PipeWire leads nowhere
(PIPEWIRE_REMOTE names no daemon), so a camera listed came through the portal.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or the build has no cameras; in CI it fails instead."""
import os
import select
import subprocess
import sys
import threading
import time
import unittest

import Orvel
import pipewire_session
import scenario
from camera_testing import CARD, PROGRAM, SessionTestCase, sequence

FAKE_PORTAL = os.environ.get("ORVEL_FAKE_PORTAL")
NAME = "Orvel Portal Camera"
MODE = ("YUY2", 320, 240, 30)
REQUEST_PREFIX = "/org/freedesktop/portal/desktop/request/"
# Generous bounds on a shared machine: the fake answers in milliseconds.
ANSWER = 10.0
REFUSED = "Camera access was refused by the desktop"
UNANSWERED = "The desktop did not answer the request for camera access in time"
UNREACHABLE = "The desktop's camera portal could not be reached"


class FakePortal(object):
    """The fake portal in `mode`, owning the portal's name on the session bus
    until kill(); its events come as lines (next_line)."""

    def __init__(self, mode, socket):
        self.process = subprocess.Popen([FAKE_PORTAL, mode, socket], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                        env=pipewire_session._child_env(), preexec_fn=pipewire_session._die_with_us)
        self.buffered = b""
        line = self.next_line(pipewire_session.START_LIMIT)
        if line != "ready":
            error = self.process.stderr.read() if self.process.poll() is not None else b""
            self.kill()
            raise pipewire_session.SessionError("the fake portal said %r: %s" % (line, error))

    def next_line(self, limit):
        """Its next line, or None when none came within `limit` seconds."""
        deadline = time.time() + limit
        while b"\n" not in self.buffered:
            left = deadline - time.time()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.buffered += chunk
        line, self.buffered = self.buffered.split(b"\n", 1)
        return line.decode("utf-8")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()


class Heartbeat(object):
    """A thread that beats every 20 ms; the longest gap tells whether a call
    held the interpreter lock while it waited."""

    def __init__(self):
        self.gap = 0.0
        self.running = True
        self.thread = threading.Thread(target=self.beat)
        self.thread.start()

    def beat(self):
        last = time.time()
        while self.running:
            time.sleep(0.02)
            now = time.time()
            self.gap = max(self.gap, now - last)
            last = now

    def stop(self):
        self.running = False
        self.thread.join()
        return self.gap


class CameraPortalTest(SessionTestCase):
    camera = None
    socket = None

    @classmethod
    def start_cameras(cls):
        if not FAKE_PORTAL or not os.path.exists(FAKE_PORTAL):
            reason = "no fake portal program (built with libdbus-1's headers)"
            if os.environ.get("ORVEL_EVERY_SUITE"):
                raise AssertionError("every suite must run in CI, and the portal tests cannot: " + reason)
            sys.stderr.write("\n[cameras] cannot run here: %s\n" % reason)
            cls.skip(reason)
        cls.camera = pipewire_session.Camera(PROGRAM, NAME, [MODE])
        cls.socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0")
        # Only the portal's socket reaches the daemon now (the session restores it).
        os.environ["PIPEWIRE_REMOTE"] = "orvel-no-such-daemon"

    @classmethod
    def stop_cameras(cls):
        Orvel.usePortal(False)
        if cls.camera:
            cls.camera.kill()
            cls.camera = None

    def setUp(self):
        SessionTestCase.setUp(self)
        self.portal = None
        # Directly again, which ends the last test's connection through the portal.
        Orvel.usePortal(False)
        Orvel.listDevices()

    def tearDown(self):
        if self.portal:
            self.portal.kill()
        scenario.TestCase.tearDown(self)

    def expect_request(self):
        line = self.portal.next_line(ANSWER)
        self.assertIsNotNone(line, "the portal was not asked")
        # The documented request path: our unique name, then our own token.
        self.assertRegex(line, r"^access " + REQUEST_PREFIX + r"1_\d+/orvel[0-9a-f]{16}$")
        return line.split(" ", 1)[1]

    def test_a_grant_lists_and_captures_the_camera_through_the_portals_connection(self):
        self.assertNotIn(NAME, Orvel.listDevices(), "the direct way reached the daemon: the test proves nothing")
        self.portal = FakePortal("grant", self.socket)
        began = time.time()
        Orvel.usePortal(True, timeout=ANSWER)
        names = self.names_once_listed()
        self.assertIn(NAME, names)
        self.assertEqual(names[-1], CARD)
        self.expect_request()
        self.assertEqual(self.portal.next_line(ANSWER), "remote")
        capture = Orvel.Capture(device=NAME)
        try:
            capture.startCapture()
            first = time.time()
            capture.nextFrame()
            number, whole = sequence(capture.getFrameAsString())
            self.assertTrue(whole)
        finally:
            capture.close()
        sys.stderr.write("\n[portal] usePortal(True) to the first frame: %.1f ms\n" % ((first - began) * 1000))
        # A grant is kept: later looks ask the portal nothing.
        self.assertIn(NAME, Orvel.listDevices())
        self.assertIsNone(self.portal.next_line(0.2))

    def test_a_forked_child_asks_the_portal_for_its_own_connection(self):
        self.portal = FakePortal("grant", self.socket)
        Orvel.usePortal(True, timeout=ANSWER)
        self.assertIn(NAME, self.names_once_listed())
        self.expect_request()
        self.assertEqual(self.portal.next_line(ANSWER), "remote")
        reader, writer = os.pipe()
        child = os.fork()
        if child == 0:
            try:
                os.close(reader)
                os.write(writer, "\n".join(self.names_once_listed()).encode("utf-8"))
            finally:
                os._exit(0)
        os.close(writer)
        try:
            ready, _, _ = select.select([reader], [], [], ANSWER * 2)
            self.assertTrue(ready, "the child did not answer")
            names = b""
            while True:
                chunk = os.read(reader, 4096)
                if not chunk:
                    break
                names += chunk
        finally:
            os.close(reader)
            deadline = time.time() + ANSWER
            while os.waitpid(child, os.WNOHANG) == (0, 0) and time.time() < deadline:
                time.sleep(0.01)
        self.assertIn(NAME, names.decode("utf-8").splitlines())
        # The parent's connection was not the child's to use: it asked anew.
        self.expect_request()
        self.assertEqual(self.portal.next_line(ANSWER), "remote")

    def names_once_listed(self):
        """listDevices() once it names the camera (a new connection's registry
        has it a moment later), or as it stands after the bound."""
        deadline = time.time() + ANSWER
        names = Orvel.listDevices()
        while NAME not in names and time.time() < deadline:
            time.sleep(0.02)
            names = Orvel.listDevices()
        return names

    def test_a_refusal_raises_from_every_look_at_the_devices(self):
        for mode in ("refuse", "cancel"):
            with self.case(mode=mode):
                Orvel.usePortal(False)
                self.portal = FakePortal(mode, self.socket)
                Orvel.usePortal(True, timeout=ANSWER)
                calls = [
                    ("ListDevices", Orvel.listDevices),
                    ("ListDevices", Orvel.listDeviceInfo),
                    ("CreateCaptureDevice", Orvel.Capture),
                    ("CreateCaptureDevice", lambda: Orvel.Capture(device=NAME)),
                ]
                for operation, call in calls:
                    with self.assertRaises(Orvel.error) as raised:
                        call()
                    self.assertEqual(str(raised.exception), "DShowVideoCapture::%s - %s" % (operation, REFUSED))
                    # Asked again each time: a grant given meanwhile counts.
                    self.expect_request()
                self.portal.kill()
                self.portal = None

    def test_a_portal_that_never_answers_fails_after_the_timeout_without_the_lock(self):
        self.portal = FakePortal("silent", self.socket)
        Orvel.usePortal(True, timeout=1.0)
        heartbeat = Heartbeat()
        began = time.time()
        try:
            with self.assertRaises(Orvel.error) as raised:
                Orvel.listDevices()
        finally:
            gap = heartbeat.stop()
        waited = time.time() - began
        self.assertEqual(str(raised.exception), "DShowVideoCapture::ListDevices - " + UNANSWERED)
        self.assertGreaterEqual(waited, 0.9)
        self.assertLess(waited, 1.0 + ANSWER)
        self.assertLess(gap, 0.9, "the wait held the interpreter lock")
        path = self.expect_request()
        # The request we gave up on is closed, so the desktop's dialog goes too.
        self.assertEqual(self.portal.next_line(ANSWER), "close " + path)

    def test_no_portal_to_ask_fails_at_once(self):
        address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        cases = [("no portal on the bus", address), ("no bus", "unix:path=/nonexistent/orvel-bus")]
        for what, bus in cases:
            with self.case(what=what):
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
                try:
                    Orvel.usePortal(True, timeout=ANSWER)
                    began = time.time()
                    with self.assertRaises(Orvel.error) as raised:
                        Orvel.listDevices()
                    self.assertLess(time.time() - began, ANSWER)
                finally:
                    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
                self.assertEqual(str(raised.exception), "DShowVideoCapture::ListDevices - " + UNREACHABLE)

    def test_use_portal_checks_its_timeout(self):
        for timeout in (0, -1.0, float("nan"), 86401):
            with self.case(timeout=timeout):
                with self.assertRaises(ValueError):
                    Orvel.usePortal(True, timeout=timeout)
        with self.assertRaises(TypeError):
            Orvel.usePortal(True, timeout="soon")
        with self.assertRaises(TypeError):
            Orvel.usePortal()


if __name__ == "__main__":
    unittest.main()
