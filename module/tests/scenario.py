"""The stand-in platform's scenario and fault interface, reached through ctypes:
the functions are the test library's, attached to the module (testing_library).
On Windows the same names reach the fake capture device instead
(scenario_windows)."""
import contextlib
import ctypes
import os
import signal
import sys
import threading
import time
import unittest

import Orvel
import testing_library

try:
    import faulthandler
except ImportError:  # Python 2
    faulthandler = None

E_FAIL = -2147467259  # 0x80004005 as a signed HRESULT
E_OUTOFMEMORY = -2147024882  # 0x8007000E
EC_ERRORABORT = 0x03
EC_DEVICE_LOST = 0x1F
# What the virtual card's source meets at a chosen sample (set_source_trouble).
TROUBLE_NONE = 0
TROUBLE_NO_SAMPLE_MEMORY = 1
TROUBLE_DEVICE_LOST = 2
TROUBLE_NO_SAMPLE_OBJECT = 3
CAP_VIDEOINFO = 0  # a plain VIDEOINFOHEADER capability (orvel_scenario_add_cap kinds)
CAP_NOT_VIDEO = 1  # a capability that is audio
SMALL_CAP = 3  # the virtual card's 320x240 RGB24 capability: cheap frames
YUY2 = 0x32595559
UYVY = 0x59565955
NV12 = 0x3231564E
I420 = 0x30323449
MJPG = 0x47504A4D
GREY = 0x59455247
H264 = 0x34363248  # a FourCC nothing converts

py3 = sys.version_info[0] >= 3
bytes_type = bytes if py3 else str
# What getFrameAsBuffer returns.
view_type = memoryview if py3 else buffer  # noqa: F821 (Python 2 only)

windows = sys.platform == "win32"

if windows:
    # Windows' own DirectShow with the fake device in place of the stand-in.
    import scenario_windows
    lib = scenario_windows.FakeDeviceLib(testing_library.SIGNATURES)
    CARD_PATH = scenario_windows.CARD_PATH  # the booted card's path in listDeviceInfo
else:
    CARD_PATH = "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card"
    lib = testing_library.load()
# A mode of each kind of pixel format (size/fourcc) that device 0 has in a new
# process, where no scenario was set: what an example run on its own finds.
UNSET_DEVICE_MODES = scenario_windows.UNSET_DEVICE_MODES if windows else \
    ("320x240/YUY2", "640x480/MJPG", "640x480/NV12", "1280x720/UYVY")


def stand_in_only(reason):
    """For a test that needs what only the stand-in shows or does; on Windows it
    skips with the reason."""
    return unittest.skipIf(windows, reason)


# For tests that signal their own process (SIGALRM timers, os.kill).
posix_signals = stand_in_only("sends POSIX signals to its own process")


def send_ctrl_c():
    """What Ctrl-C does to this process, from any thread: SIGINT; on Windows the
    console's handler trips the interpreter's SIGINT as interrupt_main does."""
    if not windows:
        os.kill(os.getpid(), signal.SIGINT)
        return
    try:
        import _thread as thread
    except ImportError:  # Python 2
        import thread
    thread.interrupt_main()


def _soon(test, seconds, alarm, windows_handler):
    """Runs alarm as a SIGALRM handler on POSIX; Windows has no SIGALRM, so
    another thread trips SIGINT there, with windows_handler (when given) as its
    handler meanwhile. Either runs on the main thread, inside whatever it waits in."""
    if not windows:
        previous = signal.signal(signal.SIGALRM, lambda signum, frame: alarm())
        signal.setitimer(signal.ITIMER_REAL, seconds)

        def undo():
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
    else:
        previous = signal.getsignal(signal.SIGINT)
        if windows_handler:
            signal.signal(signal.SIGINT, lambda signum, frame: windows_handler())
        timer = threading.Timer(seconds, send_ctrl_c)
        timer.start()

        def undo():
            timer.cancel()
            timer.join()
            signal.signal(signal.SIGINT, previous)
    test.addCleanup(undo)


def ctrl_c_soon(test, seconds=0.2):
    """Ctrl-C on the main thread `seconds` from now (SIGINT raised by a timer's
    handler there, on POSIX); undone when the test ends."""
    _soon(test, seconds, send_ctrl_c, None)


def handler_soon(test, handler, seconds=0.2):
    """`handler()` on the main thread `seconds` from now, as a signal's handler
    runs; undone when the test ends."""
    _soon(test, seconds, handler, handler)


def _c(text):
    return text.encode("ascii")


def reset():
    """The booted machine with faster, smaller frames: the virtual card at
    320x240 RGB24, paced at 500 frames a second."""
    lib.orvel_scenario_reset()
    lib.orvel_scenario_set_default_cap(0, SMALL_CAP)
    lib.orvel_scenario_set_frame_rate(0, 500)


def fault(call, result=E_FAIL, nth=1):
    """Platform call `call` fails with `result` on its nth call from now (every
    call when nth is 0)."""
    if lib.orvel_fault_set(_c(call), result, nth) != 0:
        raise KeyError(call)


def slow_call(call, milliseconds):
    """Every call of platform call `call` takes `milliseconds` from now."""
    if lib.orvel_fault_set_delay(_c(call), milliseconds) != 0:
        raise KeyError(call)


def set_source_trouble(trouble, nth_sample, device=0):
    """From the next Capture on, the device's source meets `trouble` at its
    nth sample of each start (see TROUBLE_*)."""
    lib.orvel_scenario_set_source_trouble(device, trouble, nth_sample)


def notify(code, param1=0, param2=0):
    """Queues a graph event on the newest graph, as a filter would."""
    if lib.orvel_graph_notify(code, param1, param2) != 0:
        raise RuntimeError("no graph")


def count(call):
    return lib.orvel_call_count(_c(call))


def fault_names():
    names, i = [], 0
    while lib.orvel_fault_name(i) is not None:
        names.append(lib.orvel_fault_name(i).decode("ascii"))
        i += 1
    return names


def total_calls():
    """Every platform call that can fail, summed: unchanged means nothing reached
    the platform."""
    return sum(count(name) for name in fault_names())


def routed_input(output=0):
    return lib.orvel_device_routed_input(0, output)


def last_set_format():
    """(width, height, bits, fourcc) last accepted by IAMStreamConfig::SetFormat,
    or None."""
    values = [ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int(), ctypes.c_uint32(), ctypes.c_uint32(),
              ctypes.c_uint32()]
    if not lib.orvel_device_last_set_format(0, *[ctypes.addressof(v) for v in values]):
        return None
    return tuple(v.value for v in values[:4])


def as_bytes(view):
    """The bytes a buffer object or memoryview shows."""
    return view.tobytes() if isinstance(view, memoryview) else bytes_type(view)


class Heartbeat(object):
    """A thread that wakes every 20 ms; `longest` is the longest it went
    without a beat, which shows how long some call held the interpreter lock."""

    def __init__(self):
        self.longest = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._beat)
        self._thread.daemon = True

    def _beat(self):
        last = time.time()
        while not self._stop.wait(0.02):
            now = time.time()
            self.longest = max(self.longest, now - last)
            last = now

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


class TestCase(unittest.TestCase):
    """Each test starts on the booted machine (see reset)."""

    def setUp(self):
        reset()
        if hasattr(faulthandler, "dump_traceback_later"):
            # A wait that never ends shows where, then ends the run, rather than
            # stalling it; on 2.7 the run's own time limit has to do.
            faulthandler.dump_traceback_later(120, exit=True)

    def tearDown(self):
        if hasattr(faulthandler, "cancel_dump_traceback_later"):
            faulthandler.cancel_dump_traceback_later()
        # 2.7's unittest keeps every test case until the run ends: drop the
        # engine a fixture made, so it does not outlive its test.
        self.__dict__.pop("capture", None)

    @contextlib.contextmanager
    def case(self, **params):
        """One row of a table: a subTest on 3; on 2 the row is named in the failure."""
        if hasattr(self, "subTest"):
            with self.subTest(**params):
                yield
            return
        try:
            yield
        except AssertionError as failure:
            raise AssertionError("%s (case %r)" % (failure, params))

    def open_small(self, fps, queue=0):
        """A capture of the card's small format (SMALL_CAP) paced at `fps`,
        keeping up to `queue` frames; closed when the test ends."""
        lib.orvel_scenario_set_frame_rate(0, fps)
        capture = Orvel.Capture()
        capture.setNativeFormat(SMALL_CAP)
        capture.setQueueLength(queue)
        self.addCleanup(capture.close)
        return capture

    def assertOrvelError(self, message, call, *args):
        with self.assertRaises(Orvel.error) as caught:
            call(*args)
        self.assertEqual(caught.exception.args, (message,))

    @contextlib.contextmanager
    def no_hang(self, seconds=20):
        """Turns a wait that never ends into a failure of the test: the engine's
        waits run signal handlers."""
        if windows:
            # No SIGALRM: a timer thread interrupts the main thread instead.
            with self._no_hang_by_interrupt(seconds):
                yield
            return

        def hung(signum, frame):
            raise AssertionError("still waiting after %s s" % seconds)

        previous = signal.signal(signal.SIGALRM, hung)
        signal.setitimer(signal.ITIMER_REAL, seconds)
        try:
            yield
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)

    @contextlib.contextmanager
    def _no_hang_by_interrupt(self, seconds):
        try:
            import _thread as thread
        except ImportError:  # Python 2
            import thread
        timer = threading.Timer(seconds, thread.interrupt_main)
        timer.start()
        try:
            yield
        except KeyboardInterrupt:
            raise AssertionError("still waiting after %s s" % seconds)
        finally:
            timer.cancel()
