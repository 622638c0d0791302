"""Capture.reopen: after a lost device, the same object takes up the device of
the same id again, once it is back, in the same format, with frame numbers
going on."""
import gc
import threading
import time
import unittest

import Orvel
import scenario

lib = scenario.lib
LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"
STOPPED = "DShowVideoCapture::Reopen - Stopped or closed while waiting for the device"
WAIT_STOPPED = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame"
RGB24, YUY2 = (0, 24), (scenario.YUY2, 16)


def plug(caps, path=None, ident=b"cam-1", lost_at=0):
    """A card with `caps` ((width, height, (fourcc, bits)) each, the first its
    default) and the id `ident`, lost at its sample `lost_at` of each start (0:
    never); returns its position."""
    card = lib.orvel_scenario_add_device(b"Replugged Cam")
    lib.orvel_scenario_clear_caps(card)
    for width, height, (fourcc, bits) in caps:
        lib.orvel_scenario_add_cap(card, 0, width, height, bits, fourcc, 333333)
    lib.orvel_scenario_set_frame_rate(card, 200)
    lib.orvel_scenario_set_device_id(card, ident)
    if path:
        lib.orvel_scenario_set_device_path(card, path)
    if lost_at:
        scenario.set_source_trouble(scenario.TROUBLE_DEVICE_LOST, lost_at, device=card)
    return card


def soon(action, seconds=0.3):
    timer = threading.Timer(seconds, action)
    timer.start()
    return timer


@scenario.stand_in_only("the scenario's cards are unplugged and replugged on the stand-in only")
class ReopenTest(scenario.TestCase):
    def lose(self, capture):
        """Captures until the device is lost; the last frame number seen."""
        capture.startCapture()
        last = capture.getFrameNumber()
        with self.no_hang(30), self.assertRaises(Orvel.error) as caught:
            while True:
                capture.nextFrame()
                last = capture.getFrameNumber()
        self.assertEqual(caught.exception.args, (LOST,))
        return last

    def test_a_lost_device_replugged_elsewhere_captures_on_in_its_format(self):
        # (what the replugged device offers, the format the object then has)
        cases = [
            ("the same modes, another order", [(320, 240, YUY2), (640, 480, RGB24)], ((640, 480), 24, 0)),
            ("another size", [(320, 240, YUY2), (648, 486, RGB24)], ((640, 480), 24, 0)),
        ]
        for name, replugged, format in cases:
            with self.case(device=name):
                scenario.reset()
                card = plug([(640, 480, RGB24), (320, 240, YUY2)], lost_at=6)
                capture = Orvel.Capture(device="cam-1")
                capture.setFormat((640, 480), 24, 0)
                last = self.lose(capture)

                def replug():
                    lib.orvel_scenario_remove_device(card)
                    plug(replugged, path=b"/dev/video9")

                timer = soon(replug)
                with self.no_hang(30):
                    self.assertIsNone(capture.reopen())
                timer.join()
                self.assertEqual(capture.isCapturing(), 1)
                self.assertEqual(capture.getFormat(), format)
                self.assertGreater(capture.getFrameNumber(), last)
                number = capture.getFrameNumber()
                capture.nextFrame()
                self.assertGreater(capture.getFrameNumber(), number)
                self.assertEqual([d["path"] for d in Orvel.listDeviceInfo() if d["id"] == "cam-1"], ["/dev/video9"])
                capture.close()

    def test_a_device_that_stays_away_leaves_the_object_as_it_was(self):
        card = plug([(320, 240, YUY2)], lost_at=6)
        capture = Orvel.Capture(device="cam-1")
        self.lose(capture)
        lib.orvel_scenario_remove_device(card)
        plug([(320, 240, YUY2)], ident=b"cam-2")  # another camera comes: not this one
        start = time.time()
        self.assertIs(capture.reopen(timeout=0.5), False)
        self.assertGreaterEqual(time.time() - start, 0.45)
        self.assertEqual(capture.isCapturing(), 0)
        self.assertOrvelError("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture", capture.nextFrame)

    def test_a_stopped_object_is_reconnected_stopped(self):
        card = plug([(320, 240, YUY2)])
        # One frame per start: at 200 a second, a loaded machine may see a
        # second frame before the first look, and the newest would count.
        lib.orvel_scenario_set_frame_limit(card, 1)
        capture = Orvel.Capture(device="cam-1")
        self.assertIs(capture.reopen(timeout=5), True)
        self.assertEqual(capture.isCapturing(), 0)
        self.assertEqual(capture.getFormat(), ((320, 240), 16, scenario.YUY2))
        capture.startCapture()
        self.assertEqual(capture.getFrameNumber(), 1)

    def test_close_on_another_thread_ends_the_wait(self):
        card = plug([(320, 240, YUY2)], lost_at=6)
        capture = Orvel.Capture(device="cam-1")
        self.lose(capture)
        lib.orvel_scenario_remove_device(card)
        timer = soon(capture.close)
        with self.no_hang(30):
            self.assertOrvelError(STOPPED, capture.reopen)
        timer.join()
        self.assertRaises(Orvel.error, capture.startCapture)  # closed

    def test_a_handler_that_reopens_the_object_ends_the_wait_it_interrupts(self):
        # The wait runs in the engine that reopen() replaces: that one stays
        # until the wait is over, which it ends as stopCapture() would, and
        # goes then; the object captures on in the new one.
        waits = [("nextFrame", lambda capture: capture.nextFrame()),
                 ("waitAny", lambda capture: Orvel.waitAny([capture]))]
        for name, wait in waits:
            with self.case(wait=name):
                scenario.reset()
                gc.collect()
                before = lib.orvel_live_objects()
                card = plug([(320, 240, YUY2)])
                lib.orvel_scenario_set_frame_limit(card, 1)  # one frame per start
                capture = Orvel.Capture(device="cam-1")
                capture.startCapture()
                reopened = []
                scenario.handler_soon(self, lambda: reopened.append(capture.reopen(timeout=5)))
                self.assertOrvelError(WAIT_STOPPED, wait, capture)
                self.assertEqual(reopened, [True])
                self.assertEqual(capture.isCapturing(), 1)
                self.assertEqual(capture.getFormat(), ((320, 240), 16, scenario.YUY2))
                capture.close()
                lib.orvel_scenario_remove_device(card)
                self.assertEqual(lib.orvel_live_objects(), before)  # both engines went

    def test_ctrl_c_ends_the_wait(self):
        card = plug([(320, 240, YUY2)], lost_at=6)
        capture = Orvel.Capture(device="cam-1")
        self.lose(capture)
        lib.orvel_scenario_remove_device(card)
        scenario.ctrl_c_soon(self)
        self.assertRaises(KeyboardInterrupt, capture.reopen)


if __name__ == "__main__":
    unittest.main()
