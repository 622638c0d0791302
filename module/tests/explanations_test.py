"""Errors that say what would work: the message stays the engine's, word for
word, while `requested` and `offered` (and on 3.11+ a note) say what was asked
and what the device has."""
import unittest

import Orvel
import scenario

NO_FORMAT = ("DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any "
             "native formats by this device")
NO_INDEX = "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index"
NO_DEVICE = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"


def notes(error):
    return getattr(error, "__notes__", [])


class ExplanationsTest(scenario.TestCase):
    def setUp(self):
        scenario.TestCase.setUp(self)
        self.capture = Orvel.Capture()

    def caught(self, message, call, *args, **kwargs):
        with self.assertRaises(Orvel.error) as caught:
            call(*args, **kwargs)
        self.assertEqual(caught.exception.args, (message,))
        self.assertEqual(str(caught.exception), message)
        return caught.exception

    def assertNoteSays(self, error, *words):
        if not hasattr(error, "add_note"):
            self.assertEqual(notes(error), [])
            return
        self.assertEqual(len(notes(error)), 1, notes(error))
        for word in words:
            self.assertIn(word, notes(error)[0])

    def test_every_error_has_both_attributes(self):
        error = self.caught("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture",
                            self.capture.nextFrame)
        self.assertIsNone(error.requested)
        self.assertIsNone(error.offered)
        self.assertEqual(notes(error), [])

    def test_a_refused_format_names_the_request_and_the_offer(self):
        modes = self.capture.enumerateNativeModes()
        for args, kwargs, requested, words in [
                (((640, 480), 12, "YUY2"), {}, ((640, 480), 12, scenario.YUY2), "640x480 YUY2 at 12 bits"),
                (((800, 600),), {"fourCC": "H264"}, ((800, 600), None, 0x34363248), "800x600 H264"),
                (((640, 480), 8), {"frameRate": 15}, ((640, 480), 8, 0), "15 frames/s")]:
            with self.case(args=args, kwargs=kwargs):
                error = self.caught(NO_FORMAT, self.capture.setFormat, *args, **kwargs)
                self.assertEqual(error.requested, requested)
                self.assertEqual(error.offered, modes)
                self.assertTrue(all(isinstance(mode, Orvel.Mode) for mode in error.offered))
                self.assertNoteSays(error, words, repr(modes[0]), repr(modes[-1]))

    def test_a_refused_position_names_it_and_the_offer(self):
        modes = self.capture.enumerateNativeModes()
        for index in (-1, len(modes)):
            with self.case(index=index):
                error = self.caught(NO_INDEX, self.capture.setNativeFormat, index)
                self.assertEqual(error.requested, index)
                self.assertEqual(error.offered, modes)
                self.assertNoteSays(error, "position %d" % index, "%d: %r" % (len(modes) - 1, modes[-1]))

    def test_a_missing_device_names_the_request_and_lists_the_devices(self):
        for device in ("No Such Camera", 7):
            with self.case(device=device):
                error = self.caught(NO_DEVICE, Orvel.Capture, device=device)
                self.assertEqual(error.requested, device)
                self.assertEqual(error.offered, Orvel.listDeviceInfo())
                self.assertNoteSays(error, repr(device), "Virtual Capture Card")

    def test_a_control_name_in_the_wrong_case_suggests_the_right_one(self):
        names = [control["name"] for control in self.capture.enumerateControls()]
        for call, prefix in [(lambda: self.capture.getControl("exposure"), "GetControl"),
                             (lambda: self.capture.setControl("GAIN", 3), "SetControl")]:
            with self.case(call=prefix):
                with self.assertRaises(Orvel.error) as caught:
                    call()
                error = caught.exception
                self.assertTrue(error.args[0].startswith("DShowVideoCapture::%s - There is no control named "
                                                         % prefix), error.args)
                self.assertEqual(error.offered, names)
                self.assertNoteSays(error, "Did you mean '%s'?" % ("Exposure" if prefix == "GetControl" else "Gain"))
        error = self.caught("DShowVideoCapture::GetControl - There is no control named Shutter",
                            self.capture.getControl, "Shutter")
        self.assertEqual(error.requested, "Shutter")
        if hasattr(error, "add_note"):
            self.assertNotIn("Did you mean", notes(error)[0])

    def test_a_platform_failure_is_not_explained(self):
        scenario.fault("ICaptureGraphBuilder2::RenderStream")
        error = self.caught("DShowVideoCapture::ConnectAllFilters - Could not render stream",
                            self.capture.setNativeFormat, 0)
        self.assertIsNone(error.offered)


if __name__ == "__main__":
    unittest.main()
