"""The device's controls: listing them, reading and setting each, what is
refused, and a setting made while capturing showing in the next frames."""
import threading
import unittest

import Orvel
import scenario

# The virtual card's controls: (name, min, max, step, default, starts automatic, can be automatic).
CARD_CONTROLS = [
    ("Brightness", -64, 64, 1, 0, False, False),
    ("Contrast", 0, 100, 1, 50, False, False),
    ("Hue", -180, 180, 1, 0, False, False),
    ("Saturation", 0, 200, 1, 100, False, False),
    ("Sharpness", 0, 10, 1, 5, False, False),
    ("Gamma", 100, 500, 10, 100, False, False),
    ("ColorEnable", 0, 1, 1, 1, False, False),
    ("WhiteBalance", 2800, 6500, 100, 4600, True, True),
    ("BacklightCompensation", 0, 2, 1, 1, False, False),
    ("Gain", 0, 100, 1, 0, False, False),
    ("Pan", -180, 180, 1, 0, False, False),
    ("Tilt", -180, 180, 1, 0, False, False),
    ("Roll", -180, 180, 1, 0, False, False),
    ("Zoom", 100, 400, 1, 100, False, False),
    ("Exposure", -13, -1, 1, -6, True, True),
    ("Iris", 0, 100, 1, 50, False, False),
    ("Focus", 0, 250, 10, 120, True, True),
]

# (name, value, auto, ValueError's message): nothing is set.
REFUSED = [
    ("Brightness", 65, None, "Brightness takes values from -64 to 64, not 65"),
    ("Brightness", -65, False, "Brightness takes values from -64 to 64, not -65"),
    ("Exposure", 0, None, "Exposure takes values from -13 to -1, not 0"),
    ("Exposure", -14, True, "Exposure takes values from -13 to -1, not -14"),
    ("Focus", 125, None, "Focus takes values in steps of 10 from 0, not 125"),
    ("Focus", 255, False, "Focus takes values from 0 to 250, not 255"),
    ("Gamma", 105, None, "Gamma takes values in steps of 10 from 100, not 105"),
    ("WhiteBalance", 4650, True, "WhiteBalance takes values in steps of 100 from 2800, not 4650"),
    ("Brightness", None, True, "Brightness has no automatic mode"),
    ("Zoom", 200, True, "Zoom has no automatic mode"),
    ("Gain", 2 ** 40, None, "Gain takes values from 0 to 100, not 1099511627776"),
    ("Gain", -2 ** 63, None, "Gain takes values from 0 to 100, not -9223372036854775808"),
    ("Gain", 2 ** 64, None, "Gain takes values that fit 64 bits"),
]

UNKNOWN = ["Exposur", "exposure", "Exposure ", "", "Auto", "WhiteBalanceAuto"]


class ControlsTest(scenario.TestCase):
    def setUp(self):
        super(ControlsTest, self).setUp()
        self.capture = Orvel.Capture()

    def test_enumerate_lists_every_card_control_in_order(self):
        controls = self.capture.enumerateControls()
        self.assertEqual(type(controls), list)
        self.assertEqual([c["name"] for c in controls], [row[0] for row in CARD_CONTROLS])
        for control, (name, low, high, step, default, automatic, can_auto) in zip(controls, CARD_CONTROLS):
            with self.case(name=name):
                self.assertEqual(control, {"name": name, "min": low, "max": high, "step": step,
                                           "default": default, "value": default, "auto": automatic,
                                           "canAuto": can_auto})
                self.assertTrue(all(type(control[k]) is int for k in ("min", "max", "step", "default", "value")))
                self.assertTrue(type(control["auto"]) is bool and type(control["canAuto"]) is bool)

    def test_each_control_gets_sets_and_switches_mode(self):
        for name, low, high, step, default, automatic, can_auto in CARD_CONTROLS:
            with self.case(name=name):
                self.assertEqual(self.capture.getControl(name), (default, automatic))
                for value in (high, low, low + step):
                    self.assertIsNone(self.capture.setControl(name, value))
                    self.assertEqual(self.capture.getControl(name), (value, False))
                if can_auto:
                    self.capture.setControl(name, auto=True)
                    self.assertEqual(self.capture.getControl(name), (low + step, True))
                    self.capture.setControl(name, auto=False)
                    self.assertEqual(self.capture.getControl(name), (low + step, False))
                    self.capture.setControl(name=name, value=high, auto=True)
                    self.assertEqual(self.capture.getControl(name), (high, True))
                listed = [c for c in self.capture.enumerateControls() if c["name"] == name][0]
                self.assertEqual((listed["value"], listed["auto"]), self.capture.getControl(name))

    def test_neither_value_nor_mode_raises_type_error_and_sets_nothing(self):
        before = self.capture.enumerateControls()
        calls = scenario.total_calls()
        for args, kwargs in [(("Exposure",), {}), (("Gain", None, None), {}), (("Gain",), {"auto": None}),
                             (("Focs",), {})]:
            with self.case(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as caught:
                    self.capture.setControl(*args, **kwargs)
                self.assertEqual(str(caught.exception), "setControl() needs a value, auto=True or False, or both")
        self.assertEqual(scenario.total_calls(), calls)
        self.assertEqual(self.capture.enumerateControls(), before)

    def test_auto_is_true_false_or_none(self):
        calls = scenario.total_calls()
        for value in ["false", "", 0, 1, 1.0, [], b"True"]:
            with self.case(auto=value):
                with self.assertRaises(TypeError) as caught:
                    self.capture.setControl("Exposure", auto=value)
                self.assertTrue(str(caught.exception).startswith("setControl() auto must be True, False or None, not "))
        self.assertEqual(scenario.total_calls(), calls)
        self.assertEqual(self.capture.getControl("Exposure"), (-6, True))
        self.capture.setControl("Exposure", auto=False)
        self.assertEqual(self.capture.getControl("Exposure"), (-6, False))
        self.capture.setControl("Exposure", None, True)
        self.assertEqual(self.capture.getControl("Exposure"), (-6, True))

    def test_a_refused_setting_raises_value_error_and_sets_nothing(self):
        for name, value, automatic, message in REFUSED:
            with self.case(name=name, value=value, auto=automatic):
                before = self.capture.getControl(name)
                with self.assertRaises(ValueError) as caught:
                    self.capture.setControl(name, value, automatic)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(self.capture.getControl(name), before)

    def test_unknown_names_raise_orvel_error_naming_them(self):
        for name in UNKNOWN:
            with self.case(name=name):
                self.assertOrvelError("DShowVideoCapture::GetControl - There is no control named " + name,
                                      self.capture.getControl, name)
                self.assertOrvelError("DShowVideoCapture::SetControl - There is no control named " + name,
                                      self.capture.setControl, name, 0)
                # The name is checked before the value.
                self.assertOrvelError("DShowVideoCapture::SetControl - There is no control named " + name,
                                      self.capture.setControl, name, 2 ** 40)

    def test_arguments_of_the_wrong_type(self):
        for args, kwargs in [(("Gain", "3"), {}), (("Gain", 1.5), {}), (("Gain", True), {}), ((3,), {}),
                             ((), {}), (("Gain",), {"level": 3}), (("Gain", 1, None, 2), {})]:
            with self.case(args=args, kwargs=kwargs):
                self.assertRaises(TypeError, self.capture.setControl, *args, **kwargs)
        self.assertRaises(TypeError, self.capture.getControl)
        self.assertRaises(TypeError, self.capture.getControl, 3)
        self.assertRaises(TypeError, self.capture.enumerateControls, 1)
        self.assertEqual(self.capture.getControl("Gain"), (0, False))

    @scenario.stand_in_only("the fake device's control ranges are its own")
    def test_ranges_as_wide_as_64_bits_are_kept_and_checked_whole(self):
        # (name, IAMCameraControl property, min, max, step, default; values
        # taken; (value, the refusal)).
        cases = [
            ("Pan", 0, -2 ** 31, 2 ** 31 - 1, 1, 0, [2 ** 31 - 1, -2 ** 31],
             [(2 ** 31, "Pan takes values from -2147483648 to 2147483647, not 2147483648")]),
            ("Zoom", 3, -2 ** 40, 2 ** 40, 2 ** 33, 0, [2 ** 40, -2 ** 40 + 2 ** 33],
             [(2 ** 40 - 1, "Zoom takes values in steps of 8589934592 from -1099511627776, not 1099511627775")]),
            ("Tilt", 1, -2 ** 63, 2 ** 63 - 1, 2 ** 62, 0, [2 ** 62, -2 ** 63],
             [(2 ** 63 - 1, "Tilt takes values in steps of 4611686018427387904 from -9223372036854775808, not "
                            "9223372036854775807"),
              (2 ** 63, "Tilt takes values that fit 64 bits"), (-2 ** 64, "Tilt takes values that fit 64 bits")]),
        ]
        for _, prop, low, high, step, default, _, _ in cases:
            scenario.lib.orvel_scenario_set_control_range(0, 1, prop, low, high, step, default)
        capture = Orvel.Capture()
        listed = dict((c["name"], c) for c in capture.enumerateControls())
        for name, _, low, high, step, default, taken, refused in cases:
            with self.case(name=name):
                self.assertEqual((listed[name]["min"], listed[name]["max"], listed[name]["step"],
                                  listed[name]["default"], listed[name]["value"]), (low, high, step, default, default))
                for value in taken:
                    capture.setControl(name, value)
                    self.assertEqual(capture.getControl(name), (value, False))
                for value, message in refused:
                    with self.assertRaises(ValueError) as caught:
                        capture.setControl(name, value)
                    self.assertEqual(str(caught.exception), message)
                self.assertEqual(capture.getControl(name), (taken[-1], False))

    def test_a_device_without_controls(self):
        scenario.lib.orvel_scenario_set_controls(0, 0)
        capture = Orvel.Capture()
        self.assertEqual(capture.enumerateControls(), [])
        self.assertOrvelError("DShowVideoCapture::GetControl - The device has no Exposure control",
                              capture.getControl, "Exposure")
        self.assertOrvelError("DShowVideoCapture::SetControl - The device has no Exposure control",
                              capture.setControl, "Exposure", -6)

    def test_a_closed_object_raises(self):
        self.capture.close()
        for call, args in [(self.capture.enumerateControls, ()), (self.capture.getControl, ("Gain",)),
                           (self.capture.setControl, ("Gain", 1))]:
            with self.case(call=call.__name__):
                self.assertRaises(Orvel.error, call, *args)


class ControlsWhileCapturingTest(scenario.TestCase):
    """The card draws one still picture, so a frame after a setting can be
    compared byte for byte with the frame before it."""

    def setUp(self):
        super(ControlsWhileCapturingTest, self).setUp()
        scenario.lib.orvel_scenario_set_picture(0, 1)
        scenario.lib.orvel_scenario_set_frame_rate(0, 100)
        self.capture = Orvel.Capture()
        self.capture.setNativeFormat(scenario.SMALL_CAP)  # RGB24
        self.capture.startCapture()

    def frame_after(self, *setting):
        """A frame the card drew after the setting: the third wait after it
        brings one at the latest (the first takes the newest frame, which may
        have been delivered before the setting; the second may take the frame
        that was being drawn then)."""
        self.capture.setControl(*setting)
        self.assertEqual(self.capture.isCapturing(), 1)
        with self.no_hang():
            for _ in range(3):
                self.capture.nextFrame()
        self.assertEqual(self.capture.isCapturing(), 1)
        return bytearray(self.capture.getFrameAsString())

    def test_brightness_shows_in_the_next_frames_without_stopping(self):
        reference = bytearray(self.capture.getFrameAsString())
        brighter = self.frame_after("Brightness", 40)
        self.assertEqual(brighter, bytearray(min(255, b + 40) for b in reference))
        self.assertEqual(self.frame_after("Brightness", 0), reference)

    def test_the_picture_controls_change_the_frames_and_the_others_do_not(self):
        reference = bytearray(self.capture.getFrameAsString())
        for setting, changes in [(("Contrast", 80), True), (("Saturation", 0), True), (("Gain", 20), True),
                                 (("Exposure", -5), True), (("WhiteBalance", 3000), True), (("Focus", 0), True),
                                 (("Hue", 50), False), (("Zoom", 300), False), (("Iris", 10), False)]:
            with self.case(setting=setting):
                default = self.capture.getControl(setting[0])
                self.assertEqual(self.frame_after(*setting) != reference, changes)
                self.assertEqual(self.frame_after(setting[0], default[0], default[1]), reference)


class ControlsFromAnotherThreadTest(scenario.TestCase):
    def setUp(self):
        super(ControlsFromAnotherThreadTest, self).setUp()
        scenario.lib.orvel_scenario_set_frame_rate(0, 100)
        self.capture = Orvel.Capture()
        self.capture.setNativeFormat(scenario.SMALL_CAP)
        self.capture.startCapture()

    def test_another_thread_sets_while_this_one_takes_frames(self):
        failures = []
        done = threading.Event()

        def turn_the_gain():
            try:
                for value in range(0, 101, 5):
                    self.capture.setControl("Gain", value)
                    if self.capture.getControl("Gain") != (value, False):
                        failures.append(self.capture.getControl("Gain"))
            except Exception as failure:  # reported below, on this thread
                failures.append(failure)
            finally:
                done.set()

        setter = threading.Thread(target=turn_the_gain)
        setter.start()
        with self.no_hang():
            while not done.is_set():
                self.capture.nextFrame()
                self.assertEqual(self.capture.isCapturing(), 1)
        setter.join()
        self.assertEqual(failures, [])
        self.assertEqual(self.capture.getControl("Gain"), (100, False))


if __name__ == "__main__":
    unittest.main()
