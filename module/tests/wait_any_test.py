"""One wait on several captures: Orvel.waitAny(captures, timeout=None)."""
import gc
import signal
import threading
import time
import unittest

import Orvel
import scenario

STOPPED = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame"
NOT_STARTED = "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture"
LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"


def await_newer_frames(*devices):
    """Returns once each device's source has handed over a frame newer than
    every frame it had handed over when called (the count may lag one frame
    behind the frame in hand)."""
    delivered = [scenario.lib.orvel_device_frames_delivered(device) + 1 for device in devices]
    deadline = time.time() + 10
    while time.time() < deadline and any(scenario.lib.orvel_device_frames_delivered(device) <= count
                                          for device, count in zip(devices, delivered)):
        time.sleep(0.001)


class WaitAnyTest(scenario.TestCase):
    def two_cards(self, fast=500, slow=500, frames=-1):
        """Two small cards at the given rates, each delivering `frames` a run (-1: no end)."""
        second = scenario.lib.orvel_scenario_add_device(b"Second Card")
        for device, fps in [(0, fast), (second, slow)]:
            scenario.lib.orvel_scenario_set_default_cap(device, scenario.SMALL_CAP)
            scenario.lib.orvel_scenario_set_frame_rate(device, fps)
            scenario.lib.orvel_scenario_set_frame_limit(device, frames)
        return Orvel.Capture(device=0), Orvel.Capture(device=second)

    def test_cards_at_different_rates(self):
        # Each wait returns only the captures that moved, in the given order;
        # the others keep their frames.
        fast, slow = self.two_cards(fast=400, slow=40)
        fast.startCapture()
        slow.startCapture()
        numbers = {fast: fast.getFrameNumber(), slow: slow.getFrameNumber()}
        seen = {fast: 0, slow: 0}
        with self.no_hang():
            while seen[slow] < 3:
                kept = slow.getFrameAsString()
                ready = Orvel.waitAny([fast, slow])
                self.assertTrue(ready)
                self.assertEqual(ready, [c for c in (fast, slow) if c in ready])
                for capture in (fast, slow):
                    number = capture.getFrameNumber()
                    if capture in ready:
                        self.assertGreater(number, numbers[capture])
                        seen[capture] += 1
                    else:
                        self.assertEqual(number, numbers[capture])
                    numbers[capture] = number
                if slow not in ready:
                    self.assertEqual(slow.getFrameAsString(), kept)
        self.assertGreater(seen[fast], seen[slow])

    def test_both_ready_come_back_in_the_given_order(self):
        first, second = self.two_cards()
        first.startCapture()
        second.startCapture()
        await_newer_frames(0, 1)
        self.assertEqual(Orvel.waitAny([second, first]), [second, first])
        await_newer_frames(0, 1)
        self.assertEqual(Orvel.waitAny((first, second), timeout=0), [first, second])
        # A capture given twice got one frame: it comes back once, where it first stands.
        await_newer_frames(0, 1)
        self.assertEqual(Orvel.waitAny([second, first, second, first], timeout=0), [second, first])

    def test_a_frame_that_came_before_the_wait_counts(self):
        first, second = self.two_cards()
        scenario.lib.orvel_scenario_set_frame_limit(1, 1)
        second = Orvel.Capture(device=1)  # falls silent after its first frame
        first.startCapture()
        second.startCapture()
        number = first.getFrameNumber()
        await_newer_frames(0)
        self.assertEqual(Orvel.waitAny([first, second], timeout=0), [first])
        self.assertGreater(first.getFrameNumber(), number)

    def test_timeout_returns_nothing_and_keeps_the_frames(self):
        first, second = self.two_cards(frames=1)
        first.startCapture()
        second.startCapture()
        frames = first.getFrameAsString(), second.getFrameAsString()
        for timeout in (0, 0.1):
            with self.case(timeout=timeout):
                self.assertEqual(Orvel.waitAny([first, second], timeout=timeout), [])
                self.assertEqual((first.getFrameAsString(), second.getFrameAsString()), frames)
                self.assertEqual((first.getFrameNumber(), second.getFrameNumber()), (1, 1))
                self.assertEqual((first.isCapturing(), second.isCapturing()), (1, 1))

    def test_one_capture_is_fine(self):
        first, _ = self.two_cards()
        first.startCapture()
        number = first.getFrameNumber()
        self.assertEqual(Orvel.waitAny([first], 5), [first])
        self.assertGreater(first.getFrameNumber(), number)

    def test_bad_arguments(self):
        first, second = self.two_cards()
        first.startCapture()
        second.startCapture()
        for args, kwargs, error in [(([],), {}, ValueError), (([first] * 65,), {}, ValueError),
                                    (([first, 3],), {}, TypeError), ((first,), {}, TypeError),
                                    ((None,), {}, TypeError), (([first],), {"timeout": -1}, ValueError),
                                    (([first],), {"timeout": "1"}, TypeError), (([first], 1, 2), {}, TypeError),
                                    (([first],), {"time": 1}, TypeError)]:
            with self.case(args=args, kwargs=kwargs):
                self.assertRaises(error, Orvel.waitAny, *args, **kwargs)

    def test_a_capture_not_capturing(self):
        first, second = self.two_cards()
        first.startCapture()
        with self.assertRaises(Orvel.error) as caught:
            Orvel.waitAny([first, second])
        self.assertEqual(caught.exception.args, (NOT_STARTED,))
        second.close()
        with self.assertRaises(Orvel.error) as caught:
            Orvel.waitAny([first, second])
        self.assertEqual(caught.exception.args, ("the Capture object is closed",))

    def test_a_lost_device_ends_the_wait(self):
        scenario.set_source_trouble(scenario.TROUBLE_DEVICE_LOST, 2)
        first, second = self.two_cards(slow=20)
        first.startCapture()
        second.startCapture()
        with self.no_hang():
            with self.assertRaises(Orvel.error) as caught:
                while True:
                    Orvel.waitAny([second, first])
        self.assertEqual(caught.exception.args, (LOST,))
        self.assertEqual((first.isCapturing(), second.isCapturing()), (0, 1))

    def test_stopping_from_another_thread_ends_the_wait(self):
        first, second = self.two_cards(frames=1)
        first.startCapture()
        second.startCapture()
        stopper = threading.Timer(0.2, second.stopCapture)
        stopper.start()
        try:
            with self.no_hang():
                with self.assertRaises(Orvel.error) as caught:
                    Orvel.waitAny([first, second])
        finally:
            stopper.join()
        self.assertEqual(caught.exception.args, (STOPPED,))
        self.assertEqual((first.isCapturing(), second.isCapturing()), (1, 0))

    def test_other_threads_run_while_it_waits(self):
        first, second = self.two_cards(frames=1)
        first.startCapture()
        second.startCapture()
        ticks = []
        ticker = threading.Thread(target=lambda: [ticks.append(time.sleep(0.01)) for _ in range(5)])
        ticker.start()
        self.assertEqual(Orvel.waitAny([first, second], timeout=0.3), [])
        ticker.join()
        self.assertEqual(len(ticks), 5)

    def test_two_threads_wait_on_the_same_captures_in_other_orders(self):
        first, second = self.two_cards()
        first.startCapture()
        second.startCapture()
        results = []

        def wait(order):
            for _ in range(20):
                results.append(Orvel.waitAny(order, timeout=10))

        threads = [threading.Thread(target=wait, args=(order,)) for order in ([first, second], [second, first])]
        with self.no_hang():
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        self.assertEqual(len(results), 40)
        self.assertTrue(all(results))

    def test_a_wait_for_another_capture_s_turn_holds_no_turn(self):
        # A waitAny queued behind a wait on one of its captures keeps no other
        # capture's turn meanwhile: stopping that other one goes ahead.
        first, second = sorted(self.two_cards(frames=1), key=id)  # turns are taken in address order
        first.startCapture()
        second.startCapture()
        results = {}

        def call(name, action):
            try:
                results[name] = action()
            except Orvel.error as error:
                results[name] = error.args

        threads = [threading.Thread(target=call, args=("nextFrame", second.nextFrame)),
                   threading.Thread(target=call, args=("waitAny", lambda: Orvel.waitAny([first, second])))]
        for thread in threads:
            thread.daemon = True
            thread.start()
            time.sleep(0.2)
        stopper = threading.Thread(target=first.stopCapture)
        stopper.daemon = True
        stopper.start()
        stopper.join(2)
        stopped = not stopper.is_alive()
        second.stopCapture()
        for thread in threads + [stopper]:
            thread.join(5)
        self.assertTrue(stopped)
        self.assertEqual(first.isCapturing(), 0)
        self.assertEqual(results, {"nextFrame": (STOPPED,), "waitAny": (NOT_STARTED,)})


class WaitAnyInterruptTest(scenario.TestCase):
    def setUp(self):
        super(WaitAnyInterruptTest, self).setUp()
        self.addCleanup(signal.signal, signal.SIGINT, signal.signal(signal.SIGINT, signal.default_int_handler))

    def test_ctrl_c_ends_a_wait_that_would_never_end(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        second = scenario.lib.orvel_scenario_add_device(b"Second Card")
        scenario.lib.orvel_scenario_set_default_cap(second, scenario.SMALL_CAP)
        scenario.lib.orvel_scenario_set_frame_limit(second, 1)
        first, other = Orvel.Capture(device=0), Orvel.Capture(device=second)
        first.startCapture()
        other.startCapture()
        scenario.ctrl_c_soon(self)
        self.assertRaises(KeyboardInterrupt, Orvel.waitAny, [first, other])
        # Nothing was taken: both still capture and show their frames.
        self.assertEqual((first.isCapturing(), other.isCapturing()), (1, 1))
        self.assertEqual((first.getFrameNumber(), other.getFrameNumber()), (1, 1))

    def test_a_handler_that_stops_one_capture_ends_the_wait(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        first = Orvel.Capture()
        first.startCapture()
        scenario.handler_soon(self, first.stopCapture)
        with self.assertRaises(Orvel.error) as caught:
            Orvel.waitAny([first])
        self.assertEqual(caught.exception.args, (STOPPED,))

    def test_a_handler_that_empties_the_list_leaves_the_wait_its_captures(self):
        # The wait holds its own references: the list's last one going while
        # it waits frees nothing under it.
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        captures = [Orvel.Capture()]
        captures[0].startCapture()
        scenario.handler_soon(self, lambda: captures.__delitem__(slice(None)))
        self.assertEqual(Orvel.waitAny(captures, timeout=0.6), [])
        self.assertEqual(captures, [])
        gc.collect()
        self.assertEqual(scenario.lib.orvel_graph_is_running(), -1)  # no graph left


if __name__ == "__main__":
    unittest.main()
