"""The capture loop in a Windows interpreter under Wine against the fake device:
frames a script takes per second beside the frames the device delivered, at
640x480 RGB24, the device paced at 60 frames a second and unthrottled.

    ci/wine-run.sh build-windows/bin -- PYTHON.exe bench/windows_python_bench.py
    (PYTHONPATH the .pyd's folder, ORVEL_FAKE_DEVICE the fake device DLL; see bench/run.sh)
"""
from __future__ import print_function

import ctypes
import os
import sys
import time

import Orvel

fake = ctypes.CDLL(os.environ.get("ORVEL_FAKE_DEVICE") or os.path.abspath("orvel_fake_capture.dll"))
fake.orvel_scenario_set_frame_rate.argtypes = [ctypes.c_int, ctypes.c_double]
fake.orvel_device_frames_delivered.restype = ctypes.c_int64


def loop(rate, seconds=3.0):
    fake.orvel_fake_reset()
    fake.orvel_fake_set_device_count(1)
    fake.orvel_scenario_set_frame_rate(0, rate)
    capture = Orvel.Capture()
    capture.setFormat((640, 480), 24)
    capture.startCapture()
    capture.nextFrame()
    taken, delivered = 0, fake.orvel_device_frames_delivered(0)
    start = time.time()
    while time.time() - start < seconds:
        capture.nextFrame()
        capture.getFrameAsBuffer()
        taken += 1
    elapsed = time.time() - start
    delivered = fake.orvel_device_frames_delivered(0) - delivered
    capture.close()
    return taken / elapsed, delivered / elapsed


for name, rate in [("device at 60 frames/s", 60), ("device unthrottled", 0)]:
    script, device = loop(rate)
    print("Python %d.%d loop / device, 640x480 RGB24, %-22s %7.1f vs %7.1f frames/s (%.2fx)"
          % (sys.version_info[:2] + (name + ":", script, device, script / device)))
    sys.stdout.flush()
