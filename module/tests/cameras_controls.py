"""A PipeWire camera's controls, against real components: a private PipeWire
session (dbus-daemon, pipewire, wireplumber) and the virtual camera program,
whose node offers brightness, contrast, exposure, gain and a "Focus, Absolute"
property of its own in PropInfo and takes Props. Float properties show as
thousandths of the node's unit.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or the build has no cameras."""
import signal
import sys
import time
import unittest

import Orvel
import pipewire_session
import scenario
from camera_testing import CALL, FIRST, HEARTBEAT_GAP, PROGRAM, start_session, wait_for_devices

MODE = [("YUY2", 160, 120, 60)]

# (name, min, max, step, default): the camera's PropInfo in Orvel's units.
CONTROLS = [
    ("Brightness", 0, 64, 1, 0),
    ("Contrast", 0, 2000, 1, 1000),   # Float 0..2, default 1
    ("Gain", 0, 8000, 1, 1000),       # Float 0..8, default 1
    ("Exposure", 1, 1000, 1, 100),
    ("Focus", 0, 250, 5, 0),          # "Focus, Absolute", by name
]

# (name, value, ValueError's message): nothing is set.
REFUSED = [
    ("Brightness", 65, "Brightness takes values from 0 to 64, not 65"),
    ("Contrast", 2001, "Contrast takes values from 0 to 2000, not 2001"),
    ("Exposure", 0, "Exposure takes values from 1 to 1000, not 0"),
    ("Focus", 7, "Focus takes values in steps of 5 from 0, not 7"),
]


def lift(frame):
    """How far the camera lifted the frame's bytes over its sequence number's
    low byte, and that number."""
    number = int.from_bytes(bytes(frame[:8]), "little")
    return (frame[16] - number) % 256, number


class CameraCase(scenario.TestCase):
    """A session with the camera program, its node offering OPTION's controls."""
    OPTION = None

    def setUp(self):
        scenario.TestCase.setUp(self)
        self.session = start_session(self.skipTest)
        self.camera = None
        try:
            self.camera = pipewire_session.Camera(PROGRAM, FIRST, MODE, self.OPTION)
            if not wait_for_devices(lambda names: FIRST in names):
                self.skipTest("Orvel does not see PipeWire's cameras")
            self.capture = Orvel.Capture()
        except Exception:
            self.tearDown()
            raise

    def tearDown(self):
        self.capture = None
        if self.camera:
            self.camera.stop()
            self.camera = None
        self.session.stop()
        scenario.TestCase.tearDown(self)


class ControlsTest(CameraCase):

    def test_enumerate_lists_the_nodes_controls_in_order(self):
        listed = self.capture.enumerateControls()
        self.assertEqual([(c["name"], c["min"], c["max"], c["step"], c["default"]) for c in listed], CONTROLS)
        for control in listed:
            self.assertEqual((control["value"], control["auto"], control["canAuto"]),
                             (control["default"], False, False))

    def test_each_control_gets_sets_and_reads_back_from_the_node(self):
        for name, low, high, step, default in CONTROLS:
            for value in (high, low, low + step, default):
                with self.case(name=name, value=value):
                    self.capture.setControl(name, value)
                    self.assertEqual(self.capture.getControl(name), (value, False))
        # One setting leaves the others as they were.
        self.capture.setControl("Exposure", 500)
        self.capture.setControl("Brightness", 7)
        self.assertEqual(self.capture.getControl("Exposure"), (500, False))

    def test_a_refused_setting_raises_value_error_and_reaches_no_node(self):
        for name, value, message in REFUSED:
            with self.case(name=name, value=value):
                before = self.capture.getControl(name)
                with self.assertRaises(ValueError) as caught:
                    self.capture.setControl(name, value)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(self.capture.getControl(name), before)
        with self.assertRaises(ValueError):
            self.capture.setControl("Brightness", None, True)

    def test_names_the_node_lacks_and_unknown_names_raise(self):
        self.assertOrvelError("DShowVideoCapture::GetControl - The device has no Hue control",
                              self.capture.getControl, "Hue")
        self.assertOrvelError("DShowVideoCapture::SetControl - The device has no Zoom control",
                              self.capture.setControl, "Zoom", 1)
        self.assertOrvelError("DShowVideoCapture::GetControl - There is no control named brightness",
                              self.capture.getControl, "brightness")

    def test_brightness_set_while_capturing_lifts_the_next_frames(self):
        capture = self.capture
        with self.no_hang(20):
            capture.startCapture()
            for _ in range(3):
                capture.nextFrame()
            self.assertEqual(lift(capture.getFrameAsBuffer())[0], 0)
            capture.setControl("Brightness", 30)
            lifts = []
            for _ in range(12):
                capture.nextFrame()
                self.assertEqual(capture.isCapturing(), 1)
                lifts.append(lift(capture.getFrameAsBuffer()))
            capture.stopCapture()
        amounts = [amount for amount, _ in lifts]
        # Frames the camera wrote before the set may still be on their way;
        # every one after the first lifted frame is lifted.
        self.assertIn(30, amounts, lifts)
        first = amounts.index(30)
        self.assertLessEqual(first, 4, lifts)
        self.assertEqual(amounts[first:], [30] * (12 - first), lifts)
        sys.stderr.write("\n[controls] the first lifted frame came %d frame(s) after the set\n" % (first + 1))

    def test_a_stopped_daemon_fails_each_call_within_its_bound(self):
        pipewire = self.session.process("pipewire")
        heartbeat = scenario.Heartbeat()
        with heartbeat:
            pipewire.send_signal(signal.SIGSTOP)
            try:
                for call, args in ((self.capture.getControl, ("Brightness",)),
                                   (self.capture.setControl, ("Brightness", 5)),
                                   (self.capture.getControl, ("Exposure",))):
                    with self.case(call=call.__name__, args=args):
                        began = time.time()
                        with self.no_hang(10):
                            with self.assertRaises(Orvel.error):
                                call(*args)
                        self.assertLess(time.time() - began, CALL)
                # A daemon that does not answer is a failure, not a camera without controls.
                began = time.time()
                with self.no_hang(10):
                    with self.assertRaises(Orvel.error):
                        self.capture.enumerateControls()
                self.assertLess(time.time() - began, CALL)
            finally:
                pipewire.send_signal(signal.SIGCONT)
        self.assertLess(heartbeat.longest, HEARTBEAT_GAP,
                        "a control call held the interpreter lock while it waited")
        # The daemon back, the controls answer again.
        resumed = time.time()
        self.assertTrue(self.session.answers(), "PipeWire does not answer since it was resumed")
        sys.stderr.write("\n[controls] PipeWire answered %.3f s after it was resumed\n" % (time.time() - resumed))
        deadline = time.time() + 5
        while True:
            try:
                self.capture.setControl("Brightness", 9)
                break
            except Orvel.error:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.assertEqual(self.capture.getControl("Brightness"), (9, False))


class WideFloatControlsTest(CameraCase):
    """Float properties past what thousandths in 32 bits or a float's own
    precision hold: Saturation -1e30..1e30, Sharpness 0..1e5, Hue 0.3..1e5."""
    OPTION = "wide-floats"
    # Floats near 1e5 lie 1/128 apart: the step a float holds is 1/8, 125 thousandths.
    STEP = 125

    def test_a_range_that_does_not_fit_is_left_out_and_the_others_step_as_a_float_can(self):
        listed = dict((c["name"], (c["min"], c["max"], c["step"], c["default"]))
                      for c in self.capture.enumerateControls())
        self.assertNotIn("Saturation", listed)
        self.assertEqual(listed["Sharpness"], (0, 100000000, self.STEP, 0))
        self.assertEqual(listed["Hue"], (300, 100000000, self.STEP, 300))
        for name, low, high, step, default in CONTROLS:
            self.assertEqual(listed[name], (low, high, step, default))

    def test_values_past_a_floats_precision_are_set_and_read_back_as_the_node_holds_them(self):
        # Each (name, value set, what the node holds), on the listed steps.
        for name, value, held in [("Sharpness", 16777250, 16777250),
                                  ("Sharpness", 100000000, 100000000),
                                  # 16777.3 as a float: 16777.30078125.
                                  ("Hue", 300 + 134216 * self.STEP, 16777301)]:
            with self.case(name=name, value=value), self.no_hang(10):
                began = time.time()
                self.capture.setControl(name, value)
                self.assertLess(time.time() - began, CALL)
                self.assertEqual(self.capture.getControl(name), (held, False))
        with self.assertRaises(ValueError) as caught:
            self.capture.setControl("Sharpness", 16777217)  # between two floats
        self.assertEqual(str(caught.exception), "Sharpness takes values in steps of 125 from 0, not 16777217")


if __name__ == "__main__":
    unittest.main()
