# The engine's sources, named once: capture/CMakeLists.txt builds them as
# orvel_capture, and the Windows platform's declaration check compiles them
# again (platform/windows/CMakeLists.txt).
set(ORVEL_ENGINE_SOURCES "")
foreach(_source camera_controls.cc capture_devices.cc com_apartment.cc connector_names.cc crossbar_routing.cc
                device_changes.cc device_identity.cc engine_failure.cc format_negotiation.cc frame_delivery.cc
                frame_memory.cc frame_rates.cc graph_assembly.cc graph_events.cc sample_grabber_callback.cc
                wait_any.cc)
  list(APPEND ORVEL_ENGINE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_source})
endforeach()
