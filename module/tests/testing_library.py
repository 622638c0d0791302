"""The test library, liborvel_testing.so: the stand-in's scenario, fault and
observation interface, loaded beside the Orvel module and attached to the seam
the module exports (the module itself holds none of it). ORVEL_TESTING_LIBRARY
names the library; without it, it is looked for in the build folder above the
module's (build/abi3/Orvel.abi3.so: build/liborvel_testing.so)."""
import ctypes
import os

import Orvel

# What each function of the test interface returns and takes.
SIGNATURES = {
    "orvel_scenario_reset": (None, []),
    "orvel_scenario_list_cameras": (None, [ctypes.c_int]),
    "orvel_enumerated_devices": (ctypes.c_char_p, []),
    "orvel_scenario_set_v4l2_calls": (None, [ctypes.c_void_p]),
    "orvel_camera_frames_copied": (ctypes.c_int64, []),
    "orvel_camera_frames_refused": (ctypes.c_int64, []),
    "orvel_scenario_clear_devices": (None, []),
    "orvel_scenario_add_device": (ctypes.c_int, [ctypes.c_char_p]),
    "orvel_scenario_set_frame_rate": (None, [ctypes.c_int, ctypes.c_double]),
    "orvel_scenario_set_device_path": (None, [ctypes.c_int, ctypes.c_char_p]),
    "orvel_scenario_set_device_id": (None, [ctypes.c_int, ctypes.c_char_p]),
    "orvel_scenario_remove_device": (None, [ctypes.c_int]),
    "orvel_scenario_set_picture": (None, [ctypes.c_int, ctypes.c_int]),
    "orvel_scenario_set_frame_limit": (None, [ctypes.c_int, ctypes.c_int64]),
    "orvel_scenario_set_source_trouble": (None, [ctypes.c_int, ctypes.c_int, ctypes.c_int64]),
    "orvel_graph_notify": (ctypes.c_int, [ctypes.c_int32, ctypes.c_int64, ctypes.c_int64]),
    "orvel_scenario_clear_caps": (None, [ctypes.c_int]),
    "orvel_scenario_add_cap": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, ctypes.c_int32, ctypes.c_int32,
                                              ctypes.c_int, ctypes.c_uint32, ctypes.c_int64]),
    "orvel_scenario_set_default_cap": (None, [ctypes.c_int, ctypes.c_int]),
    "orvel_scenario_set_cap_range": (None, [ctypes.c_int, ctypes.c_int] + [ctypes.c_int32] * 6),
    "orvel_scenario_set_cap_frame_intervals": (None, [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]),
    "orvel_scenario_set_caps_size": (None, [ctypes.c_int, ctypes.c_int]),
    "orvel_scenario_set_crossbar": (None, [ctypes.c_int, ctypes.c_int]),
    "orvel_scenario_set_controls": (None, [ctypes.c_int, ctypes.c_int]),
    "orvel_scenario_set_control_range": (None, [ctypes.c_int, ctypes.c_int, ctypes.c_long] + [ctypes.c_longlong] * 4),
    "orvel_scenario_clear_crossbar_pins": (None, [ctypes.c_int]),
    "orvel_scenario_add_crossbar_input": (ctypes.c_int, [ctypes.c_int, ctypes.c_int32, ctypes.c_int]),
    "orvel_scenario_add_crossbar_output": (ctypes.c_int, [ctypes.c_int, ctypes.c_int32, ctypes.c_int]),
    "orvel_fault_set": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int]),
    "orvel_faults_clear": (None, []),
    "orvel_fault_set_delay": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int]),
    "orvel_call_count": (ctypes.c_int64, [ctypes.c_char_p]),
    "orvel_fault_name": (ctypes.c_char_p, [ctypes.c_int]),
    "orvel_live_objects": (ctypes.c_int64, []),
    "orvel_live_sample_memory": (ctypes.c_int64, []),
    "orvel_com_depth": (ctypes.c_int, []),
    "orvel_com_calls_outside_apartment": (ctypes.c_int64, []),
    "orvel_graph_is_running": (ctypes.c_int, []),
    "orvel_graph_is_connected": (ctypes.c_int, []),
    "orvel_device_frames_delivered": (ctypes.c_int64, [ctypes.c_int]),
    "orvel_device_last_delivery_ns": (ctypes.c_int64, [ctypes.c_int]),
    "orvel_device_routed_input": (ctypes.c_int, [ctypes.c_int, ctypes.c_int]),
    "orvel_device_last_set_format": (ctypes.c_int, [ctypes.c_int] + [ctypes.c_void_p] * 6),
}


def path():
    return os.environ.get("ORVEL_TESTING_LIBRARY") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(Orvel.__file__))), "liborvel_testing.so")


def load():
    """The test library, attached to the module imported as Orvel, its
    functions' types set."""
    where = path()
    if not os.path.exists(where):
        raise ImportError("no test library at %s: a test build makes it, ORVEL_TESTING_LIBRARY names it" % where)
    testing = ctypes.CDLL(where)
    seam = ctypes.addressof(ctypes.c_char.in_dll(ctypes.CDLL(Orvel.__file__), "orvel_test_seam"))
    testing.orvel_testing_attach.argtypes = [ctypes.c_void_p]
    if testing.orvel_testing_attach(seam) != 0:
        raise ImportError("%s is not of the build of %s" % (where, Orvel.__file__))
    for name, (restype, argtypes) in SIGNATURES.items():
        function = getattr(testing, name)
        function.restype = restype
        function.argtypes = argtypes
    return testing
