"""Orvel.waitDeviceChange: waits for a device to appear or go, with the
interpreter lock released, and returns the devices there then."""
import threading
import time
import unittest

import Orvel
import scenario

lib = scenario.lib
# The longest the heartbeat may miss: a call that held the interpreter lock
# while it waited would stop it for the whole wait.
HEARTBEAT_GAP = 0.3
stand_in_only = scenario.stand_in_only("the scenario's devices come and go on the stand-in only")


def soon(action, seconds=0.2):
    """`action()` on another thread `seconds` from now; returns the thread."""
    timer = threading.Timer(seconds, action)
    timer.start()
    return timer


class WaitDeviceChangeTest(scenario.TestCase):
    def wait(self, action, ids, timeout=20.0):
        """What waitDeviceChange returns while `action` runs on another thread,
        once the devices' ids are `ids` (an action of two changes may end a
        wait between them), and the heartbeat's longest gap meanwhile."""
        devices = Orvel.listDeviceInfo()
        timer = soon(action)
        try:
            with self.no_hang(60), scenario.Heartbeat() as heartbeat:
                while True:
                    # Against the last list: the second change of two may come
                    # before the next wait begins.
                    devices = Orvel.waitDeviceChange(timeout=timeout, known=devices)
                    self.assertIsNotNone(devices, "the wait ran out")
                    if [d["id"] for d in devices] == ids:
                        break
        finally:
            timer.join()
        return devices, heartbeat.longest

    @stand_in_only
    def test_a_device_added_removed_or_replugged_ends_the_wait(self):
        def add():
            card = lib.orvel_scenario_add_device(b"Second Card")
            lib.orvel_scenario_set_device_id(card, b"card-two")

        def replug():
            # The same card, elsewhere: gone from one path, back at another.
            lib.orvel_scenario_set_device_path(1, b"/dev/video7")

        for name, action, ids in [("add", add, [scenario.CARD_PATH, "card-two"]),
                                  ("replug", replug, [scenario.CARD_PATH, "card-two"]),
                                  ("remove", lambda: lib.orvel_scenario_remove_device(0), ["card-two"])]:
            with self.case(change=name):
                devices, longest = self.wait(action, ids)
                self.assertEqual(devices, Orvel.listDeviceInfo())
                self.assertLess(longest, HEARTBEAT_GAP)
        self.assertEqual(Orvel.listDeviceInfo()[0]["path"], "/dev/video7")

    @stand_in_only
    def test_an_edit_that_adds_or_removes_nothing_leaves_the_wait_waiting(self):
        soon(lambda: lib.orvel_scenario_set_frame_rate(0, 5)).join()
        timer = soon(lambda: lib.orvel_scenario_set_frame_rate(0, 10), 0.05)
        start = time.time()
        self.assertIsNone(Orvel.waitDeviceChange(timeout=0.5))
        timer.join()
        self.assertGreaterEqual(time.time() - start, 0.45)

    @stand_in_only
    def test_a_change_between_two_waits_ends_the_second_at_once_against_the_devices_known(self):
        before = Orvel.listDeviceInfo()
        lib.orvel_scenario_set_device_id(lib.orvel_scenario_add_device(b"Second Card"), b"card-two")
        start = time.time()
        with self.no_hang(30):
            devices = Orvel.waitDeviceChange(known=before)
        self.assertLess(time.time() - start, 5.0)
        self.assertEqual([d["id"] for d in devices], [scenario.CARD_PATH, "card-two"])
        # Against what it knows now, nothing changed: the wait runs its time.
        self.assertIsNone(Orvel.waitDeviceChange(0.3, devices))
        self.assertIsNone(Orvel.waitDeviceChange(timeout=0.3, known=tuple(devices)))

    def test_known_must_be_what_listDeviceInfo_returns(self):
        for known in [5, "devices", [5], [{}], [{"id": "x"}], [{"id": 1, "path": "x"}], {"id": "x", "path": "y"}]:
            with self.case(known=known):
                self.assertRaises(TypeError, Orvel.waitDeviceChange, 0, known)
        self.assertIsNone(Orvel.waitDeviceChange(0, None))

    def test_the_time_running_out_returns_none(self):
        for timeout in [0, 0.0, 0.3]:
            with self.case(timeout=timeout):
                start = time.time()
                self.assertIsNone(Orvel.waitDeviceChange(timeout))
                self.assertLess(time.time() - start, timeout + 5.0)

    def test_bad_timeouts(self):
        for timeout, error in [(-1, ValueError), ("1", TypeError), (float("nan"), ValueError)]:
            with self.case(timeout=timeout):
                self.assertRaises(error, Orvel.waitDeviceChange, timeout)
        self.assertRaises(TypeError, Orvel.waitDeviceChange, 1, 2)

    def test_ctrl_c_ends_the_wait(self):
        # (ctrl_c_soon's timer is the one no_hang would use.)
        scenario.ctrl_c_soon(self)
        self.assertRaises(KeyboardInterrupt, Orvel.waitDeviceChange)

    def test_a_wait_on_another_thread_sees_the_change_too(self):
        got = []
        limit = 0.5 if scenario.windows else 20
        waiter = threading.Thread(target=lambda: got.append(Orvel.waitDeviceChange(timeout=limit)))
        waiter.start()
        time.sleep(0.2)
        if scenario.windows:  # no device of the fake's comes or goes
            waiter.join()
            self.assertEqual(got, [None])
            return
        lib.orvel_scenario_clear_devices()
        waiter.join()
        self.assertEqual(got, [[]])


if __name__ == "__main__":
    unittest.main()
