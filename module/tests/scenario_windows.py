"""The scenario interface on Windows: what the tests set up and observe through
the stand-in's functions, done with the fake capture device DLL that Windows'
own DirectShow loads (platform/windows/fake_device). What only the stand-in can
do (inject faults, count platform calls, see COM and sample memory from the
inside) raises unittest.SkipTest with its reason, so the test skips."""
import ctypes
import gc
import os
import unittest

# The moniker display name Windows gives device 0: the fake device registers
# its instance by a name of its own, whatever friendly name it shows.
CARD_PATH = "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Orvel Fake Capture 0"
_DEVICES = 2  # the fake device registers two classes

# The fake device's own formats, before a test sets any (see UNSET_DEVICE_MODES
# in scenario).
UNSET_DEVICE_MODES = ("640x480/YUY2", "640x480/MJPG", "640x480/NV12", "640x480/UYVY")

_FAULTS = "faults are injected into the stand-in's platform calls only"
_COUNTS = "platform calls are counted by the stand-in only"


def _skip(reason):
    def unsupported(*args):
        raise unittest.SkipTest(reason)
    return unsupported


def _load():
    """The fake device DLL COM loads: the one registered, beside the test programs."""
    path = os.environ.get("ORVEL_FAKE_DEVICE") or os.path.abspath("orvel_fake_capture.dll")
    return ctypes.CDLL(path)


class FakeDeviceLib(object):
    """The stand-in's scenario functions (platform/testing/scenario.h) over
    the fake device: the ones it exports, by the same names and arguments, as
    they are; the rest adapted or skipped below."""

    def __init__(self, signatures):
        self.fake = _load()
        for name, (restype, argtypes) in signatures.items():
            try:
                function = getattr(self.fake, name)
            except AttributeError:
                continue  # adapted below, or missing as from any library
            function.restype = restype
            function.argtypes = argtypes
            if not hasattr(type(self), name):
                setattr(self, name, function)

    # Devices
    def orvel_scenario_add_device(self, name):
        device = self.fake.orvel_scenario_add_device(name)
        if device < 0:
            raise unittest.SkipTest("the fake device has %d devices at most" % _DEVICES)
        return device

    def orvel_scenario_set_picture(self, device, picture):
        """The fake device's frames move and count themselves, as the card's
        moving picture (0) does; it has no still picture to draw."""
        if picture != 0:
            raise unittest.SkipTest("the fake device draws no still picture")

    orvel_scenario_set_device_path = _skip("a device's path on Windows is the moniker name it was registered by")
    orvel_scenario_set_device_id = _skip("a device's id on Windows is its interface path's, which the fake has not")

    # Capabilities
    def orvel_scenario_add_cap(self, device, kind, width, height, bits, fourcc, avg_time_per_frame):
        if kind != 0:
            raise unittest.SkipTest("the fake device offers VIDEOINFOHEADER capabilities only")
        return self.fake.orvel_scenario_add_cap(device, kind, width, height, bits, fourcc, avg_time_per_frame)

    # Crossbar
    def _add_crossbar_pin(self, add, device, connector_type, info_fails):
        if info_fails:
            raise unittest.SkipTest("the fake crossbar's pins always describe themselves")
        return add(device, connector_type, 0)

    def orvel_scenario_add_crossbar_input(self, device, connector_type, info_fails):
        return self._add_crossbar_pin(self.fake.orvel_scenario_add_crossbar_input, device, connector_type, info_fails)

    def orvel_scenario_add_crossbar_output(self, device, connector_type, info_fails):
        return self._add_crossbar_pin(self.fake.orvel_scenario_add_crossbar_output, device, connector_type,
                                      info_fails)

    # Faults and counts
    orvel_fault_set = _skip(_FAULTS)
    orvel_fault_set_delay = _skip("platform calls are slowed down in the stand-in only")
    orvel_faults_clear = staticmethod(lambda: None)
    orvel_fault_name = _skip(_COUNTS)  # listed to sum their counts

    def orvel_call_count(self, call):
        """The fake crossbar counts its routes; no other call is counted."""
        count = self.fake.orvel_call_count(call)
        if count < 0:
            raise unittest.SkipTest(_COUNTS)
        return count

    # Observation
    def orvel_live_objects(self):
        """The fake device's COM objects: they live while an engine holds the device.
        Garbage first: an engine in a reference cycle of an earlier test (a
        traceback's frames) is unreachable but not yet freed."""
        gc.collect()
        return self.fake.orvel_live_objects()

    orvel_live_sample_memory = _skip("the module's sample memory is counted inside it, on the stand-in only")

    def orvel_com_depth(self):
        """0 when COM is not initialised on this thread; Windows does not say how
        deep it is, so any other depth skips the test."""
        ole32 = ctypes.windll.ole32
        result = ole32.CoInitializeEx(None, 0) & 0xFFFFFFFF
        if result in (0, 1):  # S_OK, S_FALSE: balanced at once
            ole32.CoUninitialize()
        if result == 0:
            return 0
        raise unittest.SkipTest("COM's initialisation depth is the stand-in's to show")

    orvel_graph_is_connected = _skip("the graph's connections are seen inside the stand-in only")

    def orvel_device_routed_input(self, device, output):
        if output != 0:
            raise unittest.SkipTest("the fake device reports the route of its first output only")
        return self.fake.orvel_device_routed_input(device, output)
