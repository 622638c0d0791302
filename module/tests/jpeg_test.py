"""JPEG out: getFrameAsJPEG() and Frame.asJPEG(). An MJPG frame's own bytes
unchanged; every other format a JPEG of the frame's size at 4:2:0 (gray: one
component); quality; errors; the encoding leaves the object's turn free."""
import struct
import threading
import unittest

import Orvel
import scenario

CAP_VIDEOINFO, GREY, H264 = scenario.CAP_VIDEOINFO, scenario.GREY, scenario.H264
W, H = 64, 48

# (name, bits, fourCC, height, components)
FORMATS = [
    ("RGB24 bottom-up", 24, 0, H, 3),
    ("RGB24 top-down", 24, 0, -H, 3),
    ("RGB32", 32, 0, H, 3),
    ("YUY2", 16, scenario.YUY2, H, 3),
    ("UYVY", 16, scenario.UYVY, H, 3),
    ("NV12", 12, scenario.NV12, H, 3),
    ("I420", 12, scenario.I420, H, 3),
    ("GREY", 8, GREY, H, 1),
]


def frame_header(jpeg):
    """(width, height, [(horizontal, vertical) sampling per component]) from a
    JPEG's start-of-frame segment."""
    data = bytearray(jpeg)
    assert data[:2] == bytearray(b"\xff\xd8"), "no start of image"
    at = 2
    while at + 4 <= len(data):
        assert data[at] == 0xFF, "no marker at %d" % at
        marker = data[at + 1]
        length = struct.unpack(">H", bytes(data[at + 2:at + 4]))[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width, count = struct.unpack(">HHB", bytes(data[at + 5:at + 10]))
            sampling = [(data[at + 11 + 3 * i] >> 4, data[at + 11 + 3 * i] & 15) for i in range(count)]
            return width, height, sampling
        at += 2 + length
    raise AssertionError("no start of frame")


class JpegTest(scenario.TestCase):
    def device(self, bits, fourcc, height=H, width=W):
        scenario.lib.orvel_scenario_clear_caps(0)
        scenario.lib.orvel_scenario_add_cap(0, CAP_VIDEOINFO, width, height, bits, fourcc, 333333)
        scenario.lib.orvel_scenario_set_default_cap(0, 0)
        self.capture = Orvel.Capture()
        with self.no_hang():
            self.capture.startCapture()
        return self.capture

    def test_mjpg_frames_come_as_they_are(self):
        capture = self.device(24, scenario.MJPG, 480, 640)
        raw = capture.getFrameAsString()
        frame = capture.getFrame()
        for quality in (None, 10, 100):
            with self.case(quality=quality):
                args = () if quality is None else (quality,)
                self.assertEqual(capture.getFrameAsJPEG(*args), raw)
                self.assertEqual(frame.asJPEG(*args), raw)
        self.assertIs(type(capture.getFrameAsJPEG()), scenario.bytes_type)

    def test_every_other_format_is_encoded_at_its_size(self):
        for name, bits, fourcc, height, components in FORMATS:
            with self.case(format=name):
                capture = self.device(bits, fourcc, height)
                jpeg = capture.getFrameAsJPEG()
                self.assertIs(type(jpeg), scenario.bytes_type)
                self.assertEqual(bytearray(jpeg[-2:]), bytearray(b"\xff\xd9"))  # end of image
                width, rows, sampling = frame_header(jpeg)
                self.assertEqual((width, rows), (W, H))
                self.assertEqual(sampling, [(2, 2), (1, 1), (1, 1)] if components == 3 else [(1, 1)])
                self.assertEqual(capture.getFrame().asJPEG(), jpeg)  # the same frame, encoded alike
                capture.close()

    def test_quality_sets_the_size(self):
        capture = self.device(16, scenario.YUY2, 240, 320)  # one current frame for every call
        sizes = [len(capture.getFrameAsJPEG(quality)) for quality in (5, 50, 100)]
        self.assertEqual(sizes, sorted(set(sizes)))
        self.assertEqual(len(capture.getFrameAsJPEG()), len(capture.getFrameAsJPEG(quality=90)))

    def test_bad_qualities_and_missing_frames(self):
        capture = Orvel.Capture()
        self.assertOrvelError("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture",
                              capture.getFrameAsJPEG)
        with self.no_hang():
            capture.startCapture()
        frame = capture.getFrame()
        for quality, error in ((0, ValueError), (101, ValueError), (-5, ValueError), ("90", TypeError),
                               (9.5, TypeError)):
            for call in (capture.getFrameAsJPEG, frame.asJPEG):
                with self.case(quality=quality, call=call.__name__):
                    self.assertRaises(error, call, quality)
        self.assertRaises(TypeError, capture.getFrameAsJPEG, quality=90, size=3)

    def test_a_format_it_cannot_encode_names_its_fourcc(self):
        capture = self.device(16, H264)
        message = "FrameConversion::EncodeJpeg - Cannot encode frames of FourCC 'H264' (875967048)"
        self.assertOrvelError(message, capture.getFrameAsJPEG)
        self.assertOrvelError(message, capture.getFrame().asJPEG)

    def test_a_close_during_encodings_leaves_them_whole(self):
        """The encoding holds the frame's memory, not the object's turn: a close
        on another thread goes ahead meanwhile, and what was encoded is whole."""
        capture = self.device(16, scenario.YUY2, 1080, 1920)
        jpegs, failures = [], []

        def encode():
            try:
                while True:
                    jpegs.append(capture.getFrameAsJPEG())
            except Orvel.error as failure:
                failures.append(str(failure))

        worker = threading.Thread(target=encode)
        worker.start()
        while not jpegs and worker.is_alive():
            worker.join(0.001)
        capture.close()
        worker.join(20)
        self.assertFalse(worker.is_alive())
        self.assertEqual(set(frame_header(jpeg)[:2] for jpeg in jpegs), set([(1920, 1080)]))
        self.assertEqual(failures, ["the Capture object is closed"])


if __name__ == "__main__":
    unittest.main()
