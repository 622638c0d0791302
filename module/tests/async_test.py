"""Waiting for frames in an asyncio event loop: nextFrameAsync and framesAsync
(the cases themselves are in async_cases, which needs Python 3's syntax)."""
import sys
import unittest

import Orvel
import scenario

try:
    import asyncio  # noqa: F401
    ASYNCIO = None
except ImportError as missing:  # an interpreter built without sockets has none
    ASYNCIO = "this interpreter has no asyncio (%s)" % missing
try:
    import sysconfig
    FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
except ImportError:
    FREE_THREADED = False
if FREE_THREADED:
    ASYNCIO = "the asyncio waits need the interpreter's global lock (this Python is free-threaded)"

if sys.version_info >= (3, 6) and ASYNCIO is None:
    from async_cases import AsyncCases  # noqa: F401 (run by discovery from here)
elif sys.version_info >= (3, 6):
    @unittest.skip(ASYNCIO)
    class AsyncCases(unittest.TestCase):
        def test_asyncio(self):
            pass


@unittest.skipIf(sys.version_info >= (3,) and not FREE_THREADED, "asyncio is there")
class WithoutAsyncioTest(scenario.TestCase):
    def test_the_async_calls_say_what_they_need(self):
        capture = Orvel.Capture()
        for call in (capture.nextFrameAsync, capture.framesAsync):
            with self.case(call=call.__name__):
                with self.assertRaises(NotImplementedError) as caught:
                    call()
                self.assertIn("global lock" if FREE_THREADED else "Python 3.6 or newer", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
