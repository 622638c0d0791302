"""Choosing a device: listDevices() and Capture(device=...)."""
import gc
import unittest
import warnings

import Orvel
import scenario

NOT_FOUND = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"
CAFE = b"Caf\xc3\xa9 Cam"  # UTF-8


def two_devices():
    """A card at 640x480 RGB24 first, then one at 320x240 YUY2 with a UTF-8 name."""
    scenario.lib.orvel_scenario_clear_devices()
    first = scenario.lib.orvel_scenario_add_device(b"First Card")
    second = scenario.lib.orvel_scenario_add_device(CAFE)
    scenario.lib.orvel_scenario_clear_caps(second)
    scenario.lib.orvel_scenario_add_cap(second, 0, 320, 240, 16, scenario.YUY2, 333333)
    for device in (first, second):
        scenario.lib.orvel_scenario_set_frame_rate(device, 500)
    return first, second


def text(utf8):
    return utf8.decode("utf-8") if scenario.py3 else utf8


class DeviceTest(scenario.TestCase):
    def test_list_is_in_device_order(self):
        two_devices()
        self.assertEqual(Orvel.listDevices(), ["First Card", text(CAFE)])

    def test_list_without_devices_is_empty(self):
        scenario.lib.orvel_scenario_clear_devices()
        self.assertEqual(Orvel.listDevices(), [])
        self.assertEqual(scenario.lib.orvel_com_depth(), 0)

    def test_device_chosen_by_position_or_name(self):
        two_devices()
        second = text(CAFE)
        choices = [(None, "First Card"), (0, "First Card"), (1, second), ("First Card", "First Card"),
                   (second, second)]
        if not scenario.py3:  # long positions and unicode names too
            choices += [(long(1), second), (CAFE.decode("utf-8"), second)]  # noqa: F821
        for device, name in choices:
            with self.case(device=device):
                capture = Orvel.Capture(device=device)
                self.assertIn("'%s'" % name, repr(capture))
                expected = ((640, 480), 24, 0) if name == "First Card" else ((320, 240), 16, scenario.YUY2)
                self.assertEqual(capture.getFormat(), expected)
                capture.startCapture()
                self.assertEqual(len(capture.getFrameAsString()), 640 * 480 * 3 if name == "First Card"
                                 else 320 * 240 * 2)

    def test_index_zero_is_what_capture_opens(self):
        two_devices()
        self.assertEqual(Orvel.Capture().getFormat(), Orvel.Capture(device=0).getFormat())

    def test_no_such_device(self):
        two_devices()
        for device in [2, -1, 2 ** 40, -2 ** 70, "first card", "First Card ", ""]:
            with self.case(device=device):
                self.assertOrvelError(NOT_FOUND, lambda: Orvel.Capture(device=device))
        gc.collect()
        self.assertEqual(scenario.lib.orvel_live_objects(), 0)
        self.assertEqual(scenario.lib.orvel_com_depth(), 0)

    def test_wrong_device_type_or_keyword(self):
        for kwargs in [{"device": 1.0}, {"device": True}, {"device": [0]}, {"devices": 0}, {"device": 0, "x": 1}]:
            with self.case(kwargs=kwargs):
                self.assertRaises(TypeError, lambda: Orvel.Capture(**kwargs))

    def test_positional_arguments_are_still_ignored_with_a_warning(self):
        two_devices()
        for args, kwargs, opened in [((1, "x"), {"device": 1}, ((320, 240), 16, scenario.YUY2)),
                                     ((1,), {}, ((640, 480), 24, 0)), ((), {"device": 1}, ((320, 240), 16, scenario.YUY2)),
                                     ((), {}, ((640, 480), 24, 0))]:
            with self.case(args=args, kwargs=kwargs):
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    self.assertEqual(Orvel.Capture(*args, **kwargs).getFormat(), opened)
                messages = [str(w.message) for w in caught if issubclass(w.category, UserWarning)]
                self.assertEqual(messages, ["Orvel.Capture() ignores positional arguments: choose the device with "
                                            "device=, e.g. Orvel.Capture(device=1)"] if args else [])
                if args:
                    self.assertEqual(caught[0].filename, __file__.replace(".pyc", ".py"))
        # A warning made an error stops the call before any device is opened.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            self.assertRaises(UserWarning, Orvel.Capture, 1)


if __name__ == "__main__":
    unittest.main()
