"""Cameras on Linux against real components: a private PipeWire session
(dbus-daemon, pipewire, wireplumber) and virtual cameras of our own published
into it, found through PipeWire's registry and opened by Orvel.Capture.

Run by one interpreter (see module/CMakeLists.txt). Skips, saying why, where the
session cannot start or the build has no cameras."""
import contextlib
import os
import signal
import sys
import threading
import time
import unittest

import Orvel
import pipewire_session
import scenario
from camera_testing import (CARD, FIRST, LOST, PROGRAM, SECOND, SessionTestCase, devices, lib, rows_mismatch, sequence,
                            wait_for_devices)

YUY2, I420, NV12 = 0x32595559, 0x30323449, 0x3231564E
# (format, width, height, frames per second), as the camera program takes them;
# with what Orvel lists for each and the bytes of one frame.
MODES = [("YUY2", 320, 240, 30), ("BGR", 320, 240, 15), ("BGRx", 160, 120, 60), ("I420", 320, 240, 30)]
LISTED = [((320, 240), 16, YUY2), ((320, -240), 24, 0), ((160, -120), 32, 0), ((320, 240), 12, I420)]
FRAME_BYTES = [320 * 240 * 2, 320 * 240 * 3, 160 * 120 * 4, 320 * 240 * 3 // 2]
UNFIT = "DShowVideoCapture::WaitForNextFrame - The device's frames do not fit the chosen format"


class CameraTest(SessionTestCase):
    camera = None

    @classmethod
    def start_cameras(cls):
        sys.stderr.write("\n[cameras] session up in %.3f s\n" % cls.session.startup_seconds)
        cls.camera = pipewire_session.Camera(PROGRAM, FIRST, MODES)
        if not wait_for_devices(lambda names: FIRST in names):
            cls.skip("Orvel does not see PipeWire's cameras")

    @classmethod
    def stop_cameras(cls):
        if cls.camera:
            cls.camera.stop()
            cls.camera = None

    def frames(self, capture, seconds):
        """(sequence numbers, whole, lengths, elapsed) of the frames seen in `seconds`."""
        numbers, whole, lengths = [], True, set()
        with self.no_hang(20):
            capture.startCapture()
            start = time.time()
            while time.time() - start < seconds:
                capture.nextFrame()
                frame = capture.getFrameAsBuffer()
                number, complete = sequence(frame)
                numbers.append(number)
                whole = whole and complete
                lengths.add(len(frame))
            elapsed = time.time() - start
            capture.stopCapture()
        return numbers, whole, lengths, elapsed


class OneCameraTest(CameraTest):
    def test_capture_opens_the_camera_and_the_card_stays_last(self):
        self.assertEqual(devices(), [FIRST, CARD])
        capture = Orvel.Capture()
        self.assertEqual(capture.getFormat(), LISTED[0])
        with self.no_hang(10):
            capture.startCapture()
            capture.nextFrame()
        self.assertEqual(len(capture.getFrameAsString()), FRAME_BYTES[0])

    def test_the_listed_formats_are_the_cameras_modes(self):
        self.assertEqual(Orvel.Capture().enumerateNativeFormats(), LISTED)

    def test_each_mode_delivers_whole_consecutive_frames_at_its_rate(self):
        capture = Orvel.Capture()
        for index, (mode, listed, size) in enumerate(zip(MODES, LISTED, FRAME_BYTES)):
            with self.case(mode=mode):
                capture.setNativeFormat(index)
                self.assertEqual(capture.getFormat(), listed)
                numbers, whole, lengths, elapsed = self.frames(capture, 0.6)
                self.assertTrue(whole, "a frame mixes the bytes of two")
                self.assertEqual(lengths, {size})
                self.assertEqual(numbers, sorted(set(numbers)), "frames out of order or repeated")
                # The script may miss a frame on a busy machine, not many.
                missed = numbers[-1] - numbers[0] + 1 - len(numbers)
                self.assertLessEqual(missed, max(2, len(numbers) // 10), numbers)
                rate = (numbers[-1] - numbers[0]) / elapsed
                self.assertGreater(rate, mode[3] * 0.6)
                self.assertLess(rate, mode[3] * 1.4)

    def test_each_mode_converts_to_pictures_of_the_cameras_bytes(self):
        capture = Orvel.Capture()
        for index, (mode, (_, width, height, _)) in enumerate(zip(LISTED, MODES)):
            with self.case(mode=mode):
                capture.setNativeFormat(index)
                with self.no_hang(20):
                    capture.startCapture()
                    capture.nextFrame()
                    raw = scenario.as_bytes(capture.getFrameAsBuffer())
                    bgr, rgb, gray = capture.getFrameAsBGR(), capture.getFrameAsRGB(), capture.getFrameAsGray()
                    capture.stopCapture()
                self.assertEqual((len(bgr), len(rgb), len(gray)), (width * height * 3,) * 2 + (width * height,))
                self.assertEqual(rgb, b"".join(bgr[i:i + 3][::-1] for i in range(0, len(bgr), 3)))
                if mode[2] == 0:
                    # Top-down RGB rows with no padding: the picture is the frame's own pixels.
                    step = mode[1] // 8
                    self.assertEqual(bgr, b"".join(raw[i:i + 3] for i in range(0, len(raw), step)))
                else:
                    # Past the stamp every luma byte is the sequence's low byte, at limited range.
                    luma = sequence(raw)[0] & 0xff
                    self.assertEqual(set(gray[width:]), {max(0, min(255, ((luma - 16) * 298 + 128) >> 8))})

    def test_set_format_picks_each_mode(self):
        capture = Orvel.Capture()
        for (_, width, height, _), listed, size in zip(MODES, LISTED, FRAME_BYTES):
            with self.case(mode=listed):
                capture.setFormat((width, height), listed[1], listed[2])
                self.assertEqual(capture.getFormat(), listed)
                numbers, whole, lengths, _ = self.frames(capture, 0.2)
                self.assertTrue(numbers and whole)
                self.assertEqual(lengths, {size})

    def test_held_views_keep_their_frames(self):
        capture = Orvel.Capture()
        capture.setNativeFormat(2)
        held = []
        with self.no_hang(20):
            capture.startCapture()
            for _ in range(10):
                capture.nextFrame()
                view = capture.getFrameAsBuffer()
                held.append((view, scenario.as_bytes(view)))
            for _ in range(20):
                capture.nextFrame()
        for view, copy in held:
            self.assertEqual(scenario.as_bytes(view), copy)
        numbers = [sequence(copy)[0] for _, copy in held]
        self.assertEqual(numbers, sorted(set(numbers)))

    def test_the_readme_loop_takes_every_frame_in_the_cameras_own_buffers(self):
        capture = Orvel.Capture()
        capture.setNativeFormat(2)
        copied = lib.orvel_camera_frames_copied()
        numbers = []
        with self.no_hang(20):
            capture.startCapture()
            for _ in range(30):
                capture.nextFrame()
                frame = capture.getFrameAsBuffer()  # kept until the next wait
                number, whole = sequence(frame)
                self.assertTrue(whole)
                numbers.append(number)
        self.assertEqual(lib.orvel_camera_frames_copied(), copied, "a frame was copied")
        self.assertEqual(numbers, sorted(set(numbers)))

    def test_a_queue_keeps_every_frame_while_the_script_sleeps(self):
        # 30 frames/s for a second: far more frames than the camera has buffers,
        # so most of them wait as copies.
        capture = Orvel.Capture()
        capture.setNativeFormat(0)
        capture.setQueueLength(60)
        copied = lib.orvel_camera_frames_copied()
        with self.no_hang(20):
            capture.startCapture()
            time.sleep(1.0)
            numbers, stamps = [], []
            while capture.nextFrame(0):
                numbers.append(capture.getFrameNumber())
                number, whole = sequence(capture.getFrameAsBuffer())
                self.assertTrue(whole)
                stamps.append(number)
        self.assertGreaterEqual(len(numbers), 15, numbers)
        self.assertEqual(numbers, list(range(2, 2 + len(numbers))))
        self.assertEqual(stamps, list(range(stamps[0], stamps[0] + len(stamps))), "the camera's own numbers")
        self.assertEqual(capture.getDroppedFrames(), 0)
        self.assertGreater(lib.orvel_camera_frames_copied(), copied, "frames beyond the held buffers are copies")

    def test_a_script_that_waits_and_works_by_turns_gets_every_frame_in_order(self):
        # A frame comes to the waiting script's own thread while it waits, to
        # the capture's thread while it works: no frame lost, doubled or out
        # of order as the two take turns, whatever the moment.
        capture = Orvel.Capture()
        capture.setNativeFormat(0)
        capture.setQueueLength(60)
        pauses = [0, 0.004, 0, 0.011, 0.029, 0, 0, 0.047, 0.002, 0.018]
        numbers, stamps = [], []
        with self.no_hang(30):
            capture.startCapture()
            for i in range(90):
                capture.nextFrame()
                numbers.append(capture.getFrameNumber())
                stamps.append(sequence(capture.getFrameAsBuffer())[0])
                time.sleep(pauses[i % len(pauses)])
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))))
        self.assertEqual(stamps, list(range(stamps[0], stamps[0] + len(stamps))), "the camera's own numbers")
        self.assertEqual(capture.getDroppedFrames(), 0)

    @unittest.skipUnless(sys.version_info >= (3, 6), "asyncio")
    def test_frames_are_awaited_in_an_event_loop(self):
        from async_cases import awaited_frames, run
        capture = Orvel.Capture()
        capture.setNativeFormat(0)
        with self.no_hang(20):
            numbers = run(awaited_frames(capture, 10, lambda: sequence(capture.getFrameAsBuffer())[0]))
        capture.close()
        self.assertEqual(len(numbers), 10)
        self.assertEqual(numbers, sorted(set(numbers)))

    def test_views_held_past_close_keep_their_bytes_and_the_camera_its_buffers(self):
        # More cycles than the camera has buffers; the last view outlives the
        # second for which a closed capture's stream waits for its frames.
        for cycle, held in enumerate([0.05] * 12 + [1.5]):
            capture = Orvel.Capture()
            capture.setNativeFormat(2)
            with self.no_hang(10):
                capture.startCapture()
                capture.nextFrame()
            view = capture.getFrameAsBuffer()
            copy = scenario.as_bytes(view)
            capture.close()
            time.sleep(held)  # the camera writes on
            self.assertEqual(scenario.as_bytes(view), copy, "cycle %d" % cycle)
            self.assertTrue(sequence(view)[1])
            del view

    def test_frame_objects_and_jpegs_of_each_mode(self):
        """frames() takes the camera's frames in order as Frame objects, each
        holding its own bytes (a camera buffer, or its copy) past later frames;
        each mode encodes to a JPEG of its size."""
        import jpeg_test
        capture = Orvel.Capture()
        for index, (mode, (_, width, height, _)) in enumerate(zip(LISTED, MODES)):
            with self.case(mode=mode):
                capture.setNativeFormat(index)
                held = []
                with self.no_hang(20):
                    for frame in capture.frames(timeout=2.0):
                        held.append((frame, scenario.as_bytes(memoryview(frame))))
                        if len(held) == 8:
                            capture.stopCapture()
                self.assertEqual(len(held), 8)
                numbers = [sequence(copy)[0] for _, copy in held]
                self.assertEqual(numbers, sorted(set(numbers)))
                for frame, copy in held:
                    self.assertEqual(scenario.as_bytes(memoryview(frame)), copy)
                    self.assertTrue(sequence(copy)[1])
                    self.assertEqual(frame.format, mode)
                frame = held[-1][0]
                self.assertEqual(jpeg_test.frame_header(frame.asJPEG())[:2], (width, height))
                self.assertEqual(len(frame.asBGR()), width * height * 3)
                del held, frame

    def test_capture_to_first_frame_is_quick(self):
        start = time.time()
        capture = Orvel.Capture()
        with self.no_hang(10):
            capture.startCapture()
        elapsed = time.time() - start
        sys.stderr.write("\n[cameras] Capture() to first frame: %.3f s\n" % elapsed)
        self.assertLess(elapsed, 5.0)


class StrideTest(CameraTest):
    """Cameras whose rows are not the media type's: padded past the picture,
    RGB's 3-byte rows packed (the media type's are whole DWORDs), or shorter
    than a row of the picture. A second camera beside the first, one per case."""

    # (format, width, height, the camera program's option, what Orvel lists,
    # the planes of the media type's layout: (rows, bytes of a row, stride))
    REPACKED = [
        ("YUY2", 320, 240, "padded", ((320, 240), 16, YUY2), [(240, 640, 640)]),
        ("BGRx", 160, 120, "padded", ((160, -120), 32, 0), [(120, 640, 640)]),
        ("BGR", 322, 240, "packed", ((322, -240), 24, 0), [(240, 966, 968)]),
        ("BGR", 322, 240, "padded", ((322, -240), 24, 0), [(240, 966, 968)]),
        ("I420", 320, 240, "padded", ((320, 240), 12, I420), [(240, 320, 320), (120, 160, 160), (120, 160, 160)]),
        ("NV12", 320, 240, "padded", ((320, 240), 12, NV12), [(240, 320, 320), (120, 320, 320)]),
    ]

    @contextlib.contextmanager
    def second_camera(self, mode, option):
        """A second camera with `mode` and `option`, listed; gone again after."""
        camera = pipewire_session.Camera(PROGRAM, SECOND, [mode], option)
        try:
            self.assertTrue(wait_for_devices(lambda names: SECOND in names), devices())
            yield
        finally:
            camera.kill()
            wait_for_devices(lambda names: SECOND not in names)

    def test_rows_other_than_the_media_types_are_repacked_into_its_rows(self):
        for form, width, height, option, listed, planes in self.REPACKED:
            mode = (form, width, height, 30)
            with self.case(mode=mode, option=option), self.second_camera(mode, option):
                capture = Orvel.Capture(device=SECOND)
                self.assertEqual(capture.getFormat(), listed)
                copied = lib.orvel_camera_frames_copied()
                numbers = []
                with self.no_hang(20):
                    capture.startCapture()
                    for _ in range(5):
                        capture.nextFrame()
                        frame = scenario.as_bytes(capture.getFrameAsBuffer())
                        self.assertEqual(len(frame), sum(rows * stride for rows, _, stride in planes))
                        self.assertIsNone(rows_mismatch(frame, planes))
                        numbers.append(sequence(frame)[0])
                    capture.close()
                self.assertEqual(numbers, sorted(set(numbers)))
                self.assertGreaterEqual(lib.orvel_camera_frames_copied() - copied, 5, "frames not repacked")

    def test_rows_that_are_the_media_types_stay_the_cameras_own(self):
        # The program's own BGR rows are DIB rows: 322 pixels, 968 bytes a row.
        with self.second_camera(("BGR", 322, 240, 30), None), self.no_hang(20):
            capture = Orvel.Capture(device=SECOND)
            copied = lib.orvel_camera_frames_copied()
            capture.startCapture()
            for _ in range(10):
                capture.nextFrame()
                frame = capture.getFrameAsBuffer()  # kept until the next wait
                self.assertEqual(len(frame), 968 * 240)
                self.assertTrue(sequence(frame)[1])
            capture.close()
            self.assertEqual(lib.orvel_camera_frames_copied(), copied, "a frame was copied")

    def test_rows_shorter_than_the_pictures_are_refused_and_raise_at_start(self):
        # (format, width, the program's option): rows 4 bytes short, or odd-width
        # YUY2 in rows of twice its width (a pixel pair's 4 bytes do not fit).
        for form, width, option in (("YUY2", 320, "narrow"), ("BGR", 320, "narrow"), ("I420", 320, "narrow"),
                                    ("YUY2", 321, None)):
            with self.case(form=form, width=width), self.second_camera((form, width, 240, 30), option), \
                    self.no_hang(10):
                capture = Orvel.Capture(device=SECOND)
                refused = lib.orvel_camera_frames_refused()
                with self.assertRaises(Orvel.error) as caught:
                    capture.startCapture(timeout=5.0)
                self.assertEqual(caught.exception.args, (UNFIT,))
                self.assertFalse(capture.isCapturing())
                capture.close()
                self.assertGreaterEqual(lib.orvel_camera_frames_refused() - refused, 1)


class CameraBuffersTest(CameraTest):
    """However few buffers a camera has, and whatever the script does with its
    frames (drops them, holds them, sleeps), the camera is never stalled and,
    with two buffers or more, never starved: it writes the frames due at its
    rate, by its own count."""

    @contextlib.contextmanager
    def counting_camera(self, mode, *options):
        """A second camera with `mode` and `options`, counting what it writes:
        yields a function that reads (frames written, frames due at its rate)."""
        path = os.path.join(self.session.root, "written-%d" % time.time_ns())
        camera = pipewire_session.Camera(PROGRAM, SECOND, [mode], list(options) + ["written=" + path])

        def counts():
            with open(path) as f:
                text = f.read().split()
            return tuple(int(n) for n in text) if len(text) == 2 else (0, 0)
        try:
            self.assertTrue(wait_for_devices(lambda names: SECOND in names), devices())
            yield counts
        finally:
            camera.kill()
            wait_for_devices(lambda names: SECOND not in names)

    def assertWroteItsFrames(self, before, after):
        written, due = after[0] - before[0], after[1] - before[1]
        # A loaded machine may delay the camera's own timer now and then; a
        # starved camera misses a frame in every few.
        self.assertGreaterEqual(written, due * 0.9, "the camera wrote %d of the %d frames due" % (written, due))

    def test_every_buffer_count_streams_with_views_dropped_or_held(self):
        for buffers in (1, 2, 3, 4, 5, 8):
            for hold in (False, True):
                with self.case(buffers=buffers, hold=hold), \
                        self.counting_camera(("YUY2", 160, 120, 30), "buffers=%d" % buffers) as counts, \
                        self.no_hang(30):
                    capture = Orvel.Capture(device=SECOND)
                    self.assertTrue(capture.startCapture(timeout=5.0), "no first frame")
                    start = counts()
                    views, numbers = [], []
                    for _ in range(40):
                        self.assertTrue(capture.nextFrame(timeout=1.0), "the camera stalled after %s" % numbers)
                        view = capture.getFrameAsBuffer()
                        number, whole = sequence(view)
                        self.assertTrue(whole)
                        numbers.append(number)
                        if hold:
                            views.append((view, scenario.as_bytes(view)))
                        del view
                    end = counts()
                    sys.stderr.write("\n[cameras] %d buffers, views %s: %d of %d frames due written\n"
                                     % (buffers, "held" if hold else "dropped", end[0] - start[0], end[1] - start[1]))
                    if buffers > 1:
                        self.assertWroteItsFrames(start, end)
                    self.assertEqual(numbers, sorted(set(numbers)))
                    for view, copy in views:
                        self.assertEqual(scenario.as_bytes(view), copy, "a held view changed")
                    del views
                    # Again, on the same camera: nothing was lost to it.
                    capture.stopCapture()
                    self.assertTrue(capture.startCapture(timeout=5.0), "no frame at the second start")
                    self.assertTrue(capture.nextFrame(timeout=1.0))
                    capture.close()

    def test_a_sleeping_script_does_not_starve_the_camera(self):
        for mode in (("YUY2", 640, 480, 30), ("BGRx", 1920, 1080, 30)):
            with self.case(mode=mode), self.counting_camera(mode) as counts, self.no_hang(30):
                capture = Orvel.Capture(device=SECOND)
                capture.startCapture(timeout=5.0)
                held = capture.getFrameAsBuffer()  # a view kept all along
                copy = scenario.as_bytes(held)
                for _ in range(2):
                    capture.nextFrame(timeout=1.0)
                    view = capture.getFrameAsBuffer()
                    before = counts()
                    time.sleep(2.0)
                    after = counts()
                    sys.stderr.write("\n[cameras] %s: %d of %d frames due written in 2 s of sleep\n"
                                     % (mode, after[0] - before[0], after[1] - before[1]))
                    self.assertWroteItsFrames(before, after)
                    del view
                self.assertEqual(scenario.as_bytes(held), copy)
                del held
                capture.close()


class CameraNeighboursTest(CameraTest):
    """Two cameras of one process share PipeWire's real-time data thread: what
    one camera's frames cost (rows repacked, frames converted, frames held)
    runs off that thread, so the other's frames come as soon as ever."""

    HEARTBEAT = "Orvel Heartbeat Camera"

    def ages(self, capture, count):
        """The ages in ms of `count` frames of the stamping camera when the
        script has them (from the camera's CLOCK_MONOTONIC stamp)."""
        ages = []
        for _ in range(count):
            self.assertTrue(capture.nextFrame(timeout=1.0))
            frame = capture.getFrameAsBuffer()
            now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            ages.append((now - int.from_bytes(bytes(frame[8:16]), "little")) / 1e6)
            del frame
        ages.sort()
        return ages

    def test_a_heartbeat_camera_keeps_its_frame_ages_while_another_is_busy(self):
        heartbeat = pipewire_session.Camera(PROGRAM, self.HEARTBEAT, [("BGRx", 160, 120, 60)], "stamp")
        # Padded 1080p rows: every frame of the busy camera is repacked; at a
        # rate of its own, so that its frames come at every phase of the other.
        busy = pipewire_session.Camera(PROGRAM, SECOND, [("BGRx", 1920, 1080, 47)], "padded")
        stop = threading.Event()
        worker = None
        try:
            self.assertTrue(wait_for_devices(lambda names: self.HEARTBEAT in names and SECOND in names), devices())
            beat = Orvel.Capture(device=self.HEARTBEAT)
            with self.no_hang(60):
                self.assertTrue(beat.startCapture(timeout=5.0))
                idle = self.ages(beat, 120)
                converted = []

                def convert():
                    capture = Orvel.Capture(device=SECOND)
                    capture.startCapture(timeout=5.0)
                    while not stop.is_set():
                        if capture.nextFrame(timeout=1.0):
                            held = capture.getFrameAsBuffer()  # held while converting
                            converted.append(len(capture.getFrameAsBGR()))
                            del held
                    capture.close()
                worker = threading.Thread(target=convert)
                worker.start()
                deadline = time.time() + 10
                while not converted and time.time() < deadline:
                    time.sleep(0.01)
                self.assertTrue(converted, "the busy camera gave no frame")
                loaded = self.ages(beat, 120)
                beat.close()
        finally:
            stop.set()
            if worker:
                worker.join(10)
            busy.kill()
            heartbeat.kill()
            wait_for_devices(lambda names: SECOND not in names and self.HEARTBEAT not in names)
        p50 = lambda ages: ages[len(ages) // 2]
        p90 = lambda ages: ages[len(ages) * 9 // 10]
        sys.stderr.write("\n[cameras] heartbeat frame age p50/p90: %.2f/%.2f ms alone, %.2f/%.2f ms beside "
                         "%d converted 1080p frames\n" % (p50(idle), p90(idle), p50(loaded), p90(loaded),
                                                          len(converted)))
        self.assertEqual(set(converted), {1920 * 1080 * 3})
        # Generous: a shared machine's scheduler, not the camera path, decides
        # the rest; a camera path that kept the heartbeat's frames waiting
        # behind another's repacking or conversions would add that work's time.
        self.assertLess(p50(loaded), p50(idle) + 5.0)
        self.assertLess(p90(loaded), p90(idle) + 15.0)


class CameraComingAndGoingTest(CameraTest):
    """Cameras that start and stop during the test."""

    def setUp(self):
        CameraTest.setUp(self)
        if not type(self).camera:
            type(self).camera = pipewire_session.Camera(PROGRAM, FIRST, MODES)

    def test_a_camera_killed_mid_wait_is_a_lost_device(self):
        camera = pipewire_session.Camera(PROGRAM, SECOND, [("YUY2", 160, 120, 30)])
        try:
            self.assertTrue(wait_for_devices(lambda names: SECOND in names))
            self.camera.stop()
            type(self).camera = None
            self.assertTrue(wait_for_devices(lambda names: names == [SECOND, CARD]))
            capture = Orvel.Capture()
            self.assertEqual(capture.enumerateNativeFormats(), [((160, 120), 16, YUY2)])
            with self.no_hang(10):
                capture.startCapture()
                capture.nextFrame()
                camera.kill()
                killed = time.time()
                with self.assertRaises(Orvel.error) as caught:
                    while True:
                        capture.nextFrame()
            waited = time.time() - killed
            sys.stderr.write("\n[cameras] lost device seen after %.3f s\n" % waited)
            self.assertEqual(caught.exception.args, (LOST,))
            self.assertLess(waited, 1.0)
            self.assertFalse(capture.isCapturing())
            # What is there now: the card.
            self.assertEqual(Orvel.Capture().getFormat(), ((320, 240), 24, 0))
        finally:
            camera.kill()

    def test_a_stuck_pipewire_does_not_hold_capture(self):
        daemon = [p for p in self.session.processes if p.name == "pipewire"][0]
        daemon.send_signal(signal.SIGSTOP)
        try:
            start = time.time()
            capture = Orvel.Capture()
            elapsed = time.time() - start
        finally:
            daemon.send_signal(signal.SIGCONT)
        self.assertLess(elapsed, 5.0)
        self.assertEqual(capture.getFormat(), ((320, 240), 24, 0), "the card, with no camera seen")

    def test_two_cameras_come_ahead_of_the_card(self):
        camera = pipewire_session.Camera(PROGRAM, SECOND, [("YUY2", 160, 120, 30)])
        try:
            names = wait_for_devices(lambda names: len(names) == 3)
            self.assertIsNotNone(names, devices())
            self.assertEqual(sorted(names[:2]), sorted([FIRST, SECOND]))
            self.assertEqual(names[2], CARD)
            formats = Orvel.Capture().enumerateNativeFormats()
            self.assertEqual(formats, LISTED if names[0] == FIRST else [((160, 120), 16, YUY2)])
        finally:
            camera.kill()

    def test_a_camera_that_starts_or_stops_ends_a_device_wait(self):
        def wait_for(condition):
            """waitDeviceChange until the devices meet `condition` (each wait
            bounded, on any thread); when it returned."""
            while True:
                listed = Orvel.waitDeviceChange(timeout=10)
                self.assertIsNotNone(listed, "no change seen: %r" % devices())
                if condition([d["name"] for d in listed]):
                    return time.time()

        seen = []
        waiter = threading.Thread(target=lambda: seen.append(wait_for(lambda names: SECOND in names)))
        waiter.start()
        time.sleep(0.3)
        launched = time.time()
        camera = pipewire_session.Camera(PROGRAM, SECOND, [("YUY2", 160, 120, 30)])
        ready = time.time()
        try:
            waiter.join(30)
            self.assertEqual(len(seen), 1)
            sys.stderr.write("\n[cameras] waitDeviceChange returned %.3f s after the camera's launch, "
                             "%.3f s after it said ready\n" % (seen[0] - launched, seen[0] - ready))
            timer = threading.Timer(0.2, camera.kill)
            timer.start()
            wait_for(lambda names: SECOND not in names)
            timer.join()
        finally:
            camera.kill()

    def test_a_camera_killed_and_restarted_while_reopen_waits_captures_on(self):
        mode = [("YUY2", 160, 120, 30)]
        camera = pipewire_session.Camera(PROGRAM, SECOND, mode, ["serial=R-1"])
        done = threading.Event()
        try:
            self.assertIsNotNone(wait_for_devices(lambda names: SECOND in names), devices())
            capture = Orvel.Capture(device="pipewire:R-1")
            with self.no_hang(20):
                capture.startCapture()
                for _ in range(3):
                    capture.nextFrame()
                last = capture.getFrameNumber()
                camera.kill()
                with self.assertRaises(Orvel.error) as caught:
                    while True:
                        capture.nextFrame()
                        last = capture.getFrameNumber()
            self.assertEqual(caught.exception.args, (LOST,))
            restarted = []

            def restart():
                restarted.append(time.time())
                restarted.append(pipewire_session.Camera(PROGRAM, SECOND, mode, ["serial=R-1"]))
                # The camera dies with the thread that started it.
                done.wait(60)

            timer = threading.Timer(0.3, restart)
            timer.start()
            try:
                with self.no_hang(30):
                    self.assertIs(capture.reopen(timeout=20), True)
                returned = time.time()
            finally:
                while len(restarted) < 2 and timer.is_alive():
                    time.sleep(0.05)
                camera = restarted[1] if len(restarted) > 1 else camera
            sys.stderr.write("\n[cameras] reopen returned a frame %.3f s after the camera's restart began\n"
                             % (returned - restarted[0]))
            self.assertEqual(capture.isCapturing(), 1)
            self.assertEqual(capture.getFormat(), ((160, 120), 16, YUY2))
            self.assertGreater(capture.getFrameNumber(), last)
            with self.no_hang(10):
                capture.nextFrame()
            capture.close()
        finally:
            done.set()
            camera.kill()

    def test_twins_have_their_own_ids_which_a_restart_keeps(self):
        self.camera.stop()
        type(self).camera = None
        small, large = [("YUY2", 160, 120, 30)], [("YUY2", 320, 240, 30)]
        twins = [pipewire_session.Camera(PROGRAM, SECOND, small, ["serial=S-1"]),
                 pipewire_session.Camera(PROGRAM, SECOND, large, ["serial=S-2"])]
        try:
            self.assertIsNotNone(wait_for_devices(lambda names: names == [SECOND, SECOND, CARD]), devices())
            ids = dict((d["id"], d) for d in Orvel.listDeviceInfo() if d["name"] == SECOND)
            self.assertEqual(sorted(ids), ["pipewire:S-1", "pipewire:S-2"])
            twins[0].kill()
            self.assertIsNotNone(wait_for_devices(lambda names: names == [SECOND, CARD]), devices())
            twins[0] = pipewire_session.Camera(PROGRAM, SECOND, small, ["serial=S-1"])
            self.assertIsNotNone(wait_for_devices(lambda names: names == [SECOND, SECOND, CARD]), devices())
            # Back under another node, oldest first: the id is what finds it.
            again = [d["id"] for d in Orvel.listDeviceInfo() if d["name"] == SECOND]
            self.assertEqual(again, ["pipewire:S-2", "pipewire:S-1"])
            for serial, mode in [("S-1", small), ("S-2", large)]:
                capture = Orvel.Capture(device="pipewire:" + serial)
                self.assertEqual(capture.enumerateNativeFormats(), [((mode[0][1], mode[0][2]), 16, YUY2)])
                capture.close()
            # Without anything to tell them apart, twins are numbered as they came.
            unnamed = pipewire_session.Camera(PROGRAM, FIRST, small)
            other = pipewire_session.Camera(PROGRAM, FIRST, large)
            self.assertIsNotNone(wait_for_devices(lambda names: names.count(FIRST) == 2), devices())
            plain = [d["id"] for d in Orvel.listDeviceInfo() if d["name"] == FIRST]
            self.assertEqual(plain, ["pipewire:" + FIRST, "pipewire:" + FIRST + " #2"])
            unnamed.kill()
            other.kill()
        finally:
            for twin in twins:
                twin.kill()

    def test_no_camera_running_is_todays_machine(self):
        self.camera.stop()
        type(self).camera = None
        self.assertEqual(wait_for_devices(lambda names: names == [CARD]), [CARD])
        start = time.time()
        self.assertEqual(devices(), [CARD])
        self.assertLess(time.time() - start, 1.0, "looking for cameras takes long with none there")
        capture = Orvel.Capture()
        self.assertEqual(len(capture.enumerateNativeFormats()), 20)
        with self.no_hang(10):
            capture.startCapture()
            capture.nextFrame()


if __name__ == "__main__":
    unittest.main()
