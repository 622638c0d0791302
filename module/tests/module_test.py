"""The module: its namespace, its exception class and the Capture function."""
import gc
import os
import re
import subprocess
import sys
import sysconfig
import unittest

import Orvel
import scenario

# Faults that end the engine's construction, with the message the script sees.
CONSTRUCTION_FAILURES = [
    ("CoCreateInstance(CLSID_FilterGraph)", "DShowVideoCapture::ctor - Could not create FilterGraph"),
    ("CreateEventA", "SampleGrabberCallback::ctor - Could not create an event for synchronization"),
    ("ICaptureGraphBuilder2::RenderStream", "DShowVideoCapture::ConnectAllFilters - Could not render stream"),
]


class ModuleTest(scenario.TestCase):
    def test_namespace(self):
        own = sorted(name for name in dir(Orvel) if not name.startswith("__"))
        self.assertEqual(own, ["Capture", "CaptureType", "Frame", "Mode", "error", "fourcc", "fourccName", "hostTime",
                               "listDeviceInfo", "listDevices", "usePortal", "waitAny", "waitDeviceChange"])
        self.assertIn("Capture(", Orvel.__doc__)
        self.assertIn("device:", Orvel.Capture.__doc__)
        self.assertIn("friendly names", Orvel.listDevices.__doc__)
        for name, words in [("listDeviceInfo", "'path'"), ("hostTime", "monotonic"), ("fourcc", "844715353"),
                            ("fourccName", "'RGB'"), ("waitAny", "timeout"), ("waitDeviceChange", "appears"),
                            ("usePortal", "Camera portal")]:
            self.assertIn(words, getattr(Orvel, name).__doc__, name)
            self.assertIn(name, Orvel.__doc__)
        if scenario.py3:
            self.assertEqual(Orvel.Capture.__text_signature__, "(*args, device=None)")

    def test_help_reaches_the_capture_methods(self):
        import pydoc
        text = pydoc.plain(pydoc.TextDoc().docmodule(Orvel))
        for method in ("startCapture", "nextFrame", "getFrameAsBuffer", "getFrameAsRGB", "enumerateNativeFormats"):
            self.assertIn(method, text)

    def test_error_is_an_exception_class_named_orvel_error(self):
        self.assertTrue(issubclass(Orvel.error, Exception))
        self.assertEqual("%s.%s" % (Orvel.error.__module__, Orvel.error.__name__), "Orvel.error")

    def test_version_is_the_projects(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
        with open(os.path.join(root, "CMakeLists.txt")) as cmake:
            declared = re.search(r"project\(Orvel\s+VERSION\s+([0-9.]+)", cmake.read()).group(1)
        self.assertEqual(Orvel.__version__, declared)
        self.assertIsInstance(Orvel.__version__, str)
        self.assertNotIn("__version__", Orvel.__all__)

    @unittest.skipUnless(sysconfig.get_config_var("Py_GIL_DISABLED"), "for a free-threaded Python")
    def test_free_threaded_python_keeps_the_gil_off(self):
        env = dict(os.environ)
        env.pop("PYTHON_GIL", None)
        process = subprocess.Popen([sys.executable, "-W", "error", "-c", "import sys, Orvel; print(sys._is_gil_enabled())"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        output = process.communicate()[0]
        self.assertEqual((process.returncode, output.strip()), (0, b"False"))

    def test_import_prints_no_warning(self):
        process = subprocess.Popen([sys.executable, "-W", "error", "-c", "import Orvel"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=os.environ.copy())
        output = process.communicate()[0]
        self.assertEqual((process.returncode, output), (0, b""))

    def test_capture_ignores_its_arguments(self):
        for args in [(), (1, "two"), (None,)]:
            with self.case(args=args):
                capture = Orvel.Capture(*args)
                self.assertEqual(type(capture).__name__, "Capture")
                self.assertEqual(capture.getFormat(), ((320, 240), 24, 0))

    def test_capture_type_cannot_be_called(self):
        capture_type = type(Orvel.Capture())
        self.assertRaises(TypeError, capture_type)

    def test_no_device(self):
        scenario.lib.orvel_scenario_clear_devices()
        self.assertOrvelError("DShowVideoCapture::CreateCaptureDevice - Failed to find capture device",
                              Orvel.Capture)
        gc.collect()
        self.assertEqual(scenario.lib.orvel_live_objects(), 0)

    def test_construction_failure_leaves_nothing_behind(self):
        for call, message in CONSTRUCTION_FAILURES:
            with self.case(call=call):
                scenario.reset()
                scenario.fault(call)
                self.assertOrvelError(message, Orvel.Capture)
                gc.collect()
                self.assertEqual(scenario.lib.orvel_live_objects(), 0)
                self.assertEqual(scenario.lib.orvel_com_depth(), 0)

    def test_deallocation_destroys_the_engine(self):
        capture = Orvel.Capture()
        self.assertGreater(scenario.lib.orvel_live_objects(), 0)
        del capture
        gc.collect()
        self.assertEqual(scenario.lib.orvel_live_objects(), 0)
        self.assertEqual(scenario.lib.orvel_com_depth(), 0)

    def test_two_objects_are_two_engines(self):
        first, second = Orvel.Capture(), Orvel.Capture()
        second.setFormat((640, 480), 24)
        self.assertEqual((first.dimensions, second.dimensions), ((320, 240), (640, 480)))


if __name__ == "__main__":
    unittest.main()
