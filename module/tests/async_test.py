"""Waiting for frames in an asyncio event loop: nextFrameAsync and framesAsync
(the cases themselves are in async_cases, which needs Python 3's syntax)."""
import sys
import unittest

import Orvel
import scenario

# Every interpreter tested has asyncio, the Windows ones too (their builds
# include _socket, select and _overlapped): one without it fails here.
if sys.version_info >= (3, 6):
    from async_cases import AsyncCases  # noqa: F401 (run by discovery from here)


@unittest.skipIf(sys.version_info >= (3,), "asyncio is there")
class WithoutAsyncioTest(scenario.TestCase):
    def test_the_async_calls_say_what_they_need(self):
        capture = Orvel.Capture()
        for call in (capture.nextFrameAsync, capture.framesAsync):
            with self.case(call=call.__name__):
                with self.assertRaises(NotImplementedError) as caught:
                    call()
                self.assertIn("Python 3.6 or newer", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
