"""The asyncio phase of free_threading_stress (Python 3's async syntax): threads
that each run an event loop awaiting the frames of two shared Capture objects
and of one of their own at once, with timeouts, cancellations, iterations
broken off, and on their own object restarts, closes and reopens."""
import asyncio
import gc
import random
import threading
import time

import Orvel

STOPPED = "Capturing stopped while waiting for a frame"
# What a wait on a shared object may end with while other loops use it too.
EXPECTED_SHARED = (
    "There is no current frame",  # another loop's wait just ran out of time
)


class Failure(AssertionError):
    pass


def open_capture():
    capture = Orvel.Capture()
    capture.startCapture(timeout=5)
    return capture


class LoopThread(threading.Thread):
    def __init__(self, shared, deadline):
        super(LoopThread, self).__init__()
        self.daemon = True
        self.shared = shared
        self.deadline = deadline
        self.loop = None
        self.waits = 0
        self.cancelled = 0
        self.failure = None

    def run(self):
        self.loop = asyncio.new_event_loop()
        try:
            self.loop.run_until_complete(self.main())
        except BaseException as failure:  # noqa: B902 (reported by the main thread)
            self.failure = "%s: %s" % (type(failure).__name__, failure)
        finally:
            self.loop.close()

    async def main(self):
        own = [open_capture()]
        try:
            await asyncio.gather(self.on_shared(self.shared[0]), self.on_shared(self.shared[1]), self.on_own(own))
            # Waits left pending as the loop closes: the waiter forgets them.
            for capture in self.shared:
                await capture.nextFrameAsync()
                capture.nextFrameAsync()
        finally:
            own[0].close()

    def running(self):
        return time.time() < self.deadline

    async def on_shared(self, capture):
        while self.running():
            try:
                await self.shared_step(capture)
            except Orvel.error as error:
                if not any(text in str(error) for text in EXPECTED_SHARED):
                    raise

    async def shared_step(self, capture):
        step = random.randrange(4)
        if step == 0:
            result = await capture.nextFrameAsync()
            if result is not None:
                raise Failure("nextFrameAsync() gave %r" % (result,))
            capture.getFrameNumber()
        elif step == 1:
            result = await capture.nextFrameAsync(timeout=random.choice((0, 0.002, 0.5)))
            if result not in (True, False):
                raise Failure("nextFrameAsync(timeout) gave %r" % (result,))
        elif step == 2:
            waiting = capture.nextFrameAsync()
            await asyncio.sleep(random.uniform(0, 0.003))
            if waiting.cancel():
                self.cancelled += 1
            try:
                await waiting
            except asyncio.CancelledError:
                pass
        else:
            wanted = random.randint(1, 3)
            async for frame in capture.framesAsync(timeout=1):
                if frame.width != 320:
                    raise Failure("a frame %dx%d" % (frame.width, frame.height))
                wanted -= 1
                if wanted == 0:
                    break
        self.waits += 1

    async def on_own(self, own):
        """Only this coroutine uses its object: each frame awaited is newer than
        the last, and a wait cancelled while pending takes none."""
        last = own[0].getFrameNumber()
        while self.running():
            capture = own[0]
            step = random.randrange(6)
            if step in (0, 1):
                await capture.nextFrameAsync()
                number = capture.getFrameNumber()
                if number <= last:
                    raise Failure("frame %d awaited after frame %d" % (number, last))
                last = number
            elif step == 2:
                before = capture.getFrameNumber()
                waiting = capture.nextFrameAsync()
                await asyncio.sleep(random.uniform(0, 0.003))
                if waiting.cancel():
                    self.cancelled += 1
                    await asyncio.sleep(0.005)
                    if capture.getFrameNumber() != before:
                        raise Failure("a cancelled wait took frame %d (after %d)"
                                      % (capture.getFrameNumber(), before))
                else:
                    last = capture.getFrameNumber()
            elif step == 3:
                wanted = random.randint(1, 3)
                async for _ in capture.framesAsync():
                    number = capture.getFrameNumber()
                    if number <= last:
                        raise Failure("frame %d iterated after frame %d" % (number, last))
                    last = number
                    wanted -= 1
                    if wanted == 0:
                        break
            else:
                # A stop or a close ends the wait pending, unless a frame
                # already there settled it as it was made.
                waiting = capture.nextFrameAsync()
                if step == 4:
                    capture.stopCapture()
                else:
                    capture.close()
                try:
                    await waiting
                except Orvel.error as error:
                    if STOPPED not in str(error):
                        raise
                if step == 4:
                    capture.startCapture(timeout=5)
                else:
                    own[0] = open_capture()
                last = own[0].getFrameNumber()
            self.waits += 1


def run(seconds, threads):
    """Failures found (empty when none)."""
    deadline = time.time() + seconds
    shared = [open_capture(), open_capture()]
    workers = [LoopThread(shared, deadline) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(seconds + 60)
    stuck = [worker for worker in workers if worker.is_alive()]
    failures = [worker.failure for worker in workers if worker.failure]
    failures += ["an event loop is stuck"] * len(stuck)
    for capture in shared:
        capture.close()
    # The waiter forgets the waits of a closed loop within its 100 ms slice.
    time.sleep(0.5)
    gc.collect()
    loops = [worker.loop for worker in workers]
    left = sum(1 for thing in gc.get_objects()
               if isinstance(thing, asyncio.Future) and getattr(thing, "_loop", None) in loops)
    if left:
        failures.append("%d futures of closed loops still held" % left)
    print("awaited frames: %d event loops, %d waits, %d cancelled while pending"
          % (threads, sum(worker.waits for worker in workers), sum(worker.cancelled for worker in workers)))
    return failures
