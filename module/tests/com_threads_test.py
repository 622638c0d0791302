"""COM belongs to a thread, and a script's objects do not: each call brings
its own thread into COM for the call's length, so objects made on one thread
work and are freed on others, and every thread's COM count stays as it was."""
import threading
import unittest

import Orvel
import scenario


def _on_a_thread(work):
    failures = []

    def run():
        try:
            work()
        except Exception as e:  # reported on the test's thread
            failures.append(e)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if failures:
        raise failures[0]


class ComThreadsTest(scenario.TestCase):
    @scenario.stand_in_only("counts COM initialisations on each thread, which Windows does not show")
    def test_objects_made_in_a_worker_and_freed_here(self):
        before = scenario.lib.orvel_com_depth()
        made = []
        depths = []

        def worker():
            made.extend(Orvel.Capture() for _ in range(50))
            depths.append(scenario.lib.orvel_com_depth())

        _on_a_thread(worker)
        self.assertEqual(depths, [0], "each call gives back what it initialised")
        del made[:]
        self.assertEqual(scenario.lib.orvel_com_depth(), before)

    @scenario.stand_in_only("counts COM initialisations on each thread, which Windows does not show")
    def test_objects_made_here_and_freed_in_a_worker(self):
        before = scenario.lib.orvel_com_depth()
        made = [Orvel.Capture() for _ in range(50)]
        self.assertEqual(scenario.lib.orvel_com_depth(), before)
        depths = []

        def worker():
            del made[:]
            depths.append(scenario.lib.orvel_com_depth())

        _on_a_thread(worker)
        self.assertEqual(depths, [0], "uninitialised on a thread that never initialised")
        self.assertEqual(scenario.lib.orvel_com_depth(), before)

    def test_made_on_one_thread_reconfigured_captured_and_closed_on_others(self):
        made = []
        _on_a_thread(lambda: made.append(Orvel.Capture()))
        capture = made[0]
        last = len(capture.enumerateNativeFormats()) - 1
        sizes = []

        def reconfigure_and_capture(index):
            capture.setNativeFormat(index)
            capture.startCapture()
            capture.nextFrame()
            sizes.append(len(capture.getFrameAsString()))
            capture.stopCapture()

        _on_a_thread(lambda: reconfigure_and_capture(last))
        _on_a_thread(lambda: reconfigure_and_capture(0))
        _on_a_thread(capture.close)
        self.assertEqual(len(sizes), 2)
        self.assertTrue(all(size > 0 for size in sizes), sizes)
        self.assertEqual(scenario.lib.orvel_com_calls_outside_apartment(), 0)


if __name__ == "__main__":
    unittest.main()
