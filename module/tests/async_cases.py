"""The cases of async_test that need Python 3's async syntax (imported there on
3.6 and newer only)."""
import asyncio
import gc
import time

import Orvel
import scenario

LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"
STOPPED = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame"


def run(coroutine):
    loop = asyncio.new_event_loop()
    try:
        return loop.run_until_complete(coroutine)
    finally:
        loop.close()


async def awaited_frames(capture, count, read):
    """`read()` of each of `count` frames awaited after starting `capture`."""
    capture.startCapture(0)
    got = []
    for _ in range(count):
        await capture.nextFrameAsync()
        got.append(read())
    return got


class Heartbeat(object):
    """A coroutine that wakes every millisecond; `longest` is the longest it
    went without running, which shows how long anything blocked the loop."""

    def __init__(self):
        self.longest = 0.0
        self.beats = 0
        self._running = True

    async def beat(self):
        last = time.perf_counter()
        while self._running:
            await asyncio.sleep(0.001)
            now = time.perf_counter()
            self.longest = max(self.longest, now - last)
            self.beats += 1
            last = now

    def stop(self):
        self._running = False


class AsyncCases(scenario.TestCase):
    def open(self, fps=30, queue=0):
        return self.open_small(fps, queue)

    def test_two_cameras_in_one_loop_leave_the_loop_free(self):
        first, second = self.open(), self.open()
        heartbeat = Heartbeat()

        async def frames(capture, seconds):
            numbers = []
            capture.startCapture(0)
            end = time.perf_counter() + seconds
            while time.perf_counter() < end:
                await capture.nextFrameAsync()
                numbers.append(capture.getFrameNumber())
            return numbers

        async def main():
            beating = asyncio.ensure_future(heartbeat.beat())
            got = await asyncio.gather(frames(first, 1.0), frames(second, 1.0))
            heartbeat.stop()
            await beating
            return got

        with self.no_hang():
            got = run(main())
        for numbers in got:
            # 30 frames a second for a second, on a loaded machine.
            self.assertGreaterEqual(len(numbers), 10, numbers)
            self.assertEqual(numbers, sorted(set(numbers)))
        self.assertGreater(heartbeat.beats, 50)
        # The loop is never blocked while frames are awaited (bench/async_bench.py
        # prints the figure; this bound only allows for a shared machine).
        self.assertLess(heartbeat.longest, 0.25, heartbeat.longest)

    def test_a_cancelled_wait_takes_no_frame(self):
        capture = self.open(fps=100, queue=50)

        async def main():
            capture.startCapture(0)
            await capture.nextFrameAsync()
            before = capture.getFrameNumber()
            waiting = asyncio.ensure_future(capture.nextFrameAsync())
            await asyncio.sleep(0)
            # Frames come and the waiter asks the loop to look while the loop is
            # busy; the cancel comes first.
            time.sleep(0.2)
            waiting.cancel()
            try:
                await waiting
            except asyncio.CancelledError:
                pass
            self.assertTrue(waiting.cancelled())
            self.assertEqual(capture.getFrameNumber(), before)
            await capture.nextFrameAsync()
            return before, capture.getFrameNumber()

        with self.no_hang():
            before, after = run(main())
        self.assertEqual(after, before + 1)

    def test_a_cancelled_wait_then_the_very_next_frame_without_a_queue(self):
        capture = self.open(fps=20)

        async def main():
            capture.startCapture(0)
            await capture.nextFrameAsync()
            before = capture.getFrameNumber()
            waiting = asyncio.ensure_future(capture.nextFrameAsync())
            await asyncio.sleep(0)
            waiting.cancel()
            await asyncio.sleep(0)
            self.assertEqual(capture.getFrameNumber(), before)
            await capture.nextFrameAsync()
            return before, capture.getFrameNumber()

        with self.no_hang():
            before, after = run(main())
        # At 20 frames a second the next frame is 50 ms away; only a machine
        # stalled for that long could let a second one in.
        self.assertIn(after - before, (1, 2))

    def test_results_and_timeouts_are_those_of_next_frame(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 2)
        capture = self.open(fps=50)

        async def main():
            capture.startCapture()
            self.assertIsNone(await capture.nextFrameAsync())
            self.assertEqual(capture.getFrameNumber(), 2)
            started = time.perf_counter()
            self.assertIs(await capture.nextFrameAsync(timeout=0.1), False)
            self.assertGreaterEqual(time.perf_counter() - started, 0.09)
            self.assertOrvelError(
                "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it timed out",
                capture.getFrameAsString)
            self.assertTrue(capture.isCapturing())

        with self.no_hang():
            run(main())

    def test_a_frame_already_there_settles_the_wait_at_once(self):
        capture = self.open(fps=200, queue=5)

        async def main():
            capture.startCapture()
            time.sleep(0.1)
            waiting = capture.nextFrameAsync(timeout=0)
            self.assertTrue(waiting.done())
            self.assertIs(await waiting, True)

        run(main())

    def test_failures_reach_the_awaiting_coroutine(self):
        capture = self.open()

        async def not_capturing():
            await capture.nextFrameAsync()

        with self.assertRaises(Orvel.error) as caught:
            run(not_capturing())
        self.assertEqual(caught.exception.args,
                         ("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture",))

        async def stopped_meanwhile():
            capture.startCapture()
            scenario.lib.orvel_scenario_set_frame_rate(0, 1)
            waiting = asyncio.ensure_future(capture.nextFrameAsync())
            await asyncio.sleep(0.01)
            capture.stopCapture()
            await waiting

        scenario.lib.orvel_scenario_set_frame_limit(0, 1)
        capture2 = self.open()
        capture = capture2
        with self.no_hang(), self.assertRaises(Orvel.error) as caught:
            run(stopped_meanwhile())
        self.assertEqual(caught.exception.args, (STOPPED,))

        self.assertRaises(RuntimeError, capture.nextFrameAsync)
        for bad, error in ((-1, ValueError), ("1", TypeError)):
            with self.case(timeout=bad):
                self.assertRaises(error, capture.nextFrameAsync, timeout=bad)

    def test_a_lost_device_ends_the_wait_with_its_message(self):
        scenario.set_source_trouble(scenario.TROUBLE_DEVICE_LOST, 3)
        capture = self.open(fps=100)

        async def main():
            capture.startCapture()
            while True:
                await capture.nextFrameAsync()

        with self.no_hang(), self.assertRaises(Orvel.error) as caught:
            run(main())
        self.assertEqual(caught.exception.args, (LOST,))
        self.assertFalse(capture.isCapturing())

    def test_frames_async_starts_capturing_and_ends_with_a_stop(self):
        capture = self.open(fps=100)

        async def main():
            numbers = []
            async for _ in capture.framesAsync():
                numbers.append(capture.getFrameNumber())
                if len(numbers) == 5:
                    capture.stopCapture()
            return numbers

        with self.no_hang():
            numbers = run(main())
        self.assertEqual(len(numbers), 5)
        self.assertEqual(numbers, sorted(set(numbers)))

    def test_frames_async_ends_with_a_close_or_a_timeout(self):
        scenario.lib.orvel_scenario_set_frame_limit(0, 3)
        for end in ("close", "timeout"):
            with self.case(end=end):
                capture = self.open(fps=100)

                async def main():
                    count = 0
                    # Room for the first frame too, which the iteration's start
                    # waits for: Wine's graph takes 0.2 s to deliver it.
                    async for _ in capture.framesAsync(timeout=1.0):
                        count += 1
                        if end == "close" and count == 2:
                            capture.close()
                    return count

                with self.no_hang():
                    count = run(main())
                self.assertEqual(count, 2 if end == "close" else 3)

    def test_the_waits_of_a_loop_closed_with_a_look_on_its_way_are_let_go(self):
        capture = self.open(fps=100)
        loop = asyncio.new_event_loop()

        async def leave_a_wait():
            capture.startCapture()
            await capture.nextFrameAsync()
            return capture.nextFrameAsync()

        left = loop.run_until_complete(leave_a_wait())
        self.assertFalse(left.done())
        del left
        # Frames come while the loop does not run: the waiter asks it to look,
        # and it closes with that look still in its queue.
        time.sleep(0.3)
        loop.close()
        time.sleep(0.5)
        gc.collect()
        held = [thing for thing in gc.get_objects()
                if isinstance(thing, asyncio.Future) and getattr(thing, "_loop", None) is loop]
        self.assertEqual(held, [])
