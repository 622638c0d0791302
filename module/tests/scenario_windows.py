"""The scenario interface on Windows: what the tests set up and observe through
the stand-in's functions, done with the fake capture device DLL that Windows'
own DirectShow loads (platform/windows/fake_device). What only the stand-in can
do (inject faults, count platform calls, see COM and sample memory from the
inside) raises unittest.SkipTest with its reason, so the test skips."""
import ctypes
import gc
import os
import unittest

# The virtual card's capabilities, which reset gives the fake device: index,
# size, bits, fourcc; every one accepts 320x240 to 1920x1080 in steps of 8, and
# any rate from 30 frames a second down to 5.
_YUY2, _MJPG, _NV12, _I420, _UYVY = 0x32595559, 0x47504A4D, 0x3231564E, 0x30323449, 0x59565955
_CARD_FORMATS = [(640, 480, 24, 0), (1920, 1080, 16, _YUY2), (1280, 720, 24, 0), (320, 240, 24, 0),
                 (1920, 1080, 24, 0), (640, 480, 32, 0), (1280, 720, 32, 0), (320, 240, 32, 0),
                 (640, 480, 16, _YUY2), (1280, 720, 16, _YUY2), (320, 240, 16, _YUY2),
                 (640, 480, 24, _MJPG), (1280, 720, 24, _MJPG), (1920, 1080, 24, _MJPG), (640, 480, 12, _NV12),
                 (1280, 720, 12, _NV12), (640, 480, 12, _I420), (320, 240, 12, _I420), (640, 480, 16, _UYVY),
                 (1280, 720, 16, _UYVY)]
_CARD_INTERVALS = (333333, 2000000)
_CARD_NAME = b"Virtual Capture Card"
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
    dll = ctypes.CDLL(path)
    c_int, c_int32, c_int64, c_char_p, c_void_p = ctypes.c_int, ctypes.c_int32, ctypes.c_int64, ctypes.c_char_p, \
        ctypes.c_void_p
    signatures = {
        "reset": (None, []),
        "set_device_count": (c_int32, [c_int]),
        "set_device_name": (None, [c_int, c_char_p]),
        "clear_formats": (None, [c_int]),
        "add_format": (c_int, [c_int, c_int32, c_int32, c_int, ctypes.c_uint32, c_int64] + [c_int32] * 6),
        "set_default_format": (None, [c_int, c_int]),
        "set_caps_size": (None, [c_int, c_int]),
        "set_format_frame_intervals": (None, [c_int, c_int, c_int64, c_int64]),
        "set_format_size_range": (None, [c_int, c_int] + [c_int32] * 6),
        "set_controls": (None, [c_int, c_int]),
        "set_frame_rate": (None, [c_int, ctypes.c_double]),
        "set_frame_limit": (None, [c_int, c_int64]),
        "set_crossbar": (None, [c_int, c_int]),
        "clear_crossbar_pins": (None, [c_int]),
        "add_crossbar_pin": (c_int, [c_int, c_int, c_int32]),
        "set_source_trouble": (None, [c_int, c_int, c_int64]),
        "notify": (c_int, [c_int, c_int32, c_int64, c_int64]),
        "filter_state": (c_int, [c_int]),
        "routed_input": (c_int, [c_int]),
        "live_objects": (c_int64, []),
        "frames_delivered": (c_int64, [c_int]),
        "last_set_format": (c_int, [c_int] + [c_void_p] * 6),
        "route_calls": (c_int64, []),
        "apartment_violations": (c_int64, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(dll, "orvel_fake_" + name)
        function.restype = restype
        function.argtypes = argtypes
    return dll


class FakeDeviceLib(object):
    """The stand-in's scenario functions (platform/standin/testing/scenario.h), by the
    same names and arguments, over the fake device."""

    def __init__(self):
        self.fake = _load()
        self.devices = 1

    def _set_devices(self, count):
        if count > _DEVICES:
            raise unittest.SkipTest("the fake device has %d devices at most" % _DEVICES)
        if self.fake.orvel_fake_set_device_count(count) < 0:
            raise RuntimeError("the fake device could not register %d devices" % count)
        self.devices = count

    def _card(self, device, name):
        """The device as the virtual card: its name, formats, pacing and crossbar."""
        fake = self.fake
        fake.orvel_fake_set_device_name(device, name)
        fake.orvel_fake_set_frame_rate(device, -1)
        fake.orvel_fake_set_frame_limit(device, -1)
        fake.orvel_fake_set_crossbar(device, 1)
        fake.orvel_fake_clear_crossbar_pins(device)
        fake.orvel_fake_set_source_trouble(device, 0, 0)
        fake.orvel_fake_set_caps_size(device, 128)
        fake.orvel_fake_clear_formats(device)
        fake.orvel_fake_set_controls(device, 1)
        for width, height, bits, fourcc in _CARD_FORMATS:
            index = fake.orvel_fake_add_format(device, width, height, bits, fourcc, 333333, 320, 240, 1920, 1080, 8,
                                               8)
            fake.orvel_fake_set_format_frame_intervals(device, index, *_CARD_INTERVALS)
        fake.orvel_fake_set_default_format(device, 0)

    # Devices
    def orvel_scenario_reset(self):
        self.fake.orvel_fake_reset()
        self._card(0, _CARD_NAME)
        self._set_devices(1)

    def orvel_scenario_clear_devices(self):
        self._set_devices(0)

    def orvel_scenario_add_device(self, name):
        device = self.devices
        self._card(device, name)
        self._set_devices(device + 1)
        return device

    def orvel_scenario_set_frame_rate(self, device, rate):
        self.fake.orvel_fake_set_frame_rate(device, rate)

    def orvel_scenario_set_frame_limit(self, device, frames):
        self.fake.orvel_fake_set_frame_limit(device, frames)

    def orvel_scenario_set_source_trouble(self, device, trouble, nth_sample):
        self.fake.orvel_fake_set_source_trouble(device, trouble, nth_sample)

    def orvel_scenario_set_picture(self, device, picture):
        """The fake device's frames move and count themselves, as the card's
        moving picture (0) does; it has no still picture to draw."""
        if picture != 0:
            raise unittest.SkipTest("the fake device draws no still picture")

    orvel_scenario_set_device_path = _skip("a device's path on Windows is the moniker name it was registered by")
    orvel_scenario_set_device_id = _skip("a device's id on Windows is its interface path's, which the fake has not")

    def orvel_scenario_set_controls(self, device, present):
        self.fake.orvel_fake_set_controls(device, present)

    # Capabilities
    def orvel_scenario_clear_caps(self, device):
        self.fake.orvel_fake_clear_formats(device)

    def orvel_scenario_add_cap(self, device, kind, width, height, bits, fourcc, avg_time_per_frame):
        if kind != 0:
            raise unittest.SkipTest("the fake device offers VIDEOINFOHEADER capabilities only")
        return self.fake.orvel_fake_add_format(device, width, height, bits, fourcc, avg_time_per_frame,
                                               0, 0, 0, 0, 0, 0)

    def orvel_scenario_set_cap_frame_intervals(self, device, index, min_interval, max_interval):
        self.fake.orvel_fake_set_format_frame_intervals(device, index, min_interval, max_interval)

    def orvel_scenario_set_cap_range(self, device, index, *sizes):
        self.fake.orvel_fake_set_format_size_range(device, index, *sizes)

    def orvel_scenario_set_default_cap(self, device, index):
        self.fake.orvel_fake_set_default_format(device, index)

    def orvel_scenario_set_caps_size(self, device, size):
        self.fake.orvel_fake_set_caps_size(device, size)

    # Crossbar
    def orvel_scenario_set_crossbar(self, device, present):
        self.fake.orvel_fake_set_crossbar(device, present)

    def orvel_scenario_clear_crossbar_pins(self, device):
        self.fake.orvel_fake_clear_crossbar_pins(device)

    def _add_crossbar_pin(self, device, is_input, connector_type, info_fails):
        if info_fails:
            raise unittest.SkipTest("the fake crossbar's pins always describe themselves")
        return self.fake.orvel_fake_add_crossbar_pin(device, is_input, connector_type)

    def orvel_scenario_add_crossbar_input(self, device, connector_type, info_fails):
        return self._add_crossbar_pin(device, 1, connector_type, info_fails)

    def orvel_scenario_add_crossbar_output(self, device, connector_type, info_fails):
        return self._add_crossbar_pin(device, 0, connector_type, info_fails)

    # Faults and counts
    orvel_fault_set = _skip(_FAULTS)
    orvel_fault_set_delay = _skip("platform calls are slowed down in the stand-in only")
    orvel_faults_clear = staticmethod(lambda: None)
    orvel_fault_name = _skip(_COUNTS)  # listed to sum their counts

    def orvel_call_count(self, call):
        """The fake crossbar counts its routes; no other call is counted."""
        if call == b"IAMCrossbar::Route":
            return self.fake.orvel_fake_route_calls()
        raise unittest.SkipTest(_COUNTS)

    # Observation
    def orvel_live_objects(self):
        """The fake device's COM objects: they live while an engine holds the device.
        Garbage first: an engine in a reference cycle of an earlier test (a
        traceback's frames) is unreachable but not yet freed."""
        gc.collect()
        return self.fake.orvel_fake_live_objects()

    def orvel_com_calls_outside_apartment(self):
        """Calls into the fake device from threads that had not initialised COM."""
        return self.fake.orvel_fake_apartment_violations()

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

    def orvel_graph_is_running(self):
        state = self.fake.orvel_fake_filter_state(0)
        return -1 if state < 0 else int(state == 2)  # State_Running

    orvel_graph_is_connected = _skip("the graph's connections are seen inside the stand-in only")

    def orvel_graph_notify(self, code, param1, param2):
        return self.fake.orvel_fake_notify(0, code, param1, param2)

    def orvel_device_frames_delivered(self, device):
        return self.fake.orvel_fake_frames_delivered(device)

    def orvel_device_routed_input(self, device, output):
        if output != 0:
            raise unittest.SkipTest("the fake device reports the route of its first output only")
        return self.fake.orvel_fake_routed_input(device)

    def orvel_device_last_set_format(self, device, *pointers):
        return self.fake.orvel_fake_last_set_format(device, *pointers)
