"""setFormat with sizes at the ends of the int32 range: refused with the usual
message, never an arithmetic overflow (the sanitized build aborts on one)."""
import unittest

import Orvel
import scenario

INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
REFUSED = "DShowVideoCapture::SetFormat - Failed to set video format"


class ExtremeSizesTest(scenario.TestCase):
    def test_extreme_sizes_are_refused(self):
        capture = Orvel.Capture()
        for size in [(320, INT_MIN), (INT_MIN, 240), (INT_MIN, INT_MIN), (INT_MAX, INT_MAX), (INT_MAX, INT_MIN),
                     (322, INT_MAX), (-1, -1), (0, 0)]:
            with self.case(size=size):
                self.assertOrvelError(REFUSED, capture.setFormat, size, 24)
        # Still usable afterwards.
        capture.setFormat((328, 248), 24)
        self.assertEqual(capture.getFormat(), ((328, 248), 24, 0))
        capture.startCapture()
        self.assertEqual(len(capture.getFrameAsString()), 328 * 3 * 248)


if __name__ == "__main__":
    unittest.main()
