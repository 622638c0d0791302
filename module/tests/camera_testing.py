"""What the PipeWire camera tests share: the names they see, the stand-in's
camera queries, the camera program's frame stamp, and starting a private
session with the cameras listed. Python 3 only, as those tests are."""
import os
import sys
import time
import unittest

import pipewire_session
import scenario

lib = scenario.lib

PROGRAM = os.environ.get("ORVEL_VIRTUAL_CAMERA")
CARD = "Virtual Capture Card"
FIRST, SECOND = "Orvel Test Camera", "Orvel Second Camera"
LOST = "DShowVideoCapture::WaitForNextFrame - The capture device was lost"

# The bounds a call must return within, in seconds: a camera service that
# answers slowly or not at all costs its caller this much at most.
CALL = 1.0        # Capture(), listDevices(), stopCapture(), close(), controls
# The longest the heartbeat may miss: a beat is due every 20 ms, and a loaded
# machine may keep a thread waiting for its turn; a call that held the
# interpreter lock while it waited on the daemon stops it for 0.5 s or more.
HEARTBEAT_GAP = 0.3


def devices():
    """The names the device enumerator lists now."""
    return lib.orvel_enumerated_devices().decode("utf-8").splitlines()


def wait_for_devices(condition, limit=5.0):
    """The enumerator's list once it meets `condition` (PipeWire publishes nodes
    a moment after they connect), or None after `limit` seconds."""
    deadline = time.time() + limit
    while True:
        names = devices()
        if condition(names):
            return names
        if time.time() > deadline:
            return None
        time.sleep(0.02)


def sequence(frame):
    """The camera program's sequence number, and whether the whole frame is the
    one it wrote (every later byte holds its low byte)."""
    number = int.from_bytes(bytes(frame[:8]), "little")
    whole = bytes(frame[8:9]) == bytes(frame[-1:]) == bytes([number & 0xff])
    return number, whole


def start_session(skip):
    """A started private session, with the stand-in listing PipeWire's cameras;
    `skip(reason)` is called where the build or the machine cannot have one;
    in CI (ORVEL_EVERY_SUITE, set by test.sh) that fails instead: every suite
    must run there."""
    def cannot_run(reason):
        if os.environ.get("ORVEL_EVERY_SUITE"):
            raise AssertionError("every suite must run in CI, and the camera tests cannot: " + reason)
        # test.sh counts the suite as skipped by this line, and gives its reason.
        sys.stderr.write("\n[cameras] cannot run here: %s\n" % reason)
        skip(reason)

    if not PROGRAM or not os.path.exists(PROGRAM):
        cannot_run("no virtual camera program (built with PipeWire's headers)")
    lib.orvel_scenario_list_cameras(1)
    session = pipewire_session.Session()
    try:
        session.start()
    except pipewire_session.SessionError as error:
        cannot_run("PipeWire cannot start here: %s" % error)
    return session


def rows_mismatch(frame, planes):
    """Where `frame` is not the camera program's patterned rows ("packed",
    "padded", "narrow") in the media type's layout: `planes` lists each plane's
    (rows, bytes of a row, the media type's stride). Row r, counting on through
    the planes, holds the frame's sequence number plus r (its low byte), the
    first eight bytes the number itself, each row's padding zeros. None when
    the frame is all that; else the first row that is not, and what it holds."""
    number = int.from_bytes(bytes(frame[:8]), "little")
    at, row = 0, 0
    for rows, row_bytes, stride in planes:
        for _ in range(rows):
            want = bytes([(number + row) & 0xff]) * row_bytes + bytes(stride - row_bytes)
            have = bytes(frame[at:at + stride])
            if row == 0:
                want, have = want[8:], have[8:]
            if have != want:
                return row, have[:16]
            at, row = at + stride, row + 1
    return None if at == len(frame) else (row, len(frame))


class SessionTestCase(scenario.TestCase):
    """Tests that share one private session, started for the class with the
    stand-in listing PipeWire's cameras: start_cameras() brings up what the
    class needs in it and stop_cameras() ends that, also after a failed start.
    Skip lines say `TAG`."""
    TAG = "cameras"
    session = None

    @classmethod
    def setUpClass(cls):
        lib.orvel_scenario_reset()
        cls.session = start_session(cls.skip)
        try:
            cls.start_cameras()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_cameras(cls):
        pass

    @classmethod
    def stop_cameras(cls):
        pass

    @classmethod
    def skip(cls, reason):
        sys.stderr.write("\n[%s] skipped: %s\n" % (cls.TAG, reason))
        raise unittest.SkipTest(reason)

    @classmethod
    def tearDownClass(cls):
        cls.stop_cameras()
        if cls.session:
            cls.session.stop()
            cls.session = None
        lib.orvel_scenario_reset()

    def setUp(self):
        scenario.TestCase.setUp(self)
        lib.orvel_scenario_list_cameras(1)
