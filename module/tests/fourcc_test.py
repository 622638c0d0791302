"""Compression codes by name: Orvel.fourcc, Orvel.fourccName and setFormat's fourCC."""
import unittest

import Orvel
import scenario

# (name, code): the code's bytes are the name's letters, lowest first.
NAMES = [("YUY2", 0x32595559), ("MJPG", 0x47504A4D), ("NV12", 0x3231564E), ("I420", 0x30323449),
         ("UYVY", 0x59565955), ("Y800", 0x30303859), ("a b~", 0x7E622061)]


class FourccTest(scenario.TestCase):
    def test_names_and_codes_round_trip(self):
        for name, code in NAMES:
            with self.case(name=name):
                self.assertEqual(Orvel.fourcc(name), code)
                self.assertEqual(Orvel.fourccName(code), name)
                self.assertEqual(Orvel.fourcc(Orvel.fourccName(code)), code)
        self.assertEqual(Orvel.fourcc("YUY2"), 844715353)
        if not scenario.py3:
            self.assertEqual(Orvel.fourcc(u"YUY2"), 844715353)
            self.assertEqual(Orvel.fourccName(long(844715353)), "YUY2")  # noqa: F821

    def test_codes_without_four_printable_letters(self):
        # (code, name): BI_RGB is "RGB"; the signed and unsigned readings of
        # one code name it alike.
        for code, name in [(0, "RGB"), (3, "0x00000003"), (0xFFFFFFFF, "0xffffffff"), (-1, "0xffffffff"),
                           (0x80595559, "0x80595559"), (-0x7FA6AAA7, "0x80595559")]:
            with self.case(code=code):
                self.assertEqual(Orvel.fourccName(code), name)

    def test_what_is_not_a_name_or_a_code(self):
        for call, value, error in [(Orvel.fourcc, "YUY", ValueError), (Orvel.fourcc, "YUY22", ValueError),
                                   (Orvel.fourcc, "", ValueError), (Orvel.fourcc, u"Y\u00dcY2", ValueError),
                                   (Orvel.fourcc, 844715353, TypeError), (Orvel.fourcc, None, TypeError),
                                   (Orvel.fourccName, "YUY2", TypeError), (Orvel.fourccName, 1.5, TypeError),
                                   (Orvel.fourccName, True, TypeError), (Orvel.fourccName, 2 ** 32, ValueError),
                                   (Orvel.fourccName, -2 ** 31 - 1, ValueError),
                                   (Orvel.fourccName, 10 ** 400, ValueError)]:
            with self.case(call=call.__name__, value=value):
                self.assertRaises(error, call, value)

    def test_set_format_takes_a_name(self):
        capture = Orvel.Capture()
        capture.setFormat((320, 240), 16, "YUY2")
        self.assertEqual(capture.getFormat(), ((320, 240), 16, scenario.YUY2))
        self.assertIn("16-bit YUY2", repr(capture))
        capture.setFormat((640, 480), 24, 0)
        self.assertEqual(capture.getFormat(), ((640, 480), 24, 0))

    def test_set_format_with_a_bad_name_reaches_nothing(self):
        capture = Orvel.Capture()
        calls = scenario.total_calls()
        for fourCC, error in [("YUY", ValueError), (u"\u00e9\u00e9\u00e9\u00e9", ValueError), (1.0, TypeError),
                              (2 ** 32, ValueError), (2 ** 40, ValueError), (-2 ** 31 - 1, ValueError),
                              (10 ** 400, ValueError)]:
            with self.case(fourCC=fourCC):
                with self.assertRaises(error) as caught:
                    capture.setFormat((320, 240), 16, fourCC)
                if error is ValueError and isinstance(fourCC, type(2 ** 64)) and fourCC > 2 ** 31:
                    self.assertEqual(str(caught.exception), "a FourCC has 32 bits: from -2147483648 to 4294967295")
        self.assertEqual(scenario.total_calls(), calls)
        self.assertEqual(capture.getFormat(), ((320, 240), 24, 0))


if __name__ == "__main__":
    unittest.main()
