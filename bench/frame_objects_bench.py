"""Frame objects and JPEG out from a script: prints figures beside their targets.

    PYTHONPATH=build/python311 /usr/bin/python3 bench/frame_objects_bench.py

Needs numpy (Debian's python3-numpy) and Python 3.7+ (thread CPU clock).
Loops run in interleaved rounds on the virtual card, so the machine's load
meets them alike; figures are medians.
"""
from __future__ import print_function

import ctypes
import os
import ctypes.util
import statistics
import sys
import time

import numpy  # noqa: F401 (the arrays)
import Orvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import testing_library  # noqa: E402

lib = testing_library.load()
PICTURE_STATIC, YUY2 = 1, 0x32595559
ROUNDS, SECONDS = 3, 1.0
results = []


def report(name, value, unit, target=None, ok=None):
    line = "%-66s %10.2f %s" % (name, value, unit)
    if target:
        line += "   target %s: %s" % (target, "met" if ok else "MISSED")
        results.append(ok)
    print(line)
    sys.stdout.flush()


def machine(width, height, bits=24, fourcc=0, rate=0.0):
    lib.orvel_scenario_reset()
    lib.orvel_scenario_clear_caps(0)
    lib.orvel_scenario_add_cap(0, 0, width, height, bits, fourcc, 333333)
    lib.orvel_scenario_set_default_cap(0, 0)
    lib.orvel_scenario_set_frame_rate(0, rate)
    lib.orvel_scenario_set_picture(0, PICTURE_STATIC)


def iteration_loop(capture):
    """for frame in c.frames(): frame.asArray(), for SECONDS."""
    frames, start, cpu = 0, time.perf_counter(), time.thread_time()
    for frame in capture.frames():
        frame.asArray()
        frames += 1
        if time.perf_counter() - start >= SECONDS:
            break
    return (time.thread_time() - cpu) / frames, frames / (time.perf_counter() - start)


def two_calls_loop(capture):
    """Today's loop: c.nextFrame(); c.getFrameAsArray(), for SECONDS."""
    frames, start, cpu = 0, time.perf_counter(), time.thread_time()
    while time.perf_counter() - start < SECONDS:
        capture.nextFrame()
        capture.getFrameAsArray()
        frames += 1
    return (time.thread_time() - cpu) / frames, frames / (time.perf_counter() - start)


def filling_loop(capture):
    """The same into one array: frame.asArray(out=array)."""
    array = capture.getFrameAsArray()
    frames, start, cpu = 0, time.perf_counter(), time.thread_time()
    for frame in capture.frames():
        frame.asArray(out=array)
        frames += 1
        if time.perf_counter() - start >= SECONDS:
            break
    return (time.thread_time() - cpu) / frames, frames / (time.perf_counter() - start)


def bench_iteration(width, height, rate):
    label = "%dx%d RGB24, card %s" % (width, height, "%g/s" % rate if rate else "unthrottled")
    machine(width, height, rate=rate)
    capture = Orvel.Capture()
    capture.startCapture()
    loops = [("frames() + asArray()", iteration_loop), ("nextFrame() + getFrameAsArray()", two_calls_loop),
             ("frames() + asArray(out=)", filling_loop)]
    cpu = dict((name, []) for name, _ in loops)
    rates = dict((name, []) for name, _ in loops)
    for _ in range(ROUNDS):
        for name, loop in loops:
            seconds, per_second = loop(capture)
            cpu[name].append(seconds)
            rates[name].append(per_second)
    capture.close()
    for name, _ in loops:
        report("%s: %s, script CPU per frame" % (label, name), statistics.median(cpu[name]) * 1e6,
               "us (%.0f frames/s)" % statistics.median(rates[name]))
    ratio = statistics.median(cpu["frames() + asArray()"]) / statistics.median(cpu["nextFrame() + getFrameAsArray()"])
    report("%s: frames() + asArray() / the two calls" % label, ratio, "x", "<= 1.1x", ratio <= 1.1)


def per_call(fn, calls, batches=15):
    timings = []
    fn()
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        timings.append((time.perf_counter() - start) / calls)
    return statistics.median(timings)


def bench_jpeg():
    """getFrameAsJPEG at 1080p YUY2 beside libjpeg-turbo's tjCompress2 through
    ctypes on the same frame's BGR rows, with a kept handle and buffer
    (bench/conversion_bench sets it beside tjCompressFromYUV too)."""
    machine(1920, 1080, 16, YUY2)
    capture = Orvel.Capture()
    capture.startCapture()
    frame = capture.getFrame()
    bgr = frame.asBGR()
    turbo = ctypes.CDLL(ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0")
    turbo.tjInitCompress.restype = ctypes.c_void_p
    turbo.tjAlloc.restype = ctypes.c_void_p
    turbo.tjBufSize.restype = ctypes.c_ulong
    turbo.tjCompress2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.c_int, ctypes.c_int, ctypes.c_int]
    handle = turbo.tjInitCompress()
    bound = turbo.tjBufSize(1920, 1080, 2)  # TJSAMP_420
    buffer, size = ctypes.c_void_p(turbo.tjAlloc(ctypes.c_int(bound))), ctypes.c_ulong(0)
    TJPF_BGR, TJSAMP_420, TJFLAG_NOREALLOC = 1, 2, 1024

    def compress():
        size.value = bound
        turbo.tjCompress2(handle, bgr, 1920, 1920 * 3, 1080, TJPF_BGR, ctypes.byref(buffer), ctypes.byref(size),
                          TJSAMP_420, 90, TJFLAG_NOREALLOC)

    timings = {"getFrameAsJPEG()": [], "frame.asJPEG()": [], "tjCompress2 (BGR rows)": []}
    for _ in range(ROUNDS * 3):
        timings["getFrameAsJPEG()"].append(per_call(capture.getFrameAsJPEG, 5, 3))
        timings["frame.asJPEG()"].append(per_call(frame.asJPEG, 5, 3))
        timings["tjCompress2 (BGR rows)"].append(per_call(compress, 5, 3))
    capture.close()
    for name, values in timings.items():
        report("1080p YUY2 -> JPEG at 90: %s" % name, statistics.median(values) * 1e3, "ms")
    ratio = statistics.median(timings["getFrameAsJPEG()"]) / statistics.median(timings["tjCompress2 (BGR rows)"])
    report("1080p YUY2: getFrameAsJPEG() / tjCompress2 of its BGR rows", ratio, "x", "<= 1.2x", ratio <= 1.2)


def main():
    print("Orvel frame objects and JPEG out, Python %d.%d" % sys.version_info[:2])
    for width, height in ((640, 480), (1920, 1080)):
        for rate in (0.0, 60.0):
            bench_iteration(width, height, rate)
    bench_jpeg()
    missed = results.count(False)
    print("%d of %d targets met" % (len(results) - missed, len(results)))


if __name__ == "__main__":
    main()
