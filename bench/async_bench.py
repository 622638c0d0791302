"""asyncio waits: how long an event loop's heartbeat goes without running while
two cameras (the virtual card twice, 30 frames/s each) are awaited in it, with
Orvel's nextFrameAsync and, beside it, the usual way without it: nextFrame in
the loop's thread pool (run_in_executor), a thread per wait.

    PYTHONPATH=build/python311 python3 bench/async_bench.py [seconds]

Target: the heartbeat's longest gap under 5 ms (a gap is the time between two
wake-ups of a coroutine sleeping 1 ms).
"""
from __future__ import print_function

import asyncio
import os
import statistics
import sys
import time

import Orvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import testing_library  # noqa: E402

lib = testing_library.load()
SMALL_CAP = 3  # 320x240 RGB24


async def heartbeat(gaps, running):
    last = time.perf_counter()
    while running[0]:
        await asyncio.sleep(0.001)
        now = time.perf_counter()
        gaps.append(now - last - 0.001)
        last = now


async def orvel_frames(capture, seconds, counts):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        await capture.nextFrameAsync()
        counts.append(capture.getFrameNumber())


async def no_frames(capture, seconds, counts):
    await asyncio.sleep(seconds)


async def executor_frames(capture, seconds, counts):
    loop = asyncio.get_event_loop()
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        await loop.run_in_executor(None, capture.nextFrame)
        counts.append(capture.getFrameNumber())


def measure(frames, seconds):
    lib.orvel_scenario_set_frame_rate(0, 30)
    lib.orvel_scenario_set_default_cap(0, SMALL_CAP)
    captures = [Orvel.Capture(), Orvel.Capture()]
    for capture in captures:
        capture.startCapture()
    gaps, running, counts = [], [True], [[], []]

    async def main():
        beating = asyncio.ensure_future(heartbeat(gaps, running))
        await asyncio.gather(*(frames(c, seconds, n) for c, n in zip(captures, counts)))
        running[0] = False
        await beating

    loop = asyncio.new_event_loop()
    loop.run_until_complete(main())
    loop.close()
    for capture in captures:
        capture.close()
    return gaps, [len(n) for n in counts]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    met = True
    for name, frames in (("heartbeat alone (the machine)", no_frames), ("nextFrameAsync", orvel_frames),
                         ("run_in_executor(nextFrame)", executor_frames)):
        gaps, counts = measure(frames, seconds)
        longest = max(gaps) * 1e3
        p99 = sorted(gaps)[int(len(gaps) * 0.99)] * 1e3
        line = "%-30s heartbeat gap: longest %6.2f ms, p99 %5.2f ms, median %5.3f ms; frames %s" % (
            name, longest, p99, statistics.median(gaps) * 1e3, "+".join(str(c) for c in counts))
        if frames is orvel_frames:
            ok = longest < 5.0
            met = met and ok
            line += "   target < 5 ms: %s" % ("met" if ok else "MISSED")
        print(line)
        sys.stdout.flush()
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
