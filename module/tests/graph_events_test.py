"""Trouble in the source ends a wait: no memory for a frame, a lost device, a
streaming thread that cannot start."""
import unittest

import Orvel
import scenario

LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"


class SourceTroubleTest(scenario.TestCase):
    def wait_for_trouble(self, capture, exception):
        with self.no_hang():
            with self.assertRaises(exception) as caught:
                for _ in range(100):
                    capture.nextFrame()
        return caught.exception

    def test_each_kind_ends_the_wait_and_stops_capturing(self):
        cases = [
            ("no sample memory", scenario.TROUBLE_NO_SAMPLE_MEMORY, MemoryError, None),
            ("no memory for the sample object", scenario.TROUBLE_NO_SAMPLE_OBJECT, MemoryError, None),
            ("device lost", scenario.TROUBLE_DEVICE_LOST, Orvel.error, LOST),
        ]
        for name, trouble, exception, message in cases:
            with self.case(trouble=name):
                scenario.reset()
                scenario.set_source_trouble(trouble, 3)
                capture = Orvel.Capture()
                capture.startCapture()
                caught = self.wait_for_trouble(capture, exception)
                if message is not None:
                    self.assertEqual(caught.args, (message,))
                self.assertEqual(capture.isCapturing(), 0)
                self.assertEqual(scenario.lib.orvel_graph_is_running(), 0)
                self.assertOrvelError("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture",
                                      capture.nextFrame)
                # A new start works, up to the same trouble.
                capture.startCapture()
                self.assertEqual(capture.isCapturing(), 1)
                self.assertEqual(len(capture.getFrameAsString()), 320 * 240 * 3)
                del capture

    def test_an_error_event_names_itself_and_its_result(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture = Orvel.Capture()
        capture.startCapture()
        scenario.notify(scenario.EC_ERRORABORT, -2147024865)  # 0x8007001F
        with self.no_hang():
            self.assertOrvelError(
                "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_ERRORABORT (0x8007001F)",
                capture.nextFrame)
        self.assertEqual(capture.isCapturing(), 0)

    def test_a_streaming_thread_that_cannot_start(self):
        capture = Orvel.Capture()
        scenario.fault("StreamingThread::Start")
        self.assertOrvelError("DShowVideoCapture::StartCapture - Failed to start the filter graph",
                              capture.startCapture)
        self.assertEqual(capture.isCapturing(), 0)
        capture.startCapture()
        self.assertEqual(capture.isCapturing(), 1)


if __name__ == "__main__":
    unittest.main()
