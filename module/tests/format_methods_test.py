"""Formats and the crossbar: listing and choosing native formats, asking for a
size, listing crossbar pins by connector name and routing by name."""
import unittest

import Orvel
import scenario

YUY2 = scenario.YUY2
MJPG, NV12, I420, UYVY = scenario.MJPG, scenario.NV12, scenario.I420, scenario.UYVY

# The virtual card's capabilities, in index order.
CARD_FORMATS = [
    ((640, 480), 24, 0), ((1920, 1080), 16, YUY2), ((1280, 720), 24, 0), ((320, 240), 24, 0),
    ((1920, 1080), 24, 0), ((640, 480), 32, 0), ((1280, 720), 32, 0), ((320, 240), 32, 0),
    ((640, 480), 16, YUY2), ((1280, 720), 16, YUY2), ((320, 240), 16, YUY2),
    ((640, 480), 24, MJPG), ((1280, 720), 24, MJPG), ((1920, 1080), 24, MJPG), ((640, 480), 12, NV12),
    ((1280, 720), 12, NV12), ((640, 480), 12, I420), ((320, 240), 12, I420), ((640, 480), 16, UYVY),
    ((1280, 720), 16, UYVY),
]

# setFormat's argument forms and what the device is asked for.
SET_FORMAT_FORMS = [
    (((640, 480), 24), (640, 480, 24, 0)),
    (([640, 480], 24), (640, 480, 24, 0)),
    (((640, 480), 16, YUY2), (640, 480, 16, YUY2)),
    (((336, 248), 32, 0), (336, 248, 32, 0)),  # the size asked, not the nearest native one
]

# (input name, output name, message): names match exactly or not at all.
UNKNOWN_NAMES = [
    ("s-video", "Video Decoder", "could not find desired input"),
    ("S-Video ", "Video Decoder", "could not find desired input"),
    ("", "Video Decoder", "could not find desired input"),
    ("S-Video", "video decoder", "could not find desired output"),
    ("S-Video", "Video Decoder ", "could not find desired output"),
    ("S-Video", "S-Video", "could not find desired output"),
]

PHYSCONN_VIDEO_COMPOSITE = 2
PHYSCONN_VIDEO_SVIDEO = 3
PHYSCONN_VIDEO_DECODER = 12


class NativeFormatTest(scenario.TestCase):
    def setUp(self):
        super(NativeFormatTest, self).setUp()
        self.capture = Orvel.Capture()

    def test_native_formats(self):
        formats = self.capture.enumerateNativeFormats()
        self.assertEqual(formats, CARD_FORMATS)
        self.assertEqual(type(formats), list)
        self.assertTrue(all(type(value) is int for (w, h), b, f in formats for value in (w, h, b, f)))

    def test_no_usable_format_gives_empty_list(self):
        scenario.lib.orvel_scenario_set_caps_size(0, 64)
        self.assertEqual(Orvel.Capture().enumerateNativeFormats(), [])

    def test_set_native_format(self):
        for index in [0, 9, scenario.SMALL_CAP]:
            with self.case(index=index):
                self.assertIsNone(self.capture.setNativeFormat(index))
                self.assertEqual(self.capture.getFormat(), CARD_FORMATS[index])

    def test_set_native_format_out_of_range(self):
        for index in [-1, len(CARD_FORMATS)]:
            with self.case(index=index):
                self.assertOrvelError(
                    "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified "
                    "index", self.capture.setNativeFormat, index)
                self.assertEqual(self.capture.getFormat(), CARD_FORMATS[scenario.SMALL_CAP])

    def test_an_index_means_the_same_with_or_without_a_listing(self):
        # A capability that is not video comes first: it is not listed, and an
        # index counts the list either way.
        scenario.lib.orvel_scenario_clear_caps(0)
        scenario.lib.orvel_scenario_add_cap(0, scenario.CAP_NOT_VIDEO, 640, 480, 24, 0, 333333)
        scenario.lib.orvel_scenario_add_cap(0, 0, 320, 240, 24, 0, 333333)
        scenario.lib.orvel_scenario_add_cap(0, 0, 640, 480, 24, 0, 333333)
        scenario.lib.orvel_scenario_set_default_cap(0, 1)
        for listed_first in [False, True]:
            with self.case(listed_first=listed_first):
                capture = Orvel.Capture()
                if listed_first:
                    self.assertEqual(capture.enumerateNativeFormats(), [((320, 240), 24, 0), ((640, 480), 24, 0)])
                capture.setNativeFormat(1)
                self.assertEqual(capture.getFormat(), ((640, 480), 24, 0))
                capture.setNativeFormat(0)
                self.assertEqual(capture.getFormat(), ((320, 240), 24, 0))
                self.assertOrvelError(
                    "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified "
                    "index", capture.setNativeFormat, 2)
                capture.close()

    def test_set_format_argument_forms(self):
        for args, requested in SET_FORMAT_FORMS:
            with self.case(args=args):
                self.assertIsNone(self.capture.setFormat(*args))
                self.assertEqual(scenario.last_set_format(), requested)
                self.assertEqual(self.capture.getFormat(), (requested[:2],) + requested[2:])

    def test_set_format_without_such_format(self):
        for args in [((640, 480), 12), ((640, 480), 24, YUY2)]:
            with self.case(args=args):
                self.assertOrvelError(
                    "DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any "
                    "native formats by this device", self.capture.setFormat, *args)


class CrossbarTest(scenario.TestCase):
    def test_card_crossbar(self):
        capture = Orvel.Capture()
        self.assertEqual(capture.enumerateCrossbarInputs(), ["Video Tuner", "Video Composite", "S-Video"])
        self.assertEqual(capture.enumerateCrossbarOutputs(), ["Video Decoder"])
        self.assertTrue(all(type(name) is str for name in capture.enumerateCrossbarInputs()))
        takes_apart, connects = scenario.count("IGraphBuilder::EnumFilters"), \
            scenario.count("ICaptureGraphBuilder2::RenderStream")
        self.assertIsNone(capture.routeCrossbar("S-Video", "Video Decoder"))
        self.assertEqual(scenario.routed_input(), 2)
        # Its own two listings, then the engine's three rebuilds.
        self.assertEqual(scenario.count("IGraphBuilder::EnumFilters") - takes_apart, 5)
        self.assertEqual(scenario.count("ICaptureGraphBuilder2::RenderStream") - connects, 5)
        capture.routeCrossbar("Video Tuner", "Video Decoder")
        self.assertEqual(scenario.routed_input(), 0)

    def test_names_match_exactly(self):
        capture = Orvel.Capture()
        capture.routeCrossbar("Video Composite", "Video Decoder")
        for input_name, output_name, message in UNKNOWN_NAMES:
            with self.case(input=input_name, output=output_name):
                routes = scenario.count("IAMCrossbar::Route")
                self.assertOrvelError(message, capture.routeCrossbar, input_name, output_name)
                self.assertEqual(scenario.count("IAMCrossbar::Route"), routes)
                self.assertEqual(scenario.routed_input(), 1)

    def test_the_first_pin_of_a_name_is_routed(self):
        scenario.lib.orvel_scenario_clear_crossbar_pins(0)
        for code in [PHYSCONN_VIDEO_COMPOSITE, 0, PHYSCONN_VIDEO_COMPOSITE, 14, PHYSCONN_VIDEO_SVIDEO]:
            scenario.lib.orvel_scenario_add_crossbar_input(0, code, 0)
        scenario.lib.orvel_scenario_add_crossbar_output(0, PHYSCONN_VIDEO_DECODER, 0)
        capture = Orvel.Capture()
        self.assertEqual(capture.enumerateCrossbarInputs(),
                         ["Video Composite", "Unknown Type", "Video Composite", "Unknown Type", "S-Video"])
        for name, pin in [("Unknown Type", 1), ("Video Composite", 0), ("S-Video", 4)]:
            with self.case(name=name):
                capture.routeCrossbar(name, "Video Decoder")
                self.assertEqual(scenario.routed_input(), pin)

    def test_no_crossbar(self):
        scenario.lib.orvel_scenario_set_crossbar(0, 0)
        capture = Orvel.Capture()
        self.assertEqual((capture.enumerateCrossbarInputs(), capture.enumerateCrossbarOutputs()), ([], []))
        self.assertOrvelError("could not find desired input", capture.routeCrossbar, "S-Video", "Video Decoder")

    def test_crossbar_calls_after_a_failed_render_connect_again(self):
        for name, call, result in [
                ("enumerateCrossbarInputs", lambda c: c.enumerateCrossbarInputs(),
                 ["Video Tuner", "Video Composite", "S-Video"]),
                ("enumerateCrossbarOutputs", lambda c: c.enumerateCrossbarOutputs(), ["Video Decoder"]),
                ("routeCrossbar", lambda c: c.routeCrossbar("S-Video", "Video Decoder"), None)]:
            with self.case(call=name):
                scenario.reset()
                capture = Orvel.Capture()
                scenario.fault("ICaptureGraphBuilder2::RenderStream")
                self.assertOrvelError("DShowVideoCapture::ConnectAllFilters - Could not render stream",
                                      capture.setFormat, (640, 480), 24)
                # Rendering fails again: the render message, not "no such input".
                scenario.fault("ICaptureGraphBuilder2::RenderStream")
                self.assertOrvelError("DShowVideoCapture::ConnectAllFilters - Could not render stream", call, capture)
                self.assertEqual(call(capture), result)
                self.assertEqual(scenario.lib.orvel_graph_is_connected(), 1)
                if name == "routeCrossbar":
                    self.assertEqual(scenario.routed_input(), 2)
                capture.startCapture()
                self.assertEqual(capture.getFormat(), ((640, 480), 24, 0))

    def test_pin_count_failure(self):
        capture = Orvel.Capture()
        scenario.fault("IAMCrossbar::get_PinCounts")
        self.assertOrvelError("DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts",
                              capture.enumerateCrossbarInputs)
        self.assertEqual(capture.enumerateCrossbarInputs(), ["Video Tuner", "Video Composite", "S-Video"])


if __name__ == "__main__":
    unittest.main()
