"""The type stubs: a script that uses the whole API type-checks with mypy (and
pyright where it is installed), and so do the examples."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest


STUBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "Orvel.pyi")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "examples")
MYPY = shutil.which("mypy") if hasattr(shutil, "which") else None
PYRIGHT = shutil.which("pyright") if hasattr(shutil, "which") else None


def checker_python():
    """The Python that mypy itself runs on (its script's interpreter line),
    whose packages (numpy's stubs) the checks see; None if it cannot be read."""
    try:
        with open(MYPY) as script:
            line = script.readline()
    except (IOError, OSError, TypeError):
        return None
    python = line[2:].strip().split()[0] if line.startswith("#!") and line[2:].strip() else None
    return python if python and os.path.exists(python) else None


CHECKER_PYTHON = checker_python() if MYPY else None
HAS_NUMPY = CHECKER_PYTHON is not None and subprocess.call(
    [CHECKER_PYTHON, "-c", "import numpy.typing"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT) == 0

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
        listed: List[Orvel.Mode] = c.enumerateNativeModes()
        first: Tuple[Tuple[int, int], int, int, float] = listed[0]
        (width, height), bits, code, rate = listed[0]
        label: str = listed[0].fourCCName + Orvel.fourccName(code, bits) + Orvel.fourccName(0)
        c.setFormat((width, height), fourCC="MJPG")
        c.setFormat((width, height), None, "YUY2", frameRate=rate)
        c.setFormat((width, height), bitsPerPixel=bits, fourCC=code)
        assert first and label and listed[0].topDown == (listed[0].height < 0) and listed[0].width
        ready: List[Orvel.CaptureType] = Orvel.waitAny([c], timeout=1)
        ready += Orvel.waitAny((c,), timeout=decimal.Decimal("0.5"))
        name: str = Orvel.fourccName(c.fourCC)
        path = Orvel.listDeviceInfo()[0]["path"]
        assert isinstance(path, str) and name and listed and ready
        return c.getFrameRate() + c.getFrameHostTime() - Orvel.hostTime()
    def queue(c: Orvel.CaptureType) -> int:
        c.setQueueLength(90)
        return c.getQueueLength() + c.getDroppedFrames()

    async def waits(c: Orvel.CaptureType) -> Optional[bool]:
        await c.nextFrameAsync()
        async for frame in c.framesAsync(timeout=1):
            assert frame
        return await c.nextFrameAsync(timeout=0.5)

    def refused(c: Orvel.CaptureType) -> None:
        try:
            c.setFormat((640, 480), 12)
        except Orvel.error as failure:
            assert failure.requested is not None and failure.offered
            for mode in failure.offered:
                print(mode)

    def arrays(c: Orvel.CaptureType) -> int:
        import numpy
        picture = c.getFrameAsArray("RGB")
        values: numpy.uint8 = picture[0, 0, 0]
        return int(values) + picture.shape[0]
    info = Orvel.listDeviceInfo()[0]
    named: str = info["name"]
    virtual: bool = info["virtual"]
    Orvel.usePortal(False, timeout=5.0)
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
    "Orvel.Capture().getFrameAsArray('bgr')",
    "Orvel.Capture().setFormat((640, 480))",
    "x: str = Orvel.Capture().enumerateNativeModes()[0].width",
    "x: bytes = Orvel.Capture().getFrameAsArray()",
    "Orvel.Capture().setQueueLength('90')",
    "x: int = Orvel.listDeviceInfo()[0]['name']",
    "x: str = Orvel.fourccName(0, '24')",
    "x: None = Orvel.Capture().nextFrameAsync(timeout=1)",
    "Orvel.usePortal(True, timeout='soon')",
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


def run_checker(command, scratch):
    env = dict(os.environ, MYPYPATH=scratch)
    env.pop("PYTHONPATH", None)  # the built module must not stand in for the stubs
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=scratch)
    output = process.communicate()[0].decode("utf-8", "replace")
    return process.returncode, output


def mypy_command(strict=True):
    # numpy's own stubs are written for 3.8 and newer.
    version = max(sys.version_info[:2], (3, 8))
    command = [MYPY, "--no-incremental", "--cache-dir", os.devnull, "--python-version", "%d.%d" % version,
               "--python-executable", CHECKER_PYTHON]
    return command + (["--strict"] if strict else [])


@unittest.skipUnless(MYPY and sys.version_info >= (3, 7) and HAS_NUMPY,
                     "needs mypy (Debian's mypy package) with numpy's stubs (python3-numpy), and Python 3.7+")
class StubsTest(unittest.TestCase):
    def check(self, source):
        """mypy's exit code and output for `source`, against the stubs alone."""
        scratch = tempfile.mkdtemp()
        try:
            shutil.copy(STUBS, os.path.join(scratch, "Orvel.pyi"))
            script = os.path.join(scratch, "script.py")
            with open(script, "w") as f:
                f.write(source)
            return run_checker(mypy_command() + [script], scratch)
        finally:
            shutil.rmtree(scratch)

    def test_the_examples_type_check(self):
        scratch = tempfile.mkdtemp()
        try:
            shutil.copy(STUBS, os.path.join(scratch, "Orvel.pyi"))
            examples = [os.path.join(EXAMPLES, name) for name in sorted(os.listdir(EXAMPLES)) if name.endswith(".py")]
            # OpenCV and PyAV are optional peers without stubs of their own.
            code, output = run_checker(mypy_command(strict=False) + ["--ignore-missing-imports"] + examples, scratch)
            self.assertEqual(code, 0, output)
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



@unittest.skipUnless(PYRIGHT and HAS_NUMPY and sys.version_info >= (3, 7),
                     "needs pyright (npm's pyright package) and numpy's stubs")
class PyrightTest(unittest.TestCase):
    """pyright reads the same stubs as mypy does, with its own rules."""

    def check(self, sources):
        scratch = tempfile.mkdtemp()
        try:
            shutil.copy(STUBS, os.path.join(scratch, "Orvel.pyi"))
            names = []
            for name, source in sources:
                names.append(name)
                with open(os.path.join(scratch, name), "w") as f:
                    f.write(source)
            with open(os.path.join(scratch, "pyrightconfig.json"), "w") as f:
                f.write('{"pythonVersion": "%d.%d", "reportMissingModuleSource": false, '
                        '"reportMissingImports": false}' % max(sys.version_info[:2], (3, 8)))
            return run_checker([PYRIGHT, "--pythonpath", CHECKER_PYTHON] + names, scratch)
        finally:
            shutil.rmtree(scratch)

    def test_the_whole_api_and_the_examples_type_check(self):
        sources = [("script.py", USES), ("controls_script.py", CONTROLS)]
        for name in sorted(os.listdir(EXAMPLES)):
            if name.endswith(".py"):
                with open(os.path.join(EXAMPLES, name)) as f:
                    sources.append((name, f.read()))
        code, output = self.check(sources)
        self.assertEqual(code, 0, output)

    def test_misuses_are_caught(self):
        code, output = self.check([("script.py", "import Orvel\n" + "\n".join(MISUSES) + "\n")])
        for number, line in enumerate(MISUSES, 2):
            self.assertIn("script.py:%d:" % number, output, line)


if __name__ == "__main__":
    unittest.main()
