"""V4L2 devices through the module, against the fake V4L2 device (its library
named by ORVEL_FAKE_V4L2, loaded through ctypes and handed to the stand-in as
its V4L2 calls): listing, modes, frames, frames the script holds, inputs as a
crossbar, a device unplugged while it streams, and one that stalls. Every wait
has a bound, and a heartbeat thread shows that no call holds the interpreter
lock while it waits."""
import ctypes
import os
import threading
import time
import unittest

import Orvel
import scenario

lib = scenario.lib
linux_only = scenario.stand_in_only("V4L2 devices are Linux's")
_path = os.environ.get("ORVEL_FAKE_V4L2")
fake = None
if not scenario.windows:
    fake = ctypes.CDLL(_path) if _path and os.path.exists(_path) else None
if fake:
    for _name, _restype, _argtypes in [
            ("fake_v4l2_calls", ctypes.c_void_p, []),
            ("fake_v4l2_reset", None, []),
            ("fake_v4l2_add_device", None, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]),
            ("fake_v4l2_add_format", ctypes.c_int, [ctypes.c_char_p] + [ctypes.c_uint32] * 5),
            ("fake_v4l2_add_format_range", ctypes.c_int, [ctypes.c_char_p] + [ctypes.c_uint32] * 11),
            ("fake_v4l2_add_input", ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]),
            ("fake_v4l2_set_identity", ctypes.c_int, [ctypes.c_char_p] * 4),
            ("fake_v4l2_set_stalled", None, [ctypes.c_char_p, ctypes.c_int]),
            ("fake_v4l2_set_interval_step", None, [ctypes.c_char_p, ctypes.c_uint32]),
            ("fake_v4l2_set_row_alignment", ctypes.c_int, [ctypes.c_char_p, ctypes.c_uint32]),
            ("fake_v4l2_unplug", ctypes.c_int, [ctypes.c_char_p]),
            ("fake_v4l2_open_files", ctypes.c_int, [ctypes.c_char_p]),
            ("fake_v4l2_mapped_buffers", ctypes.c_int, [ctypes.c_char_p]),
            ("fake_v4l2_input", ctypes.c_int, [ctypes.c_char_p])]:
        _function = getattr(fake, _name)
        _function.restype = _restype
        _function.argtypes = _argtypes


def fourcc(code):
    return sum(ord(c) << (8 * i) for i, c in enumerate(code))


YUYV, BGR3, MJPG = fourcc("YUYV"), fourcc("BGR3"), fourcc("MJPG")
NV12, YU12, GREY = fourcc("NV12"), fourcc("YU12"), fourcc("GREY")
NV21, YVYU = fourcc("NV21"), fourcc("YVYU")
YUY2 = scenario.YUY2
CAMERA, CARD = b"/dev/video2", b"/dev/video5"
CAMERA_NAME, CARD_NAME = "Fake Webcam", "Fake Tuner Card"
VIRTUAL_CARD = "Virtual Capture Card"
LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"
TUNER, CAMERA_INPUT = 1, 2
# (V4L2 pixel format, width, height, frames a second), as the fake offers them,
# and what the module lists for each.
MODES = [(YUYV, 64, 48, 200), (BGR3, 32, 24, 200), (MJPG, 64, 48, 200)]
LISTED = [((64, 48), 16, YUY2), ((32, -24), 24, 0), ((64, 48), 24, MJPG)]


def sequence(frame):
    """The fake's sequence number, the input it came from, and whether the rest
    of the frame is whole as the device wrote it."""
    data = bytearray(scenario.as_bytes(frame))
    number = sum(data[i] << (8 * i) for i in range(8))
    whole = all(b == number & 0xff for b in data[9:])
    return number, data[8], whole




@linux_only
@unittest.skipIf(fake is None, "no fake V4L2 device (ORVEL_FAKE_V4L2)")
class V4l2Test(scenario.TestCase):
    def setUp(self):
        scenario.TestCase.setUp(self)
        lib.orvel_scenario_set_v4l2_calls(fake.fake_v4l2_calls())
        fake.fake_v4l2_reset()
        fake.fake_v4l2_add_device(CAMERA, CAMERA_NAME.encode(), 0)
        for pixelformat, width, height, rate in MODES:
            fake.fake_v4l2_add_format(CAMERA, pixelformat, width, height, 1, rate)
        fake.fake_v4l2_add_device(CARD, CARD_NAME.encode(), 0)
        fake.fake_v4l2_add_format(CARD, YUYV, 64, 48, 1, 200)
        for name, kind in [(b"Television", TUNER), (b"Composite1", CAMERA_INPUT), (b"S-Video", CAMERA_INPUT)]:
            fake.fake_v4l2_add_input(CARD, name, kind)
        lib.orvel_scenario_list_cameras(1)

    def tearDown(self):
        self.__dict__.pop("capture", None)
        fake.fake_v4l2_reset()
        lib.orvel_scenario_set_v4l2_calls(None)
        scenario.TestCase.tearDown(self)

    def open(self, name=CAMERA_NAME, mode=0):
        capture = Orvel.Capture(device=name)
        capture.setNativeFormat(mode)
        return capture

    def test_devices_are_listed_ahead_of_the_card_and_come_and_go(self):
        names = Orvel.listDevices()
        self.assertEqual([n for n in names if n in (CAMERA_NAME, CARD_NAME, VIRTUAL_CARD)],
                         [CAMERA_NAME, CARD_NAME, VIRTUAL_CARD])
        fake.fake_v4l2_unplug(CAMERA)
        self.assertNotIn(CAMERA_NAME, Orvel.listDevices())
        fake.fake_v4l2_add_device(CAMERA, CAMERA_NAME.encode(), 0)
        fake.fake_v4l2_add_format(CAMERA, YUYV, 64, 48, 1, 30)
        self.assertIn(CAMERA_NAME, Orvel.listDevices())

    def test_ids_stay_with_the_camera_across_a_replug_and_tell_twins_apart(self):
        fake.fake_v4l2_reset()
        # (name, card, bus, by-id link, serial), plugged in at one number and
        # then at another, twins on other ports.
        cameras = [("twin a", b"Twin Cam", b"usb-0000:00:14.0-1", None, b"AAA1"),
                   ("twin b", b"Twin Cam", b"usb-0000:00:14.0-2", None, b"BBB2"),
                   ("udev's", b"Twin Cam", b"usb-0000:00:14.0-5", b"usb-Maker_Twin_Cam_C3-video-index0", None),
                   ("no serial", b"Twin Cam", b"usb-0000:00:14.0-4", None, None)]
        first = [b"/dev/video2", b"/dev/video3", b"/dev/video4", b"/dev/video6"]
        second = [b"/dev/video9", b"/dev/video2", b"/dev/video12", b"/dev/video7"]
        second_bus = [b"usb-0000:00:14.0-3", b"usb-0000:00:14.0-1", b"usb-0000:00:14.0-6", None]

        def plug(paths, buses):
            fake.fake_v4l2_reset()
            for (name, card, bus, by_id, serial), path, other_bus in zip(cameras, paths, buses):
                fake.fake_v4l2_add_device(path, card, 0)
                fake.fake_v4l2_add_format(path, YUYV, 64, 48, 1, 200)
                fake.fake_v4l2_set_identity(path, other_bus or bus, by_id, serial)
            listed = dict((d["path"].encode(), d["id"]) for d in Orvel.listDeviceInfo())
            return dict((c[0], listed[p]) for c, p in zip(cameras, paths))

        before = plug(first, [c[2] for c in cameras])
        self.assertEqual(len(set(before.values())), len(cameras), before)
        self.assertEqual(before["udev's"], "v4l2:usb-Maker_Twin_Cam_C3-video-index0")
        self.assertEqual(before["twin a"], "v4l2:Twin Cam:AAA1:0")
        self.assertEqual(before["no serial"], "v4l2:Twin Cam@usb-0000:00:14.0-4")
        after = plug(second, second_bus)
        self.assertEqual(after, before)
        # The id opens the camera wherever it is now.
        for (name, _, _, _, _), path in zip(cameras, second):
            with Orvel.Capture(device=after[name]) as capture:
                capture.startCapture()
                self.assertEqual(fake.fake_v4l2_open_files(path), 1, name)

    def test_devices_plugged_unplugged_and_replugged_end_a_device_wait(self):
        def plug(path):
            fake.fake_v4l2_add_device(path, b"Plugged Cam", 0)
            fake.fake_v4l2_add_format(path, YUYV, 64, 48, 1, 200)
            fake.fake_v4l2_set_identity(path, b"usb-0000:00:14.0-3", None, b"PLUG1")

        def replug():
            fake.fake_v4l2_unplug(b"/dev/video8")
            plug(b"/dev/video9")

        for name, action, path in [("plug", lambda: plug(b"/dev/video8"), "/dev/video8"),
                                   ("replug", replug, "/dev/video9"),
                                   ("unplug", lambda: fake.fake_v4l2_unplug(b"/dev/video9"), None)]:
            with self.case(change=name):
                devices = Orvel.listDeviceInfo()
                timer = threading.Timer(0.2, action)
                timer.start()
                # A replug is two changes: a wait may end between them, and
                # the second may come before the next wait begins.
                plugged = None
                try:
                    with self.no_hang(60):
                        while plugged != ([path] if path else []):
                            devices = Orvel.waitDeviceChange(timeout=20, known=devices)
                            self.assertIsNotNone(devices, "no change seen")
                            plugged = [d["path"] for d in devices if d["id"] == "v4l2:Plugged Cam:PLUG1:0"]
                finally:
                    timer.join()

    def test_the_listed_formats_are_the_devices_modes(self):
        self.assertEqual(Orvel.Capture(device=CAMERA_NAME).enumerateNativeFormats(), LISTED)

    def test_each_mode_delivers_whole_consecutive_frames(self):
        for index, (pixelformat, width, height, rate) in enumerate(MODES):
            with self.case(mode=index):
                capture = self.open(mode=index)
                numbers, lengths = [], set()
                with self.no_hang(20):
                    capture.startCapture()
                    for _ in range(10):
                        capture.nextFrame()
                        frame = capture.getFrameAsBuffer()
                        number, _, whole = sequence(frame)
                        self.assertTrue(whole)
                        numbers.append(number)
                        lengths.add(len(frame))
                    capture.stopCapture()
                self.assertEqual(numbers, sorted(set(numbers)))
                if pixelformat != MJPG:
                    self.assertEqual(lengths, {width * height * LISTED[index][1] // 8})
                capture.close()
                self.assertEqual(fake.fake_v4l2_open_files(CAMERA), 0)

    def test_frames_and_pictures_are_right_whatever_the_drivers_row_stride(self):
        # (pixel format, width, height, the driver's row alignment, the frame's
        # length in the listed media type's rows)
        padded = b"/dev/video11"
        for pixelformat, width, height, alignment, length in [
                (BGR3, 30, 4, 0, 92 * 4), (BGR3, 30, 4, 64, 92 * 4), (BGR3, 64, 48, 128, 64 * 48 * 3),
                (YUYV, 64, 48, 256, 64 * 48 * 2), (NV12, 64, 48, 128, 64 * 48 * 3 // 2),
                (YU12, 64, 48, 128, 64 * 48 * 3 // 2), (GREY, 30, 4, 64, 30 * 4),
                (NV21, 64, 48, 128, 64 * 48 * 3 // 2), (YVYU, 64, 48, 256, 64 * 48 * 2)]:
            with self.case(pixelformat=pixelformat, width=width, alignment=alignment):
                fake.fake_v4l2_add_device(padded, b"Padded Rows", 0)
                fake.fake_v4l2_add_format(padded, pixelformat, width, height, 1, 200)
                self.assertEqual(fake.fake_v4l2_set_row_alignment(padded, alignment), 0)
                capture = self.open("Padded Rows")
                with self.no_hang(20):
                    capture.startCapture()
                    capture.nextFrame()
                    frame = bytearray(scenario.as_bytes(capture.getFrameAsBuffer()))
                    pictures = [bytearray(scenario.as_bytes(capture.getFrameAsBGR())),
                                bytearray(scenario.as_bytes(capture.getFrameAsGray()))]
                    capture.stopCapture()
                capture.close()
                fake.fake_v4l2_unplug(padded)
                self.assertEqual(len(frame), length)
                self.assertNotIn((frame[0] ^ 0x80), frame[9:], "the driver's padding is in the frame")
                for picture, size in zip(pictures, (3, 1)):
                    self.assertEqual(len(picture), width * height * size)
                    # Past the first row (where the device's header is), one colour.
                    rest = picture[width * size:]
                    self.assertEqual(rest, rest[:size] * (width * (height - 1)))

    def test_the_frame_rate_is_the_one_the_device_sets(self):
        fake.fake_v4l2_set_interval_step(CAMERA, 3000)  # 5 ms a frame becomes 6
        capture = self.open()
        self.assertAlmostEqual(capture.getFrameRate(), 1e7 / 60000, places=3)
        capture.setFrameRate(200)
        self.assertAlmostEqual(capture.getFrameRate(), 1e7 / 60000, places=3)
        with self.no_hang(20):
            capture.startCapture()
            capture.nextFrame()
            capture.stopCapture()

    def test_a_scaling_device_takes_sizes_and_rates_inside_its_ranges(self):
        scaler = b"/dev/video12"
        fake.fake_v4l2_add_device(scaler, b"Scaler", 0)
        # 16x16 to 640x480 in steps of 16 and 8, 5 to 200 frames a second.
        fake.fake_v4l2_add_format_range(scaler, YUYV, 16, 640, 16, 16, 480, 8, 1, 200, 1, 5)
        capture = Orvel.Capture(device="Scaler")
        self.assertEqual(capture.enumerateNativeFormats(), [((640, 480), 16, YUY2)])
        capture.setFormat((160, 120), 16, YUY2)
        capture.setFrameRate(50)
        self.assertEqual(capture.getFormat(), ((160, 120), 16, YUY2))
        self.assertAlmostEqual(capture.getFrameRate(), 50, places=3)
        with self.no_hang(20):
            capture.startCapture()
            capture.nextFrame()
            self.assertEqual(len(capture.getFrameAsBuffer()), 160 * 120 * 2)
            self.assertEqual(len(capture.getFrameAsBGR()), 160 * 120 * 3)
            capture.stopCapture()
        capture.close()

    def test_held_frames_stay_whole_and_frames_keep_coming(self):
        capture = self.open()
        held = []
        with self.no_hang(20):
            capture.startCapture()
            for _ in range(30):
                capture.nextFrame()
                frame = capture.getFrameAsBuffer()
                if len(held) < 5:
                    held.append((frame, scenario.as_bytes(frame)))
            capture.stopCapture()
        for view, copy in held:
            self.assertEqual(scenario.as_bytes(view), copy)
        del held, frame, view
        capture.close()
        self.assertEqual(fake.fake_v4l2_mapped_buffers(CAMERA), 0)
        self.assertEqual(fake.fake_v4l2_open_files(CAMERA), 0)

    def test_the_inputs_are_a_crossbar_that_routes_the_device(self):
        capture = self.open(CARD_NAME)
        self.assertEqual(capture.enumerateCrossbarInputs(), ["Video Tuner", "Video Composite", "S-Video"])
        self.assertEqual(capture.enumerateCrossbarOutputs(), ["Video Decoder"])
        self.assertEqual(Orvel.Capture(device=CAMERA_NAME).enumerateCrossbarInputs(), [])
        capture.routeCrossbar("S-Video", "Video Decoder")
        self.assertEqual(fake.fake_v4l2_input(CARD), 2)
        with self.no_hang(20):
            capture.startCapture()
            capture.nextFrame()
            self.assertEqual(sequence(capture.getFrameAsBuffer())[1], 2)
            capture.stopCapture()
        capture.routeCrossbar("Video Composite", "Video Decoder")
        self.assertEqual(fake.fake_v4l2_input(CARD), 1)

    def test_unplugged_while_capturing_the_wait_ends_with_the_lost_device(self):
        capture = self.open()
        with self.no_hang(20), scenario.Heartbeat() as heart:
            capture.startCapture()
            capture.nextFrame()
            fake.fake_v4l2_unplug(CAMERA)
            start = time.time()
            with self.assertRaises(Orvel.error) as caught:
                while True:
                    capture.nextFrame()
            self.assertLess(time.time() - start, 2.0)
            self.assertEqual(caught.exception.args, (LOST,))
            capture.close()
        self.assertLess(heart.longest, 0.5)
        self.assertNotIn(CAMERA_NAME, Orvel.listDevices())

    def test_a_stalled_device_times_out_and_stops_without_waiting_on_it(self):
        capture = self.open()
        with self.no_hang(20), scenario.Heartbeat() as heart:
            capture.startCapture()
            capture.nextFrame()
            fake.fake_v4l2_set_stalled(CAMERA, 1)
            time.sleep(0.05)
            for _ in range(20):
                if not capture.nextFrame(timeout=0.2):
                    break
            else:
                self.fail("a stalled device still delivered")
            start = time.time()
            capture.stopCapture()
            capture.close()
            self.assertLess(time.time() - start, 1.0)
        self.assertLess(heart.longest, 0.5)
        self.assertEqual(fake.fake_v4l2_open_files(CAMERA), 0)


if __name__ == "__main__":
    unittest.main()
