"""The Capture object: attributes, method lookup, argument checking and its own
buffer interface."""
import ctypes
import unittest

import Orvel
import scenario

# Each attribute and the getter that must agree with it.
ATTRIBUTES = [
    ("width", "getWidth", 320),
    ("height", "getHeight", 240),
    ("dimensions", "getDimensions", (320, 240)),
    ("bitsPerPixel", "getBitsPerPixel", 24),
    ("fourCC", "getFourCC", 0),
]

ATTRIBUTES_BY_NAME = [(name, getter) for name, getter, _ in ATTRIBUTES]

NOT_ATTRIBUTES = ["Width", "WIDTH", "width ", " width", "fourcc", "dimension", "getwidth", "getWidth ", "error"]

NO_ARGUMENTS = ["getWidth", "getHeight", "getDimensions", "getBitsPerPixel", "getFourCC", "getFormat",
                "enumerateNativeFormats", "enumerateCrossbarInputs", "enumerateCrossbarOutputs",
                "stopCapture", "isCapturing", "getFrameAsString", "getFrameAsBuffer", "close",
                "getFrameTime", "getFrameNumber", "__enter__", "getFrameHostTime", "enumerateNativeModes",
                "getFrameRate", "getFrame"]

# The waits take at most a timeout; wrong values are in frames_test.
WAITS = ["startCapture", "nextFrame"]

# The method table, in its order.
METHODS = ["getWidth", "getHeight", "getDimensions", "getBitsPerPixel", "getFourCC", "getFormat",
           "enumerateNativeFormats", "setNativeFormat", "setFormat", "enumerateCrossbarInputs",
           "enumerateCrossbarOutputs", "routeCrossbar", "startCapture", "stopCapture", "isCapturing",
           "nextFrame", "getFrameAsString", "getFrameAsBuffer"]
# Added after them, in this order (each file's table after the last).
NEW_METHODS = ["getFrameTime", "getFrameNumber", "getFrameHostTime", "getFrameAsBGR", "getFrameAsRGB",
               "getFrameAsGray", "getFrameAsArray", "close", "__enter__", "__exit__", "enumerateControls",
               "getControl", "setControl", "enumerateNativeModes", "getFrameRate", "setFrameRate", "getFrame",
               "frames", "getFrameAsJPEG", "setQueueLength", "getQueueLength", "getDroppedFrames", "nextFrameAsync",
               "framesAsync", "reopen"]

# Argument lists that PyArg_ParseTuple refuses, besides one argument to the
# methods that take none.
BAD_ARGUMENTS = [(name, (1,)) for name in NO_ARGUMENTS] + [(name, (1, 2)) for name in WAITS] + [
    ("__exit__", (1, 2, 3, 4)),
    ("setNativeFormat", ()),
    ("setFrameRate", ()),
    ("setFrameRate", (30, 1)),
    ("setNativeFormat", ("0",)),
    ("setNativeFormat", (0, 1)),
    ("setFormat", (640, 480, 24)),
    ("setFormat", ((640, 480),)),
    ("setFormat", ((640,), 24)),
    ("setFormat", ((640, 480, 1), 24)),
    ("setFormat", ((640, "480"), 24)),
    ("setFormat", ((640, 480), 24, 0, 0)),
    ("routeCrossbar", ()),
    ("routeCrossbar", ("S-Video",)),
    ("routeCrossbar", ("S-Video", 12)),
    ("routeCrossbar", (3, "Video Decoder")),
    ("routeCrossbar", ("S-Video", "Video Decoder", "x")),
]


class AttributeTest(scenario.TestCase):
    def setUp(self):
        super(AttributeTest, self).setUp()
        self.capture = Orvel.Capture()

    def test_attributes_equal_their_getters(self):
        for attribute, getter, expected in ATTRIBUTES:
            with self.case(attribute=attribute):
                value = getattr(self.capture, attribute)
                self.assertEqual(value, expected)
                self.assertEqual(value, getattr(self.capture, getter)())
                self.assertEqual(type(value), type(expected))

    def test_format_tuple(self):
        capture = self.capture
        self.assertEqual(capture.getFormat(), (capture.getDimensions(), capture.getBitsPerPixel(),
                                               capture.getFourCC()))
        self.assertEqual(capture.dimensions, (capture.width, capture.height))

    def test_attributes_follow_the_format(self):
        self.capture.setFormat((1280, 720), 16, scenario.YUY2)
        self.assertEqual((self.capture.dimensions, self.capture.bitsPerPixel, self.capture.fourCC),
                         ((1280, 720), 16, scenario.YUY2))

    def test_other_names_raise_attribute_error(self):
        for name in NOT_ATTRIBUTES:
            with self.case(name=name):
                self.assertRaises(AttributeError, getattr, self.capture, name)

    def test_attributes_cannot_be_assigned(self):
        for name in [attribute for attribute, _, _ in ATTRIBUTES] + ["getWidth", "other"]:
            with self.case(name=name):
                self.assertRaises((AttributeError, TypeError), setattr, self.capture, name, 1)
        self.assertEqual(self.capture.width, 320)

    def test_method_table(self):
        table = [name for name in vars(type(self.capture)) if name in METHODS + NEW_METHODS]
        if scenario.py3:
            self.assertEqual(table, METHODS + NEW_METHODS)
        else:  # a type's dict has no order on 2; __methods__ lists the table sorted
            self.assertEqual(sorted(table), sorted(METHODS + NEW_METHODS))
            self.assertEqual(self.capture.__methods__, sorted(METHODS + NEW_METHODS))

    def test_help_shows_arguments_result_and_errors(self):
        for name in METHODS + NEW_METHODS:
            with self.case(method=name):
                method = getattr(Orvel.CaptureType, name)
                self.assertTrue(method.__doc__)
                if scenario.py3:  # the signature line becomes __text_signature__
                    self.assertTrue(method.__text_signature__.startswith("($self"), name)
                else:
                    self.assertTrue(method.__doc__.startswith(name + "("), method.__doc__)
        self.assertIn("timeout", self.capture.nextFrame.__doc__)
        self.assertIn("Raises Orvel.error", self.capture.setFormat.__doc__)
        self.assertIn("width", Orvel.CaptureType.__doc__)
        if scenario.py3:
            import inspect
            self.assertEqual(str(inspect.signature(self.capture.setFormat)),
                             "(dimensions, /, bitsPerPixel=None, fourCC=0, *, frameRate=None)")
            self.assertEqual(str(inspect.signature(self.capture.nextFrame)), "(timeout=None)")

    def test_attributes_are_listed_and_documented(self):
        listed = dir(self.capture)
        for name, _, _ in ATTRIBUTES:
            with self.case(attribute=name):
                self.assertIn(name, listed)
                self.assertTrue(getattr(Orvel.CaptureType, name).__doc__)
        self.assertTrue(set(METHODS) <= set(listed))

    def test_repr_shows_device_format_and_state(self):
        self.assertEqual(repr(self.capture), "<Capture 'Virtual Capture Card' 320x240 24-bit RGB, not capturing>")
        self.capture.setFormat((640, 480), 16, scenario.YUY2)
        self.capture.startCapture()
        self.assertEqual(repr(self.capture), "<Capture 'Virtual Capture Card' 640x480 16-bit YUY2, capturing>")

    def test_after_a_failed_reconfiguration_repr_says_not_connected(self):
        self.capture.startCapture()
        self.assertRaises(Orvel.error, self.capture.setFormat, (320, 240), 12)
        self.assertEqual(repr(self.capture), "<Capture 'Virtual Capture Card' 320x240 24-bit RGB, not connected>")
        # The getters give the last connection's format.
        self.assertEqual(self.capture.getFormat(), ((320, 240), 24, 0))
        self.assertEqual((self.capture.width, self.capture.height), (320, 240))
        self.assertEqual(self.capture.isCapturing(), 0)
        self.assertRaises(Orvel.error, self.capture.startCapture)
        self.assertIn("not connected>", repr(self.capture))
        self.capture.setFormat((640, 480), 16, scenario.YUY2)
        self.assertEqual(repr(self.capture), "<Capture 'Virtual Capture Card' 640x480 16-bit YUY2, not capturing>")

    def test_type_is_reachable(self):
        self.assertIsInstance(self.capture, Orvel.CaptureType)
        self.assertIs(type(self.capture), Orvel.CaptureType)
        self.assertEqual(Orvel.CaptureType.__name__, "Capture")

    def test_type_is_named_in_the_module(self):
        self.assertEqual("%s.%s" % (type(self.capture).__module__, type(self.capture).__name__), "Orvel.Capture")
        self.assertIn("'Orvel.Capture'", repr(Orvel.CaptureType))
        import pydoc
        self.assertIn("class Capture in module Orvel", pydoc.plain(pydoc.render_doc(Orvel.CaptureType)))
        # The type stays closed: no instances from it, no attributes set on it, no subclasses.
        for attempt in (lambda: Orvel.CaptureType(), lambda: setattr(Orvel.CaptureType, "extra", 1),
                        lambda: type("Sub", (Orvel.CaptureType,), {})):
            self.assertRaises(TypeError, attempt)

    def test_methods_are_bound(self):
        method = self.capture.getWidth
        self.assertIs(method.__self__, self.capture)
        self.assertEqual(method(), 320)


class ArgumentTest(scenario.TestCase):
    def test_bad_arguments_raise_type_error_and_call_nothing(self):
        capture = Orvel.Capture()
        for name, args in BAD_ARGUMENTS:
            with self.case(method=name, args=args):
                before = scenario.total_calls()
                self.assertRaises(TypeError, getattr(capture, name), *args)
                self.assertEqual(scenario.total_calls(), before)
                self.assertEqual(capture.isCapturing(), 0)

    def test_next_frame_with_a_bad_argument_does_not_wait(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 1)  # one frame per run, then nothing
        capture = Orvel.Capture()
        capture.startCapture()
        with self.no_hang():
            self.assertRaises(TypeError, capture.nextFrame, "1")


class BufferInterfaceTest(scenario.TestCase):
    def setUp(self):
        super(BufferInterfaceTest, self).setUp()
        self.capture = Orvel.Capture()

    def test_not_capturing(self):
        # The address is asked first, so its message is the one raised.
        message = "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture"
        self.assertOrvelError(message, memoryview, self.capture)
        if not scenario.py3:
            self.assertOrvelError(message, str, buffer(self.capture))  # noqa: F821

    def test_current_frame(self):
        capture = self.capture
        capture.startCapture()
        view = memoryview(capture)
        self.assertTrue(view.readonly)
        self.assertEqual(view.tobytes(), capture.getFrameAsString())
        if not scenario.py3:
            self.assertEqual(str(buffer(capture)), capture.getFrameAsString())  # noqa: F821
        capture.nextFrame()
        later = memoryview(capture)
        self.assertEqual(later.tobytes(), capture.getFrameAsString())
        self.assertNotEqual(later.tobytes(), view.tobytes())

    def test_no_writable_export(self):
        self.capture.startCapture()
        self.assertRaises((BufferError, TypeError), ctypes.c_char.from_buffer, self.capture)
        view = memoryview(self.capture)
        with self.assertRaises(TypeError):
            view[0:1] = b"x"


if __name__ == "__main__":
    unittest.main()
