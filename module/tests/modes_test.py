"""Named modes: enumerateNativeModes gives Orvel.Mode objects that are still the
tuples they were, setFormat takes the device's bit count for a code given
alone, and fourccName tells RGB depths apart."""
import pickle
import unittest

import Orvel
import scenario

YUY2, MJPG = scenario.YUY2, scenario.MJPG


def interval(fps):
    return int(round(1e7 / fps))


class ModesTest(scenario.TestCase):
    def setUp(self):
        scenario.TestCase.setUp(self)
        scenario.lib.orvel_scenario_clear_caps(0)
        for width, height, bits, fourcc, fps in [(1280, 720, 16, YUY2, 60), (640, 480, 24, 0, 30),
                                                 (640, 480, 32, 0, 30), (1920, -1080, 24, 0, 25),
                                                 (1280, 720, 16, MJPG, 30), (640, 480, 12, MJPG, 30)]:
            scenario.lib.orvel_scenario_add_cap(0, 0, width, height, bits, fourcc, interval(fps))
        self.capture = Orvel.Capture()

    def test_modes_are_the_tuples_they_were_with_names(self):
        modes = self.capture.enumerateNativeModes()
        self.assertEqual(len(modes), 6)
        for mode, fmt in zip(modes, self.capture.enumerateNativeFormats()):
            with self.case(mode=mode):
                self.assertIsInstance(mode, Orvel.Mode)
                self.assertIsInstance(mode, tuple)
                (width, height), bits, fourcc, fps = mode
                self.assertEqual(mode, ((width, height), bits, fourcc, fps))
                self.assertEqual(mode[:3], fmt)
                self.assertEqual((mode.width, mode.height, mode.bitsPerPixel, mode.fourCC, mode.framesPerSecond),
                                 (width, height, bits, fourcc, fps))
                self.assertEqual(mode.dimensions, (width, height))
                self.assertEqual(mode.topDown, height < 0)
                self.assertEqual(pickle.loads(pickle.dumps(mode)), mode)

    def test_repr_and_names(self):
        modes = self.capture.enumerateNativeModes()
        cases = [(0, "Mode(1280x720 YUY2 @ 60.0)", "YUY2"), (1, "Mode(640x480 RGB24 @ 30.0)", "RGB24"),
                 (2, "Mode(640x480 RGB32 @ 30.0)", "RGB32"), (3, "Mode(1920x1080 top-down RGB24 @ 25.0)", "RGB24"),
                 (4, "Mode(1280x720 MJPG @ 30.0)", "MJPG")]
        for position, text, name in cases:
            with self.case(position=position):
                self.assertEqual(repr(modes[position]), text)
                self.assertEqual(modes[position].fourCCName, name)
        self.assertEqual(modes[3].height, -1080)

    def test_fourcc_name_with_a_bit_count(self):
        for args, name in [((0,), "RGB"), ((0, 24), "RGB24"), ((0, 32), "RGB32"), ((0, 16), "RGB16"),
                           ((YUY2, 16), "YUY2"), ((MJPG,), "MJPG")]:
            with self.case(args=args):
                self.assertEqual(Orvel.fourccName(*args), name)
        self.assertRaises(TypeError, Orvel.fourccName, 0, "24")
        self.assertRaises(TypeError, Orvel.fourccName, 0, True)

    def test_set_format_takes_the_offered_bit_count_for_a_code(self):
        for args, kwargs, expected in [
                (((1280, 720),), {"fourCC": "MJPG"}, ((1280, 720), 16, MJPG)),
                (((640, 480),), {"fourCC": MJPG}, ((640, 480), 12, MJPG)),
                (((1280, 720), None, "YUY2"), {}, ((1280, 720), 16, YUY2)),
                (((640, 480),), {"fourCC": 0}, ((640, 480), 24, 0)),
                (((640, 480),), {"bitsPerPixel": 32}, ((640, 480), 32, 0)),
                (((640, 480), 32), {}, ((640, 480), 32, 0)),
                (((1280, 720),), {"bitsPerPixel": 16, "fourCC": "YUY2", "frameRate": 60}, ((1280, 720), 16, YUY2))]:
            with self.case(args=args, kwargs=kwargs):
                self.capture.setFormat(*args, **kwargs)
                self.assertEqual(self.capture.getFormat(), expected)

    def test_set_format_arguments_that_stay_wrong(self):
        for args, kwargs in [(((640, 480),), {}), ((640, 480, 24), {}), (((640, 480), 24), {"bitsPerPixel": 24}),
                             (((640, 480), 24, 0), {"fourCC": 0}), (((640, 480), "24"), {}),
                             (((640, 480), 24, 0, 30), {})]:
            with self.case(args=args, kwargs=kwargs):
                self.assertRaises(TypeError, self.capture.setFormat, *args, **kwargs)
        self.assertOrvelError("DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not "
                              "supported in any native formats by this device",
                              lambda: self.capture.setFormat((640, 480), fourCC="NV12"))


if __name__ == "__main__":
    unittest.main()
