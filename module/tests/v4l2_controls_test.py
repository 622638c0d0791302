"""A V4L2 device's controls through the module, against the fake V4L2 device:
listing them under their names in the device's own units, reading and setting
each with its automatic mode, what is refused, a device without controls or
gone, and Brightness set while capturing lifting the frames the device fills
after it without stopping the stream."""
import ctypes
import unittest

import Orvel
import scenario
import v4l2_fake_test as v4l2

fake = v4l2.fake
if fake:
    for _name, _restype, _argtypes in [
            ("fake_v4l2_add_control", ctypes.c_int,
             [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint32] + [ctypes.c_int32] * 4 + [ctypes.c_uint32]),
            ("fake_v4l2_hide_menu_item", ctypes.c_int, [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_int32]),
            ("fake_v4l2_control", ctypes.c_int,
             [ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)]),
            ("fake_v4l2_stream_starts", ctypes.c_int64, [ctypes.c_char_p]),
            ("fake_v4l2_frames_filled", ctypes.c_int64, [ctypes.c_char_p]),
            ("fake_v4l2_frames_missed", ctypes.c_int64, [ctypes.c_char_p])]:
        _function = getattr(fake, _name)
        _function.restype = _restype
        _function.argtypes = _argtypes

INTEGER, BOOLEAN, MENU = 1, 2, 3
USER, CAMERA_CLASS = 0x00980900, 0x009a0900
BRIGHTNESS, CONTRAST, SATURATION, HUE = USER + 0, USER + 1, USER + 2, USER + 3
AUTO_WHITE_BALANCE, GAMMA, AUTOGAIN, GAIN = USER + 12, USER + 16, USER + 18, USER + 19
HUE_AUTO, WHITE_BALANCE_TEMPERATURE, SHARPNESS, BACKLIGHT = USER + 25, USER + 26, USER + 27, USER + 28
COLOR_KILLER = USER + 30
EXPOSURE_AUTO, EXPOSURE_ABSOLUTE = CAMERA_CLASS + 1, CAMERA_CLASS + 2
PAN, TILT, FOCUS, FOCUS_AUTO, ZOOM = (CAMERA_CLASS + 8, CAMERA_CLASS + 9, CAMERA_CLASS + 10, CAMERA_CLASS + 12,
                                      CAMERA_CLASS + 13)
EXPOSURE_MANUAL, EXPOSURE_SHUTTER_PRIORITY, EXPOSURE_APERTURE_PRIORITY = 1, 2, 3

# The fake webcam's controls: (V4L2 control, type, min, max, step, default).
# Its exposure modes are manual and aperture priority, as a UVC camera's.
WEBCAM = [
    (BRIGHTNESS, INTEGER, -64, 64, 1, 0), (CONTRAST, INTEGER, 0, 95, 1, 32), (HUE, INTEGER, -40, 40, 1, 0),
    (HUE_AUTO, BOOLEAN, 0, 1, 1, 0), (SATURATION, INTEGER, 0, 100, 1, 64), (SHARPNESS, INTEGER, 0, 7, 1, 2),
    (GAMMA, INTEGER, 72, 500, 1, 100), (WHITE_BALANCE_TEMPERATURE, INTEGER, 2800, 6500, 10, 4600),
    (AUTO_WHITE_BALANCE, BOOLEAN, 0, 1, 1, 1), (BACKLIGHT, INTEGER, 0, 2, 1, 1), (GAIN, INTEGER, 0, 255, 1, 0),
    (AUTOGAIN, BOOLEAN, 0, 1, 1, 0), (COLOR_KILLER, BOOLEAN, 0, 1, 1, 0),
    (PAN, INTEGER, -36000, 36000, 3600, 0), (TILT, INTEGER, -36000, 36000, 3600, 0),
    (ZOOM, INTEGER, 100, 500, 1, 100), (EXPOSURE_ABSOLUTE, INTEGER, 3, 2047, 1, 250),
    (EXPOSURE_AUTO, MENU, 0, 3, 1, EXPOSURE_APERTURE_PRIORITY), (FOCUS, INTEGER, 0, 250, 5, 0),
    (FOCUS_AUTO, BOOLEAN, 0, 1, 1, 1),
]

# What the module lists for it: (name, V4L2 control, min, max, step, default,
# starts automatic, can be automatic, the automatic mode's control and its
# values for manual and automatic).
LISTED = [
    ("Brightness", BRIGHTNESS, -64, 64, 1, 0, False, False, None),
    ("Contrast", CONTRAST, 0, 95, 1, 32, False, False, None),
    ("Hue", HUE, -40, 40, 1, 0, False, True, (HUE_AUTO, 0, 1)),
    ("Saturation", SATURATION, 0, 100, 1, 64, False, False, None),
    ("Sharpness", SHARPNESS, 0, 7, 1, 2, False, False, None),
    ("Gamma", GAMMA, 72, 500, 1, 100, False, False, None),
    ("WhiteBalance", WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600, True, True, (AUTO_WHITE_BALANCE, 0, 1)),
    ("BacklightCompensation", BACKLIGHT, 0, 2, 1, 1, False, False, None),
    ("Gain", GAIN, 0, 255, 1, 0, False, True, (AUTOGAIN, 0, 1)),
    ("Pan", PAN, -36000, 36000, 3600, 0, False, False, None),
    ("Tilt", TILT, -36000, 36000, 3600, 0, False, False, None),
    ("Zoom", ZOOM, 100, 500, 1, 100, False, False, None),
    ("Exposure", EXPOSURE_ABSOLUTE, 3, 2047, 1, 250, True, True,
     (EXPOSURE_AUTO, EXPOSURE_MANUAL, EXPOSURE_APERTURE_PRIORITY)),
    ("Focus", FOCUS, 0, 250, 5, 0, True, True, (FOCUS_AUTO, 0, 1)),
]

# (name, value, auto, ValueError's message): nothing reaches the device.
REFUSED = [
    ("Brightness", 65, None, "Brightness takes values from -64 to 64, not 65"),
    ("Exposure", 2, False, "Exposure takes values from 3 to 2047, not 2"),
    ("Focus", 12, None, "Focus takes values in steps of 5 from 0, not 12"),
    ("Pan", 100, None, "Pan takes values in steps of 3600 from -36000, not 100"),
    ("WhiteBalance", 4605, True, "WhiteBalance takes values in steps of 10 from 2800, not 4605"),
    ("Zoom", None, True, "Zoom has no automatic mode"),
]


def add_webcam_controls(path):
    for control in WEBCAM:
        fake.fake_v4l2_add_control(path, *(control + (0,)))
    fake.fake_v4l2_hide_menu_item(path, EXPOSURE_AUTO, 0)
    fake.fake_v4l2_hide_menu_item(path, EXPOSURE_AUTO, EXPOSURE_SHUTTER_PRIORITY)


def device_value(path, control):
    value = ctypes.c_int32()
    assert fake.fake_v4l2_control(path, control, ctypes.byref(value)) == 0
    return value.value


def lift(frame):
    """How far Brightness lifted the fake's frame, with its sequence number."""
    number, _, _ = v4l2.sequence(frame)
    data = bytearray(scenario.as_bytes(frame))
    return (data[9] - number) & 0xff, number


@v4l2.linux_only
@unittest.skipIf(fake is None, "no fake V4L2 device (ORVEL_FAKE_V4L2)")
class V4l2ControlsTest(scenario.TestCase):
    def setUp(self):
        scenario.TestCase.setUp(self)
        v4l2.lib.orvel_scenario_set_v4l2_calls(fake.fake_v4l2_calls())
        fake.fake_v4l2_reset()
        # The webcam with controls, a card without.
        for path, name in [(v4l2.CAMERA, v4l2.CAMERA_NAME), (v4l2.CARD, v4l2.CARD_NAME)]:
            fake.fake_v4l2_add_device(path, name.encode(), 0)
            fake.fake_v4l2_add_format(path, v4l2.YUYV, 64, 48, 1, 200)
        add_webcam_controls(v4l2.CAMERA)
        v4l2.lib.orvel_scenario_list_cameras(1)
        self.capture = self.open()

    def tearDown(self):
        self.__dict__.pop("capture", None)
        fake.fake_v4l2_reset()
        v4l2.lib.orvel_scenario_set_v4l2_calls(None)
        scenario.TestCase.tearDown(self)

    def open(self, name=v4l2.CAMERA_NAME):
        capture = Orvel.Capture(device=name)
        capture.setNativeFormat(0)
        return capture

    def test_ranges_at_the_ends_of_32_bits(self):
        # (name, V4L2 control, min, max, step, default; values the device
        # takes; (value, the refusal)); the card has no controls of its own.
        cases = [
            ("Pan", PAN, -2 ** 31, 2 ** 31 - 1, 1, 0, [2 ** 31 - 1, -2 ** 31],
             [(2 ** 31, "Pan takes values from -2147483648 to 2147483647, not 2147483648")]),
            ("Zoom", ZOOM, -2 ** 31, 2 ** 31 - 1, 2 ** 30, 0, [2 ** 30, -2 ** 31],
             [(2 ** 31 - 1, "Zoom takes values in steps of 1073741824 from -2147483648, not 2147483647"),
              (-2 ** 31 - 1, "Zoom takes values from -2147483648 to 2147483647, not -2147483649")]),
        ]
        for _, control, low, high, step, default, _, _ in cases:
            fake.fake_v4l2_add_control(v4l2.CARD, control, INTEGER, low, high, step, default, 0)
        capture = self.open(v4l2.CARD_NAME)
        listed = dict((c["name"], c) for c in capture.enumerateControls())
        self.assertEqual(sorted(listed), ["Pan", "Zoom"])
        for name, control, low, high, step, default, taken, refused in cases:
            with self.case(name=name):
                self.assertEqual((listed[name]["min"], listed[name]["max"], listed[name]["step"],
                                  listed[name]["default"]), (low, high, step, default))
                for value in taken:
                    capture.setControl(name, value)
                    self.assertEqual(device_value(v4l2.CARD, control), value)
                    self.assertEqual(capture.getControl(name), (value, False))
                for value, message in refused:
                    with self.assertRaises(ValueError) as caught:
                        capture.setControl(name, value)
                    self.assertEqual(str(caught.exception), message)
                self.assertEqual(device_value(v4l2.CARD, control), taken[-1])

    def test_enumerate_lists_the_devices_controls_in_order(self):
        expected = [{"name": name, "min": low, "max": high, "step": step, "default": default,
                     "value": default, "auto": automatic, "canAuto": can_auto}
                    for name, _, low, high, step, default, automatic, can_auto, _ in LISTED]
        self.assertEqual(self.capture.enumerateControls(), expected)

    def test_each_control_gets_sets_and_switches_mode_on_the_device(self):
        for name, control, low, high, step, default, automatic, can_auto, mode in LISTED:
            with self.case(name=name):
                self.assertEqual(self.capture.getControl(name), (default, automatic))
                for value in (high, low, low + step):
                    self.capture.setControl(name, value)
                    self.assertEqual(self.capture.getControl(name), (value, False))
                    self.assertEqual(device_value(v4l2.CAMERA, control), value)
                    if mode:
                        self.assertEqual(device_value(v4l2.CAMERA, mode[0]), mode[1])
                if can_auto:
                    self.capture.setControl(name, auto=True)
                    self.assertEqual(device_value(v4l2.CAMERA, mode[0]), mode[2])
                    self.assertEqual(self.capture.getControl(name), (low + step, True))
                    self.capture.setControl(name, auto=False)
                    self.assertEqual(self.capture.getControl(name), (low + step, False))
                    # In automatic mode the value is the device's to pick.
                    self.capture.setControl(name, high, auto=True)
                    self.assertEqual(self.capture.getControl(name), (low + step, True))
                else:
                    with self.assertRaises(ValueError) as caught:
                        self.capture.setControl(name, auto=True)
                    self.assertEqual(str(caught.exception), name + " has no automatic mode")

    def test_a_refused_setting_raises_value_error_and_reaches_no_device(self):
        for name, value, automatic, message in REFUSED:
            with self.case(name=name, value=value, auto=automatic):
                control = [row for row in LISTED if row[0] == name][0]
                before = self.capture.getControl(name)
                with self.assertRaises(ValueError) as caught:
                    self.capture.setControl(name, value, automatic)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(self.capture.getControl(name), before)
                self.assertEqual(device_value(v4l2.CAMERA, control[1]), control[5])

    def test_names_the_device_lacks_and_unknown_names_raise(self):
        for name in ["ColorEnable", "Roll", "Iris"]:
            with self.case(name=name):
                self.assertOrvelError("DShowVideoCapture::GetControl - The device has no %s control" % name,
                                      self.capture.getControl, name)
                self.assertOrvelError("DShowVideoCapture::SetControl - The device has no %s control" % name,
                                      self.capture.setControl, name, 0)
        self.assertOrvelError("DShowVideoCapture::GetControl - There is no control named brightness",
                              self.capture.getControl, "brightness")

    def test_a_device_without_controls_lists_none(self):
        capture = self.open(v4l2.CARD_NAME)
        self.assertEqual(capture.enumerateControls(), [])
        self.assertOrvelError("DShowVideoCapture::GetControl - The device has no Brightness control",
                              capture.getControl, "Brightness")

    def test_brightness_set_while_capturing_lifts_the_next_frames(self):
        capture = self.capture
        with self.no_hang(20):
            capture.startCapture()
            for _ in range(3):
                capture.nextFrame()
            self.assertEqual(lift(capture.getFrameAsBuffer())[0], 0)
            capture.setControl("Brightness", 30)
            # The device's frame counter once the set is done: every frame
            # from it on is filled with the new setting.
            after = fake.fake_v4l2_frames_filled(v4l2.CAMERA) + fake.fake_v4l2_frames_missed(v4l2.CAMERA)
            lifts = []
            for _ in range(12):
                capture.nextFrame()
                self.assertEqual(capture.isCapturing(), 1)
                lifts.append(lift(capture.getFrameAsBuffer()))
            capture.setControl("Brightness", 0)
            for _ in range(12):
                capture.nextFrame()
            final = lift(capture.getFrameAsBuffer())
            self.assertEqual(capture.isCapturing(), 1)
            capture.stopCapture()
        self.assertEqual(fake.fake_v4l2_stream_starts(v4l2.CAMERA), 1, "the stream never restarted")
        for amount, number in lifts:
            if number >= after:
                self.assertEqual(amount, 30, (number, after, lifts))
        # Frames already filled when the set came may still be delivered, the
        # ones after them are lifted.
        first = [amount for amount, _ in lifts].index(30)
        self.assertLessEqual(first, 4, lifts)
        self.assertEqual([amount for amount, _ in lifts[first:]], [30] * (12 - first))
        self.assertEqual(final[0], 0)

    def test_a_setting_the_device_refuses_raises_the_engines_error(self):
        # Read-only since discovery, as a driver makes a control it has taken over.
        fake.fake_v4l2_add_control(v4l2.CAMERA, BRIGHTNESS, INTEGER, -64, 64, 1, 0, 0x4)
        self.assertOrvelError("DShowVideoCapture::SetControl - Failed to set the Brightness control",
                              self.capture.setControl, "Brightness", 10)
        self.assertEqual(self.capture.getControl("Brightness"), (0, False))

    def test_a_gone_device_raises_the_engines_error(self):
        fake.fake_v4l2_unplug(v4l2.CAMERA)
        # A device that cannot answer is a failure, not a device without controls.
        self.assertOrvelError("DShowVideoCapture::EnumerateControls - The device did not answer for its "
                              "Brightness control", self.capture.enumerateControls)
        self.assertOrvelError("DShowVideoCapture::GetControl - The device did not answer for its Exposure control",
                              self.capture.getControl, "Exposure")
        self.assertOrvelError("DShowVideoCapture::SetControl - The device did not answer for its Exposure control",
                              self.capture.setControl, "Exposure", 100)


if __name__ == "__main__":
    unittest.main()
