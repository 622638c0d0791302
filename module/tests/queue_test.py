"""The frame queue: frames wait in order for a script slower than the device,
those beyond the queue are dropped and counted, and a length of 0 keeps the
newest frame only."""
import time
import unittest

import scenario


class QueueTest(scenario.TestCase):
    def capture_at(self, fps, queue):
        return self.open_small(fps, queue)

    def numbers_waiting(self, capture, most=1000):
        numbers = []
        while len(numbers) < most and capture.nextFrame(0):
            numbers.append(capture.getFrameNumber())
        return numbers

    def test_a_sleeping_script_reads_every_frame_in_order(self):
        capture = self.capture_at(30, 90)
        self.assertEqual(capture.getQueueLength(), 90)
        capture.startCapture()
        first = capture.getFrameNumber()
        time.sleep(2)
        numbers = self.numbers_waiting(capture)
        # 60 frames at 30 frames/s; the machine is shared, so a little either way.
        self.assertGreaterEqual(len(numbers), 50, numbers)
        self.assertLessEqual(len(numbers), 80, numbers)
        self.assertEqual(numbers, list(range(first + 1, first + 1 + len(numbers))))
        self.assertEqual(capture.getDroppedFrames(), 0)

    def test_frames_beyond_the_queue_are_dropped_counted_and_leave_a_gap(self):
        capture = self.capture_at(200, 5)
        capture.startCapture()
        first = capture.getFrameNumber()
        time.sleep(0.3)
        numbers = self.numbers_waiting(capture)
        self.assertEqual(numbers[:5], list(range(first + 1, first + 6)))
        dropped = capture.getDroppedFrames()
        self.assertGreater(dropped, 0)
        # What came after the full queue shows the dropped frames as a gap.
        capture.nextFrame()
        self.assertGreater(capture.getFrameNumber(), first + 5 + 1)
        self.assertGreaterEqual(capture.getDroppedFrames(), dropped)

    def test_no_queue_keeps_the_newest_frame(self):
        capture = self.capture_at(200, 0)
        self.assertEqual(capture.getQueueLength(), 0)
        capture.startCapture()
        first = capture.getFrameNumber()
        time.sleep(0.2)
        # Some 40 frames came meanwhile; the waits that follow at once see the
        # newest and at most the odd one arriving as they look, not the others.
        numbers = self.numbers_waiting(capture, most=20)
        self.assertTrue(numbers)
        self.assertGreater(numbers[0], first + 5)
        self.assertLess(len(numbers), 20, numbers)
        self.assertEqual(capture.getDroppedFrames(), 0)

    def test_a_new_run_starts_with_an_empty_queue_and_count(self):
        capture = self.capture_at(200, 3)
        capture.startCapture()
        time.sleep(0.2)
        self.assertGreater(capture.getDroppedFrames(), 0)
        capture.stopCapture()
        capture.startCapture()
        self.assertEqual(capture.getFrameNumber(), 1)
        capture.nextFrame()
        self.assertEqual(capture.getFrameNumber(), 2)

    def test_held_frames_never_stall_the_device(self):
        # Every frame in the queue holds its memory; the card keeps delivering.
        capture = self.capture_at(200, 40)
        capture.startCapture()
        deadline = time.time() + 10
        while capture.getDroppedFrames() == 0 and time.time() < deadline:
            time.sleep(0.05)
        numbers = self.numbers_waiting(capture, most=60)
        # The 40 that waited, in order; frames keep coming as the waits free
        # room, after the gap of those dropped.
        self.assertGreaterEqual(len(numbers), 40)
        self.assertEqual(numbers[:40], list(range(numbers[0], numbers[0] + 40)))

    def test_the_length_is_checked_and_kept_while_capturing(self):
        capture = self.capture_at(200, 2)
        for bad in (-1, 65537):
            with self.case(length=bad):
                self.assertRaises(ValueError, capture.setQueueLength, bad)
        self.assertRaises(TypeError, capture.setQueueLength, "2")
        capture.startCapture()
        self.assertOrvelError(
            "DShowVideoCapture::SetQueueLength - Stop capturing before changing the queue length",
            capture.setQueueLength, 4)
        self.assertEqual(capture.getQueueLength(), 2)
        self.assertTrue(capture.isCapturing())


if __name__ == "__main__":
    unittest.main()
