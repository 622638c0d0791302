"""Camera benchmarks against a private PipeWire session and our virtual camera:
the session's start-up, the time from Capture() to the first frame, and frames/s
and CPU per frame through Orvel against GStreamer's appsink alone on the same
camera (bench/appsink_bench). Python 3.7 or newer.

    PYTHONPATH=build/python311 python3 bench/camera_bench.py build
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import Orvel  # noqa: E402
import pipewire_session  # noqa: E402
import scenario  # noqa: E402

scenario.lib.orvel_scenario_list_cameras.argtypes = [scenario.ctypes.c_int]
scenario.lib.orvel_enumerated_devices.restype = scenario.ctypes.c_char_p

build = sys.argv[1] if len(sys.argv) > 1 else "build"
program = os.path.join(build, "platform", "virtual_camera")
appsink = os.path.join(build, "bench", "appsink_bench")
NAME = "Orvel Bench Camera"
MODES = [("YUY2", 640, 480, 60), ("YUY2", 1280, 720, 30), ("BGRx", 1920, 1080, 30)]
CAPS = ["video/x-raw,format=YUY2,width=640,height=480,framerate=60/1",
        "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1",
        "video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1"]
FRAMES = 120


def report(name, value, unit):
    print("%-62s %10.3f %s" % (name, value, unit))
    sys.stdout.flush()


def main():
    if not (os.path.exists(program) and os.path.exists(appsink)):
        print("camera benchmarks need a build with GStreamer and PipeWire's headers")
        return
    starts = []
    for _ in range(5):
        session = pipewire_session.Session()
        session.start()
        starts.append(session.startup_seconds)
        session.stop()
    report("session start-up (dbus, pipewire, wireplumber), median of 5", statistics.median(starts), "s")
    report("session start-up, slowest of 5", max(starts), "s")

    session = pipewire_session.Session()
    session.start()
    camera = None
    try:
        camera = pipewire_session.Camera(program, NAME, MODES)
        scenario.lib.orvel_scenario_reset()
        scenario.lib.orvel_scenario_list_cameras(1)
        deadline = time.time() + 5
        while NAME not in scenario.lib.orvel_enumerated_devices().decode() and time.time() < deadline:
            time.sleep(0.02)
        firsts = []
        for _ in range(5):
            start = time.perf_counter()
            capture = Orvel.Capture()
            capture.startCapture()
            firsts.append(time.perf_counter() - start)
            del capture
        report("Capture() + startCapture() to the first frame, median of 5", statistics.median(firsts), "s")

        for index, (mode, caps) in enumerate(zip(MODES, CAPS)):
            label = "%s %dx%d@%d" % mode
            capture = Orvel.Capture()
            capture.setNativeFormat(index)
            capture.startCapture()
            capture.nextFrame()
            wall, thread, process = time.perf_counter(), time.thread_time(), time.process_time()
            for _ in range(FRAMES):
                capture.nextFrame()
                capture.getFrameAsBuffer()
            wall = time.perf_counter() - wall
            thread = time.thread_time() - thread
            process = time.process_time() - process
            del capture
            report("Orvel %s: frames/s" % label, FRAMES / wall, "")
            report("Orvel %s: script-thread CPU per frame" % label, thread / FRAMES * 1e6, "us")
            report("Orvel %s: process CPU per frame (all threads)" % label, process / FRAMES * 1e6, "us")
            out = subprocess.run([appsink, NAME, caps, str(FRAMES)], stdout=subprocess.PIPE, check=True,
                                 timeout=60).stdout.decode()
            figures = dict(line.split() for line in out.splitlines())
            report("appsink alone %s: frames/s" % label, float(figures["frames_per_s"]), "")
            report("appsink alone %s: pulling-thread CPU per frame" % label,
                   float(figures["thread_cpu_us_per_frame"]), "us")
            report("appsink alone %s: process CPU per frame" % label, float(figures["process_cpu_us_per_frame"]),
                   "us")
    finally:
        if camera:
            camera.stop()
        session.stop()


main()
