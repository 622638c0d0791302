"""Eight threads at once, for SECONDS (default 20): first all on one Capture
object, then each on its own, each thread calling twenty operations in turn
(reads of the cached format, waits, frame copies and views, conversions,
reconfigurations, repr, and on its own object close and reopen); last, seven
threads reading an object while the eighth closes it. Every frame read
must have the size of the format it was read in, and once every object is gone
the stand-in must hold no object and no frame memory. Then, on 3.6 and newer,
eight threads each run an asyncio event loop that awaits the frames of two
shared objects and of one of its own, cancelling some waits, breaking off some
iterations and restarting, closing and reopening its own object (a quarter of
SECONDS more). Meant for a free-threaded Python with the GIL off; runs on any
Python 3.

    python3.13t free_threading_stress.py [SECONDS]
"""
from __future__ import print_function

import gc
import random
import sys
import threading
import time

import Orvel
import scenario

THREADS = 8
SIZES = [(320, 240), (640, 480)]


def frame_size(capture):
    (width, height), bits, fourcc = capture.getFormat()
    return width * abs(height) * bits // 8


def checked_frame(capture, read):
    """A frame read with `read`, checked against the format around it: its size
    is the format's whenever the format did not change meanwhile."""
    before = capture.getFormat()
    data = read()
    if capture.getFormat() == before:
        (width, height), bits, _ = before
        if len(data) != width * abs(height) * bits // 8:
            raise AssertionError("a %d-byte frame in format %r" % (len(data), before))


def operations(capture, own):
    """Twenty operations; the reconfiguring ones only on an object of its own
    thread, so that a shared object's frames always have one known size."""
    def reconfigure():
        if own:
            capture.setFormat(random.choice(SIZES), 24)
            capture.startCapture(timeout=5)

    def close_and_reopen():
        if own:
            capture.close()

    return [
        lambda: capture.getWidth(),
        lambda: capture.getHeight(),
        lambda: capture.getDimensions(),
        lambda: capture.getFormat(),
        lambda: (capture.width, capture.height, capture.bitsPerPixel, capture.fourCC, capture.dimensions),
        lambda: repr(capture),
        lambda: capture.isCapturing(),
        lambda: capture.nextFrame(timeout=1),
        lambda: checked_frame(capture, capture.getFrameAsString),
        lambda: checked_frame(capture, lambda: bytes(capture.getFrameAsBuffer())),
        lambda: checked_frame(capture, lambda: memoryview(capture).tobytes()),
        lambda: capture.getFrameNumber(),
        lambda: capture.getFrameTime(),
        lambda: capture.getFrameHostTime(),
        lambda: capture.getFrameRate(),
        lambda: capture.enumerateNativeFormats(),
        lambda: capture.getFrameAsRGB(),
        lambda: Orvel.waitAny([capture], timeout=1),
        reconfigure,
        close_and_reopen,
    ]


# What an operation may raise while other threads act on the same object.
EXPECTED = (
    "Capturing stopped while waiting for a frame",
    "You did not call StartCapture",
    "the Capture object is closed",
)


class Worker(threading.Thread):
    def __init__(self, shared, deadline):
        super(Worker, self).__init__()
        self.daemon = True
        self.shared = shared
        self.deadline = deadline
        self.calls = 0
        self.failure = None

    def run(self):
        try:
            capture = self.shared or self.open()
            ops = operations(capture, self.shared is None)
            while time.time() < self.deadline:
                for op in ops:
                    try:
                        op()
                    except Orvel.error as error:
                        if not any(text in str(error) for text in EXPECTED):
                            raise
                    self.calls += 1
                if self.shared is None and "closed" in repr(capture):
                    capture = self.open()
                    ops = operations(capture, True)
            if self.shared is None:
                capture.close()
        except BaseException as failure:  # noqa: B902 (reported by the main thread)
            self.failure = "%s: %s" % (type(failure).__name__, failure)

    @staticmethod
    def open():
        capture = Orvel.Capture()
        capture.startCapture(timeout=5)
        return capture


def phase(name, seconds, shared):
    deadline = time.time() + seconds
    workers = [Worker(shared, deadline) for _ in range(THREADS)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(seconds + 60)
    stuck = [worker for worker in workers if worker.is_alive()]
    failures = [worker.failure for worker in workers if worker.failure]
    print("%s: %d threads, %d calls%s" % (name, THREADS, sum(worker.calls for worker in workers),
                                          "; %d stuck" % len(stuck) if stuck else ""))
    sys.stdout.flush()
    return failures + ["a thread is stuck"] * len(stuck)


def reads_against_close(seconds):
    """Seven threads read what an object knows without its turn (the cached
    format, repr, the capturing state) while the eighth closes it; then again
    on a new object, until the time is up."""
    deadline = time.time() + seconds
    failures = []
    rounds = 0
    while time.time() < deadline and not failures:
        capture = Worker.open()
        stop = threading.Event()

        def read():
            try:
                while not stop.is_set():
                    try:
                        capture.getFormat()
                        capture.width
                        repr(capture)
                        capture.isCapturing()
                        capture.getFrameRate()
                    except Orvel.error as error:
                        if "closed" not in str(error):
                            raise
            except BaseException as failure:  # noqa: B902 (reported below)
                failures.append("%s: %s" % (type(failure).__name__, failure))

        readers = [threading.Thread(target=read) for _ in range(THREADS - 1)]
        for reader in readers:
            reader.daemon = True
            reader.start()
        time.sleep(random.uniform(0, 0.01))
        capture.close()
        time.sleep(0.001)
        stop.set()
        for reader in readers:
            reader.join(60)
        failures += ["a reader is stuck"] * sum(reader.is_alive() for reader in readers)
        rounds += 1
    print("reads against close: %d objects closed under %d readers" % (rounds, THREADS - 1))
    sys.stdout.flush()
    return failures


def awaited_frames(seconds):
    """The asyncio phase (async_stress, which needs Python 3's async syntax)."""
    if sys.version_info < (3, 6):
        return []
    import async_stress
    return async_stress.run(seconds, THREADS)


def main(seconds):
    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    print("Python %s, GIL %s" % (sys.version.split()[0], "on" if gil else "off"))
    scenario.reset()
    failures = []
    shared = Worker.open()
    failures += phase("one object", seconds * 0.4, shared)
    shared.close()
    del shared
    failures += phase("an object each", seconds * 0.4, None)
    failures += reads_against_close(seconds * 0.2)
    failures += awaited_frames(seconds * 0.25)
    gc.collect()
    live, memory = scenario.lib.orvel_live_objects(), scenario.lib.orvel_live_sample_memory()
    if live or memory:
        failures.append("left behind: %d stand-in objects, %d blocks of sample memory" % (live, memory))
    for failure in failures:
        print("FAILED: " + failure)
    return not failures


if __name__ == "__main__":
    sys.exit(0 if main(float(sys.argv[1]) if len(sys.argv) > 1 else 20.0) else 1)
