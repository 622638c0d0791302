"""COM belongs to a thread: objects made on one thread and freed on another
leave every thread's COM count as it was."""
import threading
import unittest

import Orvel
import scenario


@scenario.stand_in_only("counts COM initialisations on each thread, which Windows does not show")
class ComThreadsTest(scenario.TestCase):
    def test_objects_made_in_a_worker_and_freed_here(self):
        before = scenario.lib.orvel_com_depth()
        made = []
        depths = []

        def worker():
            made.extend(Orvel.Capture() for _ in range(50))
            depths.append(scenario.lib.orvel_com_depth())

        thread = threading.Thread(target=worker)
        thread.start()
        thread.join()
        self.assertEqual(depths, [50])
        del made[:]
        self.assertEqual(scenario.lib.orvel_com_depth(), before)

    def test_objects_made_here_and_freed_in_a_worker(self):
        before = scenario.lib.orvel_com_depth()
        made = [Orvel.Capture() for _ in range(50)]
        depths = []

        def worker():
            del made[:]
            depths.append(scenario.lib.orvel_com_depth())

        thread = threading.Thread(target=worker)
        thread.start()
        thread.join()
        self.assertEqual(depths, [0], "uninitialised on a thread that never initialised")
        # This thread balances its own count with its next object.
        capture = Orvel.Capture()
        del capture
        self.assertEqual(scenario.lib.orvel_com_depth(), before)


if __name__ == "__main__":
    unittest.main()
