"""Converted frames: every format the virtual card delivers, in every order,
against a plain decoding of the same frame's raw bytes; errors; numpy arrays."""
import sys
import unittest

import Orvel
import scenario

try:
    import numpy
except ImportError:
    numpy = None

CAP_VIDEOINFO, GREY, H264 = scenario.CAP_VIDEOINFO, scenario.GREY, scenario.H264
W, H = 64, 48

# (name, bits, fourCC, height, levels of tolerance for BGR and RGB)
FORMATS = [
    ("RGB24 bottom-up", 24, 0, H, 0),
    ("RGB24 top-down", 24, 0, -H, 0),
    ("RGB32 bottom-up", 32, 0, H, 0),
    ("RGB32 top-down", 32, 0, -H, 0),
    ("YUY2", 16, scenario.YUY2, H, 2),
    ("UYVY", 16, scenario.UYVY, H, 2),
    ("NV12", 12, scenario.NV12, H, 2),
    ("I420", 12, scenario.I420, H, 2),
    ("GREY", 8, GREY, H, 0),
]
ORDERS = ["BGR", "RGB", "GRAY"]
# What both devices draw, left to right, in eight equal bars: white, yellow,
# cyan, green, magenta, red, blue, black, at video levels.
BARS = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
        (235, 16, 235), (235, 16, 16), (16, 16, 235), (16, 16, 16)]


def clamp(v):
    return int(round(min(255.0, max(0.0, v))))


def from_yuv(y, u, v):
    """BT.601, limited range."""
    c, d, e = 1.164383 * (y - 16), u - 128.0, v - 128.0
    return clamp(c + 1.596027 * e), clamp(c - 0.391762 * d - 0.812968 * e), clamp(c + 2.017232 * d)


def full_range(y):
    return clamp((y - 16) * 255.0 / 219.0)


def luma(r, g, b):
    return clamp(0.299 * r + 0.587 * g + 0.114 * b)


def reference(raw, bits, fourcc, height):
    """[(r, g, b, gray)] per pixel, top row first, decoded from the raw bytes."""
    f = bytearray(raw)
    rows = abs(height)
    pixels = []
    for y in range(rows):
        for x in range(W):
            if fourcc == 0:
                n = bits // 8
                stride = (W * n + 3) // 4 * 4
                row = rows - 1 - y if height > 0 else y
                b, g, r = f[row * stride + x * n:row * stride + x * n + 3]
                pixels.append((r, g, b, luma(r, g, b)))
            elif fourcc in (scenario.YUY2, scenario.UYVY):
                at = y * W * 2 + (x // 2) * 4
                if fourcc == scenario.YUY2:
                    yy, u, v = f[at + (x % 2) * 2], f[at + 1], f[at + 3]
                else:
                    yy, u, v = f[at + (x % 2) * 2 + 1], f[at], f[at + 2]
                pixels.append(from_yuv(yy, u, v) + (full_range(yy),))
            elif fourcc == scenario.NV12:
                yy = f[y * W + x]
                at = W * rows + (y // 2) * W + (x // 2) * 2
                pixels.append(from_yuv(yy, f[at], f[at + 1]) + (full_range(yy),))
            elif fourcc == scenario.I420:
                yy = f[y * W + x]
                at = (y // 2) * (W // 2) + x // 2
                quarter = (W // 2) * (rows // 2)
                pixels.append(from_yuv(yy, f[W * rows + at], f[W * rows + quarter + at]) + (full_range(yy),))
            else:
                g = f[y * W + x]
                pixels.append((g, g, g, g))
    return pixels


def mean_difference(a, b):
    a, b = bytearray(a), bytearray(b)
    return float(sum(abs(x - y) for x, y in zip(a, b))) / max(1, len(a))


class ConversionTest(scenario.TestCase):
    def device(self, bits, fourcc, height=H, width=W, shows_the_picture=False):
        """The virtual card with one capability and a still picture (drawn once
        per start, so frames come cheap). A test that compares only frames
        with themselves runs as well on the fake device's own frames, on
        Windows; one that looks at what the picture shows skips there."""
        scenario.lib.orvel_scenario_clear_caps(0)
        scenario.lib.orvel_scenario_add_cap(0, CAP_VIDEOINFO, width, height, bits, fourcc, 333333)
        scenario.lib.orvel_scenario_set_default_cap(0, 0)
        if shows_the_picture or not scenario.windows:
            scenario.lib.orvel_scenario_set_picture(0, 1)
        self.capture = Orvel.Capture()
        with self.no_hang():
            self.capture.startCapture()
        return self.capture

    def test_every_format_in_every_order_matches_a_plain_decoding(self):
        for name, bits, fourcc, height, tolerance in FORMATS:
            capture = self.device(bits, fourcc, height)
            # The same current frame for all of them: no wait in between.
            raw = capture.getFrameAsString()
            converted = {"BGR": capture.getFrameAsBGR(), "RGB": capture.getFrameAsRGB(),
                         "GRAY": capture.getFrameAsGray()}
            pixels = reference(raw, bits, fourcc, height)
            for order in ORDERS:
                with self.case(format=name, order=order):
                    picture = converted[order]
                    self.assertIs(type(picture), scenario.bytes_type)
                    if order == "GRAY":
                        self.assertEqual(len(picture), W * H)
                        worst = max(abs(p - want[3]) for p, want in zip(bytearray(picture), pixels))
                        self.assertLessEqual(worst, max(1, tolerance))
                        continue
                    self.assertEqual(len(picture), W * H * 3)
                    data = bytearray(picture)
                    worst = 0
                    for i, (r, g, b, _) in enumerate(pixels):
                        got = data[3 * i:3 * i + 3]
                        want = (b, g, r) if order == "BGR" else (r, g, b)
                        worst = max([worst] + [abs(p - q) for p, q in zip(got, want)])
                    self.assertLessEqual(worst, tolerance)
            capture.close()

    def test_every_format_shows_the_same_picture(self):
        """MJPG included: the card draws one picture in every format; each
        converts back to what the RGB24 frame shows, up to what YUV and JPEG lose
        (at a size where JPEG's blocks are small beside the pattern's)."""
        width, height = 320, 240
        expected = self.device(24, 0, -height, width, shows_the_picture=True).getFrameAsBGR()
        self.capture.close()
        for name, bits, fourcc, sign, tolerance in FORMATS[:-1] + [("MJPG", 24, scenario.MJPG, 1, 0)]:
            with self.case(format=name):
                capture = self.device(bits, fourcc, height if sign > 0 else -height, width, shows_the_picture=True)
                picture = capture.getFrameAsBGR()
                self.assertEqual(len(picture), width * height * 3)
                self.assertLess(mean_difference(picture, expected), 3.0)
                self.assertEqual(len(capture.getFrameAsGray()), width * height)
                capture.close()

    def test_every_format_shows_the_colour_bars(self):
        """The virtual card and the fake Windows device draw the same bars in
        each of their formats: the middle of every bar, halfway down, has the
        bar's colour in each order, up to what YUV and JPEG lose. The fake
        device's frame count and level take only the frame's first bytes."""
        width, height = 320, 240
        for name, bits, fourcc, sign, tolerance in FORMATS[:-1] + [("MJPG", 24, scenario.MJPG, 1, 8)]:
            # Saturated colours lose a few levels more on their way to YUV
            # and back than a plain decoding of the same YUV does.
            tolerance = max(tolerance, 5) if tolerance else 0
            capture = self.device(bits, fourcc, height if sign > 0 else -height, width)
            pictures = {"BGR": capture.getFrameAsBGR(), "RGB": capture.getFrameAsRGB(),
                        "GRAY": capture.getFrameAsGray()}
            for order in ORDERS:
                picture = bytearray(pictures[order])
                channels = 1 if order == "GRAY" else 3
                self.assertEqual(len(picture), width * height * channels)
                for bar, (r, g, b) in enumerate(BARS):
                    with self.case(format=name, order=order, bar=bar):
                        at = ((height // 2) * width + (2 * bar + 1) * width // 16) * channels
                        got = list(picture[at:at + channels])
                        want = {"BGR": [b, g, r], "RGB": [r, g, b], "GRAY": [luma(r, g, b)]}[order]
                        worst = max(abs(p - q) for p, q in zip(got, want))
                        allowed = max(1, tolerance) if order == "GRAY" else tolerance
                        self.assertLessEqual(worst, allowed, "%s, not %s" % (got, want))
            capture.close()

    def test_mjpg_frames_are_jpeg_decoded_to_the_connected_size(self):
        capture = self.device(24, scenario.MJPG, 480, 640)
        raw = capture.getFrameAsString()
        self.assertEqual(bytearray(raw[:2]), bytearray(b"\xff\xd8"))  # a JPEG's start of image
        self.assertLess(len(raw), 640 * 480 * 3)
        self.assertEqual(len(capture.getFrameAsRGB()), 640 * 480 * 3)
        self.assertEqual(len(capture.getFrameAsGray()), 640 * 480)

    def test_the_cards_own_modes_all_convert(self):
        capture = Orvel.Capture()
        for index, ((width, height), bits, fourcc) in enumerate(capture.enumerateNativeFormats()):
            if width * height > 640 * 480:
                continue
            with self.case(mode=index):
                capture.setNativeFormat(index)
                with self.no_hang():
                    capture.startCapture()
                self.assertEqual(len(capture.getFrameAsBGR()), width * height * 3)

    def test_a_format_it_cannot_convert_names_its_fourcc(self):
        capture = self.device(16, H264)
        self.assertOrvelError("FrameConversion::ConvertFrame - Cannot convert frames of FourCC 'H264' (875967048)", capture.getFrameAsBGR)
        self.assertOrvelError("FrameConversion::ConvertFrame - Cannot convert frames of FourCC 'H264' (875967048)", capture.getFrameAsArray)

    def test_frames_are_needed(self):
        capture = Orvel.Capture()
        for method in (capture.getFrameAsBGR, capture.getFrameAsRGB, capture.getFrameAsGray,
                       capture.getFrameAsArray):
            with self.case(method=method.__name__):
                self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture",
                                      method)
        self.assertRaises(TypeError, capture.getFrameAsBGR, 1)
        self.assertRaises(TypeError, capture.getFrameAsArray, order=3)

    def test_a_picture_keeps_its_bytes_after_later_frames(self):
        scenario.lib.orvel_scenario_set_picture(0, 0)
        capture = Orvel.Capture()
        with self.no_hang():
            capture.startCapture()
            picture = capture.getFrameAsBGR()
            kept = scenario.bytes_type(picture)
            capture.nextFrame()
            capture.nextFrame()
        self.assertNotEqual(capture.getFrameAsBGR(), kept)  # the frame counter moved
        self.assertEqual(picture, kept)
        capture.close()
        self.assertRaises(Orvel.error, capture.getFrameAsBGR)

    def test_a_close_during_conversions_leaves_them_whole(self):
        """The conversion holds the frame's memory, not the object: a close on
        another thread goes ahead meanwhile, and what was converted stays whole."""
        import threading
        capture = self.device(24, scenario.MJPG, 1080, 1920)
        pictures, failures = [], []

        def convert():
            try:
                while True:
                    pictures.append(len(capture.getFrameAsBGR()))
            except Orvel.error as failure:
                failures.append(str(failure))

        worker = threading.Thread(target=convert)
        worker.start()
        while not pictures and worker.is_alive():
            worker.join(0.001)
        capture.close()
        worker.join(20)
        self.assertFalse(worker.is_alive())
        self.assertEqual(set(pictures), set([1920 * 1080 * 3]))
        self.assertEqual(len(failures), 1)
        self.assertIn("closed", failures[0])

    def test_arrays_need_numpy_and_say_so(self):
        capture = self.device(24, 0)
        saved = sys.modules.get("numpy")
        sys.modules["numpy"] = None  # import numpy now raises ImportError
        try:
            with self.assertRaises(ImportError) as caught:
                capture.getFrameAsArray()
            self.assertIn("needs numpy", str(caught.exception))
        finally:
            if saved is None:
                del sys.modules["numpy"]
            else:
                sys.modules["numpy"] = saved

    def test_importing_orvel_does_not_import_numpy(self):
        import subprocess
        code = "import sys, Orvel; print('numpy' in sys.modules)"
        out = subprocess.check_output([sys.executable, "-c", code])
        self.assertEqual(out.strip(), b"False")

    def test_an_order_it_does_not_know(self):
        capture = self.device(24, 0)
        for order in ("bgr", "RGBA", ""):
            with self.case(order=order):
                self.assertRaises(ValueError, capture.getFrameAsArray, order)


@unittest.skipIf(numpy is None, "needs numpy (Debian's python3-numpy, for /usr/bin/python3)")
class ArrayTest(scenario.TestCase):
    def test_arrays_hold_the_converted_picture(self):
        scenario.lib.orvel_scenario_set_picture(0, 1)
        capture = Orvel.Capture()
        with scenario.TestCase.no_hang(self):
            capture.startCapture()
        width, height = capture.getDimensions()
        pictures = {"BGR": capture.getFrameAsBGR(), "RGB": capture.getFrameAsRGB(), "GRAY": capture.getFrameAsGray()}
        for order, shape in (("BGR", (height, width, 3)), ("RGB", (height, width, 3)), ("GRAY", (height, width))):
            with self.case(order=order):
                array = capture.getFrameAsArray(order=order)
                self.assertIsInstance(array, numpy.ndarray)
                self.assertEqual(array.dtype, numpy.uint8)
                self.assertEqual(array.shape, shape)
                self.assertTrue(array.flags["C_CONTIGUOUS"] and array.flags["WRITEABLE"])
                self.assertEqual(array.tobytes(), pictures[order])
        self.assertEqual(capture.getFrameAsArray().tobytes(), pictures["BGR"])

    def test_arrays_fill_the_callers_array_or_refuse_it(self):
        scenario.lib.orvel_scenario_set_picture(0, 1)
        capture = Orvel.Capture()
        with scenario.TestCase.no_hang(self):
            capture.startCapture()
        width, height = capture.getDimensions()
        frame = capture.getFrame()
        for call in (capture.getFrameAsArray, frame.asArray):
            with self.case(call=call.__name__):
                out = numpy.zeros((height, width, 3), numpy.uint8)
                self.assertIs(call("RGB", out=out), out)
                self.assertEqual(out.tobytes(), frame.asRGB())
                gray = numpy.zeros((height, width), numpy.uint8)
                self.assertIs(call(order="GRAY", out=gray), gray)
                self.assertEqual(gray.tobytes(), frame.asGray())
                wide = numpy.zeros((height, width * 2, 3), numpy.uint8)
                read_only = numpy.zeros((height, width, 3), numpy.uint8)
                read_only.setflags(write=False)
                for name, bad, error in (("int16", numpy.zeros((height, width, 3), numpy.int16), TypeError),
                                         ("float", numpy.zeros((height, width, 3)), TypeError),
                                         ("transposed", numpy.zeros((width, height, 3), numpy.uint8), ValueError),
                                         ("gray for BGR", numpy.zeros((height, width), numpy.uint8), ValueError),
                                         ("strided", wide[:, ::2], ValueError),
                                         ("Fortran order", numpy.zeros((height, width, 3), numpy.uint8, order="F"),
                                          ValueError),
                                         ("read-only", read_only, ValueError)):
                    with self.case(out=name):
                        self.assertRaises(error, call, "BGR", bad)
                        self.assertFalse(bad.any())  # left as it was


if __name__ == "__main__":
    unittest.main()
