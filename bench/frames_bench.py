"""Frame-path benchmarks: prints figures and how they compare with their targets.

    PYTHONPATH=build/python311 python3 bench/frames_bench.py

Figures are ratios within one run where a target is one, so a slow or busy
machine moves both sides together. Python 3.7 or newer (thread CPU clock).
"""
from __future__ import print_function

import ctypes
import os
import statistics
import sys
import time

import Orvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import testing_library  # noqa: E402

lib = testing_library.load()
CAP_VIDEOINFO, PICTURE_STATIC = 0, 1

results = []


def report(name, value, unit, target=None, ok=None):
    line = "%-58s %12.3f %s" % (name, value, unit)
    if target:
        line += "   target %s: %s" % (target, "met" if ok else "MISSED")
        results.append(ok)
    print(line)
    sys.stdout.flush()


def per_call(fn, calls=2000, batches=30):
    """Median seconds per call over batches."""
    timings = []
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        timings.append((time.perf_counter() - start) / calls)
    return statistics.median(timings)


def one_format_machine(width, height, bits=24, rate=0.0):
    lib.orvel_scenario_reset()
    lib.orvel_scenario_clear_caps(0)
    lib.orvel_scenario_add_cap(0, CAP_VIDEOINFO, width, height, bits, 0, 333333)
    lib.orvel_scenario_set_frame_rate(0, rate)
    lib.orvel_scenario_set_picture(0, PICTURE_STATIC)


def frame_loop(capture, read, seconds):
    frames = 0
    start, cpu = time.perf_counter(), time.thread_time()
    while time.perf_counter() - start < seconds:
        capture.nextFrame()
        read()
        frames += 1
    return frames / (time.perf_counter() - start), (time.thread_time() - cpu) / frames


def bench_size(width, height):
    label = "%dx%d RGB24" % (width, height)
    one_format_machine(width, height)
    capture = Orvel.Capture()
    size = width * height * 3

    capture.startCapture()
    before, start = lib.orvel_device_frames_delivered(0), time.perf_counter()
    time.sleep(1.0)
    source = (lib.orvel_device_frames_delivered(0) - before) / (time.perf_counter() - start)
    report("%s: source alone" % label, source, "frames/s")

    buffer_rate, buffer_cpu = frame_loop(capture, capture.getFrameAsBuffer, 2.0)
    if width >= 1920:
        report("%s: nextFrame + getFrameAsBuffer loop" % label, buffer_rate, "frames/s", ">= 0.9x source",
               buffer_rate >= 0.9 * source)
    else:
        report("%s: nextFrame + getFrameAsBuffer loop" % label, buffer_rate, "frames/s")
    report("%s: script-thread CPU per frame, buffer loop" % label, buffer_cpu * 1e6, "us", "< 10 us",
           buffer_cpu < 10e-6)
    string_rate, _ = frame_loop(capture, capture.getFrameAsString, 2.0)
    report("%s: nextFrame + getFrameAsString loop" % label, string_rate, "frames/s")

    as_buffer = per_call(capture.getFrameAsBuffer)
    view = per_call(lambda: memoryview(b""))
    report("%s: getFrameAsBuffer" % label, as_buffer * 1e6, "us", "< 1 us", as_buffer < 1e-6)
    report("%s: bare memoryview, for scale" % label, view * 1e6, "us")

    source_bytes, target_bytes = ctypes.create_string_buffer(size), ctypes.create_string_buffer(size)
    copies = max(10, 2000000000 // size // 40)
    as_string = per_call(capture.getFrameAsString, calls=copies, batches=15)
    memcpy = per_call(lambda: ctypes.memmove(target_bytes, source_bytes, size), calls=copies, batches=15)
    report("%s: getFrameAsString" % label, as_string * 1e6, "us", "<= 1.25x memcpy", as_string <= 1.25 * memcpy)
    report("%s: memcpy of the same size" % label, memcpy * 1e6, "us")
    capture.stopCapture()
    del capture


def bench_waiting():
    one_format_machine(640, 480, rate=30.0)
    capture = Orvel.Capture()
    capture.startCapture()
    start, cpu = time.perf_counter(), time.thread_time()
    while time.perf_counter() - start < 2.0:
        capture.nextFrame()
        capture.getFrameAsBuffer()
    share = (time.thread_time() - cpu) / (time.perf_counter() - start)
    report("waiting at 30 frames/s: script-thread CPU", share * 100, "% of a core", "< 1%", share < 0.01)


def bench_wake_latency():
    one_format_machine(320, 240, rate=500.0)
    capture = Orvel.Capture()
    capture.startCapture()
    latencies = []
    for _ in range(2000):
        capture.nextFrame()
        woke = time.monotonic_ns()
        latencies.append(woke - lib.orvel_device_last_delivery_ns(0))
    capture.stopCapture()
    latencies.sort()
    median, p99 = latencies[len(latencies) // 2] / 1e3, latencies[int(len(latencies) * 0.99)] / 1e3
    report("wake latency, delivery to nextFrame return: median", median, "us")
    report("wake latency, delivery to nextFrame return: p99", p99, "us")
    return median


def two_card_machine(rate):
    """The booted card and a second one, both at 320x240 RGB24 and `rate`."""
    lib.orvel_scenario_reset()
    second = lib.orvel_scenario_add_device(b"Second Card")
    for device in (0, second):
        lib.orvel_scenario_set_default_cap(device, 3)  # 320x240 RGB24
        lib.orvel_scenario_set_frame_rate(device, rate)
        lib.orvel_scenario_set_picture(device, PICTURE_STATIC)
    return [Orvel.Capture(device=device) for device in (0, second)]


def bench_wait_any():
    captures = two_card_machine(30.0)
    for capture in captures:
        capture.startCapture()
    start, cpu = time.perf_counter(), time.thread_time()
    while time.perf_counter() - start < 2.0:
        Orvel.waitAny(captures)
    share = (time.thread_time() - cpu) / (time.perf_counter() - start)
    report("waitAny over two cards at 30 frames/s: script-thread CPU", share * 100, "% of a core", "< 1%",
           share < 0.01)
    del captures

    captures = two_card_machine(500.0)
    for capture in captures:
        capture.startCapture()
    latencies = []
    while len(latencies) < 2000:
        ready = Orvel.waitAny(captures)
        woke = time.monotonic_ns()
        # The newest delivery among the devices that came back woke the wait.
        latencies.append(woke - max(lib.orvel_device_last_delivery_ns(captures.index(c)) for c in ready))
    latencies.sort()
    median, p99 = latencies[len(latencies) // 2] / 1e3, latencies[int(len(latencies) * 0.99)] / 1e3
    report("wake latency, delivery to waitAny return (two cards): median", median, "us")
    report("wake latency, delivery to waitAny return (two cards): p99", p99, "us")
    return median


def bench_construction():
    lib.orvel_scenario_reset()
    timings = []
    for _ in range(50):
        start = time.perf_counter()
        capture = Orvel.Capture()
        timings.append(time.perf_counter() - start)
        del capture
    median = statistics.median(timings)
    report("Capture() construction", median * 1e3, "ms", "< 5 ms", median < 5e-3)


def bench_reconfiguration():
    lib.orvel_scenario_reset()
    capture = Orvel.Capture()
    listing = per_call(capture.enumerateNativeFormats, calls=200, batches=10)
    report("enumerateNativeFormats (%d formats)" % len(capture.enumerateNativeFormats()), listing * 1e6, "us")
    sizes = iter([(1280, 720), (640, 480)] * 100000)
    round_trip = per_call(lambda: capture.setFormat(next(sizes), 24), calls=50, batches=10)
    report("setFormat round trip (disconnect, set, connect)", round_trip * 1e3, "ms", "< 5 ms", round_trip < 5e-3)


def bench_conversions():
    """One 1080p call each, the new object included (bench/conversion_bench
    compares the conversion itself with the libraries' own calls)."""
    for name, bits, fourcc in (("RGB24", 24, 0), ("YUY2", 16, 0x32595559), ("NV12", 12, 0x3231564E),
                               ("MJPG", 24, 0x47504A4D)):
        lib.orvel_scenario_reset()
        lib.orvel_scenario_clear_caps(0)
        lib.orvel_scenario_add_cap(0, CAP_VIDEOINFO, 1920, 1080, bits, fourcc, 333333)
        lib.orvel_scenario_set_picture(0, PICTURE_STATIC)
        capture = Orvel.Capture()
        capture.startCapture()
        for method in ("getFrameAsBGR", "getFrameAsGray"):
            seconds = per_call(getattr(capture, method), calls=10, batches=15)
            report("1080p %s: %s" % (name, method), seconds * 1e3, "ms")
        capture.close()


def main():
    print("Orvel frame-path benchmarks, Python %d.%d" % sys.version_info[:2])
    for width, height in ((640, 480), (1920, 1080)):
        bench_size(width, height)
    bench_waiting()
    median = bench_wake_latency()
    print("(compare the wake median with the bare condition-variable hand-off of bench/handoff_bench: "
          "target within 2x; measured here %.1f us)" % median)
    any_median = bench_wait_any()
    print("(waitAny's wake median against nextFrame's on one card: %.2fx)" % (any_median / median))
    bench_construction()
    bench_reconfiguration()
    bench_conversions()
    missed = results.count(False)
    print("%d of %d targets met" % (len(results) - missed, len(results)))


if __name__ == "__main__":
    main()
