# The stand-in of COM and DirectShow, with its devices: the virtual card, the
# machine's V4L2 cameras and, when PipeWire's development files are there, its
# cameras through PipeWire.
set(STANDIN_SOURCES
    # COM: apartments, class registry, memory, events, fork handling
    com/com.cc com/events.cc com/fork_abandonment.cc com/fork_safety.cc com/live_objects.cc com/oleauto.cc
    com/uuids.cc
    # The filter graph, the capture graph builder, the grabber and the renderer
    graph/base_filter.cc graph/base_pin.cc graph/capture_graph_builder.cc graph/filter_enumerator.cc
    graph/filter_graph.cc graph/graph_walk.cc graph/live_graphs.cc graph/media_type.cc graph/null_renderer.cc
    graph/sample_grabber.cc graph/sample_memory.cc
    # What every device shares, and the device registry
    devices/camera_filter.cc devices/camera_stream.cc devices/capture_device.cc devices/device_enumerator.cc
    devices/device_notifications.cc devices/frame_layout.cc devices/registry.cc
    # The virtual capture card
    devices/virtual_card/capture_pin.cc devices/virtual_card/card_controls.cc devices/virtual_card/crossbar.cc
    devices/virtual_card/frame_source.cc devices/virtual_card/picture.cc
    devices/virtual_card/picture_adjustment.cc devices/virtual_card/stream_config.cc
    devices/virtual_card/virtual_card.cc
    # V4L2 cameras
    devices/v4l2/v4l2_calls.cc devices/v4l2/v4l2_cameras.cc devices/v4l2/v4l2_controls.cc
    devices/v4l2/v4l2_device.cc devices/v4l2/v4l2_file.cc devices/v4l2/v4l2_filter.cc
    devices/v4l2/v4l2_identity.cc devices/v4l2/v4l2_mode_answer.cc devices/v4l2/v4l2_stream.cc
    # Scenarios and fault injection
    testing/faults.cc testing/scenario.cc
    ${ORVEL_TEST_DEVICE_SOURCES})
set(CAMERA_SOURCES
    devices/pipewire/camera_devices.cc devices/pipewire/camera_modes.cc devices/pipewire/pipewire_cameras.cc
    devices/pipewire/pipewire_controls.cc devices/pipewire/pipewire_filter.cc
    devices/pipewire/pipewire_library.cc devices/pipewire/pipewire_stream.cc)
set(STANDIN_TESTS
    com/tests/com_object_test.cc com/tests/com_test.cc com/tests/events_test.cc com/tests/fork_safety_test.cc
    graph/tests/capture_graph_builder_test.cc graph/tests/filter_graph_test.cc graph/tests/graph_pipeline_test.cc
    graph/tests/sample_grabber_test.cc graph/tests/sample_memory_test.cc
    devices/tests/device_enumerator_test.cc devices/tests/frame_layout_test.cc devices/tests/registry_test.cc
    devices/tests/video_controls_test.cc
    devices/virtual_card/tests/crossbar_test.cc devices/virtual_card/tests/picture_adjustment_test.cc
    devices/virtual_card/tests/picture_test.cc devices/virtual_card/tests/stream_config_test.cc
    devices/virtual_card/tests/virtual_card_test.cc
    devices/v4l2/tests/v4l2_controls_test.cc devices/v4l2/tests/v4l2_device_test.cc
    testing/tests/closing_check_test.cc testing/tests/faults_test.cc
    ${ORVEL_PICTURE_TESTS})
set(CAMERA_TESTS devices/pipewire/tests/camera_modes_test.cc devices/pipewire/tests/pipewire_fork_test.cc
                 devices/pipewire/tests/pipewire_library_test.cc)

# The machine's cameras come through PipeWire when its development files are
# there; without them the stand-in has the virtual card only.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ORVEL_PIPEWIRE QUIET IMPORTED_TARGET GLOBAL libpipewire-0.3)
endif()
if(ORVEL_PIPEWIRE_FOUND)
  list(APPEND STANDIN_SOURCES ${CAMERA_SOURCES})
  list(APPEND STANDIN_TESTS ${CAMERA_TESTS})
  message(STATUS "Cameras through PipeWire ${ORVEL_PIPEWIRE_VERSION}")
else()
  list(APPEND STANDIN_SOURCES devices/camera_none.cc)
  message(STATUS "PipeWire development files not found (libpipewire-0.3): "
                 "no cameras, the virtual card is the only device")
endif()
set(ORVEL_CAMERAS ${ORVEL_PIPEWIRE_FOUND} PARENT_SCOPE)

# The virtual card's NV12, I420 and MJPG frames are drawn in RGB, then
# converted with libyuv and encoded with libjpeg-turbo.
if(NOT ORVEL_CONVERSION)
  message(FATAL_ERROR "The stand-in needs libyuv and libjpeg-turbo (scripts/install-deps.sh installs "
                      "Debian's libyuv-dev and libturbojpeg0-dev)")
endif()

add_library(orvel_platform STATIC ${STANDIN_SOURCES})
target_link_libraries(orvel_platform PUBLIC Threads::Threads ${ORVEL_LIBYUV} ${ORVEL_TURBOJPEG})
target_include_directories(orvel_platform PRIVATE ${ORVEL_LIBYUV_INCLUDE} ${ORVEL_TURBOJPEG_INCLUDE})
if(ORVEL_PIPEWIRE_FOUND)
  # PipeWire's headers build their pods with partial initialisers.
  set_source_files_properties(${CAMERA_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wno-missing-field-initializers")
  # Its headers only: the library is loaded at run time (pipewire_library.cc).
  target_include_directories(orvel_platform PUBLIC ${ORVEL_PIPEWIRE_INCLUDE_DIRS})
  target_compile_options(orvel_platform PUBLIC ${ORVEL_PIPEWIRE_CFLAGS_OTHER})
  target_link_libraries(orvel_platform PUBLIC ${CMAKE_DL_LIBS})
endif()

if(ORVEL_TESTS)
  # A V4L2 device of our own behind the V4L2 calls table, for the C++ tests and,
  # loaded through ctypes, the Python ones.
  add_library(orvel_fake_v4l2 SHARED devices/v4l2/tests/fake_v4l2/fake_v4l2.cc)
  target_include_directories(orvel_fake_v4l2 PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(orvel_fake_v4l2 PRIVATE Threads::Threads)
  set(ORVEL_FAKE_V4L2 $<TARGET_FILE:orvel_fake_v4l2> PARENT_SCOPE)

  add_executable(standin_tests ${STANDIN_TESTS})
  set_source_files_properties(${STANDIN_TESTS} PROPERTIES COMPILE_OPTIONS "-Wno-missing-field-initializers")
  target_link_libraries(standin_tests orvel_platform orvel_fake_v4l2 GTest::gtest GTest::gtest_main)
  add_test(NAME standin_tests COMMAND standin_tests)
  set_tests_properties(standin_tests PROPERTIES LABELS "cpp" TIMEOUT 300)
endif()

# A camera of our own for the camera tests: a PipeWire Video/Source node.
if(ORVEL_PIPEWIRE_FOUND AND ORVEL_TESTS)
  add_executable(virtual_camera devices/pipewire/tests/virtual_camera.cc devices/pipewire/tests/camera_picture.cc)
  target_compile_options(virtual_camera PRIVATE -Wno-missing-field-initializers)
  # Its MJPG frames: libjpeg-turbo linked in, for the bare root below.
  find_library(ORVEL_CAMERA_TURBOJPEG NAMES libturbojpeg.a turbojpeg)
  target_include_directories(virtual_camera PRIVATE ${CMAKE_SOURCE_DIR} ${ORVEL_TURBOJPEG_INCLUDE})
  target_link_libraries(virtual_camera PRIVATE PkgConfig::ORVEL_PIPEWIRE ${ORVEL_CAMERA_TURBOJPEG})
  # It also runs in a bare Debian root that has PipeWire but no C++ runtime.
  target_link_options(virtual_camera PRIVATE -static-libstdc++ -static-libgcc)
  set(ORVEL_VIRTUAL_CAMERA $<TARGET_FILE:virtual_camera> PARENT_SCOPE)
endif()
