"""Orvel beside its peers, in one process and one interpreter: OpenCV's
VideoCapture (its GStreamer backend, on videotestsrc) and GStreamer's appsink
with a zero-copy map, at 640x480, 1280x720 and 1920x1080.

Unthrottled, each loop's frames/s, the ratio to its own source's rate alone,
and script-thread CPU per frame; then every source paced at 30 frames/s, where
script-thread CPU per frame is the fairest figure (every loop gets the same
frames, so only the cost of taking each one differs). Rounds are interleaved,
with the order rotated; figures are medians over the rounds.

Needs the peers (Debian: python3-opencv, python3-gst-1.0, gir1.2-gst-plugins-base-1.0,
python3-numpy) and the Orvel module built for the same interpreter; bench/run.sh
runs it when they are installed. It installs nothing.

    PYTHONPATH=build-peers/python311 /usr/bin/python3 bench/peers.py [--rounds 3] [--seconds 1] [--paced-seconds 2]
"""
from __future__ import print_function

import argparse
import collections
import faulthandler
import os
import statistics
import sys
import time

os.environ.setdefault("OPENCV_LOG_LEVEL", "ERROR")  # not a warning per pipeline that it cannot seek
import cv2  # noqa: E402
import gi  # noqa: E402

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
from gi.repository import Gst, GstApp  # noqa: E402,F401 (GstApp: appsink's pull methods)

import Orvel  # noqa: E402

SIZES = ((640, 480), (1280, 720), (1920, 1080))
CAP_VIDEOINFO, PICTURE_STATIC = 0, 1
PACED_RATE = 30

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import testing_library  # noqa: E402

lib = testing_library.load()

clock = time.perf_counter
cpu_clock = getattr(time, "thread_time", time.process_time)


class Timed(object):
    """Frames counted over a wall-clock span, with the script thread's CPU."""

    def __init__(self):
        self.frames = 0
        self.start, self.cpu = clock(), cpu_clock()

    def result(self):
        wall, cpu = clock() - self.start, cpu_clock() - self.cpu
        return self.frames / wall, cpu / max(self.frames, 1)


# ---- Orvel: the virtual card, one RGB24 format, one pre-drawn picture copied per sample

def orvel_capture(width, height, rate):
    lib.orvel_scenario_reset()
    lib.orvel_scenario_clear_caps(0)
    lib.orvel_scenario_add_cap(0, CAP_VIDEOINFO, width, height, 24, 0, 333333)
    lib.orvel_scenario_set_frame_rate(0, rate)
    lib.orvel_scenario_set_picture(0, PICTURE_STATIC)
    capture = Orvel.Capture()
    capture.startCapture()
    return capture


def orvel_source(capture, seconds):
    before, start = lib.orvel_device_frames_delivered(0), clock()
    time.sleep(seconds)
    return (lib.orvel_device_frames_delivered(0) - before) / (clock() - start), None


def orvel_buffer(capture, seconds):
    timed = Timed()
    while clock() - timed.start < seconds:
        capture.nextFrame()
        capture.getFrameAsBuffer()
        timed.frames += 1
    return timed.result()


def orvel_keep_view(capture, seconds):
    # As the README's example: the view lives on in `frame` while the next
    # frame is awaited, so the source cannot refill that memory meanwhile.
    timed = Timed()
    while clock() - timed.start < seconds:
        capture.nextFrame()
        frame = capture.getFrameAsBuffer()  # noqa: F841
        timed.frames += 1
    return timed.result()


def orvel_string(capture, seconds):
    timed = Timed()
    while clock() - timed.start < seconds:
        capture.nextFrame()
        capture.getFrameAsString()
        timed.frames += 1
    return timed.result()


# ---- GStreamer: videotestsrc in BGR (the same bytes per frame as RGB24)

def gst_description(width, height, paced, sink):
    # Non-live with sync=false runs as fast as it can; live paces at the caps' rate.
    return ("videotestsrc pattern=solid-color%s ! video/x-raw,format=BGR,width=%d,height=%d,framerate=%d/1 ! %s"
            % (" is-live=true" if paced else "", width, height, PACED_RATE, sink))


def gst_start(description):
    pipeline = Gst.parse_launch(description)
    pipeline.set_state(Gst.State.PLAYING)
    result, _, _ = pipeline.get_state(10 * Gst.SECOND)
    if result == Gst.StateChangeReturn.FAILURE:
        raise SystemExit("GStreamer cannot play: %s" % description)
    return pipeline


def gst_source(width, height, seconds):
    """videotestsrc into fakesink: the timestamps count the frames made."""
    pipeline = gst_start(gst_description(width, height, False, "fakesink sync=false"))
    try:
        time.sleep(0.05)
        ok, first = pipeline.query_position(Gst.Format.TIME)
        start = clock()
        time.sleep(seconds)
        ok2, last = pipeline.query_position(Gst.Format.TIME)
        elapsed = clock() - start
        if not (ok and ok2):
            raise SystemExit("GStreamer gives no position")
        return (last - first) * PACED_RATE / Gst.SECOND / elapsed, None
    finally:
        pipeline.set_state(Gst.State.NULL)


def gst_appsink(width, height, paced, seconds):
    pipeline = gst_start(gst_description(width, height, paced, "appsink name=sink sync=false"))
    sink = pipeline.get_by_name("sink")
    try:
        sink.try_pull_sample(5 * Gst.SECOND)
        timed = Timed()
        while clock() - timed.start < seconds:
            sample = sink.try_pull_sample(5 * Gst.SECOND)
            if sample is None:
                raise SystemExit("appsink: no sample within 5 s")
            buffer = sample.get_buffer()
            ok, mapped = buffer.map(Gst.MapFlags.READ)  # the frame's memory, no copy
            if not ok:
                raise SystemExit("appsink: cannot map a buffer")
            mapped.data
            buffer.unmap(mapped)
            timed.frames += 1
        return timed.result()
    finally:
        pipeline.set_state(Gst.State.NULL)


# ---- OpenCV: its GStreamer backend on the same source

def opencv_loop(width, height, paced, seconds, method):
    capture = cv2.VideoCapture(gst_description(width, height, paced, "appsink sync=false"), cv2.CAP_GSTREAMER)
    if not capture.isOpened():
        raise SystemExit("OpenCV cannot open the GStreamer pipeline")
    try:
        take = getattr(capture, method)
        take()
        timed = Timed()
        while clock() - timed.start < seconds:
            result = take()
            if not (result[0] if isinstance(result, tuple) else result):
                raise SystemExit("OpenCV %s() failed" % method)
            timed.frames += 1
        return timed.result()
    finally:
        capture.release()


def orvel_runner(loop, paced):
    def run(width, height, seconds):
        capture = orvel_capture(width, height, PACED_RATE if paced else 0.0)
        try:
            return loop(capture, seconds)
        finally:
            capture.stopCapture()
    return run


def contestants(paced):
    """(name, own source's name, runner)."""
    rows = [
        ("Orvel nextFrame(); getFrameAsBuffer()", "Orvel source alone", orvel_runner(orvel_buffer, paced)),
        ("Orvel, keeping the view", "Orvel source alone", orvel_runner(orvel_keep_view, paced)),
        ("Orvel nextFrame(); getFrameAsString()", "Orvel source alone", orvel_runner(orvel_string, paced)),
        ("GStreamer appsink, mapped", "videotestsrc alone",
         lambda w, h, s: gst_appsink(w, h, paced, s)),
        ("OpenCV read()", "videotestsrc alone", lambda w, h, s: opencv_loop(w, h, paced, s, "read")),
        ("OpenCV grab()", "videotestsrc alone", lambda w, h, s: opencv_loop(w, h, paced, s, "grab")),
    ]
    if not paced:
        rows = [("Orvel source alone", None, orvel_runner(orvel_source, False)),
                ("videotestsrc alone", None, gst_source)] + rows
    return rows


def measure(paced, rounds, seconds):
    table = contestants(paced)
    figures = collections.defaultdict(list)
    for round_number in range(rounds):
        shift = round_number % len(table)
        for width, height in SIZES:
            for name, _, run in table[shift:] + table[:shift]:
                figures[(width, height, name)].append(run(width, height, seconds))
        sys.stdout.write(".")
        sys.stdout.flush()
    print()
    medians = {}
    for key, values in figures.items():
        rate = statistics.median(v[0] for v in values)
        cpus = [v[1] for v in values if v[1] is not None]
        medians[key] = (rate, statistics.median(cpus) if cpus else None)
    return table, medians


def print_unthrottled(table, medians):
    for width, height in SIZES:
        print("\n%dx%d, unthrottled" % (width, height))
        print("  %-46s %10s %12s %14s" % ("", "frames/s", "/ own source", "CPU/frame us"))
        for name, source, _ in table:
            rate, cpu = medians[(width, height, name)]
            ratio = "%.2fx" % (rate / medians[(width, height, source)][0]) if source else ""
            print("  %-46s %10.0f %12s %14s" % (name, rate, ratio, "%.1f" % (cpu * 1e6) if cpu else ""))
        orvel = medians[(width, height, table[2][0])]
        orvel_share = orvel[0] / medians[(width, height, "Orvel source alone")][0]
        for name, source, _ in table[5:]:
            rate, cpu = medians[(width, height, name)]
            share = rate / medians[(width, height, source)][0]
            print("  %-46s %10s %12s %14s" % ("Orvel buffer loop / " + name, "%.2fx" % (orvel[0] / rate),
                                                "%.2fx" % (orvel_share / share), "%.2fx" % (orvel[1] / cpu)))


def print_paced(table, medians):
    print("\nEvery source paced at %d frames/s: script-thread CPU per frame, us" % PACED_RATE)
    print("  %-46s %s" % ("", "".join("%12s" % ("%dx%d" % size) for size in SIZES)))
    for name, _, _ in table:
        print("  %-46s %s" % (name, "".join("%12.1f" % (medians[size + (name,)][1] * 1e6) for size in SIZES)))
    for name, _, _ in table[3:]:
        print("  %-46s %s" % ("Orvel buffer loop / " + name, "".join(
            "%12s" % ("%.2fx" % (medians[size + (table[0][0],)][1] / medians[size + (name,)][1])) for size in SIZES)))
    for name, _, _ in table:
        off = [size for size in SIZES if abs(medians[size + (name,)][0] - PACED_RATE) > 0.1 * PACED_RATE]
        for size in off:
            print("  (%s at %dx%d took %.1f frames/s, not %d)" % ((name,) + size + (medians[size + (name,)][0],
                                                                                 PACED_RATE)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=1.0, help="per unthrottled loop")
    parser.add_argument("--paced-seconds", type=float, default=2.0, help="per paced loop")
    args = parser.parse_args()
    # A source that stops would leave OpenCV's read() waiting for ever.
    faulthandler.dump_traceback_later(600 + 30 * args.rounds * (args.seconds + args.paced_seconds), exit=True)

    Gst.init(None)
    if "GStreamer:                   YES" not in cv2.getBuildInformation():
        raise SystemExit("this OpenCV has no GStreamer backend")
    print("Orvel beside OpenCV %s (GStreamer backend, videotestsrc) and %s appsink, Python %d.%d; "
          "%d rounds, medians" % (cv2.__version__, Gst.version_string(), sys.version_info[0], sys.version_info[1],
                                  args.rounds))
    print("Orvel: the virtual card, RGB24, one pre-drawn picture copied into each sample; "
          "peers: videotestsrc pattern=solid-color, BGR")
    table, medians = measure(False, args.rounds, args.seconds)
    print_unthrottled(table, medians)
    table, medians = measure(True, args.rounds, args.paced_seconds)
    print_paced(table, medians)


if __name__ == "__main__":
    main()
