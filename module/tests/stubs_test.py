"""The type stubs: a script that uses the whole API type-checks with mypy."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest


STUBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "Orvel.pyi")
MYPY = shutil.which("mypy") if hasattr(shutil, "which") else None

USES = textwrap.dedent("""
    import decimal
    import Orvel
    from typing import List, Optional, Tuple

    def frames(name: str) -> Tuple[int, float, bytes, memoryview, Optional[bool]]:
        with Orvel.Capture(1, device=name) as c:
            assert isinstance(c, Orvel.CaptureType)
            c.setFormat((640, 480), 24)
            c.setNativeFormat(0)
            formats: List[Tuple[Tuple[int, int], int, int]] = c.enumerateNativeFormats()
            c.routeCrossbar(c.enumerateCrossbarInputs()[0], c.enumerateCrossbarOutputs()[0])
            started: bool = c.startCapture(2.5)
            c.nextFrame()
            came: bool = c.nextFrame(timeout=0.5)
            picture: bytes = c.getFrameAsBGR() + c.getFrameAsRGB() + c.getFrameAsGray()
            shape: Tuple[int, ...] = c.getFrameAsArray(order="GRAY").shape + c.getFrameAsArray().shape
            return (c.getFrameNumber() + c.width + c.dimensions[1] + len(formats) + len(picture) + len(shape),
                    c.getFrameTime(), c.getFrameAsString(), c.getFrameAsBuffer(), started and came)

    devices: List[str] = Orvel.listDevices()

    def frame_objects(c: Orvel.CaptureType) -> Tuple[bytes, float, int]:
        kept: List[Orvel.Frame] = []
        for frame in c.frames(timeout=1.5):
            kept.append(frame)
            array = frame.asArray("RGB", out=c.getFrameAsArray("RGB"))
            assert array.shape and frame.format[0] == (frame.width, frame.height)
            if frame.number > 3:
                c.stopCapture()
        last = c.getFrame()
        picture: bytes = last.asBGR() + last.asRGB() + last.asGray() + last.asJPEG(quality=80) + c.getFrameAsJPEG()
        return picture, last.time + last.hostTime + last.wallTime, last.fourCC + len(kept)

    def modes(c: Orvel.CaptureType) -> float:
        c.setFormat((640, 480), 16, "YUY2", frameRate=15)
        c.setFormat((640, 480), 16, Orvel.fourcc("YUY2"))
        c.setFrameRate(30)
        listed: List[Tuple[Tuple[int, int], int, int, float]] = c.enumerateNativeModes()
        ready: List[Orvel.CaptureType] = Orvel.waitAny([c], timeout=1)
        ready += Orvel.waitAny((c,), timeout=decimal.Decimal("0.5"))
        name: str = Orvel.fourccName(c.fourCC)
        path = Orvel.listDeviceInfo()[0]["path"]
        assert isinstance(path, str) and name and listed and ready
        return c.getFrameRate() + c.getFrameHostTime() - Orvel.hostTime()
    capture = Orvel.Capture(device=0)
    capture.close()
    try:
        Orvel.Capture(device=2)
    except Orvel.error as failure:
        print(failure)
""")

MISUSES = [
    "Orvel.Capture().nextFrame('soon')",
    "Orvel.Capture(device=1.5)",
    "Orvel.Capture().setFormat(640, 480)",
    "x: int = Orvel.Capture().nextFrame()",
    "Orvel.Capture().width = 3",
    "Orvel.Capture().setFormat((640, 480), 16, 0, 30)",
    "Orvel.waitAny(Orvel.Capture())",
    "x: str = Orvel.fourcc('YUY2')",
    "Orvel.Capture().getFrameAsArray(3)",
    "x: str = Orvel.Capture().getFrameAsRGB()",
    "Orvel.Capture().getFrameAsArray('BGRA')",
    "Orvel.Capture().getFrame().asArray(order='rgb')",
    "x: str = Orvel.Capture().getFrame().number",
    "Orvel.Capture().getFrameAsJPEG('high')",
    "Orvel.Capture().getFrame().time = 1.0",
    "x: int = next(Orvel.Capture().frames()).time",
    "Orvel.Capture().frames('soon')",
]

CONTROLS = textwrap.dedent("""
    import Orvel
    from typing import List

    c = Orvel.Capture()
    names: List[str] = [control["name"] for control in c.enumerateControls() if control["canAuto"]]
    lowest: int = min(control["min"] + control["step"] for control in c.enumerateControls())
    value, automatic = c.getControl("Exposure")
    c.setControl("Exposure", value + 1)
    c.setControl("Focus", auto=True)
    c.setControl(name="Gain", value=3, auto=automatic)
""")

CONTROL_MISUSES = [
    "Orvel.Capture().setControl('Gain', '3')",
    "x: str = Orvel.Capture().enumerateControls()[0]['min']",
    "Orvel.Capture().getControl(3)",
]

BUFFER = ("import Orvel\nview: memoryview = memoryview(Orvel.Capture())\n"
          "frame: memoryview = memoryview(Orvel.Capture().getFrame())\n")


@unittest.skipUnless(MYPY and sys.version_info >= (3, 7), "needs mypy (Debian's mypy package) and Python 3.7+")
class StubsTest(unittest.TestCase):
    def check(self, source):
        """mypy's exit code and output for `source`, against the stubs alone."""
        scratch = tempfile.mkdtemp()
        try:
            shutil.copy(STUBS, os.path.join(scratch, "Orvel.pyi"))
            script = os.path.join(scratch, "script.py")
            with open(script, "w") as f:
                f.write(source)
            env = dict(os.environ, MYPYPATH=scratch)
            env.pop("PYTHONPATH", None)  # the built module must not stand in for the stubs
            process = subprocess.Popen([MYPY, "--strict", "--no-incremental", "--cache-dir", os.devnull,
                                        "--python-version", "%d.%d" % sys.version_info[:2], script],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
            output = process.communicate()[0].decode("utf-8", "replace")
            return process.returncode, output
        finally:
            shutil.rmtree(scratch)

    def test_the_whole_api_type_checks(self):
        code, output = self.check(USES)
        self.assertEqual(code, 0, output)

    def test_misuses_are_caught(self):
        code, output = self.check("import Orvel\n" + "\n".join(MISUSES) + "\n")
        for number, line in enumerate(MISUSES, 2):
            self.assertIn("script.py:%d: error" % number, output, line)

    def test_controls_type_check_and_their_misuses_are_caught(self):
        code, output = self.check(CONTROLS)
        self.assertEqual(code, 0, output)
        code, output = self.check("import Orvel\n" + "\n".join(CONTROL_MISUSES) + "\n")
        for number, line in enumerate(CONTROL_MISUSES, 2):
            self.assertIn("script.py:%d: error" % number, output, line)

    def test_memoryview_of_a_capture(self):
        # Typeshed names a buffer protocol only from mypy 1.5 on; before, it
        # lists the standard library's buffer types and nothing else can pass.
        code, output = self.check("from collections.abc import Buffer\n")
        if code != 0:
            self.skipTest("this mypy's typeshed predates the buffer protocol (collections.abc.Buffer)")
        code, output = self.check(BUFFER)
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
